// linalg.h -- the library's only door to Fortran: LAPACK and the BLAS, and
// the LINPACK routines the engine carries itself.  Every Fortran-ABI detail
// (pass by address, the hidden length of character arguments) stays in this
// header; the rest of the code calls the thin wrappers in namespace la with
// integers by value.
//
// The symbols are declared here, so that the engine needs no host's headers.
// LAPACK and the BLAS are linked directly.  The LINPACK routines (QR,
// pivoted Cholesky, triangular solve and condition estimate, SVD) are the
// engine's own translations in linpack.cpp, in namespace vd::linpack: every
// host runs the same code, and nothing depends on the LINPACK symbols a
// host may or may not export (R's library does; their names are not
// reused here).
#ifndef VANDREL_LINALG_H
#define VANDREL_LINALG_H

#include <cstddef>
#include <initializer_list>

// gfortran passes the length of each CHARACTER argument as a hidden
// argument of type size_t after all the others; every character argument of
// the routines below has length 1.
#define VD_FCLEN , std::size_t
#define VD_FCONE , static_cast<std::size_t>(1)

extern "C" {
// LAPACK
void dsyevr_(const char *jobz, const char *range, const char *uplo,
             const int *n, double *a, const int *lda, const double *vl,
             const double *vu, const int *il, const int *iu,
             const double *abstol, int *m, double *w, double *z,
             const int *ldz, int *isuppz, double *work, const int *lwork,
             int *iwork, const int *liwork, int *info VD_FCLEN VD_FCLEN
             VD_FCLEN);
void dsyevd_(const char *jobz, const char *uplo, const int *n, double *a,
             const int *lda, double *w, double *work, const int *lwork,
             int *iwork, const int *liwork, int *info VD_FCLEN VD_FCLEN);
void dsytrd_(const char *uplo, const int *n, double *a, const int *lda,
             double *d, double *e, double *tau, double *work,
             const int *lwork, int *info VD_FCLEN);
void dormtr_(const char *side, const char *uplo, const char *trans,
             const int *m, const int *n, const double *a, const int *lda,
             const double *tau, double *c, const int *ldc, double *work,
             const int *lwork, int *info VD_FCLEN VD_FCLEN VD_FCLEN);
void dorgtr_(const char *uplo, const int *n, double *a, const int *lda,
             const double *tau, double *work, const int *lwork,
             int *info VD_FCLEN);
void dsterf_(const int *n, double *d, double *e, int *info);
// the unblocked and auxiliary steps of dsytrd and dorgqr, and the block
// sizes LAPACK chooses for them
void dsytd2_(const char *uplo, const int *n, double *a, const int *lda,
             double *d, double *e, double *tau, int *info VD_FCLEN);
void dlarfg_(const int *n, double *alpha, double *x, const int *incx,
             double *tau);
void dlarft_(const char *direct, const char *storev, const int *n,
             const int *k, const double *v, const int *ldv, const double *tau,
             double *t, const int *ldt VD_FCLEN VD_FCLEN);
void dlarfb_(const char *side, const char *trans, const char *direct,
             const char *storev, const int *m, const int *n, const int *k,
             const double *v, const int *ldv, const double *t, const int *ldt,
             double *c, const int *ldc, double *work, const int *ldwork
             VD_FCLEN VD_FCLEN VD_FCLEN VD_FCLEN);
void dorg2r_(const int *m, const int *n, const int *k, double *a,
             const int *lda, const double *tau, double *work, int *info);
void dgeqr2_(const int *m, const int *n, double *a, const int *lda,
             double *tau, double *work, int *info);
int ilaenv_(const int *ispec, const char *name, const char *opts,
            const int *n1, const int *n2, const int *n3, const int *n4,
            std::size_t name_len, std::size_t opts_len);
void dpotrf_(const char *uplo, const int *n, double *a, const int *lda,
             int *info VD_FCLEN);
void dpotri_(const char *uplo, const int *n, double *a, const int *lda,
             int *info VD_FCLEN);
void dtrtri_(const char *uplo, const char *diag, const int *n, double *a,
             const int *lda, int *info VD_FCLEN VD_FCLEN);
void dgeqrf_(const int *m, const int *n, double *a, const int *lda,
             double *tau, double *work, const int *lwork, int *info);
void dgeqp3_(const int *m, const int *n, double *a, const int *lda, int *jpvt,
             double *tau, double *work, const int *lwork, int *info);
void dormqr_(const char *side, const char *trans, const int *m, const int *n,
             const int *k, const double *a, const int *lda, const double *tau,
             double *c, const int *ldc, double *work, const int *lwork,
             int *info VD_FCLEN VD_FCLEN);
void dorgqr_(const int *m, const int *n, const int *k, double *a,
             const int *lda, const double *tau, double *work,
             const int *lwork, int *info);
void dgesdd_(const char *jobz, const int *m, const int *n, double *a,
             const int *lda, double *s, double *u, const int *ldu, double *vt,
             const int *ldvt, double *work, const int *lwork, int *iwork,
             int *info VD_FCLEN);
// BLAS
double dnrm2_(const int *n, const double *x, const int *incx);
void drotg_(double *a, double *b, double *c, double *s);
void drot_(const int *n, double *x, const int *incx, double *y, const int *incy,
           const double *c, const double *s);
void dcopy_(const int *n, const double *x, const int *incx, double *y,
            const int *incy);
double ddot_(const int *n, const double *x, const int *incx, const double *y,
             const int *incy);
void dgemv_(const char *trans, const int *m, const int *n,
            const double *alpha, const double *a, const int *lda,
            const double *x, const int *incx, const double *beta, double *y,
            const int *incy VD_FCLEN);
void dsymv_(const char *uplo, const int *n, const double *alpha,
            const double *a, const int *lda, const double *x, const int *incx,
            const double *beta, double *y, const int *incy VD_FCLEN);
void dger_(const int *m, const int *n, const double *alpha, const double *x,
           const int *incx, const double *y, const int *incy, double *a,
           const int *lda);
void dtrmv_(const char *uplo, const char *trans, const char *diag,
            const int *n, const double *a, const int *lda, double *x,
            const int *incx VD_FCLEN VD_FCLEN VD_FCLEN);
void dtrsv_(const char *uplo, const char *trans, const char *diag,
            const int *n, const double *a, const int *lda, double *x,
            const int *incx VD_FCLEN VD_FCLEN VD_FCLEN);
void dscal_(const int *n, const double *alpha, double *x, const int *incx);
void dswap_(const int *n, double *x, const int *incx, double *y,
            const int *incy);
void daxpy_(const int *n, const double *alpha, const double *x,
            const int *incx, double *y, const int *incy);
void dgemm_(const char *transa, const char *transb, const int *m,
            const int *n, const int *k, const double *alpha, const double *a,
            const int *lda, const double *b, const int *ldb,
            const double *beta, double *c, const int *ldc VD_FCLEN VD_FCLEN);
void dtrsm_(const char *side, const char *uplo, const char *transa,
            const char *diag, const int *m, const int *n, const double *alpha,
            const double *a, const int *lda, double *b, const int *ldb
            VD_FCLEN VD_FCLEN VD_FCLEN VD_FCLEN);
void dtrmm_(const char *side, const char *uplo, const char *transa,
            const char *diag, const int *m, const int *n, const double *alpha,
            const double *a, const int *lda, double *b, const int *ldb
            VD_FCLEN VD_FCLEN VD_FCLEN VD_FCLEN);
void dsymm_(const char *side, const char *uplo, const int *m, const int *n,
            const double *alpha, const double *a, const int *lda,
            const double *b, const int *ldb, const double *beta, double *c,
            const int *ldc VD_FCLEN VD_FCLEN);
void dsyr2k_(const char *uplo, const char *trans, const int *n, const int *k,
             const double *alpha, const double *a, const int *lda,
             const double *b, const int *ldb, const double *beta, double *c,
             const int *ldc VD_FCLEN VD_FCLEN);
void dsyrk_(const char *uplo, const char *trans, const int *n, const int *k,
            const double *alpha, const double *a, const int *lda,
            const double *beta, double *c, const int *ldc VD_FCLEN VD_FCLEN);
}

#include "linalg/linpack.h"

#define VD_F77(name) name##_

namespace la {

// ---- LINPACK ----

// Householder QR of the n x p matrix x; job 0 without, 1 with column pivoting.
inline void dqrdc(double *x, int ldx, int n, int p, double *qraux, int *jpvt,
                  double *work, int job) {
    vd::linpack::dqrdc(x, ldx, n, p, qraux, jpvt, work, job);
}

// Apply the factorisation from dqrdc (k columns): job 1000 Q'y, 10000 Qy, ...
inline void dqrsl(const double *x, int ldx, int n, int k, const double *qraux,
                  const double *y, double *qy, double *qty, double *b,
                  double *rsd, double *xb, int job, int *info) {
    // (x's diagonal is changed and restored on the way)
    vd::linpack::dqrsl(const_cast<double *>(x), ldx, n, k, const_cast<double *>(qraux),
                       const_cast<double *>(y), qy, qty, b, rsd, xb, job, info);
}

// Singular value decomposition of the n x p matrix x (destroyed).
inline void dsvdc(double *x, int ldx, int n, int p, double *s, double *e,
                  double *u, int ldu, double *v, int ldv, double *work,
                  int job, int *info) {
    vd::linpack::dsvdc(x, ldx, n, p, s, e, u, ldu, v, ldv, work, job, info);
}

// Pivoted Cholesky of the p x p matrix a; info = number of positive pivots.
inline void dchdc(double *a, int lda, int p, double *work, int *jpvt, int job,
                  int *info) {
    vd::linpack::dchdc(a, lda, p, work, jpvt, job, info);
}

// Reciprocal condition estimate of a triangle (job 1: upper).
inline void dtrco(const double *t, int ldt, int n, double *rcond, double *z,
                  int job) {
    vd::linpack::dtrco(const_cast<double *>(t), ldt, n, rcond, z, job);
}

// Triangular solve (job 01: T b = y, 11: T' b = y, with T upper).
inline void dtrsl(const double *t, int ldt, int n, double *b, int job,
                  int *info) {
    vd::linpack::dtrsl(const_cast<double *>(t), ldt, n, b, job, info);
}


// ---- LAPACK ----
// Every routine with a workspace takes lwork = -1 as a size query: the
// optimal length is then returned in work[0] (and iwork[0]).
//
// LAPACK reports an unusable argument through its error handler, which
// under R raises an R error: a jump over the caller's C++ frames (leaking
// what they own) with a message about a Fortran argument number.  So every
// wrapper first makes the argument checks of its routine (sizes, leading
// dimensions, the number of reflectors, the minimal workspace) and, when
// one fails, returns info = -k for the first unusable argument k without
// calling LAPACK, as LAPACK itself would apart from the handler; the
// callers' statuses then report the failure.

// The position of the first failing check among (position, ok) pairs, as
// LAPACK's -info; 0 when all pass.
struct ArgCheck {
    int pos;
    bool ok;
};

inline int first_bad(std::initializer_list<ArgCheck> checks) {
    for (const ArgCheck &c : checks)
        if (!c.ok) return -c.pos;
    return 0;
}

inline int at_least_one(int v) { return v > 1 ? v : 1; }

// lwork = -1 (a size query) or at least need.
inline bool work_ok(int lwork, long long need) { return lwork == -1 || lwork >= need; }

// Symmetric eigenvalues (ascending) and, with jobz 'V', eigenvectors by the
// relatively robust representations; range 'A' for all of them.
inline void dsyevr(char jobz, char range, char uplo, int n, double *a,
                   int lda, double vl, double vu, int il, int iu,
                   double abstol, int *m, double *w, double *z, int ldz,
                   int *isuppz, double *work, int lwork, int *iwork,
                   int liwork, int *info) {
    *info = first_bad({{4, n >= 0}, {6, lda >= at_least_one(n)},
                       {15, ldz >= 1 && (jobz != 'V' || ldz >= n)},
                       {18, work_ok(lwork, at_least_one(26 * n))},
                       {20, work_ok(liwork, at_least_one(10 * n))}});
    if (*info != 0) return;
    VD_F77(dsyevr)(&jobz, &range, &uplo, &n, a, &lda, &vl, &vu, &il, &iu,
                     &abstol, m, w, z, &ldz, isuppz, work, &lwork, iwork,
                     &liwork, info VD_FCONE VD_FCONE VD_FCONE);
}

// Symmetric eigenvalues and vectors by divide and conquer (vectors over a).
inline void dsyevd(char jobz, char uplo, int n, double *a, int lda, double *w,
                   double *work, int lwork, int *iwork, int liwork,
                   int *info) {
    *info = first_bad({{3, n >= 0}, {5, lda >= at_least_one(n)},
                       {8, work_ok(lwork, 1)}, {10, work_ok(liwork, 1)}});
    if (*info != 0) return;
    VD_F77(dsyevd)(&jobz, &uplo, &n, a, &lda, w, work, &lwork, iwork,
                     &liwork, info VD_FCONE VD_FCONE);
}

// Reduction of a symmetric matrix to tridiagonal form, A = Q T Q'.  With
// uplo 'L' the diagonal of T goes to d, its subdiagonal to e, and Q =
// H(1) ... H(n-1) is kept as reflectors below the subdiagonal of a with
// their scalars in tau (n - 1 of each).
inline void dsytrd(char uplo, int n, double *a, int lda, double *d, double *e,
                   double *tau, double *work, int lwork, int *info) {
    *info = first_bad({{2, n >= 0}, {4, lda >= at_least_one(n)}, {9, work_ok(lwork, 1)}});
    if (*info != 0) return;
    VD_F77(dsytrd)(&uplo, &n, a, &lda, d, e, tau, work, &lwork,
                     info VD_FCONE);
}

// C <- op(Q) C (side 'L') or C op(Q) ('R'), Q from dsytrd with the same
// uplo; trans 'N' or 'T'.
inline void dormtr(char side, char uplo, char trans, int m, int n,
                   const double *a, int lda, const double *tau, double *c,
                   int ldc, double *work, int lwork, int *info) {
    const int nq = side == 'L' ? m : n, nw = side == 'L' ? n : m;
    *info = first_bad({{4, m >= 0}, {5, n >= 0}, {7, lda >= at_least_one(nq)},
                       {10, ldc >= at_least_one(m)}, {12, work_ok(lwork, at_least_one(nw))}});
    if (*info != 0) return;
    VD_F77(dormtr)(&side, &uplo, &trans, &m, &n, a, &lda, tau, c, &ldc,
                     work, &lwork, info VD_FCONE VD_FCONE VD_FCONE);
}

// Q of dsytrd formed over its reflectors in a (n x n).
inline void dorgtr(char uplo, int n, double *a, int lda, const double *tau,
                   double *work, int lwork, int *info) {
    *info = first_bad({{2, n >= 0}, {4, lda >= at_least_one(n)},
                       {7, work_ok(lwork, at_least_one(n - 1))}});
    if (*info != 0) return;
    VD_F77(dorgtr)(&uplo, &n, a, &lda, tau, work, &lwork, info VD_FCONE);
}

// Eigenvalues of a symmetric tridiagonal matrix (ascending, over d; e is
// destroyed), by the root-free QL/QR iteration.
inline void dsterf(int n, double *d, double *e, int *info) {
    *info = first_bad({{1, n >= 0}});
    if (*info != 0) return;
    VD_F77(dsterf)(&n, d, e, info);
}

// The unblocked reduction of dsytrd (the same outputs), for the trailing
// block of the blocked one.
inline void dsytd2(char uplo, int n, double *a, int lda, double *d, double *e,
                   double *tau, int *info) {
    VD_F77(dsytd2)(&uplo, &n, a, &lda, d, e, tau, info VD_FCONE);
}

// Elementary reflector H = I - tau v v' with H [alpha; x] = [beta; 0]: beta
// over alpha, v(2:n) over x (v(1) = 1).
inline void dlarfg(int n, double *alpha, double *x, int incx, double *tau) {
    VD_F77(dlarfg)(&n, alpha, x, &incx, tau);
}

// The triangular factor T of a block of k reflectors, H(1) ... H(k) =
// I - V T V' (direct 'F', storev 'C': reflectors in the columns of v).
inline void dlarft(char direct, char storev, int n, int k, const double *v,
                   int ldv, const double *tau, double *t, int ldt) {
    VD_F77(dlarft)(&direct, &storev, &n, &k, v, &ldv, tau, t, &ldt
                     VD_FCONE VD_FCONE);
}

// C (m x n) <- H C or H' C (side 'L') or C H, C H' ('R'), H = I - V T V'
// from dlarft; work is ldwork x k, ldwork >= n for side 'L'.
inline void dlarfb(char side, char trans, char direct, char storev, int m,
                   int n, int k, const double *v, int ldv, const double *t,
                   int ldt, double *c, int ldc, double *work, int ldwork) {
    VD_F77(dlarfb)(&side, &trans, &direct, &storev, &m, &n, &k, v, &ldv, t,
                     &ldt, c, &ldc, work, &ldwork VD_FCONE VD_FCONE VD_FCONE
                     VD_FCONE);
}

// The first n columns of Q = H(1) ... H(k) (m x n) formed in a, unblocked;
// work holds n doubles.
inline void dorg2r(int m, int n, int k, double *a, int lda, const double *tau,
                   double *work, int *info) {
    VD_F77(dorg2r)(&m, &n, &k, a, &lda, tau, work, info);
}

// Householder QR of the m x n matrix a, unblocked (dgeqrf's panel and
// last block); work holds n doubles.
inline void dgeqr2(int m, int n, double *a, int lda, double *tau,
                   double *work, int *info) {
    VD_F77(dgeqr2)(&m, &n, a, &lda, tau, work, info);
}

// LAPACK's choice for the routine `name` (ispec 1: block size, 2: least
// block size worth blocking, 3: the order below which it runs unblocked).
inline int ilaenv(int ispec, const char *name, const char *opts, int n1,
                  int n2, int n3, int n4) {
    std::size_t ln = 0, lo = 0;
    while (name[ln] != '\0') ++ln;
    while (opts[lo] != '\0') ++lo;
    return VD_F77(ilaenv)(&ispec, name, opts, &n1, &n2, &n3, &n4, ln, lo);
}

// Cholesky factor of a symmetric positive definite matrix over the uplo
// triangle of a (info > 0: the leading minor of that order is not positive).
inline void dpotrf(char uplo, int n, double *a, int lda, int *info) {
    *info = first_bad({{2, n >= 0}, {4, lda >= at_least_one(n)}});
    if (*info != 0) return;
    VD_F77(dpotrf)(&uplo, &n, a, &lda, info VD_FCONE);
}

// Inverse of a symmetric positive definite matrix from its Cholesky factor
// (dpotrf, same uplo), over that triangle.
inline void dpotri(char uplo, int n, double *a, int lda, int *info) {
    *info = first_bad({{2, n >= 0}, {4, lda >= at_least_one(n)}});
    if (*info != 0) return;
    VD_F77(dpotri)(&uplo, &n, a, &lda, info VD_FCONE);
}

// Inverse of a triangular matrix, in place.
inline void dtrtri(char uplo, char diag, int n, double *a, int lda,
                   int *info) {
    *info = first_bad({{3, n >= 0}, {5, lda >= at_least_one(n)}});
    if (*info != 0) return;
    VD_F77(dtrtri)(&uplo, &diag, &n, a, &lda, info VD_FCONE VD_FCONE);
}

// Blocked Householder QR: R on and above the diagonal, the reflectors
// (unit leading element implied) below it, their scalars in tau.
inline void dgeqrf(int m, int n, double *a, int lda, double *tau,
                   double *work, int lwork, int *info) {
    *info = first_bad({{1, m >= 0}, {2, n >= 0}, {4, lda >= at_least_one(m)},
                       {7, work_ok(lwork, m > 0 && n > 0 ? n : 1)}});
    if (*info != 0) return;
    VD_F77(dgeqrf)(&m, &n, a, &lda, tau, work, &lwork, info);
}

// QR with column pivoting (jpvt: 0 free, on exit the permutation, 1-based).
inline void dgeqp3(int m, int n, double *a, int lda, int *jpvt, double *tau,
                   double *work, int lwork, int *info) {
    *info = first_bad({{1, m >= 0}, {2, n >= 0}, {4, lda >= at_least_one(m)},
                       {8, work_ok(lwork, m > 0 && n > 0 ? 3LL * n + 1 : 1)}});
    if (*info != 0) return;
    VD_F77(dgeqp3)(&m, &n, a, &lda, jpvt, tau, work, &lwork, info);
}

// C <- op(Q) C (side 'L') or C op(Q) (side 'R'), Q from dgeqrf/dgeqp3 with
// k reflectors; trans 'N' or 'T'.
inline void dormqr(char side, char trans, int m, int n, int k,
                   const double *a, int lda, const double *tau, double *c,
                   int ldc, double *work, int lwork, int *info) {
    const int nq = side == 'L' ? m : n, nw = side == 'L' ? n : m;
    *info = first_bad({{3, m >= 0}, {4, n >= 0}, {5, k >= 0 && k <= nq},
                       {7, lda >= at_least_one(nq)}, {10, ldc >= at_least_one(m)},
                       {12, work_ok(lwork, at_least_one(nw))}});
    if (*info != 0) return;
    VD_F77(dormqr)(&side, &trans, &m, &n, &k, a, &lda, tau, c, &ldc, work,
                     &lwork, info VD_FCONE VD_FCONE);
}

// The first n columns of Q (m x n, k reflectors) formed in a.
inline void dorgqr(int m, int n, int k, double *a, int lda, const double *tau,
                   double *work, int lwork, int *info) {
    *info = first_bad({{1, m >= 0}, {2, n >= 0 && n <= m}, {3, k >= 0 && k <= n},
                       {5, lda >= at_least_one(m)}, {8, work_ok(lwork, at_least_one(n))}});
    if (*info != 0) return;
    VD_F77(dorgqr)(&m, &n, &k, a, &lda, tau, work, &lwork, info);
}

// Singular value decomposition by divide and conquer; jobz 'N', 'S', 'O'
// or 'A'.  iwork needs 8 min(m, n) integers.
inline void dgesdd(char jobz, int m, int n, double *a, int lda, double *s,
                   double *u, int ldu, double *vt, int ldvt, double *work,
                   int lwork, int *iwork, int *info) {
    const int mn = m < n ? m : n;
    const bool vecs_u = jobz == 'A' || jobz == 'S' || (jobz == 'O' && m < n);
    const int nvt = jobz == 'A' || (jobz == 'O' && m >= n) ? n : jobz == 'S' ? mn : 1;
    *info = first_bad({{2, m >= 0}, {3, n >= 0}, {5, lda >= at_least_one(m)},
                       {8, ldu >= 1 && (!vecs_u || ldu >= m)}, {10, ldvt >= at_least_one(nvt)},
                       {12, work_ok(lwork, 1)}});
    if (*info != 0) return;
    VD_F77(dgesdd)(&jobz, &m, &n, a, &lda, s, u, &ldu, vt, &ldvt, work,
                     &lwork, iwork, info VD_FCONE);
}

// ---- BLAS ----
// The level 2 and 3 wrappers return at once when the result is empty (a
// size <= 0), which is what the BLAS does for a size of 0, without passing
// it a negative size or the leading dimension of an empty matrix, both of
// which its error handler would refuse.

inline double dnrm2(int n, const double *x, int incx) {
    return VD_F77(dnrm2)(&n, x, &incx);
}

// The plane rotation [c s; -s c] that zeroes b against a: a <- r, b <- z
// (the value from which c and s can be recovered).
inline void drotg(double *a, double *b, double *c, double *s) {
    VD_F77(drotg)(a, b, c, s);
}

// [x y] <- [x y] [c -s; s c], elementwise: x <- c x + s y, y <- c y - s x.
inline void drot(int n, double *x, int incx, double *y, int incy, double c,
                 double s) {
    VD_F77(drot)(&n, x, &incx, y, &incy, &c, &s);
}

inline void dcopy(int n, const double *x, int incx, double *y, int incy) {
    VD_F77(dcopy)(&n, x, &incx, y, &incy);
}

inline double ddot(int n, const double *x, int incx, const double *y,
                   int incy) {
    return VD_F77(ddot)(&n, x, &incx, y, &incy);
}

// y = alpha * op(A) x + beta * y, trans 'N' or 'T'.  (The BLAS insists on
// lda >= max(1, m) even when there is nothing to do: an empty matrix
// returns here.)
inline void dgemv(char trans, int m, int n, double alpha, const double *a,
                  int lda, const double *x, int incx, double beta, double *y,
                  int incy) {
    if (m <= 0 || n <= 0) return;
    VD_F77(dgemv)(&trans, &m, &n, &alpha, a, &lda, x, &incx, &beta, y,
                    &incy VD_FCONE);
}

// y = alpha A x + beta y, A symmetric, read from its uplo triangle.
inline void dsymv(char uplo, int n, double alpha, const double *a, int lda,
                  const double *x, int incx, double beta, double *y,
                  int incy) {
    if (n <= 0) return;
    VD_F77(dsymv)(&uplo, &n, &alpha, a, &lda, x, &incx, &beta, y,
                    &incy VD_FCONE);
}

// A <- alpha x y' + A.
inline void dger(int m, int n, double alpha, const double *x, int incx,
                 const double *y, int incy, double *a, int lda) {
    if (m <= 0 || n <= 0) return;
    VD_F77(dger)(&m, &n, &alpha, x, &incx, y, &incy, a, &lda);
}

// x <- op(A) x, A triangular.
inline void dtrmv(char uplo, char trans, char diag, int n, const double *a,
                  int lda, double *x, int incx) {
    if (n <= 0) return;
    VD_F77(dtrmv)(&uplo, &trans, &diag, &n, a, &lda, x, &incx
                    VD_FCONE VD_FCONE VD_FCONE);
}

// x <- op(A)^-1 x, A triangular.
inline void dtrsv(char uplo, char trans, char diag, int n, const double *a,
                  int lda, double *x, int incx) {
    if (n <= 0) return;
    VD_F77(dtrsv)(&uplo, &trans, &diag, &n, a, &lda, x, &incx
                    VD_FCONE VD_FCONE VD_FCONE);
}

inline void dscal(int n, double alpha, double *x, int incx) {
    VD_F77(dscal)(&n, &alpha, x, &incx);
}

inline void dswap(int n, double *x, int incx, double *y, int incy) {
    VD_F77(dswap)(&n, x, &incx, y, &incy);
}

inline void daxpy(int n, double alpha, const double *x, int incx, double *y,
                  int incy) {
    VD_F77(daxpy)(&n, &alpha, x, &incx, y, &incy);
}

// C <- alpha op(A) op(B) + beta C.
inline void dgemm(char transa, char transb, int m, int n, int k, double alpha,
                  const double *a, int lda, const double *b, int ldb,
                  double beta, double *c, int ldc) {
    if (m <= 0 || n <= 0) return;
    VD_F77(dgemm)(&transa, &transb, &m, &n, &k, &alpha, a, &lda, b, &ldb,
                    &beta, c, &ldc VD_FCONE VD_FCONE);
}

// B <- alpha op(A)^-1 B (side 'L') or alpha B op(A)^-1 (side 'R'), A
// triangular.
inline void dtrsm(char side, char uplo, char transa, char diag, int m, int n,
                  double alpha, const double *a, int lda, double *b,
                  int ldb) {
    if (m <= 0 || n <= 0) return;
    VD_F77(dtrsm)(&side, &uplo, &transa, &diag, &m, &n, &alpha, a, &lda, b,
                    &ldb VD_FCONE VD_FCONE VD_FCONE VD_FCONE);
}

// B <- alpha op(A) B (side 'L') or alpha B op(A) ('R'), A triangular.
inline void dtrmm(char side, char uplo, char transa, char diag, int m, int n,
                  double alpha, const double *a, int lda, double *b,
                  int ldb) {
    if (m <= 0 || n <= 0) return;
    VD_F77(dtrmm)(&side, &uplo, &transa, &diag, &m, &n, &alpha, a, &lda, b,
                    &ldb VD_FCONE VD_FCONE VD_FCONE VD_FCONE);
}

// C <- alpha A B + beta C (side 'L') or alpha B A + beta C ('R'), A
// symmetric, read from its uplo triangle.
inline void dsymm(char side, char uplo, int m, int n, double alpha,
                  const double *a, int lda, const double *b, int ldb,
                  double beta, double *c, int ldc) {
    if (m <= 0 || n <= 0) return;
    VD_F77(dsymm)(&side, &uplo, &m, &n, &alpha, a, &lda, b, &ldb, &beta, c,
                    &ldc VD_FCONE VD_FCONE);
}

// C <- alpha (A B' + B A') + beta C (trans 'N'), one triangle of C.
inline void dsyr2k(char uplo, char trans, int n, int k, double alpha,
                   const double *a, int lda, const double *b, int ldb,
                   double beta, double *c, int ldc) {
    if (n <= 0) return;
    VD_F77(dsyr2k)(&uplo, &trans, &n, &k, &alpha, a, &lda, b, &ldb, &beta,
                     c, &ldc VD_FCONE VD_FCONE);
}

// C <- alpha A A' + beta C (trans 'N') or alpha A' A + beta C ('T'), one
// triangle of C.
inline void dsyrk(char uplo, char trans, int n, int k, double alpha,
                  const double *a, int lda, double beta, double *c, int ldc) {
    if (n <= 0) return;
    VD_F77(dsyrk)(&uplo, &trans, &n, &k, &alpha, a, &lda, &beta, c,
                    &ldc VD_FCONE VD_FCONE);
}

}  // namespace la

#undef VD_F77
#undef VD_FCONE
#undef VD_FCLEN

#endif  // VANDREL_LINALG_H
