// linalg.h -- the library's only door to Fortran: LINPACK routines exported by
// libR and the BLAS.  Every Fortran-ABI detail (pass by address, the hidden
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

}  // namespace la

#endif  // VANDREL_LINALG_H
