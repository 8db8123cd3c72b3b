// dcfcr1.cpp -- coefficients of a thin-plate fit from its diagonal form:
// kernel coefficients c = Q [0 ; u diag(1 / (s_i^2 + a)) z] and polynomial
// coefficients d from R1 d = Q1'y - Q1'K Q2 u ctilde.
#include "util/internal.h"
#include "gcv/diag_ops.h"
#include "util/arg_guard.h"

// z (nsv) is replaced by ztilde_i = s_i z_i / (s_i^2 + a); penalty =
// ||ztilde||^2.  coef: nnull + nrow reals, d then c.  work:
// max(nrow - nnull, nnull) reals.  info = 1 when R1 is too ill-conditioned
// to solve for d (coef(1..nnull) then holds the right-hand side); info = -k
// when argument k is unusable (a negative count, nrow < nnull, or a leading
// dimension below the rows of its matrix), with nothing else touched.
extern "C" void dcfcr1_(double *t, int *ldt, int *nnull, double *qraux,
                        double *u, int *ldu, double *k12, int *ldk12,
                        int *nrow, double *sv, int *nsv, double *lamhat,
                        double *ytil, double *z, double *coef,
                        double *penalty, double *work, int *info) {
    namespace g = vd::gcv;
    const long long mu = static_cast<long long>(*nrow) - *nnull;  // rows of u
    *info = -vd::first_negative({{3, *nnull}, {9, *nrow}, {9, mu}, {11, *nsv}});
    if (*info == 0)
        *info = -vd::first_short_lead({{2, *ldt, *nrow, *nnull}, {6, *ldu, mu, *nsv},
                                       {8, *ldk12, *nnull, mu}});
    if (*info != 0) return;
    const int nn = *nnull, nr = *nrow, n = *nsv, m = nr - nn;
    const double a = *lamhat;

    for (int i = 0; i < n; ++i) z[i] = (z[i] * sv[i]) / (sv[i] * sv[i] + a);
    *penalty = g::dot(n, z, z);

    // ctilde_i = z_i / (s_i^2 + a), parked at the front of coef.
    for (int i = 0; i < n; ++i) coef[i] = z[i] / sv[i];
    g::mat_vec(m, n, u, *ldu, coef, work);  // work = u ctilde = Q2'c

    double *c = coef + nn;
    for (int i = 0; i < nn; ++i) c[i] = 0.0;
    g::copy(m, work, c + nn);
    g::apply_q(t, *ldt, nr, nn, qraux, c);

    g::copy(nn, ytil, coef);
    if (nn > 0 && m > 0)
        la::dgemv('N', nn, m, -1.0, k12, *ldk12, work, 1, 1.0, coef, 1);

    if (nn <= 0) return;  // no polynomial part to solve for
    double rcond = 0.0;
    la::dtrco(t, *ldt, nn, &rcond, work, 1);
    if (rcond <= 100.0 * (2.0 * vd::machine_eps())) {
        *info = 1;
        return;
    }
    la::dtrsl(t, *ldt, nn, coef, 1, info);
}
