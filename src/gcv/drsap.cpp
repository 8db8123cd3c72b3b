// drsap.cpp -- rotation of the response into the diagonal coordinates of a
// smoothing problem, with the two sums of squares that do not depend on
// lambda.
#include "util/internal.h"
#include "gcv/diag_ops.h"

// On return y(1..nnull) = Q1'y, y(nnull+1..nnull+nsv) = z = u' Q2'y and the
// rest of Q'y stays behind it.  rssnul = ||Q2'y||^2 is the residual sum of
// squares of the least-squares fit by T alone; rssrem = rssnul - ||z||^2 is
// the part of it outside the span of u.  work: nsv reals.
extern "C" void drsap_(double *t, int *ldt, int *nrow, int *nnull,
                       double *qraux, double *u, int *ldu, int *nrowu,
                       int *nsv, double *y, double *rssnul, double *rssrem,
                       double *work) {
    namespace g = vd::gcv;
    const int nn = *nnull, mu = *nrowu, n = *nsv;
    double *resid = y + nn;

    g::apply_qt(t, *ldt, *nrow, nn, qraux, y);
    *rssnul = g::dot(mu, resid, resid);
    *rssrem = *rssnul;
    g::mat_t_vec(mu, n, u, *ldu, resid, work);
    g::copy(n, work, resid);
    *rssrem = *rssrem - g::dot(n, resid, resid);
}
