// tpss_body.h -- the thin-plate fit as one driver body whose decomposition
// of the projected kernel, criterion block and kernel builder are supplied
// by the caller.
//
// dtpss_ runs it with the pivoted Cholesky + LINPACK SVD, the shared
// criterion block and dmakekg_; the engine entry vdr_tpss with the LAPACK
// symmetric eigensolver (or the same LINPACK pair) and a block of its own.
#ifndef VANDREL_DRIVERS_TPSS_BODY_H
#define VANDREL_DRIVERS_TPSS_BODY_H

#include "decomp/kernel_decomposition.h"
#include "decomp/setup.h"
#include "gcv/criterion.h"
#include "util/kernel_builder.h"
#include "util/stage_check.h"

namespace vd {

// What the engine asks beyond dtpss_'s arguments.  weights (npts, all
// positive, or null for none): observation weights of the residual sum of
// squares; df > 0: lambda at which the trace equals df (status 6 when df is
// not inside (nt, nt + number of positive singular values]); stop: asked
// between stages (after the design, after the decomposition, and inside
// the fit stage of a tridiagonal decomposition), status kInterrupted when
// it returns true.
// nresp > 1 (a tridiagonal decomposition only, else status 1): that many
// responses at the same points, fitted on one decomposition: y and hatdiag
// npts x nresp (leading dimension ldy, at least npts; 0 for npts), lamrange 2 x nresp, rsum 5 x
// nresp, coef ldcoef x nresp (ldcoef >= nt + nuniq, else status 3),
// crit_table (ldcrit x 3) x nresp, critsum 9 x nresp, and status[j] the
// status of response j (its fit stage's plus 200, or the shared one);
// info the first nonzero of them.  nthreads: threads of the stages that
// work response by response.
struct TpssOptions {
    const double *weights = nullptr;
    double df = 0.0;
    StageCheck stop;
    int nresp = 1;
    long long ldcoef = 0, ldy = 0;
    int *status = nullptr;
    int nthreads = 1;
};

// The body of dtpss_ (see dtpss.cpp for arguments, job digits and
// statuses) with the three parts supplied.
void tpss_body(const Criterion &crit, KernelDecomposition &decomp,
               KernelBuilder kfun, const TpssOptions &opt, double *pts,
               int *ldpts, int *npts, int *ndim, int *m, double *covar,
               int *ldcovar, int *ncovar, double *y, int *ngrid,
               double *hatdiag, double *lamrange, double *cost, double *rsum,
               int *isum, double *coef, double *sv, double *crit_table,
               int *ldcrit, double *critsum, double *work, int *lwork,
               int *iwork, int *liwork, int *job, int *info);

}  // namespace vd

#endif  // VANDREL_DRIVERS_TPSS_BODY_H
