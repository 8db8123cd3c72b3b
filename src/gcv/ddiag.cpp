// ddiag.cpp -- diagonal of the influence matrix of a diagonalised problem,
//   A(a) = Q1 Q1' + Q2 u diag(s_j^2 / (s_j^2 + a)) u' Q2'.
#include "util/internal.h"
#include "gcv/diag_ops.h"

#include <cmath>

// One unit vector at a time: hatdiag(i) = ||Q1'e_i||^2 +
// sum_j s_j^2 / (s_j^2 + a) (u'Q2'e_i)_j^2.  work: nrow + nsv reals.
extern "C" void ddiag_(double *t, int *ldt, int *nrow, int *nnull,
                       double *qraux, double *sv, int *nsv, double *u,
                       int *ldu, double *lamhat, double *hatdiag,
                       double *work) {
    namespace g = vd::gcv;
    const int nr = *nrow, nn = *nnull, n = *nsv;
    const double a = *lamhat;
    double *coord = work + (nr > 0 ? nr : 0);
    for (int i = 0; i < nr; ++i) {
        for (int k = 0; k < nr; ++k) work[k] = 0.0;
        work[i] = 1.0;
        g::apply_qt(t, *ldt, nr, nn, qraux, work);
        const double h0 = g::dot(nn, work, work);
        g::mat_t_vec(nr - nn, n, u, *ldu, work + nn, coord);
        for (int j = 0; j < n; ++j)
            coord[j] = (sv[j] * coord[j]) / std::sqrt(sv[j] * sv[j] + a);
        hatdiag[i] = g::dot(n, coord, coord) + h0;
    }
}
