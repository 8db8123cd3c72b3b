// drsap.cpp -- rotation of the response into the diagonal coordinates of a
// smoothing problem, with the two sums of squares that do not depend on
// lambda.
#include "util/internal.h"
#include "gcv/diag_ops.h"
#include "util/arg_guard.h"

// On return y(1..nnull) = Q1'y, y(nnull+1..nnull+nsv) = z = u' Q2'y and the
// rest of Q'y stays behind it.  rssnul = ||Q2'y||^2 is the residual sum of
// squares of the least-squares fit by T alone; rssrem = rssnul - ||z||^2 is
// the part of it outside the span of u.  work: nsv reals.  A negative
// count, or a leading dimension below the rows of its matrix, returns at
// once with nothing read or written.
//
// The remainder is a sum of squares and is never returned negative:
//  - u square (nsv = nrowu): its orthonormal columns span the whole space
//    and the remainder is exactly zero.  The difference of the two sums
//    would be rounding of either sign (about 1e-14 of rssnul), and at
//    small lambda, where the trace term of GCV vanishes as well, it alone
//    would decide the criterion.
//  - otherwise the difference, with rounding from the two sums of order
//    nrowu eps rssnul; a difference at or below 4 (nrowu + 1) eps rssnul
//    cannot be told from zero and is returned as zero.  (The components
//    outside the span of u are not at hand here: the rows of Q2'y behind z
//    are in the coordinates of Q2, not of u's complement.)
extern "C" void drsap_(double *t, int *ldt, int *nrow, int *nnull,
                       double *qraux, double *u, int *ldu, int *nrowu,
                       int *nsv, double *y, double *rssnul, double *rssrem,
                       double *work) {
    namespace g = vd::gcv;
    if (vd::first_negative({{3, *nrow}, {4, *nnull}, {8, *nrowu}, {9, *nsv}}) ||
        vd::first_short_lead({{2, *ldt, *nrow, *nnull}, {7, *ldu, *nrowu, *nsv}}))
        return;
    const int nn = *nnull, mu = *nrowu, n = *nsv;
    double *resid = y + nn;

    g::apply_qt(t, *ldt, *nrow, nn, qraux, y);
    *rssnul = g::dot(mu, resid, resid);
    *rssrem = *rssnul;
    g::mat_t_vec(mu, n, u, *ldu, resid, work);
    g::copy(n, work, resid);
    if (n <= 0) return;
    if (n >= mu) {
        *rssrem = 0.0;
        return;
    }
    const double rem = *rssrem - g::dot(n, resid, resid);
    const double floor =
        4.0 * (static_cast<double>(mu) + 1.0) * vd::machine_eps() * *rssnul;
    *rssrem = rem > floor ? rem : 0.0;
}
