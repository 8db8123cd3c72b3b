// estimate.cpp -- the criterion from Gauss rules (estimate.h).
#include "krylov/estimate.h"

#include <cmath>

#include "util/internal.h"
#include "util/tridiag_form.h"

namespace vd {

namespace {

// Steps beyond those the run took are cut off, so k may exceed r.steps(). The squared start norm
// is kept apart from the weights, and terms multiplies it back in.
int rule_of(const LanczosRun &r, int k, GaussRule *g) {
    const int kk = k < r.steps() ? k : r.steps();
    g->norm2 = r.norm * r.norm;
    return gauss_rule(r, kk, g->theta, g->w);
}

}  // namespace

// set_problem has to come first, since control_variates reads p_ as the length of the basis
// vectors. lb.runs must hold nprobe + 1 runs. The first nonzero status stops the loop, leaving the
// later probes with empty rules.
int KrylovEstimate::build(const LanczosBlock &lb, int nprobe, int k) {
    int st = rule_of(lb.runs[0], k, &z_);
    probe_.assign(static_cast<std::size_t>(nprobe), GaussRule());
    for (int j = 0; j < nprobe && st == 0; ++j) st = rule_of(lb.runs[1 + j], k, &probe_[j]);
    // the extreme Ritz values set the default search limits
    top = 0.0;
    // Without a positive Ritz value, bottom stays HUGE_VAL and top stays 0.
    bottom = HUGE_VAL;
    auto scan = [&](const GaussRule &g) {
        for (double t : g.theta) {
            if (t > top) top = t;
            if (t > 0.0 && t < bottom) bottom = t;
        }
    };
    scan(z_);
    for (const GaussRule &g : probe_) scan(g);
    if (st == 0) control_variates(lb, k);
    return st;
}

// Each early return leaves cv_ empty, which terms reads as zero variates, so the estimates fall
// back to plain probe means.
void KrylovEstimate::control_variates(const LanczosBlock &lb, int k) {
    ritz_.clear();
    cv_.clear();
    const LanczosRun &r = lb.runs[0];
    const int kk = k < r.steps() ? k : r.steps(), p = p_;
    if (kk < 1 || probe_.empty()) return;
    // eigenvectors S of T_k: S' = S' I by the QL iteration
    std::vector<double> th(r.alpha.begin(), r.alpha.begin() + kk);
    // T_k has kk diagonal but only kk - 1 off-diagonal entries; the appended zero makes both
    // arrays kk long.
    std::vector<double> e(r.beta.begin(), r.beta.begin() + (kk - 1));
    e.push_back(0.0);
    const std::size_t k2 = static_cast<std::size_t>(kk);
    std::vector<double> st(k2 * k2, 0.0);
    for (int i = 0; i < kk; ++i) st[i * k2 + i] = 1.0;
    // A failure here costs only the variance reduction: build still returns 0, because the rules
    // themselves are usable.
    if (tridiag_eigen_rotate(kk, th.data(), e.data(), st.data(), kk, kk) != 0) return;
    // st(i, j) = S(j, i): row i of st is Ritz vector i in the basis
    const double bk = r.done || kk > static_cast<int>(r.beta.size()) ? 0.0 : r.beta[kk - 1];
    std::vector<double> coords;
    for (int i = 0; i < kk; ++i) {
        // The last component of the eigenvector times the next beta is the residual norm of the
        // Ritz pair. With bk = 2 and theta = 50 the limit is 0.05: a last component of 0.01 gives
        // 0.02 and is kept, 0.03 gives 0.06 and is dropped.
        const double res = bk * std::fabs(st[i + (kk - 1) * k2]);
        if (!(th[i] > 0.0) || res > 1e-3 * th[i]) continue;
        ritz_.push_back(th[i]);
        for (int j = 0; j < kk; ++j) coords.push_back(st[i + j * k2]);
    }
    const int nr = static_cast<int>(ritz_.size());
    if (nr == 0) return;
    // U = V_k C (p x nr), then (u_i'v)^2 - 1 for each probe's start v
    const std::size_t pp = static_cast<std::size_t>(p);
    std::vector<double> u(pp * nr, 0.0);
    for (int i = 0; i < nr; ++i)
        la::dgemv('N', p, kk, 1.0, r.v.data(), p, coords.data() + i * k2, 1, 0.0,
                  u.data() + i * pp, 1);
    const int np = probes();
    cv_.assign(static_cast<std::size_t>(np) * nr, 0.0);
    std::vector<double> h(static_cast<std::size_t>(nr));
    for (int j = 0; j < np; ++j) {
        const LanczosRun &q = lb.runs[1 + j];
        // The first basis column is the start vector scaled to length 1, so the factor q.norm
        // restores the probe itself and h[i] is u_i'v.
        la::dgemv('T', p, nr, q.norm, u.data(), p, q.v.data(), 1, 0.0, h.data(), 1);
        for (int i = 0; i < nr; ++i) cv_[j * nr + i] = h[i] * h[i] - 1.0;
    }
}

namespace {

// mean(x) - beta mean(c) with beta = cov(x, c) / var(c) over the entries
// kept (the regression-adjusted control variate; beta = 0 when c does not
// vary)
double adjusted_mean(const std::vector<double> &x, const std::vector<double> &c) {
    // For x = {10, 14} and c = {-1, 3} the means are 12 and 1, beta is 8/8 = 1 and the result is
    // 11. A single entry has scc = 0 and comes back unchanged.
    const double n = static_cast<double>(x.size());
    if (n == 0.0) return 0.0;
    double mx = 0.0, mc = 0.0;
    for (std::size_t j = 0; j < x.size(); ++j) {
        mx += x[j];
        mc += c[j];
    }
    mx /= n;
    mc /= n;
    double sxc = 0.0, scc = 0.0;
    for (std::size_t j = 0; j < x.size(); ++j) {
        sxc += (x[j] - mx) * (c[j] - mc);
        scc += (c[j] - mc) * (c[j] - mc);
    }
    return scc > 0.0 ? mx - (sxc / scc) * mc : mx;
}

}  // namespace

// a must be positive, as it divides in the log terms. A node theta = 3 at a = 1 has f = 0.25 and
// adds w/16 to r2 and w/4 to q.
void KrylovEstimate::terms(double a, double *rss, double *zs, double *tr,
                           double *logdet) const {
    double r2 = 0.0, q = 0.0;
    for (std::size_t i = 0; i < z_.w.size(); ++i) {
        const double f = a / (z_.theta[i] + a);
        r2 += z_.w[i] * f * f;
        q += z_.w[i] / (z_.theta[i] + a);
    }
    *rss = pe_ + z_.norm2 * r2;
    *zs = z_.norm2 * q;
    // per probe: v'Gv = p - a v'(B + aI)^-1 v (G = B (B + aI)^-1), the log
    // term, and their control variates
    std::vector<double> xg, xl, cg, cl;
    const std::size_t nr = ritz_.size();
    for (int j = 0; j < probes(); ++j) {
        // Skipping the probe here removes its value and its variate together, so the regression
        // coefficient is refitted without it; j still addresses the right row of cv_.
        if (j == left_out) continue;
        const GaussRule &g = probe_[j];
        double tj = 0.0, lj = 0.0;
        for (std::size_t i = 0; i < g.w.size(); ++i) {
            tj += g.w[i] * (a / (g.theta[i] + a));
            if (kind_ == 1) lj += g.w[i] * std::log1p(g.theta[i] / a);
        }
        double c1 = 0.0, c2 = 0.0;
        for (std::size_t i = 0; i < nr && !cv_.empty(); ++i) {
            const double c = cv_[j * nr + i], th = ritz_[i];
            // The variate must pass through the same function of theta as the quantity it
            // corrects: t/(t + a) for the trace, log1p(t/a) for the determinant.
            c1 += c * (th / (th + a));
            if (kind_ == 1) c2 += c * std::log1p(th / a);
        }
        // The rule's weights sum to 1, so 1 - tj is the weighted mean of theta/(theta + a).
        xg.push_back(g.norm2 * (1.0 - tj));
        xl.push_back(g.norm2 * lj);
        cg.push_back(c1);
        cl.push_back(c2);
    }
    *tr = adjusted_mean(xg, cg);
    *logdet = kind_ == 1 ? adjusted_mean(xl, cl) : 0.0;
}

double KrylovEstimate::trace_at(double x) const {
    double rss, zs, tr, ld;
    terms(std::pow(10.0, x), &rss, &zs, &tr, &ld);
    return tr;
}

double KrylovEstimate::crit_at(double x, gcvcom_block *block) const {
    const double a = std::pow(10.0, x);
    double rss, zs, tr, ld;
    terms(a, &rss, &zs, &tr, &ld);
    const double d = static_cast<double>(npts_ - nnull_) - cost_ * tr;
    // The block is filled before the 1.0e20 returns below, so it holds the RSS and trace term even
    // then.
    if (block) {
        block->rss = rss;
        block->trdf = d;
    }
    if (kind_ == 1) {
        const double quad = pe_ + a * zs;
        const long long q = static_cast<long long>(npts_) - nnull_;
        // A zero quadratic form gives the criterion 0 without taking its log; a negative or NaN
        // one gives the large value, which a minimiser avoids.
        if (q <= 0 || !(quad > 0.0)) return quad == 0.0 ? 0.0 : 1.0e20;
        return std::exp(std::log(quad) + ld / static_cast<double>(q));
    }
    // With npts = 100, nnull = 3, cost 1, trace 47 and RSS 25, d is 50 and the score is 100 * 25 /
    // 2500 = 1.
    return d > 0.0 ? static_cast<double>(npts_) * rss / (d * d) : 1.0e20;
}

// a -> 0 under the rules (every residual degree of freedom penalised):
// GCV npts |B^-1 z|^2 / tr(B^-1)^2, GML (z'B^-1 z) det(B)^(1/q).
double KrylovEstimate::at_zero(const Criterion &c) const {
    double ss = 0.0, zs = 0.0;
    for (std::size_t i = 0; i < z_.w.size(); ++i) {
        // A Ritz value that is not positive leaves the inverse undefined, so the limit is reported
        // as infinite.
        if (!(z_.theta[i] > 0.0)) return HUGE_VAL;
        ss += z_.w[i] / (z_.theta[i] * z_.theta[i]);
        zs += z_.w[i] / z_.theta[i];
    }
    double tinv = 0.0, ld = 0.0;
    for (const GaussRule &g : probe_)
        for (std::size_t i = 0; i < g.w.size(); ++i) {
            if (!(g.theta[i] > 0.0)) return HUGE_VAL;
            tinv += g.norm2 * g.w[i] / g.theta[i];
            ld += g.norm2 * g.w[i] * std::log(g.theta[i]);
        }
    const double np = probe_.empty() ? 1.0 : static_cast<double>(probe_.size());
    tinv /= np;
    ld /= np;
    if (c.kind == 1) {
        const long long q = static_cast<long long>(npts_) - nnull_;
        return zs == 0.0 ? 0.0 : std::exp(std::log(z_.norm2 * zs) + ld / q);
    }
    // Near a = 0 the RSS and the squared trace term both shrink like a^2; the factors cancel,
    // which leaves this finite ratio.
    return static_cast<double>(npts_) * z_.norm2 * ss / (tinv * tinv);
}

}  // namespace vd
