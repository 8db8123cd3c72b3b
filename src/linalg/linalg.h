// linalg.h -- the library's only door to Fortran: LINPACK routines exported by
// libR, LAPACK and the BLAS.  Every Fortran-ABI detail (pass by address, the hidden
// length of character arguments) stays in this header; the rest of the code
// calls the thin wrappers in namespace la with integers by value.
#ifndef VANDREL_LINALG_H
#define VANDREL_LINALG_H

#ifndef USE_FC_LEN_T
#define USE_FC_LEN_T
#endif
#include <Rconfig.h>
#include <R_ext/RS.h>
#include <R_ext/BLAS.h>
#include <R_ext/Linpack.h>
#include <R_ext/Lapack.h>
#ifndef FCONE
#define FCONE
#endif

namespace la {

// ---- LINPACK ----

// Householder QR of the n x p matrix x; job 0 without, 1 with column pivoting.
inline void dqrdc(double *x, int ldx, int n, int p, double *qraux, int *jpvt,
                  double *work, int job) {
    F77_CALL(dqrdc)(x, &ldx, &n, &p, qraux, jpvt, work, &job);
}

// Apply the factorisation from dqrdc (k columns): job 1000 Q'y, 10000 Qy, ...
inline void dqrsl(const double *x, int ldx, int n, int k, const double *qraux,
                  const double *y, double *qy, double *qty, double *b,
                  double *rsd, double *xb, int job, int *info) {
    F77_CALL(dqrsl)(const_cast<double *>(x), &ldx, &n, &k,
                    const_cast<double *>(qraux), const_cast<double *>(y), qy,
                    qty, b, rsd, xb, &job, info);
}

// Singular value decomposition of the n x p matrix x (destroyed).
inline void dsvdc(double *x, int ldx, int n, int p, double *s, double *e,
                  double *u, int ldu, double *v, int ldv, double *work,
                  int job, int *info) {
    F77_CALL(dsvdc)(x, &ldx, &n, &p, s, e, u, &ldu, v, &ldv, work, &job, info);
}

// Pivoted Cholesky of the p x p matrix a; info = number of positive pivots.
inline void dchdc(double *a, int lda, int p, double *work, int *jpvt, int job,
                  int *info) {
    F77_CALL(dchdc)(a, &lda, &p, work, jpvt, &job, info);
}

// Reciprocal condition estimate of a triangle (job 1: upper).
inline void dtrco(const double *t, int ldt, int n, double *rcond, double *z,
                  int job) {
    F77_CALL(dtrco)(const_cast<double *>(t), &ldt, &n, rcond, z, &job);
}

// Triangular solve (job 01: T b = y, 11: T' b = y, with T upper).
inline void dtrsl(const double *t, int ldt, int n, double *b, int job,
                  int *info) {
    F77_CALL(dtrsl)(const_cast<double *>(t), &ldt, &n, b, &job, info);
}


// ---- LAPACK ----
// Every routine with a workspace takes lwork = -1 as a size query: the
// optimal length is then returned in work[0] (and iwork[0]).

// Symmetric eigenvalues (ascending) and, with jobz 'V', eigenvectors by the
// relatively robust representations; range 'A' for all of them.
inline void dsyevr(char jobz, char range, char uplo, int n, double *a,
                   int lda, double vl, double vu, int il, int iu,
                   double abstol, int *m, double *w, double *z, int ldz,
                   int *isuppz, double *work, int lwork, int *iwork,
                   int liwork, int *info) {
    F77_CALL(dsyevr)(&jobz, &range, &uplo, &n, a, &lda, &vl, &vu, &il, &iu,
                     &abstol, m, w, z, &ldz, isuppz, work, &lwork, iwork,
                     &liwork, info FCONE FCONE FCONE);
}

// Symmetric eigenvalues and vectors by divide and conquer (vectors over a).
inline void dsyevd(char jobz, char uplo, int n, double *a, int lda, double *w,
                   double *work, int lwork, int *iwork, int liwork,
                   int *info) {
    F77_CALL(dsyevd)(&jobz, &uplo, &n, a, &lda, w, work, &lwork, iwork,
                     &liwork, info FCONE FCONE);
}

// Reduction of a symmetric matrix to tridiagonal form, A = Q T Q'.  With
// uplo 'L' the diagonal of T goes to d, its subdiagonal to e, and Q =
// H(1) ... H(n-1) is kept as reflectors below the subdiagonal of a with
// their scalars in tau (n - 1 of each).
inline void dsytrd(char uplo, int n, double *a, int lda, double *d, double *e,
                   double *tau, double *work, int lwork, int *info) {
    F77_CALL(dsytrd)(&uplo, &n, a, &lda, d, e, tau, work, &lwork,
                     info FCONE);
}

// C <- op(Q) C (side 'L') or C op(Q) ('R'), Q from dsytrd with the same
// uplo; trans 'N' or 'T'.
inline void dormtr(char side, char uplo, char trans, int m, int n,
                   const double *a, int lda, const double *tau, double *c,
                   int ldc, double *work, int lwork, int *info) {
    F77_CALL(dormtr)(&side, &uplo, &trans, &m, &n, a, &lda, tau, c, &ldc,
                     work, &lwork, info FCONE FCONE FCONE);
}

// Q of dsytrd formed over its reflectors in a (n x n).
inline void dorgtr(char uplo, int n, double *a, int lda, const double *tau,
                   double *work, int lwork, int *info) {
    F77_CALL(dorgtr)(&uplo, &n, a, &lda, tau, work, &lwork, info FCONE);
}

// Eigenvalues of a symmetric tridiagonal matrix (ascending, over d; e is
// destroyed), by the root-free QL/QR iteration.
inline void dsterf(int n, double *d, double *e, int *info) {
    F77_CALL(dsterf)(&n, d, e, info);
}

// Cholesky factor of a symmetric positive definite matrix over the uplo
// triangle of a (info > 0: the leading minor of that order is not positive).
inline void dpotrf(char uplo, int n, double *a, int lda, int *info) {
    F77_CALL(dpotrf)(&uplo, &n, a, &lda, info FCONE);
}

// Inverse of a symmetric positive definite matrix from its Cholesky factor
// (dpotrf, same uplo), over that triangle.
inline void dpotri(char uplo, int n, double *a, int lda, int *info) {
    F77_CALL(dpotri)(&uplo, &n, a, &lda, info FCONE);
}

// Inverse of a triangular matrix, in place.
inline void dtrtri(char uplo, char diag, int n, double *a, int lda,
                   int *info) {
    F77_CALL(dtrtri)(&uplo, &diag, &n, a, &lda, info FCONE FCONE);
}

// Blocked Householder QR: R on and above the diagonal, the reflectors
// (unit leading element implied) below it, their scalars in tau.
inline void dgeqrf(int m, int n, double *a, int lda, double *tau,
                   double *work, int lwork, int *info) {
    F77_CALL(dgeqrf)(&m, &n, a, &lda, tau, work, &lwork, info);
}

// QR with column pivoting (jpvt: 0 free, on exit the permutation, 1-based).
inline void dgeqp3(int m, int n, double *a, int lda, int *jpvt, double *tau,
                   double *work, int lwork, int *info) {
    F77_CALL(dgeqp3)(&m, &n, a, &lda, jpvt, tau, work, &lwork, info);
}

// C <- op(Q) C (side 'L') or C op(Q) (side 'R'), Q from dgeqrf/dgeqp3 with
// k reflectors; trans 'N' or 'T'.
inline void dormqr(char side, char trans, int m, int n, int k,
                   const double *a, int lda, const double *tau, double *c,
                   int ldc, double *work, int lwork, int *info) {
    F77_CALL(dormqr)(&side, &trans, &m, &n, &k, a, &lda, tau, c, &ldc, work,
                     &lwork, info FCONE FCONE);
}

// The first n columns of Q (m x n, k reflectors) formed in a.
inline void dorgqr(int m, int n, int k, double *a, int lda, const double *tau,
                   double *work, int lwork, int *info) {
    F77_CALL(dorgqr)(&m, &n, &k, a, &lda, tau, work, &lwork, info);
}

// Singular value decomposition by divide and conquer; jobz 'N', 'S', 'O'
// or 'A'.  iwork needs 8 min(m, n) integers.
inline void dgesdd(char jobz, int m, int n, double *a, int lda, double *s,
                   double *u, int ldu, double *vt, int ldvt, double *work,
                   int lwork, int *iwork, int *info) {
    F77_CALL(dgesdd)(&jobz, &m, &n, a, &lda, s, u, &ldu, vt, &ldvt, work,
                     &lwork, iwork, info FCONE);
}

// ---- BLAS ----

inline void dcopy(int n, const double *x, int incx, double *y, int incy) {
    F77_CALL(dcopy)(&n, x, &incx, y, &incy);
}

inline double ddot(int n, const double *x, int incx, const double *y,
                   int incy) {
    return F77_CALL(ddot)(&n, x, &incx, y, &incy);
}

// y = alpha * op(A) x + beta * y, trans 'N' or 'T'.  The BLAS insists on
// lda >= max(1, m) even when there is nothing to do, so callers with an empty
// matrix should not call it.
inline void dgemv(char trans, int m, int n, double alpha, const double *a,
                  int lda, const double *x, int incx, double beta, double *y,
                  int incy) {
    F77_CALL(dgemv)(&trans, &m, &n, &alpha, a, &lda, x, &incx, &beta, y,
                    &incy FCONE);
}

// y = alpha A x + beta y, A symmetric, read from its uplo triangle.
inline void dsymv(char uplo, int n, double alpha, const double *a, int lda,
                  const double *x, int incx, double beta, double *y,
                  int incy) {
    F77_CALL(dsymv)(&uplo, &n, &alpha, a, &lda, x, &incx, &beta, y,
                    &incy FCONE);
}

// A <- alpha x y' + A.
inline void dger(int m, int n, double alpha, const double *x, int incx,
                 const double *y, int incy, double *a, int lda) {
    F77_CALL(dger)(&m, &n, &alpha, x, &incx, y, &incy, a, &lda);
}

// x <- op(A) x, A triangular.
inline void dtrmv(char uplo, char trans, char diag, int n, const double *a,
                  int lda, double *x, int incx) {
    F77_CALL(dtrmv)(&uplo, &trans, &diag, &n, a, &lda, x, &incx
                    FCONE FCONE FCONE);
}

// x <- op(A)^-1 x, A triangular.
inline void dtrsv(char uplo, char trans, char diag, int n, const double *a,
                  int lda, double *x, int incx) {
    F77_CALL(dtrsv)(&uplo, &trans, &diag, &n, a, &lda, x, &incx
                    FCONE FCONE FCONE);
}

inline void dscal(int n, double alpha, double *x, int incx) {
    F77_CALL(dscal)(&n, &alpha, x, &incx);
}

inline void dswap(int n, double *x, int incx, double *y, int incy) {
    F77_CALL(dswap)(&n, x, &incx, y, &incy);
}

inline void daxpy(int n, double alpha, const double *x, int incx, double *y,
                  int incy) {
    F77_CALL(daxpy)(&n, &alpha, x, &incx, y, &incy);
}

// C <- alpha op(A) op(B) + beta C.
inline void dgemm(char transa, char transb, int m, int n, int k, double alpha,
                  const double *a, int lda, const double *b, int ldb,
                  double beta, double *c, int ldc) {
    F77_CALL(dgemm)(&transa, &transb, &m, &n, &k, &alpha, a, &lda, b, &ldb,
                    &beta, c, &ldc FCONE FCONE);
}

// B <- alpha op(A)^-1 B (side 'L') or alpha B op(A)^-1 (side 'R'), A
// triangular.
inline void dtrsm(char side, char uplo, char transa, char diag, int m, int n,
                  double alpha, const double *a, int lda, double *b,
                  int ldb) {
    F77_CALL(dtrsm)(&side, &uplo, &transa, &diag, &m, &n, &alpha, a, &lda, b,
                    &ldb FCONE FCONE FCONE FCONE);
}

// B <- alpha op(A) B (side 'L') or alpha B op(A) ('R'), A triangular.
inline void dtrmm(char side, char uplo, char transa, char diag, int m, int n,
                  double alpha, const double *a, int lda, double *b,
                  int ldb) {
    F77_CALL(dtrmm)(&side, &uplo, &transa, &diag, &m, &n, &alpha, a, &lda, b,
                    &ldb FCONE FCONE FCONE FCONE);
}

// C <- alpha A B + beta C (side 'L') or alpha B A + beta C ('R'), A
// symmetric, read from its uplo triangle.
inline void dsymm(char side, char uplo, int m, int n, double alpha,
                  const double *a, int lda, const double *b, int ldb,
                  double beta, double *c, int ldc) {
    F77_CALL(dsymm)(&side, &uplo, &m, &n, &alpha, a, &lda, b, &ldb, &beta, c,
                    &ldc FCONE FCONE);
}

// C <- alpha (A B' + B A') + beta C (trans 'N'), one triangle of C.
inline void dsyr2k(char uplo, char trans, int n, int k, double alpha,
                   const double *a, int lda, const double *b, int ldb,
                   double beta, double *c, int ldc) {
    F77_CALL(dsyr2k)(&uplo, &trans, &n, &k, &alpha, a, &lda, b, &ldb, &beta,
                     c, &ldc FCONE FCONE);
}

// C <- alpha A A' + beta C (trans 'N') or alpha A' A + beta C ('T'), one
// triangle of C.
inline void dsyrk(char uplo, char trans, int n, int k, double alpha,
                  const double *a, int lda, double beta, double *c, int ldc) {
    F77_CALL(dsyrk)(&uplo, &trans, &n, &k, &alpha, a, &lda, &beta, c,
                    &ldc FCONE FCONE);
}

}  // namespace la

#endif  // VANDREL_LINALG_H
