// ddcom.cpp -- reduce a semi-norm smoothing problem (design X, penalty S
// with an nnull-dimensional null space) to the diagonal form used by the
// GCV fit: factor S (dsgdc_), transform X (dcrtz_), separate the free
// columns and decompose the rest (dzdc_).
//
// With npen = ncol - nnull after the rank test, dvec holds
//   1 .. npen                       QR auxiliary vector of the penalty factor
//   npen+1 .. ncol                  QR auxiliary vector of the free columns
//   ncol+1 .. ncol+npen             singular values (first nsv meaningful)
//   ncol+npen+1 .. ncol+npen+npen^2 right singular vectors, ld npen
// and sv a copy of the singular values; x, s and ipvt hold the factors.
//
// Status: 0 success; -3 the penalty has lower numerical rank than
// ncol - nnull and nnull was raised; 1 npts <= 0, ncol <= 0, npen <= 0,
// nnull < 0, npts <= nnull, npts > ldx, ncol > ldx, lds < ncol or tau < 0;
// 2 ldvec < npen^2 + 2 ncol - nnull; 3 lwork < (npts - nnull + 1) npen +
// npts; 4 liwork < npen (1..4: nothing touched);
// 5 the penalty has numerical rank 0, 6 the raised nnull leaves no residual
// degree of freedom (npts <= nnull) -- for 5 and 6 s, ipvt and dvec(1..ncol)
// hold the factorisation, nnull its raised value, x is untouched;
// 10 + k, 20 + k, 30 + k: status k of the factor, transform or decomposition
// stage.  nsv is written only once the decomposition reaches its singular
// value step; sv is copied from dvec after the decomposition stage whatever
// its status.
#include "util/internal.h"

extern "C" void ddcom_(double *x, int *ldx, double *s, int *lds, int *npts,
                       int *ncol, int *nnull, double *tau, int *nsv,
                       double *sv, int *ipvt, double *dvec, int *ldvec,
                       double *truncss, double *work, int *lwork, int *iwork,
                       int *liwork, int *trunc, int *info) {
    *info = 0;
    const long long n = *npts, p = *ncol, nn = *nnull;
    const long long k = p - nn;  // npen, in 64 bits until the checks pass
    if (n <= 0 || p <= 0 || k <= 0 || nn < 0 || n <= nn || n > *ldx ||
        p > *ldx || *lds < p || *tau < 0.0) {
        *info = 1;
        return;
    }
    int npen = static_cast<int>(k);
    if (*ldvec < k * k + 2 * p - nn) {
        *info = 2;
        return;
    }
    if (*lwork < (n - nn + 1) * k + n) {
        *info = 3;
        return;
    }
    if (*liwork < npen) {
        *info = 4;
        return;
    }

    dsgdc_(s, lds, ncol, nnull, dvec, ipvt, info);
    if (*info > 0) {
        *info += 10;
        return;
    }
    const int warn = *info;
    if (warn == -3) npen = *ncol - *nnull;
    if (npen == 0) {
        *info = 5;
        return;
    }
    if (*npts <= *nnull) {
        *info = 6;
        return;
    }

    dcrtz_(x, ldx, npts, ncol, &npen, s, lds, dvec, ipvt, work, info);
    if (*info > 0) {
        *info += 20;
        return;
    }

    int ldv = npen;
    dzdc_(x, ldx, npts, ncol, &npen, tau, dvec + npen, dvec + *ncol, nsv,
          dvec + *ncol + npen, &ldv, truncss, work, lwork, iwork, liwork,
          trunc, info);
    la::dcopy(npen, dvec + *ncol, 1, sv, 1);
    if (*info > 0) {
        *info += 30;
        return;
    }
    if (warn == -3) *info = -3;
}
