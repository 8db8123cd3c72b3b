// diag_ops.h -- small operations shared by the fit-quantity routines: the
// applications of the orthogonal factor of a LINPACK QR factorisation and the
// products with the singular vectors, made safe for empty dimensions.
#ifndef VANDREL_GCV_DIAG_OPS_H
#define VANDREL_GCV_DIAG_OPS_H

#include "util/internal.h"

namespace vd {
namespace gcv {

// y <- Q' y in place, Q from the dqrdc factorisation (t, ldt, qraux) of an
// nrow x nnull matrix.
inline void apply_qt(const double *t, int ldt, int nrow, int nnull,
                     const double *qraux, double *y) {
    if (nrow <= 0) return;
    double dummy = 0.0;
    int status = 0;
    la::dqrsl(t, ldt, nrow, nnull, qraux, y, &dummy, y, &dummy, &dummy,
              &dummy, 1000, &status);
}

// y <- Q y in place.
inline void apply_q(const double *t, int ldt, int nrow, int nnull,
                    const double *qraux, double *y) {
    if (nrow <= 0) return;
    double dummy = 0.0;
    int status = 0;
    la::dqrsl(t, ldt, nrow, nnull, qraux, y, y, &dummy, &dummy, &dummy,
              &dummy, 10000, &status);
}

// y(1..m) <- A x for the m x n matrix A.  An empty product (n <= 0) is the
// zero vector; the BLAS would leave y as it was.
inline void mat_vec(int m, int n, const double *a, int lda, const double *x,
                    double *y) {
    if (m <= 0) return;
    if (n <= 0) {
        for (int i = 0; i < m; ++i) y[i] = 0.0;
        return;
    }
    la::dgemv('N', m, n, 1.0, a, lda, x, 1, 0.0, y, 1);
}

// y(1..n) <- A' x for the m x n matrix A; zero when m <= 0.
inline void mat_t_vec(int m, int n, const double *a, int lda, const double *x,
                      double *y) {
    if (n <= 0) return;
    if (m <= 0) {
        for (int j = 0; j < n; ++j) y[j] = 0.0;
        return;
    }
    la::dgemv('T', m, n, 1.0, a, lda, x, 1, 0.0, y, 1);
}

inline double dot(int n, const double *x, const double *y) {
    return n > 0 ? la::ddot(n, x, 1, y, 1) : 0.0;
}

inline void copy(int n, const double *x, double *y) {
    if (n > 0 && x != y) la::dcopy(n, x, 1, y, 1);
}

}  // namespace gcv
}  // namespace vd

#endif  // VANDREL_GCV_DIAG_OPS_H
