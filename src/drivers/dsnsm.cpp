// dsnsm.cpp -- smoothing with a semi-norm penalty: minimise
//   ||y - X beta||^2 + npts lambda beta' S beta
// with lambda chosen by GCV.  The penalty is factored and the design
// decomposed (ddcom_), then the fit is made in diagonal form (dgcv_).
//
// Workspace, with npen = ncol - nnull (on entry) and
// H = npen^2 + 2 ncol - nnull:
//   work(1..H)            decomposition store dvec
//   work(H+1..lwork)      scratch of the decomposition, then of the fit
//   iwork(1..ncol)        pivot order of the penalty factor
//   iwork(ncol+1..ncol+npen)  column pivots of the truncated decomposition
// lwork >= npts + H + npen (npts - nnull) + npen, liwork >= npen + ncol.
//
// job / 1000 != 0 selects the truncated decomposition; job mod 1000 is the
// fit's job (hat diagonal, supplied limits, error estimates).
//
// isum = (nsv, ncol, nnull as returned); isum(2) is written before any
// check, isum(1) and isum(3) once the decomposition has run (isum(1) is 0
// when it stopped before its singular value step).  rsum(1..4) come from
// the fit; rsum(5) = npts lambda / (npts lambda + truncss), the share of the
// fit that survives the truncation: 1 for the full decomposition and for a
// truncated one that dropped nothing.
//
// Status: 0, -1, -2 success (lambda inside / at a limit); -3 success, the
// penalty had lower numerical rank than ncol - nnull and nnull was raised
// (wins over -1, -2); 1 npts <= 0, ncol <= 0, npen <= 0, nnull < 0 or
// npts <= nnull; 2 lwork too short; 3 liwork too short; 4 ngrid < 0,
// ngrid > ldcrit or tau < 0 (1..4: only isum(2) written); 100 + k status k
// of the decomposition; 200 + k status k of the fit.
#include "util/internal.h"

extern "C" void dsnsm_(double *x, int *ldx, double *y, double *s, int *lds,
                       int *npts, int *ncol, int *nnull, double *hatdiag,
                       double *tau, double *lamrange, double *cost,
                       int *ngrid, double *rsum, int *isum, double *coef,
                       double *sv, double *crit, int *ldcrit,
                       double *critsum, int *iwork, int *liwork,
                       double *work, int *lwork, int *job, int *info) {
    isum[1] = *ncol;
    *info = 0;
    const long long n = *npts, p = *ncol, nn = *nnull;
    const long long k = p - nn;
    if (n <= 0 || p <= 0 || k <= 0 || nn < 0 || n <= nn) {
        *info = 1;
        return;
    }
    const long long h = k * k + 2 * p - nn;
    if (*lwork < n + h + k * (n - nn) + k) {
        *info = 2;
        return;
    }
    if (*liwork < k + p) {
        *info = 3;
        return;
    }
    if (*ngrid < 0 || *ngrid > *ldcrit || *tau < 0.0) {
        *info = 4;
        return;
    }

    int trunc = *job / 1000;
    int fitjob = *job - 1000 * trunc;
    int ldvec = static_cast<int>(h);
    int lscr = *lwork - ldvec;
    int npen = static_cast<int>(k);
    int nsv = 0;
    rsum[4] = 0.0;  // truncss: stays 0 when nothing is dropped

    int *ipvt = iwork;
    double *dvec = work;
    ddcom_(x, ldx, s, lds, npts, ncol, nnull, tau, &nsv, sv, ipvt, dvec,
           &ldvec, rsum + 4, work + ldvec, &lscr, iwork + p, &npen, &trunc,
           info);
    isum[0] = nsv;
    isum[2] = *nnull;
    if (*info > 0) {
        *info += 100;
        return;
    }
    const int warn = *info;

    dgcv_(x, ldx, y, s, lds, npts, ncol, nnull, ipvt, dvec, &ldvec, hatdiag,
          lamrange, cost, ngrid, rsum, coef, crit, ldcrit, critsum,
          work + ldvec, &lscr, &fitjob, info);
    if (*info > 0) {
        *info += 200;
        return;
    }
    rsum[4] = 1.0 / (rsum[4] / static_cast<double>(*npts) / rsum[0] + 1.0);
    if (warn == -3) *info = -3;
}
