// thinplate_bodies.h -- bodies of the partial thin-plate (dptpss_) and
// reduced-basis thin-plate (dtpkm_) drivers.  Each builds a design and a
// penalty and hands them to the semi-norm body (drivers/seminorm_body.h); the exported
// drivers run them with the LINPACK decomposition, the shared criterion
// block and dmakekg_, the engine's entries with either decomposition.  On
// the LAPACK path the rotations of the kernel matrix by the orthogonal
// factor of the monomials are made as blocked matrix products.
#ifndef VANDREL_DRIVERS_THINPLATE_BODIES_H
#define VANDREL_DRIVERS_THINPLATE_BODIES_H

#include "drivers/seminorm_body.h"
#include "util/kernel_builder.h"

namespace vd {

// Reals beyond the driver's own arrays (the "rest" of its workspace) and
// integers that tpkm_fit / ptpss_fit need.  weighted: the semi-norm part
// then allocates its own workspace (seminorm_fit_weighted), and rest only
// serves the rotations.
long long tpkm_rest(const SeminormOptions &o, bool weighted, int npts,
                    int nbas, int npoly, int trunc);
long long tpkm_liwork(const SeminormOptions &o, int npts, int nbas,
                      int npoly, int trunc);

// dtpkm_ with the options, the kernel builder and optional weights
// (w == nullptr: unweighted).  lwork, liwork: see dtpkm.cpp; for the
// LAPACK decomposition or with weights the rest is tpkm_rest().
void tpkm_fit(const SeminormOptions &o, KernelBuilder kern, const double *w,
              double *pts, int *ldpts, int *npts, int *ndim, int *m,
              double *covar, int *ldcovar, int *ncovar, double *bas,
              int *ldbas, int *nbas, double *y, int *ngrid, double *hatdiag,
              double *lamrange, double *cost, double *rsum, int *isum,
              double *coef, double *sv, double *crit, int *ldcrit,
              double *critsum, double *work, long long lwork, int *iwork,
              long long liwork, double *tau, int *job, int *info);

// The rest of the workspace of ptpss_fit for nuniq distinct points, and
// its integer workspace.
long long ptpss_rest(const SeminormOptions &o, bool weighted, int npts,
                     int nuniq, int nt, int ncov2);
long long ptpss_liwork(const SeminormOptions &o, int npts, int nuniq, int nt,
                       int ncov2, int ndim);

// The workspace of ptpss_fit (reals into lwork, integers into liwork) for
// any number of distinct points up to nubound: the driver finds that
// number itself (it merges near replicates too, so it may find fewer than
// the bound), and its need is not monotone in it (the decomposition's
// changes when the design turns from tall to wide).  nt = npoly + ncov1;
// a token workspace when the driver will refuse the sizes.
void ptpss_work_bound(const SeminormOptions &o, bool weighted, int npts,
                      int npoly, long long nt, int ncov2, int ndim,
                      long long nubound, long long *lwork, long long *liwork);

// dptpss_ with the options, kernel builder and optional weights.  For the
// LAPACK decomposition or with weights, lwork must cover the driver's own
// arrays and ptpss_rest() for the actual number of distinct points
// (status 3 otherwise), liwork ptpss_liwork() (status 4).
void ptpss_fit(const SeminormOptions &o, KernelBuilder kern, const double *w,
               double *pts, int *ldpts, int *npts, int *ndim, int *m,
               double *covar, int *ldcovar, int *ncov1, int *ncov2,
               double *y, int *ngrid, double *hatdiag, double *lamrange,
               double *cost, double *rsum, int *isum, double *coef,
               double *sv, double *crit, int *ldcrit, double *critsum,
               double *work, long long lwork, int *iwork, long long liwork,
               int *job, int *info);

// dctsx_'s transform; level3 rotates K by a blocked application of the
// reflectors (work then needs rotate_need(npts, nuniq, nt) reals, and
// nuniq in any case).
void ctsx(bool level3, double *t, int *ldt, int *nt, double *covar,
          int *ldcovar, int *ncov2, int *npts, double *tu, int *ldtu,
          int *nuniq, double *s, int *lds, double *x, int *ldx, int *ncol,
          double *qraux, double *work);

}  // namespace vd

#endif  // VANDREL_DRIVERS_THINPLATE_BODIES_H
