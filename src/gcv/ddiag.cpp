// ddiag.cpp -- diagonal of the influence matrix of a diagonalised problem,
//   A(a) = Q1 Q1' + Q2 u diag(s_j^2 / (s_j^2 + a)) u' Q2'.
#include "util/internal.h"
#include "gcv/diag_ops.h"
#include "util/arg_guard.h"

#include <cmath>

// A(a) is a sum of rank-one terms: the columns q_k = Q e_k of Q1 with weight
// 1 and the columns w_j = Q [0; u_j] with weight s_j^2 / (s_j^2 + a).  Its
// diagonal is therefore accumulated from the squares of these nnull + nsv
// columns, each formed in work(1..nrow) by one application of Q: the cost is
// O(nrow nnull (nnull + nsv)), where going through the unit vectors e_i one
// at a time would cost O(nrow^2 nsv).  work: nrow + nsv reals (only the
// first nrow are used).
extern "C" void ddiag_(double *t, int *ldt, int *nrow, int *nnull,
                       double *qraux, double *sv, int *nsv, double *u,
                       int *ldu, double *lamhat, double *hatdiag,
                       double *work) {
    namespace g = vd::gcv;
    const int nr = *nrow, nn = *nnull, n = *nsv;
    const long long ld = *ldu;
    const double a = *lamhat;
    if (nr <= 0) return;
    // u has the nrow - nnull rows of the complement of T
    const long long mu = static_cast<long long>(nr) - nn;
    if (vd::first_negative({{4, nn}, {4, mu}, {7, n}}) ||
        vd::first_short_lead({{2, *ldt, nr, nn}, {9, ld, mu, n}}))
        return;

    for (int i = 0; i < nr; ++i) hatdiag[i] = 0.0;
    for (int k = 0; k < nn; ++k) {
        for (int i = 0; i < nr; ++i) work[i] = 0.0;
        work[k] = 1.0;
        g::apply_q(t, *ldt, nr, nn, qraux, work);
        for (int i = 0; i < nr; ++i) hatdiag[i] += work[i] * work[i];
    }
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < nn; ++i) work[i] = 0.0;
        g::copy(nr - nn, u + j * ld, work + nn);
        g::apply_q(t, *ldt, nr, nn, qraux, work);
        // sqrt of the weight, applied before squaring as for a coordinate
        const double c = sv[j] / std::sqrt(sv[j] * sv[j] + a);
        for (int i = 0; i < nr; ++i) {
            const double w = c * work[i];
            hatdiag[i] += w * w;
        }
    }
}
