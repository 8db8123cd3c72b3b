// basis_engine.h -- the thin-plate fit on a reduced set of basis points,
// request and result (plain C++; the R layer is call_tpkm.cpp):
//   f(x) = sum_k d_k phi_k(x) + sum_j c_j E(|x - b_j|),
// phi_k the npoly monomials of degree < m, E the order-m semi-kernel, b_j
// the basis points; the kernel coefficients are orthogonal at the basis
// points to the monomials and penalised by c' Kbb c, and every observation
// of positive weight enters the residual sum of squares.
#ifndef VANDREL_ENGINE_BASIS_ENGINE_H
#define VANDREL_ENGINE_BASIS_ENGINE_H

#include "engine/smooth_fit.h"

namespace vd {

struct BasisRequest {
    const double *x = nullptr;      // the points, n x d, leading dimension n
    int n = 0, d = 0;
    int m = 0;                      // order of the penalty, 2m > d
    const double *y = nullptr;      // n responses
    const double *basis = nullptr;  // the basis points, nbasis x d, leading dimension nbasis
    int nbasis = 0;
    const double *weights = nullptr;  // n non-negative weights, or null
    // the penalised directions whose singular values fall below tau times
    // the largest are dropped
    bool truncate = false;
    double tau = 1.0;
    SmoothOptions options;
};

// coef: the npoly polynomial coefficients, then one kernel coefficient per
// basis point in their order (the layout the prediction reads with the
// basis points as centres).
struct BasisResult : SmoothResult {
    int npoly = 0;  // monomials of the polynomial part
};

// Status: dtpkm_'s (1 sizes or order, 4 ngrid or tau, 101 more basis
// points than observations; the semi-norm fit's 100 + k, 200 + k, -3), 7
// a weight negative or not finite (1 when none is positive), 8 out of
// memory, 9 the LINPACK workspace beyond the largest int, 301 df out of
// reach.  Every
// argument is checked before anything is allocated; Interrupted is thrown
// when the host asks to stop.
int basis_engine(const BasisRequest &in, BasisResult &out);

}  // namespace vd

#endif  // VANDREL_ENGINE_BASIS_ENGINE_H
