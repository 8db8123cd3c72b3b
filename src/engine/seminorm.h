// seminorm.h -- the semi-norm smoothing driver body and its two
// decompositions, shared by the exported drivers (dsnsm_, dptpss_, dtpkm_)
// and the engine's .Call entry points.
//
// A fit is: factor the penalty, carry the factor to the design, separate the
// free columns and decompose the penalised block (the decomposition), then
// choose lambda and fit in diagonal form (vd::fit_snsm_diag).  Only the
// decomposition differs between the two engines:
//   linpack  ddcom_: dsgdc_, row-by-row dcrtz_, dqrdc/dqrsl, dsvdc/dtsvdc_;
//   lapack   dsgdc_ for the small penalty factor; a tall design is
//            QR-factored first (dgeqrf) and every later factorisation --
//            the free columns, the penalised block (dgesdd, or dgeqp3 and
//            dgesdd when truncating) -- made on ncol rows, the left vectors
//            and the free columns lifted back by dorgqr and blocked dgemm;
//            a wide one gets the ncol x ncol transform by dgemm, dgeqrf/
//            dormqr for the free columns and dgesdd of the penalised block.
// Both leave the layout fit_snsm_diag reads (see dzdc.cpp, dgcv.cpp); the
// factorisation of the free columns is stored in LINPACK's dqrdc format.
#ifndef VANDREL_ENGINE_SEMINORM_H
#define VANDREL_ENGINE_SEMINORM_H

#include "gcv/criterion.h"

#include <cstddef>
#include <vector>

namespace vd {

enum Decomp { kLinpack = 0, kLapack = 1 };

// Kernel matrix builder with dmakekg_'s argument list.
typedef void (*KernelBuilder)(int *m, int *n1, int *ndim, double *p1,
                              int *ld1, int *n2, double *p2, int *ld2,
                              double *k, int *ldk);

// Scratch lengths of the LAPACK decomposition of an npts x ncol design with
// nnull free columns (the need for every smaller nnull-raised problem is
// covered): reals and integers.  Both 0 when the sizes are out of range.
void seminorm_lapack_need(int npts, int ncol, int nnull, int trunc,
                          long long *lwork, long long *liwork);

// The LAPACK decomposition, with ddcom_'s arguments, layout and statuses
// (1 sizes, 3 lwork short, 4 liwork short, 5, 6, 10 + k penalty factor,
// 21 a zero diagonal element in the penalty factor, 34..37 a failed
// singular value step: wide truncated, wide full, tall truncated, tall full;
// nsv then holds LAPACK's info).  iwork(1..ncol) is not used: ipvt is
// separate.
void seminorm_decompose_lapack(double *x, int ldx, double *s, int lds,
                               int npts, int ncol, int *nnull, double tau,
                               int *nsv, double *sv, int *ipvt, double *dvec,
                               double *truncss, double *work,
                               long long lwork, int *iwork, long long liwork,
                               int trunc, int *info);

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

// A weighted fit: minimise sum_i w_i (y_i - x_i'beta)^2 + n+ lambda beta'S
// beta, n+ the number of positive weights, GCV in the weighted norm.  Rows
// with zero weight take no part in the fit; they get fitted values x_i'beta
// and a zero hat diagonal.  The rows with positive weight are scaled by
// sqrt(w) and moved to the top of x and y (x keeps ldx), the body is run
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

// C <- C M (C: nrow x q at leading dimension ldc, M: q x q at ldm), in place
// through blocks of rows (buf: rows_block * q reals).
void right_multiply_rows(double *c, int ldc, int nrow, int q, const double *m,
                         int ldm, double *buf, int rows_block);

// Q (n x n, leading dimension n) from the first k Householder
// transformations of a dqrdc factorisation.
void form_q(const double *a, int lda, int n, int k, const double *qraux,
            double *q);

// C <- C Q (C: nrow x n at ldc) for Q = H_1 ... H_k from a dqrdc
// factorisation of an n x k matrix (a, qraux): the reflectors are put in
// LAPACK's format (v = u / u(1), tau = u(1)) and applied by dormqr, a
// blocked product.  work: rotate_need(nrow, n, k) reals.
long long rotate_need(int nrow, int n, int k);
void rotate_rows_by_q(double *c, int ldc, int nrow, int n, int k,
                      const double *a, int lda, const double *qraux,
                      double *work, long long lwork);

}  // namespace vd

#endif  // VANDREL_ENGINE_SEMINORM_H
