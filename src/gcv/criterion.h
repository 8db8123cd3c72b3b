// criterion.h -- the criterion search and the diagonal-form fits with the
// criterion state passed by pointer.
//
// The exported routines (dvl_, dvmin_, dvlop_, dgcv1_, dgcv_) keep their
// constants and the last evaluation in the shared block gcvcom_, so at most
// one of their fits runs at a time.  Every routine here takes the block it
// works in; the exported ones pass &gcvcom_, the engine's entry points a
// block of their own, so that any number of those fits may run at once.
#ifndef VANDREL_GCV_CRITERION_H
#define VANDREL_GCV_CRITERION_H

#include "util/internal.h"

namespace vd {

struct Criterion {
    gcvcom_block *com;  // constants of the problem, last evaluation
    int kind;           // 0: generalized cross-validation
};

inline Criterion shared_criterion() { return Criterion{&gcvcom_, 0}; }

// The criterion at x = log10(npts lambda) (dvl_).
double crit_value(const Criterion &c, double x, const double *sv,
                  const double *z, int nsv, double cost);

// Grid and golden-section search (dvmin_).
double crit_search(const Criterion &c, double *lamlo, double *lamhi,
                   const double *sv, const double *z, int *nsv, double *cost,
                   int *ngrid, double *crit, int *ldcrit, double *vmin,
                   int *info);

// The criterion stage of a fit (dvlop_).
void crit_stage(const Criterion &c, double *z, double *sv, int *npts,
                int *nnull, int *nsv, double *cost, double *rssadd,
                double *rssinf, double *lamrange, int *ngrid, double *lamhat,
                double *crit, int *ldcrit, double *critsum, double *rsstr,
                int *limflag, int *info);

// GCV fit of a thin-plate problem in diagonal form (dgcv1_).
void fit_tps_diag(const Criterion &c, double *k, int *ldk, double *y,
                  int *nrow, int *npts, double *t, int *ldt, int *nnull,
                  double *qraux, double *sv, double *hatdiag,
                  double *lamrange, double *cost, double *pesse, int *ngrid,
                  double *rsum, double *coef, double *crit, int *ldcrit,
                  double *critsum, double *work, int *lwork, int *job,
                  int *info);

// GCV fit of a semi-norm problem in diagonal form (dgcv_).
void fit_snsm_diag(const Criterion &c, double *x, int *ldx, double *y,
                   double *s, int *lds, int *npts, int *ncol, int *nnull,
                   int *ipvt, double *dvec, int *ldvec, double *hatdiag,
                   double *lamrange, double *cost, int *ngrid, double *rsum,
                   double *coef, double *crit, int *ldcrit, double *critsum,
                   double *work, int *lwork, int *job, int *info);

}  // namespace vd

#endif  // VANDREL_GCV_CRITERION_H
