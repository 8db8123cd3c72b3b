// seminorm_lapack.h -- the LAPACK decomposition of a semi-norm problem
// (see seminorm_lapack.cpp) and the blocked products with orthogonal
// factors it shares with the thin-plate driver bodies.
#ifndef VANDREL_DECOMP_SEMINORM_LAPACK_H
#define VANDREL_DECOMP_SEMINORM_LAPACK_H

#include "util/host.h"
#include "util/internal.h"

namespace vd {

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
// separate.  A tall design (npts >= ncol) is factored, its Q formed and
// multiplied into the left vectors step by step with the host polled
// between steps (Interrupted thrown to stop).
void seminorm_decompose_lapack(double *x, int ldx, double *s, int lds,
                               int npts, int ncol, int *nnull, double tau,
                               int *nsv, double *sv, int *ipvt, double *dvec,
                               double *truncss, double *work,
                               long long lwork, int *iwork, long long liwork,
                               int trunc, int *info, const Host *host = nullptr);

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
// blocked product.  work: rotate_need(nrow, n, k) reals.  An n x k matrix
// with more columns than rows (k > n: fewer distinct points than terms of
// the null space) has no such factorisation; both then do nothing, and
// rotate_need asks for one real, so that the callers' own checks refuse
// the problem before any LAPACK routine sees it.
long long rotate_need(int nrow, int n, int k);
void rotate_rows_by_q(double *c, int ldc, int nrow, int n, int k,
                      const double *a, int lda, const double *qraux,
                      double *work, long long lwork);

}  // namespace vd

#endif  // VANDREL_DECOMP_SEMINORM_LAPACK_H
