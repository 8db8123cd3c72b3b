// dpdcr.cpp -- fitted values from the shrunken components of a diagonalised
// problem: yhat = Q [Q1'y ; u diag(s_i) ztilde].
#include "util/internal.h"
#include "gcv/diag_ops.h"
#include "util/arg_guard.h"

// ztilde_i = s_i z_i / (s_i^2 + a) as the coefficient step leaves it, so
// s_i ztilde_i is the fitted part of component i.  ytil, z and yhat may be
// one array (z from position nnull+1): z is read completely before yhat is
// written past nnull.  work: nrow + nsv reals, positions nrow+1.. used.
// lamhat is not used: the shrinkage is already in z.
extern "C" void dpdcr_(double *t, int *ldt, int *nrow, int *nnull,
                       double *qraux, double *sv, int *nsv, double *u,
                       int *ldu, double * /*lamhat*/, double *ytil, double *z,
                       double *yhat, double *work) {
    namespace g = vd::gcv;
    const int nr = *nrow, nn = *nnull, n = *nsv;
    const long long mu = static_cast<long long>(nr) - nn;  // rows of u
    if (vd::first_negative({{3, nr}, {4, nn}, {4, mu}, {7, n}}) ||
        vd::first_short_lead({{2, *ldt, nr, nn}, {9, *ldu, mu, n}}))
        return;
    double *fitted = work + (nr > 0 ? nr : 0);

    g::copy(nn, ytil, yhat);
    g::copy(n, z, fitted);
    for (int i = 0; i < n; ++i) fitted[i] *= sv[i];
    g::mat_vec(nr - nn, n, u, *ldu, fitted, yhat + nn);
    g::apply_q(t, *ldt, nr, nn, qraux, yhat);
}
