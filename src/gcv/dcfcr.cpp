// dcfcr.cpp -- coefficients of a semi-norm fit in diagonal form, mapped back
// to the column order of the caller's design.
//
// In the decomposed coordinates the penalised coefficients are
// gamma = v z~ with z~_i = s_i z_i / (s_i^2 + a) (a = npts lambda), and the
// free ones solve R1 delta = Q1'y - A12 gamma.  The change of coefficients
// of the penalty factor is undone last: beta = P Q_s [R_s^-T gamma; delta].
//
// Status: 0 success; 1 R1 is too ill-conditioned (rcond <= 100 * 2 eps;
// coef then holds the right-hand side of the free part); 2 R_s has an
// exactly zero diagonal element; -k argument k unusable (a negative count or
// a leading dimension below the rows of its matrix), nothing else touched.
// penalty = ||gamma||^2.
#include "util/internal.h"
#include "util/arg_guard.h"

extern "C" void dcfcr_(double *t, int *ldt, int *nnull, double *s, int *lds,
                       int *ncol, int *npen, double *qrauxs, int *ipvt,
                       double *a12, int *lda12, double *sv, int *nsv,
                       double *v, int *ldv, double *lamhat, double *ytil,
                       double *z, double *coef, double *penalty, double *work,
                       int *info) {
    *info = -vd::first_negative({{3, *nnull}, {6, *ncol}, {7, *npen}, {13, *nsv}});
    if (*info == 0)
        *info = -vd::first_short_lead({{2, *ldt, *nnull, *nnull}, {5, *lds, *ncol, *npen},
                                       {11, *lda12, *nnull, *npen}, {15, *ldv, *npen, *nsv}});
    if (*info != 0) return;
    const double eps = vd::machine_eps();
    const double a = *lamhat;
    const int nn = *nnull, k = *npen, m = *nsv;

    for (int i = 0; i < m; ++i) z[i] = (z[i] * sv[i]) / (sv[i] * sv[i] + a);

    // gamma = v z~ (zero when no component is left: the BLAS would leave
    // coef alone for an empty product)
    if (m > 0 && k > 0) {
        la::dgemv('N', k, m, 1.0, v, *ldv, z, 1, 0.0, coef, 1);
    } else {
        for (int i = 0; i < k; ++i) coef[i] = 0.0;
    }
    *penalty = la::ddot(k, coef, 1, coef, 1);

    // free part: R1 delta = Q1'y - A12 gamma
    if (nn > 0) {
        la::dcopy(nn, ytil, 1, coef + k, 1);
        if (k > 0)
            la::dgemv('N', nn, k, -1.0, a12, *lda12, coef, 1, 1.0, coef + k,
                      1);
        double rcond = 0.0;
        la::dtrco(t, *ldt, nn, &rcond, work, 1);
        if (rcond <= 100.0 * (2.0 * eps)) {
            *info = 1;
            return;
        }
        la::dtrsl(t, *ldt, nn, coef + k, 1, info);
    }

    if (k > 0) {
        la::dtrsl(s, *lds, k, coef, 11, info);
        if (*info != 0) {
            *info = 2;
            return;
        }
        double dum = 0.0;
        int st = 0;
        la::dqrsl(s, *lds, *ncol, k, qrauxs, coef, coef, &dum, &dum, &dum,
                  &dum, 10000, &st);
    }
    int scatter = 1;
    dprmut_(coef, ncol, ipvt, &scatter);
}
