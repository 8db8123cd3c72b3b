// ptps_engine.h -- the partial thin-plate fit, request and result (plain
// C++; the R layer is call_ptps.cpp).  For observation i at point x_i
//   y_i = sum_k d_k phi_k(x_i) + sum_j e_j c1(i, j) + sum_j g_j c2(i, j)
//       + sum_l c_l E(|x_i - u_l|) + noise,
// phi_k the monomials of degree < m, E the order-m semi-kernel, u_l the
// distinct points.  The covariates c1 join the null space (the kernel
// coefficients are orthogonal at the distinct points to them and to the
// monomials), so they take one value per distinct point; c2 are free
// linear terms.  Solved as a semi-norm problem.
#ifndef VANDREL_ENGINE_PTPS_ENGINE_H
#define VANDREL_ENGINE_PTPS_ENGINE_H

#include <vector>

#include "engine/smooth_fit.h"

namespace vd {

struct PtpsRequest {
    const double *x = nullptr;  // the points, n x d, leading dimension n
    int n = 0, d = 0;
    int m = 0;                  // order of the penalty, 2m > d
    const double *y = nullptr;  // n responses
    // n x (ncov1 + ncov2), leading dimension n: the null-space covariates
    // c1, then the linear terms c2 (null when there are none)
    const double *covar = nullptr;
    int ncov1 = 0, ncov2 = 0;
    const double *weights = nullptr;  // n non-negative weights, or null
    SmoothOptions options;
};

// coef: d (npoly), e (ncov1), g (ncov2), then one kernel coefficient per
// distinct point, c(l) belonging to row l of pts.  fitted and hat are in
// the caller's order.
struct PtpsResult : SmoothResult {
    int npoly = 0;  // monomials of the polynomial part
    int nuniq = 0;  // distinct points (replicates merged, near ones too)
    // the points and covariates sorted, the first nuniq rows of pts the
    // distinct points (the centres of the kernel coefficients); n x d and
    // n x (ncov1 + ncov2), leading dimension n
    std::vector<double> pts, covar;
};

// Status: dptpss_'s (1 sizes or order, 2 equal points with different c1,
// 5 the polynomial part, 6 the penalty's rank lower than expected, 1000 +
// k the semi-norm fit's status k: 1001 too few distinct points or no
// positive weight, 1007 a weight negative or not finite, 1301 df out of
// reach), 8 out of memory, 9 the LINPACK workspace beyond the largest int.  Every argument
// is checked before anything of the size of the fit is allocated;
// Interrupted is thrown when the host asks to stop.
int ptps_engine(const PtpsRequest &in, PtpsResult &out);

}  // namespace vd

#endif  // VANDREL_ENGINE_PTPS_ENGINE_H
