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

#include "util/host.h"
#include "util/internal.h"

namespace vd {

struct Criterion;

// The criterion of a problem evaluated by some other means than its
// diagonal form (sv, z): value(x) as crit_value's, leaving RSS and the
// trace term in the block; top and bottom the largest and smallest
// eigenvalue of the penalised part (sv_1^2 and sv_nsv^2), which set the
// default limits; at_zero the summary at lambda = 0 (critsum[4] of
// crit_stage) when every residual degree of freedom is penalised.
struct CritEval {
    double top = 0.0, bottom = 0.0;
    virtual double value(const Criterion &c, double x) const = 0;
    virtual double at_zero(const Criterion &c) const = 0;
    virtual ~CritEval() = default;
};

struct Criterion {
    gcvcom_block *com;  // constants of the problem, last evaluation
    int kind;           // 0: generalized cross-validation (GCV)
                        // 1: generalized maximum likelihood (GML)
    const Host *host = nullptr;  // polled by the search: Interrupted is
                                 // thrown when it asks to stop
    const CritEval *eval = nullptr;  // when set, every evaluation and
                                     // summary is its own: sv and z are
                                     // not read (nsv the penalised count)
    // The search over its default limits (limflag 0 in crit_stage) returns
    // the lowest interior local minimum of the grid when the grid's
    // minimum lies at the interpolating (lower) limit, or level with it
    // there (dvmin.cpp): status kInteriorMinimum.  The engine's fits set it; the exported routines
    // (shared_criterion) keep the global minimum over the grid.
    bool interior = false;
};

// Status of a search that took an interior local minimum over a lower
// criterion at the interpolating limit (see Criterion::interior).
constexpr int kInteriorMinimum = -4;

// The same rule on any grid of criterion values v[0..ng-1] whose lowest
// value is at index best (0-based): the index of the lowest interior local
// minimum when best lies at the lower limit or level with it there, else
// best.
int interior_choice(const double *v, int ng, int best);

inline Criterion shared_criterion() { return Criterion{&gcvcom_, 0}; }

// The criterion of kind c.kind at x = log10(npts lambda) (dvl_ for GCV).
double crit_value(const Criterion &c, double x, const double *sv,
                  const double *z, int nsv, double cost);

// Grid and golden-section search (dvmin_): status 0, -1 or -2 (the
// minimum at the lower or the upper limit), kInteriorMinimum, or 1 (the
// table is shorter than the grid).
double crit_search(const Criterion &c, double *lamlo, double *lamhi,
                   const double *sv, const double *z, int *nsv, double *cost,
                   int *ngrid, double *crit, int *ldcrit, double *vmin,
                   int *info);

// The criterion stage of a fit (dvlop_).  critsum (3 x 3, by columns):
// [0] x-hat, [3] the criterion there, [4] and [5] its summaries at
// lambda = 0 and lambda = infinity.  GCV: the limit of V at lambda = 0 and
// rssinf / (npts - nnull).  GML: the two limits of M (at lambda = 0 it is
// infinite whenever a residual degree of freedom lies outside the
// penalised components, see gml_limits in dvlop.cpp).
void crit_stage(const Criterion &c, double *z, double *sv, int *npts,
                int *nnull, int *nsv, double *cost, double *rssadd,
                double *rssinf, double *lamrange, int *ngrid, double *lamhat,
                double *crit, int *ldcrit, double *critsum, double *rsstr,
                int *limflag, int *info);

// The smoothing parameter at which the trace of the influence matrix,
// nnull + sum_i s_i^2 / (s_i^2 + a), equals df, as x = log10(a) with
// a = npts lambda.  Status 0; 1 when df is not inside (nnull, nnull + nsv)
// (the trace's range over lambda > 0), x untouched.
int log10_for_df(const double *sv, int nsv, int nnull, double df, double *x);

// GCV fit of a thin-plate problem in diagonal form (dgcv1_).  all_vectors:
// k holds every one of the nrow - nnull eigenvectors, those of zero
// singular values included, and the remainder outside the penalised
// components is summed from the components along the latter (dgcv1_ passes
// false and reads the first nsv only).
void fit_tps_diag(const Criterion &c, double *k, int *ldk, double *y,
                  int *nrow, int *npts, double *t, int *ldt, int *nnull,
                  double *qraux, double *sv, double *hatdiag,
                  double *lamrange, double *cost, double *pesse, int *ngrid,
                  double *rsum, double *coef, double *crit, int *ldcrit,
                  double *critsum, double *work, int *lwork, int *job,
                  int *info, bool all_vectors);

// GCV fit of a semi-norm problem in diagonal form (dgcv_).  npts is the
// number of rows of x and y; nobs the number of observations the criterion
// counts and pesse a residual sum of squares outside those rows: npts and 0
// for a plain fit, the original count and the squared norm of the response
// outside the range of the design when x and y are the triangle and the
// rotated response of a taller problem (a row may then stand for no single
// observation, so hat diagonal and error estimates are not asked for).
void fit_snsm_diag(const Criterion &c, double *x, int *ldx, double *y,
                   double *s, int *lds, int *npts, int *nobs, double *pesse,
                   int *ncol, int *nnull,
                   int *ipvt, double *dvec, int *ldvec, double *hatdiag,
                   double *lamrange, double *cost, int *ngrid, double *rsum,
                   double *coef, double *crit, int *ldcrit, double *critsum,
                   double *work, int *lwork, int *job, int *info);

}  // namespace vd

#endif  // VANDREL_GCV_CRITERION_H
