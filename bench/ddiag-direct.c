/* ddiag-direct.c -- the hat diagonal one unit vector at a time, kept for the
 * benchmark as the reference the library's column-wise ddiag_ is measured
 * against: for every i, Q'e_i by one application of Q', then u'Q2'e_i by one
 * product with u'.  O(nrow^2 (nnull + nsv)).  Same arguments as ddiag_. */
#define USE_FC_LEN_T
#include <math.h>
#include <R_ext/RS.h>
#include <R_ext/BLAS.h>
#include <R_ext/Linpack.h>
#ifndef FCONE
#define FCONE
#endif

void ddiag_direct(double *t, int *ldt, int *nrow, int *nnull, double *qraux,
                  double *sv, int *nsv, double *u, int *ldu, double *lamhat,
                  double *hatdiag, double *work) {
    int nr = *nrow, nn = *nnull, n = *nsv, m = nr - nn, one = 1, job = 1000;
    int status = 0;
    double alpha = 1.0, beta = 0.0, dummy = 0.0;
    double *coord = work + nr;
    for (int i = 0; i < nr; ++i) {
        for (int k = 0; k < nr; ++k) work[k] = 0.0;
        work[i] = 1.0;
        F77_CALL(dqrsl)(t, ldt, nrow, nnull, qraux, work, &dummy, work, &dummy,
                        &dummy, &dummy, &job, &status);
        double h0 = 0.0;
        for (int k = 0; k < nn; ++k) h0 += work[k] * work[k];
        F77_CALL(dgemv)("T", &m, &n, &alpha, u, ldu, work + nn, &one, &beta,
                        coord, &one FCONE);
        double h1 = 0.0;
        for (int j = 0; j < n; ++j) {
            double c = (sv[j] * coord[j]) / sqrt(sv[j] * sv[j] + *lamhat);
            h1 += c * c;
        }
        hatdiag[i] = h1 + h0;
    }
}
