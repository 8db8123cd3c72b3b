// estimate.cpp -- the criterion from Gauss rules (estimate.h).
#include "krylov/estimate.h"

#include <cmath>

namespace vd {

namespace {

int rule_of(const LanczosRun &r, int k, GaussRule *g) {
    const int kk = k < r.steps() ? k : r.steps();
    g->norm2 = r.norm * r.norm;
    return gauss_rule(r, kk, g->theta, g->w);
}

}  // namespace

int KrylovEstimate::build(const LanczosBlock &lb, int nprobe, int k) {
    int st = rule_of(lb.runs[0], k, &z_);
    probe_.assign(static_cast<std::size_t>(nprobe), GaussRule());
    for (int j = 0; j < nprobe && st == 0; ++j) st = rule_of(lb.runs[1 + j], k, &probe_[j]);
    // the extreme Ritz values set the default search limits
    top = 0.0;
    bottom = HUGE_VAL;
    auto scan = [&](const GaussRule &g) {
        for (double t : g.theta) {
            if (t > top) top = t;
            if (t > 0.0 && t < bottom) bottom = t;
        }
    };
    scan(z_);
    for (const GaussRule &g : probe_) scan(g);
    return st;
}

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
    double t = 0.0, l = 0.0;
    int cnt = 0;
    for (int j = 0; j < probes(); ++j) {
        if (j == left_out) continue;
        const GaussRule &g = probe_[j];
        double tj = 0.0, lj = 0.0;
        for (std::size_t i = 0; i < g.w.size(); ++i) {
            tj += g.w[i] * (a / (g.theta[i] + a));
            if (kind_ == 1) lj += g.w[i] * std::log1p(g.theta[i] / a);
        }
        t += g.norm2 * tj;
        l += g.norm2 * lj;
        ++cnt;
    }
    *tr = p_ - (cnt > 0 ? t / cnt : 0.0);
    *logdet = cnt > 0 ? l / cnt : 0.0;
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
    if (block) {
        block->rss = rss;
        block->trdf = d;
    }
    if (kind_ == 1) {
        const double quad = pe_ + a * zs;
        const long long q = static_cast<long long>(npts_) - nnull_;
        if (q <= 0 || !(quad > 0.0)) return quad == 0.0 ? 0.0 : 1.0e20;
        return std::exp(std::log(quad) + ld / static_cast<double>(q));
    }
    return d > 0.0 ? static_cast<double>(npts_) * rss / (d * d) : 1.0e20;
}

// a -> 0 under the rules (every residual degree of freedom penalised):
// GCV npts |B^-1 z|^2 / tr(B^-1)^2, GML (z'B^-1 z) det(B)^(1/q).
double KrylovEstimate::at_zero(const Criterion &c) const {
    double ss = 0.0, zs = 0.0;
    for (std::size_t i = 0; i < z_.w.size(); ++i) {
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
    return static_cast<double>(npts_) * z_.norm2 * ss / (tinv * tinv);
}

}  // namespace vd
