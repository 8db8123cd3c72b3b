// dpmse.cpp -- mean squared difference between the fit and reference values
// f, at every grid point of the criterion table, at lambda-hat, at lambda = 0
// and at lambda = infinity.  Everything is done in the rotated coordinates,
// where the fit at a is [Q1'y ; u diag(s_i^2 / (s_i^2 + a)) z ; 0].
#include "util/internal.h"
#include "gcv/diag_ops.h"
#include "util/arg_guard.h"

#include <cmath>

namespace {

// sum_i (g_i - z_i s_i^2 / (a + s_i^2))^2, in increasing i.
double shrunk_distance(const double *g, const double *z, const double *sv,
                       int nsv, double a) {
    double sum = 0.0;
    for (int i = 0; i < nsv; ++i) {
        const double s2 = sv[i] * sv[i];
        const double e = g[i] - z[i] * (s2 / (a + s2));
        sum += e * e;
    }
    return sum;
}

}  // namespace

// ftrue (nrow) is replaced by Q'f.  crit: column 1 read, column 3 written for
// rows 1..ngrid; critsum: (1,1) read, column 3 written.  work: nsv reals.
extern "C" void dpmse_(double *t, int *ldt, int *nrow, int *npts, int *nnull,
                       double *qraux, double *sv, int *nsv, double *u,
                       int *ldu, double *ytil, double *z, int *ngrid,
                       double *ftrue, double *crit, int *ldcrit,
                       double *critsum, double *work) {
    namespace g = vd::gcv;
    const long long mu = static_cast<long long>(*nrow) - *nnull;  // rows of u
    if (vd::first_negative({{3, *nrow}, {4, *npts}, {5, *nnull}, {5, mu}, {8, *nsv},
                            {13, *ngrid}}) ||
        vd::first_short_lead({{2, *ldt, *nrow, *nnull}, {10, *ldu, mu, *nsv},
                              {16, *ldcrit, *ngrid, 3}}))
        return;
    const int nn = *nnull, m = *nrow - *nnull, n = *nsv;
    const double np = static_cast<double>(*npts);

    g::apply_qt(t, *ldt, *nrow, nn, qraux, ftrue);
    double e0 = 0.0;
    for (int i = 0; i < nn; ++i) {
        const double e = ytil[i] - ftrue[i];
        e0 += e * e;
    }
    // The part of the error that no lambda changes: the unpenalised
    // components and the part of Q2'f outside the span of u, the latter
    // formed as the sum of squares of f2 - u g (a difference of sums of
    // squares would cancel to rounding noise, of either sign, when f lies
    // in the span), so that every estimate is a sum of squares.
    const double *f2 = ftrue + nn;
    g::mat_t_vec(m, n, u, *ldu, f2, work);
    const double *gv = work;
    const long long lu = *ldu;
    double c = e0;
    for (int i = 0; i < m; ++i) {
        double r = f2[i];
        for (int j = 0; j < n; ++j) r -= u[i + j * lu] * gv[j];
        c += r * r;
    }

    const long long ld = *ldcrit;
    for (int j = 0; j < *ngrid; ++j) {
        const double a = std::pow(10.0, crit[j]);
        crit[j + 2 * ld] = (shrunk_distance(gv, z, sv, n, a) + c) / np;
    }
    const double ahat = std::pow(10.0, critsum[0]);
    critsum[6] = (shrunk_distance(gv, z, sv, n, ahat) + c) / np;

    double at_zero = 0.0;
    for (int i = 0; i < n; ++i) {
        const double e = gv[i] - z[i];
        at_zero += e * e;
    }
    critsum[7] = (at_zero + c) / np;
    critsum[8] = (g::dot(n, gv, gv) + c) / np;
}
