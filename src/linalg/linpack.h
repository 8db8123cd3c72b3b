// linpack.h -- the engine's own LINPACK routines (linpack.cpp): the
// arguments, storage, job codes and statuses are LINPACK's, integers by
// value.  The engine reaches them through linalg.h's wrappers; a host may
// call them (through engine/linpack.h) to compare them with other
// implementations.
#ifndef VANDREL_LINALG_LINPACK_H
#define VANDREL_LINALG_LINPACK_H

namespace vd {
namespace linpack {

// Householder QR of the n x p matrix x; job 0 without, else with column
// pivoting (jpvt > 0 initial, < 0 final, 0 free columns; on exit the
// permutation).  qraux (p), work (p; not read with job 0).
void dqrdc(double *x, int ldx, int n, int p, double *qraux, int *jpvt, double *work,
           int job);
// Applications of dqrdc's factor with k columns; job abcde: a Qy, b..e Q'y,
// then b coefficients, c residuals, d fitted values.  x's diagonal is
// changed and restored on the way.  info: the first zero diagonal of R.
void dqrsl(double *x, int ldx, int n, int k, double *qraux, double *y, double *qy,
           double *qty, double *b, double *rsd, double *xb, int job, int *info);
// Singular value decomposition of the n x p matrix x (destroyed); job ab:
// a = 0 no left vectors, 1 all n, >= 2 the first min(n, p); b != 0 the
// right vectors.  u may be x itself.  s (min(n + 1, p)), e (p), work (n).
// info: 0, or the count of singular values not found in 30 iterations.
void dsvdc(double *x, int ldx, int n, int p, double *s, double *e, double *u, int ldu,
           double *v, int ldv, double *work, int job, int *info);
// Cholesky factor of a symmetric positive semi-definite matrix (its upper
// triangle), diagonal pivoting when job != 0 (jpvt as for dqrdc); info:
// the number of positive pivots.  work (p).
void dchdc(double *a, int lda, int p, double *work, int *jpvt, int job, int *info);
// Reciprocal condition estimate (1-norm) of a triangle; job 0 lower, else
// upper.  z (n) workspace.
void dtrco(double *t, int ldt, int n, double *rcond, double *z, int job);
// Triangular solve: job 00 T x = b (T lower), 01 (upper), 10 T' x = b
// (lower), 11 (upper).  info: the first zero diagonal.
void dtrsl(double *t, int ldt, int n, double *b, int job, int *info);

}  // namespace linpack
}  // namespace vd

#endif  // VANDREL_LINALG_LINPACK_H
