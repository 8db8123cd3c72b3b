// seminorm_body.h -- the semi-norm smoothing driver body over its two
// decompositions, shared by the exported drivers (dsnsm_, dptpss_, dtpkm_)
// and the engine's .Call entry points.
//
// A fit is: factor the penalty, carry the factor to the design, separate the
// free columns and decompose the penalised block (the decomposition), then
// choose lambda and fit in diagonal form (vd::fit_snsm_diag).  Only the
// decomposition differs between the two engines:
//   linpack  ddcom_ (decomp/ddcom.cpp): dsgdc_, row-by-row dcrtz_,
//            dqrdc/dqrsl, dsvdc/dtsvdc_;
//   lapack   vd::seminorm_decompose_lapack (decomp/seminorm_lapack.h):
//            dsgdc_ for the small penalty factor; a tall design is
//            QR-factored first (dgeqrf) and every later factorisation --
//            the free columns, the penalised block (dgesdd, or dgeqp3 and
//            dgesdd when truncating) -- made on ncol rows, the left vectors
//            and the free columns lifted back by dorgqr and blocked dgemm;
//            a wide one gets the ncol x ncol transform by dgemm, dgeqrf/
//            dormqr for the free columns and dgesdd of the penalised block.
// Both leave the layout fit_snsm_diag reads (see dzdc.cpp, dgcv.cpp); the
// factorisation of the free columns is stored in LINPACK's dqrdc format.
#ifndef VANDREL_DRIVERS_SEMINORM_BODY_H
#define VANDREL_DRIVERS_SEMINORM_BODY_H

#include "decomp/seminorm_lapack.h"
#include "gcv/criterion.h"

#include <cstddef>
#include <vector>

namespace vd {

enum Decomp { kLinpack = 0, kLapack = 1 };

// Options of a fit beyond dsnsm_'s arguments.
struct SeminormOptions {
    Decomp decomp = kLinpack;
    Criterion crit = shared_criterion();
    int nobs = 0;        // observations the criterion counts (0: npts)
    double pesse = 0.0;  // residual sum of squares outside the given rows
    double df = 0.0;     // > 0: lambda for trace(A) = df, fit at it
};

// Length of the real / integer workspace the body needs (dsnsm_'s
// formula for linpack).
long long seminorm_lwork(const SeminormOptions &o, int npts, int ncol,
                         int nnull, int trunc);
long long seminorm_liwork(const SeminormOptions &o, int npts, int ncol,
                          int nnull, int trunc);

// The driver body: dsnsm_'s arguments, workspace layout and statuses (for
// lapack, lwork and liwork are those of seminorm_lwork / seminorm_liwork),
// and 301 when df lies outside (nnull, nnull + nsv] (decomposition done,
// nothing fitted).
void seminorm_fit(const SeminormOptions &o, double *x, int *ldx, double *y,
                  double *s, int *lds, int *npts, int *ncol, int *nnull,
                  double *hatdiag, double *tau, double *lamrange,
                  double *cost, int *ngrid, double *rsum, int *isum,
                  double *coef, double *sv, double *crit, int *ldcrit,
                  double *critsum, int *iwork, long long liwork,
                  double *work, long long lwork, int *job, int *info);

// Several responses of one design (the columns of y, n x nresp): the
// design and penalty decomposed once, then each column fitted on the
// decomposition as seminorm_fit fits its one response.  Per column j:
// pesse[j] (pesse == nullptr: o.pesse), lamrange(2), rsum(5), coef(ncol),
// crit(ldcrit x 3), critsum(3 x 3), hatdiag(npts) when the hat diagonal is
// asked for, fitted values over y's column, info[j]; isum and sv are the
// decomposition's.  The workspace is allocated here; no error estimates
// (job / 100 must be 0).  Statuses as seminorm_fit's, in every column when
// the decomposition fails.
void seminorm_fit_columns(const SeminormOptions &o, double *x, int *ldx,
                          double *y, int nresp, const double *pesse,
                          double *s, int *lds, int *npts, int *ncol,
                          int *nnull, double *hatdiag, double *tau,
                          double *lamrange, double *cost, int *ngrid,
                          double *rsum, int *isum, double *coef, double *sv,
                          double *crit, int *ldcrit, double *critsum,
                          int *job, int *info);

// A weighted fit: minimise sum_i w_i (y_i - x_i'beta)^2 + n+ lambda beta'S
// beta, n+ the number of positive weights and w scaled to mean 1 over
// them (so that the scale of w changes nothing and integer weights are
// repeated rows at the same lambda), GCV in the weighted norm.  Rows
// with zero weight take no part in the fit; they get fitted values x_i'beta
// and a zero hat diagonal.  The rows with positive weight are scaled by
// sqrt(w) (scaled) and moved to the top of x and y (x keeps ldx), the body is run
// on them and the results are put back in the caller's row order, fitted
// values unscaled.  The hat diagonal is the influence of y_i on its fitted
// value.  w == nullptr: the plain fit.  Status as seminorm_fit; 7 a
// negative or non-finite weight, 8 out of memory.
void seminorm_fit_weighted(const SeminormOptions &o, const double *w,
                           double *x, int *ldx, double *y, double *s,
                           int *lds, int *npts, int *ncol, int *nnull,
                           double *hatdiag, double *tau, double *lamrange,
                           double *cost, int *ngrid, double *rsum, int *isum,
                           double *coef, double *sv, double *crit,
                           int *ldcrit, double *critsum, int *job, int *info);

}  // namespace vd

#endif  // VANDREL_DRIVERS_SEMINORM_BODY_H
