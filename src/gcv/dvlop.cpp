// dvlop.cpp -- the criterion stage of a fit: store the problem in the
// criterion block, set default limits, search for the minimum and fill the
// criterion table and the summary at lambda-hat, lambda = 0 and infinity.
// For GCV (kind 0) the summary holds V at lambda = 0 and the residual mean
// square of the unpenalised fit; for GML (kind 1) the two limits of M.
#include "gcv/criterion.h"

#include <cmath>

namespace {

// Criterion at lambda = 0 when every residual degree of freedom is
// penalised (npts - nnull = nsv, cost 1): RSS and trace term both vanish,
// and the limit of V is npts * sum (w_i z_i)^2 / (sum w_i)^2 with
// w_i = (s_min / s_i)^2, which keeps every weight in (0, 1].  Summed from
// the smallest singular value up.
double limit_at_zero(const double *sv, const double *z, int nsv, int npts) {
    const double t = sv[nsv - 1];
    double num = 0.0, den = 0.0;
    for (int i = nsv - 1; i >= 0; --i) {
        const double r = t / sv[i];
        const double w = r * r;
        const double wz = w * z[i];
        num += wz * wz;
        den += w;
    }
    return static_cast<double>(npts) * num / (den * den);
}

// The likelihood criterion M (see crit_value) in its two limits.  As
// lambda grows, a / (s^2 + a) -> 1 and M -> rssadd + sum z_i^2, the residual
// sum of squares of the unpenalised fit.  As lambda -> 0 with components
// outside the penalised ones (q > nsv) the numerator tends to rssadd while
// the denominator vanishes: M -> infinity (to 0 in the degenerate case
// rssadd = 0); when every residual degree of freedom is penalised (q = nsv)
// both vanish like a and M -> [sum z_i^2 / s_i^2] prod_i s_i^(2/q).
// lim[0] is the limit at lambda = 0, lim[1] at lambda = infinity.
void gml_limits(const double *sv, const double *z, int nsv, long long q,
                double rssadd, double *lim) {
    double tot = rssadd;
    for (int i = 0; i < nsv; ++i) tot += z[i] * z[i];
    lim[1] = tot;
    if (q != nsv) {
        lim[0] = rssadd > 0.0 ? HUGE_VAL : 0.0;
        return;
    }
    double quad = 0.0, logs = 0.0;
    for (int i = 0; i < nsv; ++i) {
        const double r = z[i] / sv[i];
        quad += r * r;
        logs += std::log(sv[i]);
    }
    lim[0] = quad == 0.0 ? 0.0
                         : std::exp(std::log(quad) +
                                    2.0 * logs / static_cast<double>(q));
}

// The checks of crit_stage, in its order; its status.
int stage_status(const vd::Criterion &c, const double *sv, int n,
                 const double *lamrange, int ngrid, int ldcrit, int limflag) {
    if (c.eval ? !(c.eval->top > 0.0) : sv[0] == 0.0) return 1;
    if (n < 1) return 2;
    if (!c.eval) {
        int last = 0;
        for (int i = 1; i <= n; ++i)
            if (sv[i - 1] > 0.0) last = i;
        if (last != n) return 2;
    }
    if (limflag != 0 && lamrange[0] > lamrange[1]) return 3;
    if (ngrid < 0 || (ngrid > 0 && ngrid > ldcrit)) return 4;
    return 0;
}

// Two decades beyond the squared singular values at either end.
void default_limits(const vd::Criterion &c, const double *sv, int n,
                    double *lamrange) {
    if (c.eval) {
        lamrange[1] = std::log10(c.eval->top) + 2.0;
        lamrange[0] = std::log10(c.eval->bottom) - 2.0;
    } else {
        const double hi = std::log10(sv[0]);
        const double lo = std::log10(sv[n - 1]);
        lamrange[1] = (hi + hi) + 2.0;
        lamrange[0] = (lo + lo) - 2.0;
    }
}

// The criterion's limits at lambda = 0 and infinity into critsum(5..6).
void criterion_limits(const vd::Criterion &c, const double *sv,
                      const double *z, int n, int npts, long long q,
                      double rssadd, double rssinf, double *critsum) {
    if (c.eval) {
        // the limits at lambda = infinity are those of the whole residual
        // rssinf (for GML rssadd + sum z_i^2 is rssinf); at lambda = 0 the
        // components outside the penalised ones decide unless there are none
        if (q == n)
            critsum[4] = c.eval->at_zero(c);
        else if (c.kind == 1)
            critsum[4] = rssadd > 0.0 ? HUGE_VAL : 0.0;
        else {
            const double dof = static_cast<double>(q - n);
            critsum[4] = static_cast<double>(npts) * rssadd / (dof * dof);
        }
        critsum[5] = c.kind == 1 ? rssinf : rssinf / static_cast<double>(q);
        return;
    }
    if (c.kind == 1) {
        gml_limits(sv, z, n, q, rssadd, critsum + 4);
        return;
    }
    if (q != n) {
        // Every penalised component fitted exactly: only rssadd is left.
        const double dof = static_cast<double>(q - n);
        critsum[4] = static_cast<double>(npts) * rssadd / (dof * dof);
    } else {
        critsum[4] = limit_at_zero(sv, z, n, npts);
    }
    // Residual mean square of the fit by the unpenalised part alone.
    critsum[5] = rssinf / static_cast<double>(q);
}

}  // namespace

// info: 1 sv(1) = 0; 2 nsv < 1 or sv(nsv) is not the last positive singular
// value; 3 supplied limits in decreasing order; 4 ngrid < 0, or the table
// has fewer than ngrid rows (ldcrit < ngrid).  The constants of the criterion block are stored before
// any check; limits and tables are written only after all of them.  0, -1,
// -2, kInteriorMinimum: the warning of the search (minimum inside, at the
// lower, at the upper limit, an interior minimum taken over the lower
// limit); c.interior takes effect only over the default limits.
void vd::crit_stage(const Criterion &c, double *z, double *sv, int *npts,
                    int *nnull, int *nsv, double *cost, double *rssadd,
                    double *rssinf, double *lamrange, int *ngrid,
                    double *lamhat, double *crit, int *ldcrit,
                    double *critsum, double *rsstr, int *limflag, int *info) {
    gcvcom_block &com = *c.com;
    com.npts = *npts;
    *info = 0;
    com.nnull = *nnull;
    com.rssadd = *rssadd;

    const int n = *nsv;
    *info = stage_status(c, sv, n, lamrange, *ngrid, *ldcrit, *limflag);
    if (*info != 0) return;
    if (*limflag == 0) default_limits(c, sv, n, lamrange);

    double vmin = 0.0;
    Criterion cs = c;
    cs.interior = c.interior && *limflag == 0;
    const double xhat = crit_search(cs, &lamrange[0], &lamrange[1], sv, z, nsv, cost,
                               ngrid, crit, ldcrit, &vmin, info);

    critsum[0] = xhat;
    critsum[1] = 0.0;
    critsum[2] = 0.0;
    critsum[3] = vmin;
    rsstr[0] = com.rss;
    rsstr[1] = com.trdf;

    const long long q = static_cast<long long>(*npts) - *nnull;
    criterion_limits(c, sv, z, n, *npts, q, *rssadd, *rssinf, critsum);
    *lamhat = std::pow(10.0, xhat);
}

extern "C" void dvlop_(double *z, double *sv, int *npts, int *nnull, int *nsv,
                       double *cost, double *rssadd, double *rssinf,
                       double *lamrange, int *ngrid, double *lamhat,
                       double *crit, int *ldcrit, double *critsum,
                       double *rsstr, int *limflag, int *info) {
    vd::crit_stage(vd::shared_criterion(), z, sv, npts, nnull, nsv, cost,
                   rssadd, rssinf, lamrange, ngrid, lamhat, crit, ldcrit,
                   critsum, rsstr, limflag, info);
}
