/*
 * vandrel.h -- the exported interface of the vandrel shared library.
 *
 * Thin-plate smoothing splines and general semi-norm smoothing with the
 * smoothing parameter chosen by generalized cross-validation.
 *
 * Calling convention (Fortran style, as R's .C uses it):
 *   - every argument is passed by address, scalars included;
 *   - integers are 32-bit signed (int), reals are IEEE doubles;
 *   - matrices are column-major with a separate leading dimension ld*;
 *   - every index that crosses the interface is 1-based;
 *   - routines never allocate, print, or keep state between calls, except
 *     for the criterion block gcvcom_ below; at most one fit may run at a
 *     time in a process;
 *   - failure is reported through the integer status `info`: 0 success,
 *     positive = an argument or workspace check failed (nothing or only the
 *     documented outputs were written), negative = a warning after a
 *     complete computation (-1/-2 the chosen smoothing parameter lies on
 *     the lower/upper search limit, -3 the penalty's null space was
 *     enlarged).  A positive status passed up from a called stage carries a
 *     stage offset (+10, +20, +100, +200, +1000) so that its decimal value
 *     tells which stage failed and why.
 *
 * mkpoly_, fact_ return an int; dvl_, dvmin_, f00_, k00_ return a double.
 * R's .C cannot read a return value, so the R package reaches those six
 * through the adapters vdr_* (see src/adapters.cpp), which take the same
 * arguments followed by one output argument for the result.  R reaches the
 * block gcvcom_ through vdr_gcvcom.
 *
 * Out-of-range behaviour of the elementary routines:
 *   dset_   with incx <= 0 writes nothing (a non-positive stride is outside
 *           the routine's contract, and n elements at stride 0 or below
 *           would address memory before x or one element n times);
 *   fact_   returns n! for 0 <= n <= 12, 0 for n < 0, and -1 for n > 12
 *           (13! does not fit in 32 bits);
 *   mkpoly_ returns C(m+ndim-1, ndim), 0 for m <= 0 or ndim < 0, and -1
 *           when the count or an intermediate product exceeds 32 bits.
 *           Every caller treats a count <= 0 as an invalid (m, ndim).
 */
#ifndef VANDREL_H
#define VANDREL_H

#ifdef __cplusplus
#include <cstddef>
extern "C" {
#else
#include <stddef.h>
#endif

/*
 * Shared block of the GCV criterion.  The criterion driver dvlop_ writes
 * rssadd, npts and nnull before every search; dvl_ reads them and leaves
 * the residual sum of squares and the trace term of its most recent
 * evaluation in rss and trdf.  Zero when the library is loaded.
 */
typedef struct gcvcom_block {
    double rssadd; /* sum of squares outside the fitted subspace (+ pure error) */
    double rss;    /* RSS of the most recent evaluation                          */
    double trdf;   /* trace term (denominator before squaring), same evaluation   */
    int npts;      /* number of observations                                      */
    int nnull;     /* dimension of the unpenalised space                          */
} gcvcom_block;

extern gcvcom_block gcvcom_;

#ifdef __cplusplus
static_assert(sizeof(gcvcom_block) == 32, "gcvcom_ must occupy 32 bytes");
static_assert(offsetof(gcvcom_block, rssadd) == 0, "gcvcom_.rssadd at 0");
static_assert(offsetof(gcvcom_block, rss) == 8, "gcvcom_.rss at 8");
static_assert(offsetof(gcvcom_block, trdf) == 16, "gcvcom_.trdf at 16");
static_assert(offsetof(gcvcom_block, npts) == 24, "gcvcom_.npts at 24");
static_assert(offsetof(gcvcom_block, nnull) == 28, "gcvcom_.nnull at 28");
#else
_Static_assert(sizeof(gcvcom_block) == 32, "gcvcom_ must occupy 32 bytes");
_Static_assert(offsetof(gcvcom_block, rssadd) == 0, "gcvcom_.rssadd at 0");
_Static_assert(offsetof(gcvcom_block, rss) == 8, "gcvcom_.rss at 8");
_Static_assert(offsetof(gcvcom_block, trdf) == 16, "gcvcom_.trdf at 16");
_Static_assert(offsetof(gcvcom_block, npts) == 24, "gcvcom_.npts at 24");
_Static_assert(offsetof(gcvcom_block, nnull) == 28, "gcvcom_.nnull at 28");
#endif

/* ---- Elementary routines: strided fill, polynomial-term count, factorial, in-place permutations, selection of unique rows ---- */
void dset_(int *n, double *val, double *x, int *incx);
int mkpoly_(int *m, int *ndim);
int fact_(int *n);
void dprmut_(double *x, int *n, int *perm, int *job);
void prmut_(int *ix, int *n, int *perm, int *job);
void dcpmut_(double *x, int *ldx, int *nrow, int *ncol, int *perm, int *job);
void duni_(double *pts, int *ldpts, int *npts, int *ndim, int *flags, double *upts, int *ldupts);

/* ---- Thin-plate basis: null-space matrix T, semi-kernel matrix K, evaluation of a fitted surface ---- */
/* dmaketg_ status 1 also when mkpoly_(m, ndim) <= 0 or ncovar < 0 (T would
 * not hold the columns built), with only npoly written; 2 when npts < 0,
 * ldt < max(1, npts), ldpts < npts (linear terms) or ldcovar < npts
 * (covariates), with only npoly written.  dmakekg_ accepts any int order (constants in 64-bit
 * integer and floating arithmetic; meaningful only for 2m > ndim). */
void dmaketg_(int *m, int *npts, int *ndim, double *pts, int *ldpts, double *covar, int *ldcovar, int *ncovar, int *npoly, double *t, int *ldt, int *iwork, int *info);
void dmakekg_(int *m, int *npts, int *ndim, double *pts, int *ldpts, int *nbas, double *bas, int *ldbas, double *k, int *ldk);
void dpred_(double *newpts, int *ldnew, int *nnew, int *ndim, int *m, double *bas, int *ldbas, int *nbas, double *newcov, int *ldnewcov, int *ncov1, int *ncov2, double *coef, int *ncoef, double *pred, double *work, int *lwork, int *iwork, int *info);

/* ---- GCV criterion of a diagonalised problem and the search for its minimum over x = log10(npts*lambda) ---- */
double dvl_(double *loglam, double *sv, double *z, int *nsv, double *cost);
/* dvmin_: info 0, -1 or -2 as the minimum lies inside, at the lower or at
 * the upper limit; 1 when ngrid < 0 or 0 < ldcrit < ngrid (the table could
 * not hold the grid): nothing is written and lamlo is returned. */
double dvmin_(double *lamlo, double *lamhi, double *sv, double *z, int *nsv, double *cost, int *ngrid, double *crit, int *ldcrit, double *vmin, int *info);
/* dvlop_: 1 sv(1) = 0; 2 nsv < 1 or sv(nsv) not the last positive value;
 * 3 supplied limits in decreasing order; 4 ngrid < 0 or 0 < ldcrit < ngrid;
 * 0, -1, -2 as dvmin_.  gcvcom_'s constants are stored before any check. */
void dvlop_(double *z, double *sv, int *npts, int *nnull, int *nsv, double *cost, double *rssadd, double *rssinf, double *lamrange, int *ngrid, double *lamhat, double *crit, int *ldcrit, double *critsum, double *rsstr, int *limflag, int *info);

/* ---- Fit quantities at the chosen smoothing parameter and the two GCV fit drivers ---- */
void drsap_(double *t, int *ldt, int *nrow, int *nnull, double *qraux, double *u, int *ldu, int *nrowu, int *nsv, double *y, double *rssnul, double *rssrem, double *work);
void dpdcr_(double *t, int *ldt, int *nrow, int *nnull, double *qraux, double *sv, int *nsv, double *u, int *ldu, double *lamhat, double *ytil, double *z, double *yhat, double *work);
void ddiag_(double *t, int *ldt, int *nrow, int *nnull, double *qraux, double *sv, int *nsv, double *u, int *ldu, double *lamhat, double *hatdiag, double *work);
void dpmse_(double *t, int *ldt, int *nrow, int *npts, int *nnull, double *qraux, double *sv, int *nsv, double *u, int *ldu, double *ytil, double *z, int *ngrid, double *ftrue, double *crit, int *ldcrit, double *critsum, double *work);
void dcfcr1_(double *t, int *ldt, int *nnull, double *qraux, double *u, int *ldu, double *k12, int *ldk12, int *nrow, double *sv, int *nsv, double *lamhat, double *ytil, double *z, double *coef, double *penalty, double *work, int *info);
void dgcv1_(double *k, int *ldk, double *y, int *nrow, int *npts, double *t, int *ldt, int *nnull, double *qraux, double *sv, double *hatdiag, double *lamrange, double *cost, double *pesse, int *ngrid, double *rsum, double *coef, double *crit, int *ldcrit, double *critsum, double *work, int *lwork, int *job, int *info);
void dcfcr_(double *t, int *ldt, int *nnull, double *s, int *lds, int *ncol, int *npen, double *qrauxs, int *ipvt, double *a12, int *lda12, double *sv, int *nsv, double *v, int *ldv, double *lamhat, double *ytil, double *z, double *coef, double *penalty, double *work, int *info);
void dgcv_(double *x, int *ldx, double *y, double *s, int *lds, int *npts, int *ncol, int *nnull, int *ipvt, double *dvec, int *ldvec, double *hatdiag, double *lamrange, double *cost, int *ngrid, double *rsum, double *coef, double *crit, int *ldcrit, double *critsum, double *work, int *lwork, int *job, int *info);
/* dgcv_ status 1 also for npts <= nnull, ldx < npts and lds < ncol.
 * dcfcr_ with nsv = 0 gives zero penalised coefficients.
 * drsap_, dpdcr_, ddiag_ and dpmse_ return at once, nothing written, when a
 * count is negative (NA from R included), nrow < nnull (not for drsap_), or a
 * leading dimension is below the rows of its matrix (ldt < nrow, ldu below
 * the rows of u, ldcrit < ngrid); dcfcr1_ and dcfcr_ then set info = -k, k
 * the position of the first unusable argument (their other statuses are
 * positive), and touch nothing else. */

/* ---- Decompositions: thin-plate QR/projection, pivoted Cholesky + SVD, semi-norm factor, truncated SVD, decomposition driver ---- */
/*
 * dsetup_ status 1 also when mkpoly_(m, ndim) <= 0 or ncovar < 0 (T would
 * have more columns than nt), and 2 when ldk, ldpts, ldt or ldcovar (with
 * covariates) is below npts; only nt is written then.
 * dftkf_ returns at once, nothing written, when nt < 0, ldk < npts or (nt >
 * 0) ldt < npts.
 * dsgdc1_ with n <= 0 (after the lwork test) has nothing to do: status 0,
 * nothing written; with n >= 1 it reports 4 for lda < n, nothing written.
 */
void dftkf_(double *t, int *ldt, int *npts, int *nt, double *qraux, double *k, int *ldk, double *work);
void dsetup_(double *pts, int *ldpts, double *covar, int *ldcovar, int *ndim, int *m, int *ncovar, int *npts, double *wts, double *t, int *ldt, int *nt, double *qraux, double *k, int *ldk, double *work, int *iwork, int *info);
void dsgdc1_(double *a, int *lda, int *n, double *sv, int *ipvt, double *work, int *lwork, int *info);
void dsgdc_(double *s, int *lds, int *ncol, int *nnull, double *qraux, int *ipvt, int *info);
void dcrtz_(double *x, int *ldx, int *npts, int *ncol, int *npen, double *s, int *lds, double *qraux, int *ipvt, double *work, int *info);
void dtsvdc_(double *x, int *ldx, int *n, int *p, double *tol, int *nsv, double *sv, double *u, int *ldu, double *v, int *ldv, double *truncss, double *work, int *lwork, int *iwork, int *liwork, int *job, int *info);
void dzdc_(double *x, int *ldx, int *npts, int *ncol, int *npen, double *tau, double *qraux, double *sv, int *nsv, double *v, int *ldv, double *truncss, double *work, int *lwork, int *iwork, int *liwork, int *trunc, int *info);
void ddcom_(double *x, int *ldx, double *s, int *lds, int *npts, int *ncol, int *nnull, double *tau, int *nsv, double *sv, int *ipvt, double *dvec, int *ldvec, double *truncss, double *work, int *lwork, int *iwork, int *liwork, int *trunc, int *info);
/* Checks of the semi-norm decompositions beyond their LINPACK-style contract
 * (nothing is touched when they fail unless stated):
 *   dsgdc_  2: ncol < 1 or lds < ncol.
 *   dcrtz_  2: npts < 0, ncol < 1, npen < 0, npen > ncol, ldx < npts or
 *           lds < ncol.
 *   dtsvdc_ statuses 1..p are dsvdc's; its own checks report -k for an
 *           unusable argument k (its position), so they cannot be mistaken
 *           for those: -4 p < 1, -3 n < p, -2 ldx < n, -9 ldu < n
 *           (job >= 10), -11 ldv < p (job mod 10 != 0), -14 lwork below 2p
 *           (job <= 9) or n + p + p*nsv (job >= 10; as nsv is known only
 *           after the truncation, a call refused at that point returns with
 *           x factored, sv zero, iwork, nsv and truncss set), -16 liwork < p.
 *   dzdc_   8: npen < 1, npen > ncol, npts <= ncol - npen, ldx < npts or
 *           ldv < npen (tested after statuses 1 and 2).
 *   ddcom_  1 also for npts <= nnull and lds < ncol; after the rank test
 *           5 the penalty has numerical rank 0, 6 the raised nnull is >= npts
 *           (for 5 and 6 nnull holds the raised value, s, ipvt and
 *           dvec(1..ncol) the factor, x is untouched).
 */

/* ---- Smoothing drivers and replicate handling ---- */
/*
 * dreps_ status 2 (npts >= 1): ncov1 < 0, ncov2 < 0, ldpts < npts (ndim >= 1)
 * or ldcovar < npts with covariates; nothing written.
 * dreps_ finds the order by a stable merge sort (flags serve as its buffer
 * until the flags are written): O(npts log npts), the same order, flags and
 * status as exchanging neighbours for finite keys.
 * dsuy_ reads nuniq as the length of wts: when the flags (row 1 always
 * heading a group) do not describe exactly nuniq groups, or nuniq is
 * outside 1..npts, it sets pesse to NaN and leaves y, y2 and perm alone.
 * dtpss_ statuses, first failing check wins:
 *   1     also ncovar < 0, no valid monomial count, ldpts < npts, or
 *         ncovar > 0 with ldcovar < npts;
 *   3, 4  with replicates handled, lwork < npts or liwork < 2 npts are
 *         found before replicate detection (which writes that much), with
 *         only isum(3) written;
 *   4     liwork < 2 npts + max(ndim, nuniq - nt): the group pointers of T
 *         and the Cholesky pivots share the region after perm and flags;
 *   5     nuniq <= nt, too few distinct points for the unpenalised part,
 *         found after the workspace tests and before any decomposition
 *         (isum(2..4) written).
 * dtpss_ error estimates (job >= 1000) with replicates handled: the
 * reference values in hatdiag are sorted and collapsed with y whatever the
 * tens digit, so the estimates are (1/npts) sum_i (yhat_i - fbar_g(i))^2,
 * fbar_g the mean reference value of observation i's group: the mean
 * squared error over all observations when the reference values agree
 * within each group.  Without the tens digit hatdiag is scratch on return.
 */
void dreps_(double *pts, int *ldpts, int *npts, int *ndim, double *covar, int *ldcovar, int *ncov1, int *ncov2, double *wts, int *perm, int *nuniq, int *flags, int *job, int *info);
void dsuy_(double *y, int *npts, int *nuniq, double *y2, double *wts, int *perm, int *flags, double *pesse, int *do2);
void dtpss_(double *pts, int *ldpts, int *npts, int *ndim, int *m, double *covar, int *ldcovar, int *ncovar, double *y, int *ngrid, double *hatdiag, double *lamrange, double *cost, double *rsum, int *isum, double *coef, double *sv, double *crit, int *ldcrit, double *critsum, double *work, int *lwork, int *iwork, int *liwork, int *job, int *info);
void dsnsm_(double *x, int *ldx, double *y, double *s, int *lds, int *npts, int *ncol, int *nnull, double *hatdiag, double *tau, double *lamrange, double *cost, int *ngrid, double *rsum, int *isum, double *coef, double *sv, double *crit, int *ldcrit, double *critsum, int *iwork, int *liwork, double *work, int *lwork, int *job, int *info);
/* dsnsm_ status 1 also for npts <= nnull; 101 also for lds < ncol; 105, 106
 * from ddcom_ (penalty of numerical rank 0, raised nnull >= npts).  isum(1)
 * is 0 when the decomposition stopped before its singular value step, and
 * rsum(5) is preset to 0 after the checks, so that a truncated fit that
 * dropped nothing reports rsum(5) = 1. */
void dctsx_(double *t, int *ldt, int *nt, double *covar, int *ldcovar, int *ncov2, int *npts, double *tu, int *ldtu, int *nuniq, double *s, int *lds, double *x, int *ldx, int *ncol, double *qraux, double *work);
void dptpss_(double *pts, int *ldpts, int *npts, int *ndim, int *m, double *covar, int *ldcovar, int *ncov1, int *ncov2, double *y, int *ngrid, double *hatdiag, double *lamrange, double *cost, double *rsum, int *isum, double *coef, double *sv, double *crit, int *ldcrit, double *critsum, double *work, int *lwork, int *iwork, int *liwork, int *job, int *info);
void dtpkm_(double *pts, int *ldpts, int *npts, int *ndim, int *m, double *covar, int *ldcovar, int *ncovar, double *bas, int *ldbas, int *nbas, double *y, int *ngrid, double *hatdiag, double *lamrange, double *cost, double *rsum, int *isum, double *coef, double *sv, double *crit, int *ldcrit, double *critsum, double *work, int *lwork, int *iwork, int *liwork, double *tau, int *job, int *info);
/* dctsx_ returns with only ncol set when nt < 0, nt > nuniq, npts, nuniq
 *        or ncov2 < 0, or a leading dimension is below the rows it holds
 *        (ldt, ldtu with nt > 0; ldcovar with ncov2 > 0; ldx; lds < ncol).
 * dptpss_ statuses beyond the partial driver's own:
 *   1     also ncov1 < 0, ncov2 < 0, no valid monomial count, ldpts < npts,
 *         or covariates with ldcovar < npts;
 *   4     liwork < 2 npts, tested before replicate detection (only isum(3)
 *         written), and, for m >= 2, liwork < 2 npts + ndim (the group
 *         pointers of T);
 *   3     lwork also covers the semi-norm driver's wide case (ncol > npts,
 *         always so without replicates when ncov2 >= 1): the real minimum
 *         is nt (npts + nuniq + 1) + ncol (ldx + ncol) + npts + ncol +
 *         npen (npen + 2 + max(npts - nnull, npen)), npen = nuniq - nt.
 *   The semi-norm fit needs liwork >= 2 npts + 2 nuniq - nt + ncov2 and
 *   reports 1003 below that.  rsum and isum(1) are cleared before the
 *   semi-norm driver runs.
 * dtpkm_ reads lwork and tests everything before building, with the
 *   semi-norm driver's codes, writing only isum(2) = nbas on failure:
 *   1 npts <= npoly, m <= 0, ndim <= 0, 2m <= ndim, nbas <= npoly,
 *     ldpts < npts, ldbas < nbas, or ncovar != 0 (no covariate terms);
 *   2 lwork < npoly (nbas + 1) + nbas (npts + nbas) + W; 3 liwork <
 *   2 nbas - npoly; 4 ngrid < 0, ngrid > ldcrit or tau < 0; 101 npts < nbas
 *   (also isum(1) = 0, isum(3) = npoly).  After a positive status of the
 *   semi-norm driver coef is left as that driver left it. */

/* ---- Simulated periodic test problems ----
 * f00_   returns a quiet NaN for a shape icase outside 1..4 (it has no
 *        offset for such a shape).
 * mkxys_ statuses: 1 n <= 1 or nobs <= 1; 2 n odd; 3 ncoef is neither n
 *        nor an odd number in 1..n-1 (larger odd values would need
 *        frequencies beyond n/2, which the coefficient table does not hold);
 *        4 ldxdes < nobs; 5 ldpen < ncoef.  Nothing is written on a status.
 */
double f00_(double *xpt, int *icase, double *sqrt2pi);
double k00_(double *xpt, double *sigma, double *sqrt2pi);
void mktpar_(int *n, int *nobs, int *icase, double *sigma, double *fcoef, double *xobs, double *ftrue, double *ktrue, int *info);
void mkxys_(int *n, int *nobs, int *ncoef, int *order, double *xobs, double *fcoef, double *xdes, int *ldxdes, double *ytrue, double *pen, int *ldpen, double *fser, double *kser, int *info);

/* ---- Adapters for R's .C: the value of the function goes to `result` ---- */
void vdr_mkpoly(int *m, int *ndim, int *result);
void vdr_fact(int *n, int *result);
void vdr_dvl(double *loglam, double *sv, double *z, int *nsv, double *cost, double *result);
void vdr_dvmin(double *lamlo, double *lamhi, double *sv, double *z, int *nsv, double *cost,
               int *ngrid, double *crit, int *ldcrit, double *vmin, int *info, double *result);
void vdr_f00(double *xpt, int *icase, double *sqrt2pi, double *result);
void vdr_k00(double *xpt, double *sigma, double *sqrt2pi, double *result);
/* Copy of the criterion block for R: set = 0 reads gcvcom_ into
 * reals = (rssadd, rss, trdf) and ints = (npts, nnull); any other value
 * stores them into the block. */
void vdr_gcvcom(double *reals, int *ints, int *set);
/* The criteria of every kind (0 GCV, 1 GML) in a block of their own:
 * vdr_crit_value takes ints = (npts, nnull), reals = (rssadd, rss, trdf) with
 * rss and trdf written; vdr_crit_stage is dvlop_ with the kind first. */
void vdr_crit_value(int *kind, double *loglam, double *sv, double *z, int *nsv, double *cost,
                    int *ints, double *reals, double *result);
void vdr_crit_stage(int *kind, double *z, double *sv, int *npts, int *nnull, int *nsv,
                    double *cost, double *rssadd, double *rssinf, double *lamrange, int *ngrid,
                    double *lamhat, double *crit, int *ldcrit, double *critsum, double *rsstr,
                    int *limflag, int *info);

/* ---- .Call entry points (declared where R's headers define SEXP) ---- */
#ifdef R_INTERNALS_H_
/* vdr_predict(newpts, centres, coef, m, ncov1, ncov2, newcov, deriv,
 * nthreads): a fitted thin-plate surface (coefficients in dpred_'s layout)
 * at the rows of the double matrix newpts: the values (deriv 0, a vector),
 * the gradient (deriv 1, nnew x d) or the second partials d2f/dx_l dx_k,
 * l <= k, in the order (1,1), (1,2), ..., (1,d), (2,2), ..., (d,d)
 * (deriv 2, nnew x d(d+1)/2).  The integer attribute "status" of the result
 * is 0, or the status of the evaluation (the entries are then NA):
 * 1 invalid order or dimension (m < 1, d < 1, 2m <= d), 2 length(coef) is
 * not npoly + ncov1 + ncov2 + nrow(centres), 3 no centres or negative
 * counts, 4 deriv not 0, 1 or 2, 6 nthreads < 1, 7 the workspace could
 * not be allocated.  With 2m - d <= 2 the second partials at a point on a
 * centre (with a nonzero coefficient) have no value and are NaN.
 * Covariates add nothing to derivatives; newcov (nnew x (ncov1 + ncov2)) is
 * read only for deriv 0. */
SEXP vdr_predict(SEXP newpts, SEXP centres, SEXP coef, SEXP m, SEXP ncov1,
                 SEXP ncov2, SEXP newcov, SEXP deriv, SEXP nthreads);
/* vdr_kernel_matrix(p1, p2, m, ldk, pad, nthreads): the fast semi-kernel
 * builder (same argument list and values as dmakekg_) on the rows of p1
 * and p2, written with leading dimension ldk into an ldk x (nrow(p2) + 1)
 * matrix first filled with pad; nothing is written when ldk < nrow(p1). */
SEXP vdr_kernel_matrix(SEXP p1, SEXP p2, SEXP m, SEXP ldk, SEXP pad, SEXP nthreads);
/* vdr_replicates(x, covar): the replicate groups the fits use (dreps_ on
 * copies of the n x d double matrix x and of covar, NULL or an n x k double
 * matrix of compared covariates): list(order = the sorted order, 1-based,
 * flags = logical n, TRUE where sorted row i joins the group of row i - 1,
 * nuniq = the number of groups, info = dreps_'s status). */
SEXP vdr_replicates(SEXP x, SEXP covar);
/* vdr_weights(w, nnull): the observation weights w (a double vector)
 * checked and scaled by the engine's rule (vd::relative_weights): the
 * weights scaled to mean 1 over the positive ones, or the message of the
 * fault as a character string. */
SEXP vdr_weights(SEXP w, SEXP nnull);
/* vdr_linpack(routine, x, job, a1, a2): one of the engine's own LINPACK
 * routines (vd::linpack) on copies of its arguments, for comparisons with
 * R's factorisations (see src/r/call_linpack.cpp). */
SEXP vdr_linpack(SEXP routine, SEXP x, SEXP job, SEXP a1, SEXP a2);
/* vdr_ptps_route(xs, c1, nc2, w): the route of a partial fit of the points
 * xs (n x d double matrix) with compared covariates c1 (NULL or n x nc1),
 * nc2 linear terms and weights w (NULL or n): NULL for the semi-norm
 * problem, else for the tridiagonal engine the 1-based rows heading the
 * design points of weight zero alone (vd::ptps_on_engine). */
SEXP vdr_ptps_route(SEXP xs, SEXP c1, SEXP nc2, SEXP w);
/* ---- Engine entry points for R's .Call ----
 * They size and allocate their own workspace, keep no global state (each
 * fit has its own criterion block) and return a named list with the
 * components of the corresponding .C call (coef, y = fitted values,
 * hatdiag, lamrange, rsum, isum, sv, crit, critsum, info, ...).  decomp
 * 0 runs the LINPACK decomposition of the exported drivers, 1 the LAPACK
 * one; weights (or NULL), df (target trace, or NULL) and criterion (0 GCV)
 * as described in src/engine/smooth_fit.h.  vdr_snsm's nobs and pesse (or
 * NULL) describe a reduced design: rows of x and y standing for nobs
 * observations, pesse the residual sum of squares outside them (see
 * vd::fit_snsm_diag; hat diagonal and error estimates are then not asked
 * for).  Each engine sizes and allocates its own workspace (vdr_ptpss
 * for the distinct points it finds).  Declared only where R's
 * Rinternals.h (SEXP) is included. */
SEXP vdr_snsm(SEXP x, SEXP y, SEXP s, SEXP nnull, SEXP lamrange, SEXP ngrid, SEXP cost,
              SEXP tau, SEXP job, SEXP ftrue, SEXP weights, SEXP df, SEXP criterion,
              SEXP decomp, SEXP nobs, SEXP pesse);
/* Several responses of one (reduced) design: the columns of the matrix y
 * fitted on one decomposition, each with its own limits (lamrange 2 x r),
 * pesse (r values) and search; no weights or reference values.  Results as
 * vdr_snsm's with one column (or block of columns) per response. */
SEXP vdr_snsm_columns(SEXP x, SEXP y, SEXP s, SEXP nnull, SEXP lamrange, SEXP ngrid,
                      SEXP cost, SEXP tau, SEXP job, SEXP df, SEXP criterion, SEXP decomp,
                      SEXP nobs, SEXP pesse);
SEXP vdr_tpkm(SEXP pts, SEXP y, SEXP bas, SEXP m, SEXP lamrange, SEXP ngrid, SEXP cost,
              SEXP tau, SEXP job, SEXP ftrue, SEXP weights, SEXP df, SEXP criterion,
              SEXP decomp);
SEXP vdr_ptpss(SEXP pts, SEXP y, SEXP m, SEXP covar, SEXP ncov1, SEXP ncov2,
               SEXP lamrange, SEXP ngrid, SEXP cost, SEXP job, SEXP ftrue, SEXP weights,
               SEXP df, SEXP criterion, SEXP decomp);

/*
 * Fits of several responses at the same points share one decomposition of
 * the projected kernel.  vdr_decomp_cache(NULL) returns a holder (an
 * external pointer, freed with it); vdr_decomp_cache(holder) frees what it
 * holds.  vdr_tpss_cached(holder, ...) is vdr_tpss(...) that takes the
 * decomposition from the holder when it holds that of the same matrix, and
 * leaves its own there otherwise.  The holder and the generalized fits'
 * held problems (below) are external pointers tagged by kind; an entry
 * given a pointer of another kind, a released one or another object stops
 * with an error naming the argument.
 */
SEXP vdr_decomp_cache(SEXP release);
SEXP vdr_tpss_cached(SEXP cache, SEXP x, SEXP y, SEXP m, SEXP covar,
                     SEXP weights, SEXP ngrid, SEXP ftrue, SEXP lamrange,
                     SEXP cost, SEXP replicates, SEXP hat, SEXP df,
                     SEXP criterion, SEXP decomp, SEXP offset);
/*
 * vdr_tpss_multi: the columns of the double matrix y fitted at the same
 * points on one reduction to tridiagonal form (one kernel, one projection,
 * one reduction; the rotations of the data, the searches and the hat
 * values of all columns on it).  A list with one element per column, each
 * as vdr_tpss returns it; nthreads (>= 1) threads for the stages that work
 * column by column.
 */
SEXP vdr_tpss_multi(SEXP x, SEXP y, SEXP m, SEXP covar, SEXP weights,
                    SEXP ngrid, SEXP lamrange, SEXP cost, SEXP replicates,
                    SEXP hat, SEXP df, SEXP criterion, SEXP nthreads, SEXP offset);
#endif

/* ---- .Call entries of the chunked reductions (src/chunked) ----
 * Data reduced to the upper triangle R of a Householder QR of [X | y],
 * chunk by chunk; every entry returns a new object and keeps no state.
 *   vdr_qr_reduce(X, y, R0)   list(R, info): triangle of [R0; X | y], R0 NULL
 *                             or a (p+1) x (p+1) triangle to fold into;
 *   vdr_qr_merge(R1, R2)      list(R, info): triangle of the two stacked;
 *   vdr_tps_reduce(x, y, basis, m, R0, sw)
 *                             the same for the rows [T(x) | K(x, basis)] of a
 *                             reduced-basis thin-plate problem (monomials and
 *                             semi-kernel, npoly + nbas columns), each row
 *                             and its response times sw (NULL: none);
 *   vdr_tps_design(x, basis, m)  list(R = those rows, info).
 * The fit on the final triangle is vdr_snsm's (nobs, pesse).
 * info: 0 success, 1 unusable sizes, 2 no memory, 3 dgeqrf failed,
 * 4 unusable order, dimension or basis size.  Declared, like the engine's
 * entries, only where Rinternals.h is included. */
#ifdef R_INTERNALS_H_
SEXP vdr_qr_reduce(SEXP X, SEXP y, SEXP R0);
SEXP vdr_qr_merge(SEXP R1, SEXP R2);
SEXP vdr_tps_reduce(SEXP x, SEXP y, SEXP basis, SEXP m, SEXP R0, SEXP sw);
SEXP vdr_tps_design(SEXP x, SEXP basis, SEXP m);
#endif

/* ---- .Call entries of the generalized fits' held problem (src/r/call_glm.cpp
 * over src/engine/glm_form) ----
 * The penalised weighted least-squares problem of a penalised IRLS, kept in
 * an external pointer (freed with it; it does not survive a saved session)
 * and factored in place at each step:
 *   vdr_glm_form(kind, m, q)   the holder: kind 0 m = Omega (p x p), the
 *                              penalty of the fit at the p centres; kind 1
 *                              m = X (n x p), q unpenalised leading columns;
 *   vdr_glm_centres(centres, m, qr, qraux, nthreads)
 *                              list(form, g2, b12, info): the kind 0 holder
 *                              of a full thin-plate fit, Omega built from
 *                              the kernel at the centres and the QR (qr()'s
 *                              qr and qraux) of the polynomial part and
 *                              covariates there; g2 = diag(Z P Z'), b12 the
 *                              block Q1' K Q2 (info 1: the projected kernel
 *                              is singular, form NULL);
 *   vdr_glm_solve(form, w, v, a)
 *                              factors A = diag(w) + a Omega (kind 0; v the
 *                              right side) or X'WX + a diag(0_q, 1) (kind 1;
 *                              right side X'(w v)) and returns list(b,
 *                              logdet = log|A|, info, generation); info > 0
 *                              when A is not positive definite;
 *   vdr_glm_inverse(form, generation, v, leverages)
 *                              list(diag = diag(A^-1), Av = A^-1 v, h =
 *                              x_i' A^-1 x_i (kind 1)) from the factor of
 *                              that solve, NULL when another one is held;
 *   vdr_glm_apply(form, b)     X b (kind 1), list(omb = Omega b, pen =
 *                              b' Omega b) (kind 0). */
#ifdef R_INTERNALS_H_
SEXP vdr_glm_form(SEXP kind, SEXP m, SEXP q);
SEXP vdr_glm_centres(SEXP centres, SEXP m, SEXP qr, SEXP qraux, SEXP nthreads);
SEXP vdr_glm_solve(SEXP form, SEXP w, SEXP v, SEXP a);
SEXP vdr_glm_inverse(SEXP form, SEXP generation, SEXP v, SEXP leverages);
SEXP vdr_glm_apply(SEXP form, SEXP b);
#endif

/* ---- .Call entries of the engine's generalized fit (src/r/call_glm_fit.cpp
 * over src/engine/glm_engine) ----
 *   vdr_glm_fit(form, idx, g2, dims, request)
 *                              the penalised IRLS and the search of lambda
 *                              on a held problem (idx: the centre of each
 *                              observation, 1-based, for kind 0; NULL for
 *                              kind 1; dims = c(q, r)); request a list of
 *                              family, link, y, pw, offset, criterion,
 *                              lambda, lamf, cost, epsilon, maxit, hat;
 *                              the result a list with status and warnings
 *                              (codes of family "vdr_glm") and the fit;
 *   vdr_glm_check(family, link, y, pw)
 *                              the status of the names and of the response
 *                              against the family (0: they suit it). */
#ifdef R_INTERNALS_H_
SEXP vdr_glm_fit(SEXP form, SEXP idx, SEXP g2, SEXP dims, SEXP request);
SEXP vdr_glm_check(SEXP family, SEXP link, SEXP y, SEXP pw);
#endif

#ifdef R_INTERNALS_H_
/*
 * vdr_post_tridiag(centres, m, obs, w, cov, nlin, formq, nthreads): the factors
 * of the posterior precision of a thin-plate fit at its centres (p x d,
 * the fit's scaled coordinates) from its observations of positive weight
 * (obs, nobs x d), their weights w (scaled to mean 1) and covariates cov
 * (NULL or nobs x k, one value per centre: the null-space covariates, then
 * the last nlin the free linear terms): list(status, sd, qr, qtau, k, b,
 * diag, sub, ttau, s12, rg, gq, tg, qformed, near) as gcv/posterior_tridiag.h
 * describes (near 1-based; formq 1: Q formed in k, qformed 1).  status 0
 * done; 2 a centre without weight; 3 the null space (with the linear
 * terms) collinear at the centres; 4 the projected kernel numerically
 * singular; 5 a LAPACK failure; 6 a covariate or linear term varying among
 * the observations at a centre; 7 an observation at none of the centres;
 * 8 no storage.
 * vdr_post_tridiag_var(factor, centres, m, a, newpts, newcov, nthreads):
 * var f(x0) / sigma2 at the rows of newpts (newcov: their covariates and
 * linear terms, or NULL without), a = n lambda in the scaled coordinates; attribute
 * "status" 0, or 1, 4, 5, 8 (values NA then).
 */
SEXP vdr_post_tridiag(SEXP centres, SEXP m, SEXP obs, SEXP w, SEXP cov, SEXP nlin,
                      SEXP formq, SEXP nthreads);
SEXP vdr_post_tridiag_var(SEXP factor, SEXP centres, SEXP m, SEXP a, SEXP newpts,
                          SEXP newcov, SEXP nthreads);
#endif

#ifdef R_INTERNALS_H_
/*
 * vdr_tpss(x, y, m, covar, weights, ngrid, ftrue, lamrange, cost,
 *          replicates, hat, df, criterion, decomp): the full thin-plate fit
 * of dtpss_ with observation weights (NULL or n non-negative values), a
 * target trace df (NULL or one value), the criterion kind (0 GCV) and the
 * decomposition of the projected kernel (0 pivoted Cholesky + LINPACK SVD,
 * 1 LAPACK: dsyevd up to order 1500, dsyevr above; 2 dsyevd, 3 dsyevr
 * always); lamrange NULL for the default search limits.  It
 * allocates its own workspace and keeps no global state (the criterion
 * constants live in a block of the call's own).  Returns a list with pts,
 * covar, y (fitted), hatdiag, lamrange, rsum, isum, coef, sv, crit,
 * critsum as dtpss_ leaves them, npts (the observations of positive
 * weight) and info (dtpss_'s statuses; 6 df out of reach, 7 bad weights or
 * df, 8 out of memory, 9 evaluation at zero-weight points failed; 105 the
 * eigensolver did not converge, 108 its storage could not be had).
 * offset NULL, or n values o: the fit is that of y - o (and ftrue - o),
 * and the fitted values include o.
 */
SEXP vdr_tpss(SEXP x, SEXP y, SEXP m, SEXP covar, SEXP weights, SEXP ngrid,
              SEXP ftrue, SEXP lamrange, SEXP cost, SEXP replicates, SEXP hat,
              SEXP df, SEXP criterion, SEXP decomp, SEXP offset);
#endif

#ifdef __cplusplus
}
#endif

#endif /* VANDREL_H */
