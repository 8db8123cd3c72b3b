// krylov_fit.cpp -- the matrix-free full-rank thin-plate fit.
//
// The problem is the exact engine's (drivers/dtpss.cpp): observations of
// positive weight, (near) replicates collapsed by dreps_'s rule onto u
// distinct points with group weights W_g (sums of the weights, scaled to
// mean 1), responses s_g ybar_g (s_g = sqrt(W_g), ybar_g the weighted mean)
// and the pure-error sum of squares pe; S T = F [R ; 0] the weighted
// unpenalised columns (the monomials, then the covariates, which take one
// value per group), B = F2' S K S F2 (p = u - nt), z = F2' S ybar,
// a = npts lambda.
//
// 1. Lanczos runs on B (lanczos.h): one from z, and one from each of a
//    block of Rademacher probes in the p penalised coordinates, all of them
//    sharing each kernel pass.  The criterion is estimated from their Gauss
//    rules for every a at once (estimate.h) and minimised (or the fixed
//    lambda taken, or the trace matched to df).
// 2. The steps grow until lambda-hat and the trace there settle over the
//    last 10 steps; the probes double until the jackknife standard error of
//    log10 lambda-hat over the probes is at most tol (the probes are drawn
//    from a seeded generator in order, so the first N are the same whatever
//    the final count, and the fit is reproducible).
// 3. The coefficients solve (B + aI) s = z at lambda-hat by conjugate
//    gradients in their Lanczos form: the run from z is continued (its
//    basis is kept, fully orthogonal) until the residual of its Galerkin
//    solution, |z| beta_k |e_k'(T_k + aI)^-1 e_1|, is below cg_tol |z|; s =
//    |z| V_k (T_k + aI)^-1 e_1, and the true residual is formed by one more
//    product.  No preconditioner yet: the spectrum of B + aI is clustered
//    at a below the few eigenvalues that the fit resolves, which is where
//    CG converges fast.  Then the kernel coefficients c = S F2 s, K c by
//    one kernel pass, the polynomial part from R d = F1'(S ybar - S K c),
//    and the fitted values T d + K c (one more pass for the observations of
//    weight zero).
// The stages report their progress to the host (Lanczos steps of the first
// round, the rounds of probes, the residual of the solve).
#include "krylov/krylov.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <random>
#include <cstdio>
#include <cstdlib>

#include "drivers/weights.h"
#include "krylov/estimate.h"
#include "krylov/krylov_options.h"
#include "krylov/precond.h"
#include "util/internal.h"

namespace vd {

namespace {

// The collapsed problem on the distinct points.
struct Collapsed {
    std::vector<int> rows, zero;   // observations of positive and zero weight
    std::vector<int> group;        // group of each positive observation
    std::vector<double> centres;   // u x d
    std::vector<double> cov;       // u x ncovar, the covariates of the centres
    std::vector<double> wsum, ybar;
    double pe = 0.0;
    int u = 0;
    bool unit = true;  // every group weight 1: S = I
};

// The rows of positive weight, of columns from a (n x k, leading dimension n).
std::vector<double> positive_rows(const double *a, int n, int k, const std::vector<int> &rows) {
    const std::size_t np = rows.size();
    std::vector<double> out(np * k);
    for (int c = 0; c < k; ++c)
        for (std::size_t i = 0; i < np; ++i)
            out[c * np + i] = a[rows[i] + static_cast<std::ptrdiff_t>(c) * n];
    return out;
}

// The replicate groups of the observations of positive weight (dreps_'s
// rule on the coordinates, the covariates riding along), the centres and
// their covariates; status 4 when covariates differ within a group.
int group_points(const KrylovRequest &in, Collapsed &cp) {
    int np = static_cast<int>(cp.rows.size()), d = in.d, nc = in.ncovar;
    const std::size_t npp = static_cast<std::size_t>(np);
    std::vector<double> pts = positive_rows(in.x, in.n, d, cp.rows);
    std::vector<double> cov = positive_rows(in.covar, in.n, nc, cp.rows);
    std::vector<int> perm(npp), flags(npp, 0);
    for (int i = 0; i < np; ++i) perm[i] = i + 1;
    if (in.replicates) {
        int ldc = nc ? np : 1, nc1 = 0, nc2 = nc, job = 0, nuniq = 0, st = 0;
        double dummy = 0.0, cdummy = 0.0;
        dreps_(pts.data(), &np, &np, &d, nc ? cov.data() : &cdummy, &ldc, &nc1, &nc2, &dummy,
               perm.data(), &nuniq, flags.data(), &job, &st);
        if (st != 0) return 1;
    }
    cp.group.assign(npp, 0);
    std::vector<int> first;
    for (int i = 0; i < np; ++i) {
        if (i == 0 || flags[i] == 0) first.push_back(i);
        cp.group[perm[i] - 1] = static_cast<int>(first.size()) - 1;
        for (int c = 0; c < nc; ++c)
            if (cov[c * npp + i] != cov[c * npp + first.back()]) return 4;
    }
    cp.u = static_cast<int>(first.size());
    const std::size_t uu = static_cast<std::size_t>(cp.u);
    cp.centres.assign(uu * d, 0.0);
    cp.cov.assign(uu * nc, 0.0);
    for (std::size_t k = 0; k < uu; ++k) {
        for (int c = 0; c < d; ++c) cp.centres[c * uu + k] = pts[c * npp + first[k]];
        for (int c = 0; c < nc; ++c) cp.cov[c * uu + k] = cov[c * npp + first[k]];
    }
    return 0;
}

int collapse(const KrylovRequest &in, Collapsed &cp) {
    WeightScale ws;
    if (in.weights && weight_scale(in.n, in.weights, &ws) != 0) return 7;
    for (int i = 0; i < in.n; ++i)
        (!in.weights || in.weights[i] > 0.0 ? cp.rows : cp.zero).push_back(i);
    if (int st = group_points(in, cp)) return st;
    const int np = static_cast<int>(cp.rows.size());
    const std::size_t uu = static_cast<std::size_t>(cp.u);
    cp.wsum.assign(uu, 0.0);
    cp.ybar.assign(uu, 0.0);
    auto wt = [&](int i) { return in.weights ? in.weights[cp.rows[i]] * ws.scale : 1.0; };
    for (int i = 0; i < np; ++i) {
        cp.wsum[cp.group[i]] += wt(i);
        cp.ybar[cp.group[i]] += wt(i) * in.y[cp.rows[i]];
    }
    for (std::size_t k = 0; k < uu; ++k) {
        cp.ybar[k] /= cp.wsum[k];
        if (cp.wsum[k] != 1.0) cp.unit = false;
    }
    for (int i = 0; i < np; ++i) {
        const double r = in.y[cp.rows[i]] - cp.ybar[cp.group[i]];
        cp.pe += wt(i) * r * r;
    }
    return 0;
}

// Rademacher vectors, p x nv, from the generator's bits in order.
void rademacher(std::mt19937_64 &gen, int p, int nv, std::vector<double> &v) {
    v.assign(static_cast<std::size_t>(p) * nv, 0.0);
    std::uint64_t bits = 0;
    int left = 0;
    for (double &x : v) {
        if (left == 0) {
            bits = gen();
            left = 64;
        }
        x = (bits & 1u) ? 1.0 : -1.0;
        bits >>= 1;
        --left;
    }
}

// The QL iteration on a Lanczos matrix did not converge (status 3).
struct NoConvergence {};

// The fitting state: the problem, its runs and the estimate.
struct Fit {
    const KrylovRequest &in;
    const ProjectedKernel &b;
    LanczosBlock lb;
    KrylovEstimate est;
    Progress progress;
    int npts, nnull, p, nprobe = 0, k = 0;
    double range[2] = {0.0, 0.0};
    Fit(const KrylovRequest &r, const ProjectedKernel &pk)
        : in(r), b(pk), lb(pk), progress(r.host), npts(0), nnull(pk.nt()), p(pk.p()) {}

    // the search limits: given, or two decades beyond the extreme Ritz values
    void limits() {
        if (in.lambda_given) {
            range[0] = in.lamrange[0];
            range[1] = in.lamrange[1];
        } else {
            range[0] = std::log10(est.bottom) - 2.0;
            range[1] = std::log10(est.top) + 2.0;
        }
    }
    // x = log10(a) where the estimated trace is df - nnull; NaN when out of reach
    double for_df() const {
        const double t = in.df - nnull;
        double lo = std::log10(est.bottom) - 8.0, hi = std::log10(est.top) + 8.0;
        if (!(t > est.trace_at(hi)) || !(t < est.trace_at(lo))) return NAN;
        for (int it = 0; it < 200 && hi - lo > 1e-10; ++it) {
            const double mid = 0.5 * (lo + hi);
            (est.trace_at(mid) > t ? lo : hi) = mid;
        }
        return 0.5 * (lo + hi);
    }
    // lambda-hat on the current rules (within `half` decades of near, if > 0)
    double choose(double near = 0.0, double half = 0.0) const {
        if (in.df > 0.0) return for_df();
        if (in.lambda_given && range[0] == range[1]) return range[0];
        double fm = 0.0;
        auto f = [&](double x) { return est.crit_at(x, nullptr); };
        if (half > 0.0)
            return minimise(f, std::max(range[0], near - half),
                            std::min(range[1], near + half), 21, &fm, false);
        return minimise(f, range[0], range[1], std::max(in.ngrid, 40), &fm, !in.lambda_given);
    }
    void rebuild() {
        if (est.build(lb, nprobe, k) != 0) throw NoConvergence();
        limits();
    }
    // jackknife over the probes of g() (g reads est)
    template <class G>
    double jackknife(G g) {
        const int n = nprobe;
        if (n < 2) return 0.0;
        std::vector<double> v(static_cast<std::size_t>(n));
        double mean = 0.0;
        for (int j = 0; j < n; ++j) {
            est.left_out = j;
            v[j] = g();
            mean += v[j];
        }
        est.left_out = -1;
        mean /= n;
        double ss = 0.0;
        for (double x : v) ss += (x - mean) * (x - mean);
        return std::sqrt(ss * (n - 1) / n);
    }
    void add_probes(std::mt19937_64 &gen, int nv) {
        std::vector<double> v;
        rademacher(gen, p, nv, v);
        lb.start(v.data(), nv);
        nprobe += nv;
    }
    // runs [first, last) to k steps, the stage's progress told at each step
    void extend(int first, int last, const char *stage, double done, double share) {
        const int from = lb.runs[first].steps();
        lb.extend(first, last, k, in.host, [&](int step) {
            progress(stage, done + share * (step - from) / std::max(1, k - from));
        });
    }
    void run_steps();
    void run_probes(std::mt19937_64 &gen);
};

void Fit::run_steps() {
    const int kmax = std::min(in.max_steps, p);
    k = std::min(in.steps, kmax);
    progress("lanczos", 0.0);
    for (;;) {
        const double at = static_cast<double>(lb.runs[0].steps()) / kmax;
        extend(0, 1 + nprobe, "lanczos", at, static_cast<double>(k) / kmax - at);
        if (k >= kmax) break;
        rebuild();
        const double x1 = choose(), t1 = est.trace_at(x1);
        const double se = jackknife([&] { return est.trace_at(x1); });
        const int kk = k;
        k = std::max(1, k - 10);
        rebuild();
        const double x0 = choose(), t0 = est.trace_at(x0);
        k = kk;
        // settled: the last 10 steps moved lambda-hat and the trace by
        // less than the Monte-Carlo error allows
        if (std::fabs(x1 - x0) <= in.tol &&
            std::fabs(t1 - t0) <= std::max(1e-3 * (nnull + t1), se))
            break;
        k = std::min(k + 20, kmax);
    }
    rebuild();
}

void Fit::run_probes(std::mt19937_64 &gen) {
    // the rounds of doubling from the first count to the cap
    const double rounds = std::max(1.0, std::ceil(std::log2(double(in.max_probes) / nprobe)));
    for (int round = 0;; ++round) {
        progress("probes", round / rounds);
        const double x = choose();
        const bool fixed = in.df <= 0.0 && in.lambda_given && range[0] == range[1];
        if (fixed || nprobe >= in.max_probes) return;
        const double se = jackknife([&] { return choose(x, 0.5); });
        if (se <= in.tol) return;
        const int more = std::min(nprobe, in.max_probes - nprobe);
        add_probes(gen, more);
        extend(1 + nprobe - more, 1 + nprobe, "probes", round / rounds, 1.0 / rounds);
        rebuild();
    }
}

// y = (T_k + aI)^-1 e1 for the run's T_k (positive definite for a > 0).
void shifted_solve(const LanczosRun &r, int k, double a, std::vector<double> &y) {
    std::vector<double> piv(static_cast<std::size_t>(k)), l(piv.size());
    y.assign(static_cast<std::size_t>(k), 0.0);
    y[0] = 1.0;
    piv[0] = r.alpha[0] + a;
    for (int i = 1; i < k; ++i) {
        l[i - 1] = r.beta[i - 1] / piv[i - 1];
        piv[i] = r.alpha[i] + a - l[i - 1] * r.beta[i - 1];
        y[i] = -l[i - 1] * y[i - 1];
    }
    y[k - 1] /= piv[k - 1];
    for (int i = k - 2; i >= 0; --i) y[i] = y[i] / piv[i] - l[i] * y[i + 1];
}

// The Galerkin solution s = |z| V_k y of the run from z at its k steps.
void galerkin(const LanczosRun &r, int p, const std::vector<double> &y, std::vector<double> &s) {
    s.assign(static_cast<std::size_t>(p), 0.0);
    la::dgemv('N', p, r.steps(), r.norm, r.v.data(), p, y.data(), 1, 0.0, s.data(), 1);
}

// The Galerkin solution's residual -|z| beta_k y_k v_k+1 taken on by
// conjugate gradients preconditioned by the kernel at in.precond centres
// (precond.h; the probes' bases are no longer needed and freed first).
// Returns the steps, or -1 when no preconditioner could be built (*rank
// its rank).
int precond_finish(Fit &f, double a, const std::vector<double> &y, std::vector<double> &s,
                   int *rank) {
    LanczosRun &r = f.lb.runs[0];
    const int k = r.steps(), p = f.p;
    for (std::size_t j = 1; j < f.lb.runs.size(); ++j) std::vector<double>().swap(f.lb.runs[j].v);
    NystromPrecond m;
    if (m.build(f.b, f.in.m, f.in.d, f.b.centres(), f.in.precond, f.in.seed + 1,
                f.in.nthreads, f.in.host) != 0 || m.set_shift(a) != 0)
        return -1;
    *rank = m.rank();
    galerkin(r, p, y, s);
    const double c = -r.norm * r.beta[k - 1] * y[k - 1];
    const double *vk = r.v.data() + static_cast<std::size_t>(k) * p;
    std::vector<double> res(vk, vk + p);
    for (double &v : res) v *= c;
    return pcg_solve(f.b, m, a, f.in.cg_tol * r.norm, std::max(0, f.in.cg_max - k), s, res,
                     f.in.host);
}

// s = (B + aI)^-1 z by the run from z continued (see the top), or finished
// by preconditioned conjugate gradients; returns the steps taken.
int solve_penalised(Fit &f, double a, std::vector<double> &s, int *rank) {
    LanczosRun &r = f.lb.runs[0];
    std::vector<double> y;
    const int kmax = std::min(std::max(f.in.cg_max, r.steps()), f.p);
    bool tried = f.in.precond <= 0;
    for (;;) {
        const int k = r.steps();
        shifted_solve(r, k, a, y);
        const double est = r.done ? 0.0 : r.beta[k - 1] * std::fabs(y[k - 1]);
        // (the residual on a log scale from 1 to cg_tol)
        f.progress("solve", est < 1.0 ? std::log(est) / std::log(f.in.cg_tol) : 0.0);
        if (est <= f.in.cg_tol || r.done || k >= kmax) break;
        if (!tried) {
            tried = true;
            const int more = precond_finish(f, a, y, s, rank);
            if (more >= 0) return k + more;
        }
        f.lb.extend(0, 1, std::min(k + 20, kmax), f.in.host);
    }
    galerkin(r, f.p, y, s);
    return r.steps();
}

// Coefficients, fitted values at the centres and the RSS from s.
void coefficients(const ProjectedKernel &b, const Collapsed &cp, const std::vector<double> &s,
                  KrylovResult &out, std::vector<double> &fit, double *rss) {
    const int u = b.u(), nt = b.nt();
    const std::size_t uu = static_cast<std::size_t>(u);
    std::vector<double> c(uu), kc(uu), h(uu);
    b.lift(s.data(), 1, c.data());
    for (int g = 0; g < u; ++g) c[g] *= b.weight(g);
    b.kernel(c.data(), 1, kc.data());
    for (int g = 0; g < u; ++g) h[g] = b.weight(g) * (cp.ybar[g] - kc[g]);
    b.rotate(h.data(), 1);
    la::dtrsv('U', 'N', 'N', nt, b.r_factor(), u, h.data(), 1);
    out.coef.assign(uu + nt, 0.0);
    std::copy(h.begin(), h.begin() + nt, out.coef.begin());
    std::copy(c.begin(), c.end(), out.coef.begin() + nt);
    double pen = 0.0;
    for (int g = 0; g < u; ++g) pen += c[g] * kc[g];
    out.rsum[1] = pen > 0.0 ? pen : 0.0;
    fit = kc;
    la::dgemv('N', u, nt, 1.0, b.monomials().data(), u, h.data(), 1, 1.0, fit.data(), 1);
    double r = cp.pe;
    for (int g = 0; g < u; ++g) {
        const double e = b.weight(g) * (cp.ybar[g] - fit[g]);
        r += e * e;
    }
    *rss = r;
}

// The surface at the observations of weight zero.
void at_zero_weight(const KrylovRequest &in, const ProjectedKernel &b, const Collapsed &cp,
                    KrylovResult &out) {
    const int nz = static_cast<int>(cp.zero.size());
    if (nz == 0) return;
    const int d = in.d, nt = b.nt(), u = b.u();
    const std::size_t zz = static_cast<std::size_t>(nz);
    std::vector<double> zp = positive_rows(in.x, in.n, d, cp.zero);
    std::vector<double> zc = positive_rows(in.covar, in.n, in.ncovar, cp.zero);
    std::vector<double> t(zz * nt), f(zz);
    int m = in.m, dd = d, nzv = nz, npoly = 0, ncov = in.ncovar, ldc = ncov ? nz : 1, info = 0;
    double cdummy = 0.0;
    std::vector<int> iw(static_cast<std::size_t>(d));
    dmaketg_(&m, &nzv, &dd, zp.data(), &nzv, ncov ? zc.data() : &cdummy, &ldc, &ncov, &npoly,
             t.data(), &nzv, iw.data(), &info);
    KernelProduct kp(in.m, d, zp.data(), nz, nz, cp.centres.data(), u, u, in.nthreads,
                     in.host);
    kp.apply(out.coef.data() + nt, 1, f.data());
    la::dgemv('N', nz, nt, 1.0, t.data(), nz, out.coef.data(), 1, 1.0, f.data(), 1);
    for (int i = 0; i < nz; ++i) out.y[cp.zero[i]] = f[i];
}

// Status 1 for arguments outside their ranges, or the option's status.
int check_request(const KrylovRequest &in) {
    const bool ok = in.n > 0 && in.d > 0 && in.m > 0 && 2LL * in.m > in.d && in.ngrid >= 0 &&
                    in.cost >= 0.0 && in.nthreads >= 1 && !std::isnan(in.df) &&
                    in.ncovar >= 0 && (in.ncovar == 0 || in.covar != nullptr);
    return ok ? check_krylov_options(in) : 1;
}

// The problem on the distinct points: the collapse, the projected kernel
// and z = F2' S ybar.
struct Problem {
    Collapsed cp;
    ProjectedKernel b;
    std::vector<double> z;
    double zz = 0.0;
};

int prepare(const KrylovRequest &in, Problem &pb, KrylovResult &out) {
    Collapsed &cp = pb.cp;
    if (int st = collapse(in, cp)) return st;
    int mm = in.m, dd = in.d;
    out.nnull = mkpoly_(&mm, &dd) + in.ncovar;
    if (out.nnull <= in.ncovar) return 1;
    if (cp.u <= out.nnull) return 5;
    std::vector<double> sw(cp.wsum.size());
    for (std::size_t g = 0; g < sw.size(); ++g) sw[g] = std::sqrt(cp.wsum[g]);
    if (int st = pb.b.setup(in.m, in.d, cp.centres.data(), cp.u, cp.unit ? nullptr : sw.data(),
                            in.nthreads, in.host, cp.cov.data(), in.ncovar, in.product))
        return st == 2 || st == 31 || st == 32 ? st : 1;
    out.product = pb.b.product();
    out.npos = static_cast<int>(cp.rows.size());
    out.nuniq = cp.u;
    const int nt = pb.b.nt(), u = cp.u;
    if (in.df > 0.0 && !(in.df > nt && in.df < nt + pb.b.p())) return 6;
    pb.z.assign(static_cast<std::size_t>(u), 0.0);
    for (int g = 0; g < u; ++g) pb.z[g] = pb.b.weight(g) * cp.ybar[g];
    pb.b.rotate(pb.z.data(), 1);
    pb.z.erase(pb.z.begin(), pb.z.begin() + nt);
    for (double v : pb.z) pb.zz += v * v;
    return 0;
}

// The criterion stage on the estimate: the table, the summaries and
// lambda-hat (a = npts lambda); its status (or 6: df out of reach).
int criterion(const KrylovRequest &in, Problem &pb, Fit &f, KrylovResult &out,
              double *lamhat) {
    const int ldcrit = in.ngrid > 0 ? in.ngrid : 1, p = pb.b.p();
    out.crit.assign(static_cast<std::size_t>(ldcrit) * 3, 0.0);
    out.critsum.assign(9, 0.0);
    out.rsum.assign(5, 0.0);
    out.lamrange.assign(f.range, f.range + 2);
    int limflag = in.lambda_given ? 1 : 0;
    if (in.df > 0.0) {
        const double x = f.for_df();
        if (std::isnan(x)) return 6;
        out.lamrange[0] = out.lamrange[1] = x;
        limflag = 1;
    }
    gcvcom_block com{};
    // the default search prefers an interior minimum to the interpolating limit
    const Criterion crit{&com, in.criterion, in.host, &f.est, limflag == 0};
    double rssinf = pb.cp.pe + pb.zz, pe = pb.cp.pe, cost = in.cost;
    int npts = out.npos, nnull = pb.b.nt(), nsv = p, ngrid = in.ngrid, st = 0, ldc = ldcrit;
    std::vector<double> sv_unused(static_cast<std::size_t>(p), 0.0);  // not read
    crit_stage(crit, pb.z.data(), sv_unused.data(), &npts, &nnull, &nsv, &cost, &pe, &rssinf,
               out.lamrange.data(), &ngrid, lamhat, out.crit.data(), &ldc, out.critsum.data(),
               out.rsum.data() + 2, &limflag, &st);
    if (st > 0) return st + 10;
    // the Monte-Carlo figures at lambda-hat
    const double xhat = out.critsum[0];
    out.trace = f.est.trace_at(xhat);
    out.probes = f.nprobe;
    out.steps = f.k;
    out.se_crit = f.jackknife([&] { return f.est.crit_at(xhat, nullptr); });
    out.se_trace = f.jackknife([&] { return f.est.trace_at(xhat); });
    const bool fixed = limflag != 0 && out.lamrange[0] == out.lamrange[1];
    out.se_loglambda = fixed && in.df <= 0.0 ? 0.0
                       : f.jackknife([&] { return f.choose(xhat, 0.5); });
    return st;
}

// The coefficients at lambda-hat, the residual of the solve, the sums and
// the criterion from the solved fit; fit the values at the centres.
void solve_at(const KrylovRequest &in, Problem &pb, Fit &f, double lamhat, KrylovResult &out,
              std::vector<double> &fit) {
    const int p = pb.b.p(), nt = pb.b.nt(), npts = out.npos;
    std::vector<double> s, bs(static_cast<std::size_t>(p));
    out.cg_steps = solve_penalised(f, lamhat, s, &out.precond);
    if (out.single)
        out.cg_steps += refine_single(pb.b, f.lb.runs[0], lamhat, pb.z, in.cg_tol,
                                      std::max(1, in.cg_max - out.cg_steps), s, in.host);
    pb.b.set_single(false);  // the residual and the fitted values in double
    pb.b.apply(s.data(), 1, bs.data());
    double r2 = 0.0, zs = 0.0;
    for (int i = 0; i < p; ++i) {
        const double r = pb.z[i] - bs[i] - lamhat * s[i];
        r2 += r * r;
        zs += pb.z[i] * s[i];
    }
    out.cg_residual = pb.zz > 0.0 ? std::sqrt(r2 / pb.zz) : 0.0;
    double rss = 0.0;
    coefficients(pb.b, pb.cp, s, out, fit, &rss);
    out.products = pb.b.passes() + (pb.cp.zero.empty() ? 0 : 1);
    out.rsum[0] = lamhat / npts;
    out.rsum[2] = rss;
    out.rsum[3] = static_cast<double>(npts - nt) - in.cost * out.trace;
    out.rsum[4] = pb.cp.pe;
    // the criterion at lambda-hat from the solved fit and the estimated traces
    if (in.criterion == 1) {
        double r, q, t, ld;
        f.est.terms(lamhat, &r, &q, &t, &ld);
        out.critsum[3] = std::exp(std::log(pb.cp.pe + lamhat * zs) + ld / (npts - nt));
    } else if (out.rsum[3] > 0.0) {
        out.critsum[3] = npts * rss / (out.rsum[3] * out.rsum[3]);
    }
}

// Fitted values in the caller's order; the centres first in pts and covar.
void place(const KrylovRequest &in, const Problem &pb, const std::vector<double> &fit,
           KrylovResult &out) {
    const Collapsed &cp = pb.cp;
    const std::ptrdiff_t u = cp.u, n = in.n;
    out.y.assign(static_cast<std::size_t>(in.n), 0.0);
    for (std::size_t i = 0; i < cp.rows.size(); ++i) out.y[cp.rows[i]] = fit[cp.group[i]];
    at_zero_weight(in, pb.b, cp, out);
    out.pts.assign(static_cast<std::size_t>(n) * in.d, 0.0);
    for (int c = 0; c < in.d; ++c)
        std::copy(cp.centres.begin() + c * u, cp.centres.begin() + (c + 1) * u,
                  out.pts.begin() + c * n);
    out.covar.assign(static_cast<std::size_t>(n) * in.ncovar, 0.0);
    for (int c = 0; c < in.ncovar; ++c)
        std::copy(cp.cov.begin() + c * u, cp.cov.begin() + (c + 1) * u,
                  out.covar.begin() + c * n);
}

int run(const KrylovRequest &in, KrylovResult &out) {
    if (int st = check_request(in)) return st;
    Problem pb;
    if (int st = prepare(in, pb, out)) return st;
    // (the hierarchical product has no single-precision form)
    out.single = in.single && out.product == ProductKind::exact;
    pb.b.set_single(out.single);
    Fit f(in, pb.b);
    f.npts = out.npos;
    f.est.set_problem(out.npos, pb.b.nt(), pb.b.p(), pb.cp.pe, in.cost, in.criterion);
    f.lb.start(pb.z.data(), 1);
    std::mt19937_64 gen(in.seed);
    f.add_probes(gen, std::min(in.probes, in.max_probes));
    f.run_steps();
    f.run_probes(gen);
    double lamhat = 0.0;
    const int st = criterion(in, pb, f, out, &lamhat);
    if (st > 0) return st;
    std::vector<double> fit;
    solve_at(in, pb, f, lamhat, out, fit);
    place(in, pb, fit, out);
    return st;
}

}  // namespace

int krylov_fit(const KrylovRequest &in, KrylovResult &out) {
    try {
        out.info = run(in, out);
    } catch (const std::bad_alloc &) {
        out.info = 8;
    } catch (const NoConvergence &) {
        out.info = 3;
    }
    return out.info;
}

}  // namespace vd
