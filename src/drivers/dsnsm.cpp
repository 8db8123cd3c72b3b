// dsnsm.cpp -- smoothing with a semi-norm penalty: minimise
//   ||y - X beta||^2 + npts lambda beta' S beta
// with lambda chosen by GCV.  The penalty is factored and the design
// decomposed (ddcom_), then the fit is made in diagonal form (dgcv_); the
// body is vd::seminorm_fit (src/drivers/seminorm_fit.cpp).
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
#include "drivers/seminorm_body.h"

// The semi-norm driver body with the LINPACK decomposition (ddcom_) and the
// shared criterion block.
extern "C" void dsnsm_(double *x, int *ldx, double *y, double *s, int *lds,
                       int *npts, int *ncol, int *nnull, double *hatdiag,
                       double *tau, double *lamrange, double *cost,
                       int *ngrid, double *rsum, int *isum, double *coef,
                       double *sv, double *crit, int *ldcrit,
                       double *critsum, int *iwork, int *liwork,
                       double *work, int *lwork, int *job, int *info) {
    vd::SeminormOptions o;
    vd::seminorm_fit(o, x, ldx, y, s, lds, npts, ncol, nnull, hatdiag, tau,
                     lamrange, cost, ngrid, rsum, isum, coef, sv, crit,
                     ldcrit, critsum, iwork, *liwork, work, *lwork, job,
                     info);
}
