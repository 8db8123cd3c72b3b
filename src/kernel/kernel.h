// kernel.h -- fast evaluation of the thin-plate semi-kernel and of fitted
// surfaces (plain C++, no R API).
//
// The semi-kernel of order m in d dimensions, with q = 2m - d > 0, is written
// as a function of s = r^2 so that no general power is needed:
//   d odd:  E = a r^q       = a s^((q-1)/2) sqrt(s)
//   d even: E = a r^q ln r  = (a/2) s^(q/2) ln s
// (a as documented in dmakekg_), E(0) = 0: one sqrt or one log per entry,
// and integer powers of s by multiplication.
#ifndef VANDREL_KERNEL_KERNEL_H
#define VANDREL_KERNEL_KERNEL_H

#include "util/host.h"
#include "util/kernel_builder.h"

namespace vd {

// The closed form of E for one (m, d).
struct KernelForm {
    double a;     // the constant a of E
    double scale; // a for odd d, a/2 for even d (the factor of the s-form)
    int q;        // 2m - d
    int half;     // s-power: (q-1)/2 for odd d, q/2 for even d
    bool even;    // d even: the log form
    bool fast;    // 1 <= m, 1 <= d, 0 < q <= kMaxFastPower
};

// Orders with 2m - d above this are left to dmakekg_ by kernel_matrix
// (their constants under- or overflow long before).
constexpr int kMaxFastPower = 256;

KernelForm kernel_form(int m, int d);

// Same values as dmakekg_ to rounding, for every argument dmakekg_ accepts:
// outside the fast forms (2m <= d, d <= 0, very high orders) it calls
// dmakekg_ itself.  Entries with coincident points are exactly 0.
void kernel_matrix(int *m, int *n1, int *ndim, double *p1, int *ld1, int *n2,
                   double *p2, int *ld2, double *k, int *ldk);

// As kernel_matrix, columns shared among threads started for the call
// (nthreads asked for, at most the hardware's; every entry is formed alone,
// so the values do not depend on the count).  host (may be null) is polled
// on the way: Interrupted is thrown when it asks to stop.
void kernel_matrix_threads(int *m, int *n1, int *ndim, double *p1, int *ld1,
                           int *n2, double *p2, int *ld2, double *k, int *ldk,
                           int nthreads, const Host *host);

// Number of output columns of eval_surface: 1, d or d(d+1)/2.
long long surface_columns(int d, int deriv);

// A fitted thin-plate surface
//   f(x) = sum_k coef[k] t_k(x) + sum_c coef[npoly + c] z_c + sum_j
//          coef[npoly + ncov + j] E(|x - centre_j|)
// (t_k the monomials of degree < m in dmaketg_'s order, z the covariates)
// evaluated at the rows of newpts (nnew x d, leading dimension ldnew):
//   deriv 0: out(i, 0) = f(x_i); newcov (nnew x ncov, ldcov) holds z;
//   deriv 1: out(i, l) = df/dx_l, l < d;
//   deriv 2: the d(d+1)/2 second partials d2f/dx_l dx_k, l <= k, in the
//            order (0,0), (0,1), ..., (0,d-1), (1,1), ..., (d-1,d-1).
// The covariates are not functions of the coordinates: they add nothing to
// a derivative and newcov is not read for deriv > 0.  At a centre the kernel
// term of a derivative takes its limit value 0; with q = 1 the gradient has
// no limit there (a kink of the surface) and 0 is the mean of the one-sided
// values.  Each point's sums run over the centres in a fixed order, so the
// results do not depend on nthreads.  With 2m - d <= 2 the second partials
// exist everywhere but at the centres (a logarithmic or 1/r singularity):
// at a point on a centre with a nonzero coefficient every column of deriv 2
// is NaN.  out has leading dimension ldout.
// The points are shared among threads started for the call (nthreads asked
// for, at most the hardware's and one per 64 points); host (may be null)
// is polled on the way and Interrupted thrown when it asks to stop, with
// out partly written.
// Statuses: 0 done; 1 m < 1, d < 1 or 2m <= d (or no valid monomial count);
// 2 ncoef != npoly + ncov + nb; 3 nnew < 0, nb < 1, ncov < 0 or a leading
// dimension below its row count; 4 deriv not 0, 1 or 2; 6 nthreads < 1;
// 7 the workspace could not be allocated (5 is no longer used).  Nothing is
// written unless the status is 0.
// eval_surface's checks of its arguments alone (its statuses 1 to 6 or 0),
// for a caller that sizes the output before the evaluation.
int eval_surface_check(int m, int d, int nnew, int ldnew, int nb, int ldc, int ncov,
                       int ldcov, long long ncoef, int deriv, int nthreads, int ldout);

int eval_surface(int m, int d, int nnew, const double *newpts, int ldnew,
                 int nb, const double *centres, int ldc, int ncov,
                 const double *newcov, int ldcov, const double *coef,
                 int ncoef, int deriv, int nthreads, double *out, int ldout,
                 const Host *host = nullptr);

}  // namespace vd

#endif  // VANDREL_KERNEL_KERNEL_H
