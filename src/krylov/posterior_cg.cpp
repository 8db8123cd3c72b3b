// posterior_cg.cpp -- hat values and posterior variances by conjugate
// gradients on the matrix-free projected kernel (see posterior_cg.h).
#include "krylov/posterior_cg.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <random>

#include "drivers/weights.h"
#include "kernel/kernel.h"
#include "krylov/projected.h"
#include "util/internal.h"

namespace vd {

int block_cg(const BlockOp &op, int n, int nb, const double *b, double *x, double tol,
             int maxit, const Host *host, bool *converged) {
    const std::size_t nn = static_cast<std::size_t>(n);
    std::vector<double> r(b, b + nn * nb), p(r), pk, apk;
    std::vector<double> rr(static_cast<std::size_t>(nb)), stop(rr.size());
    std::fill(x, x + nn * nb, 0.0);
    for (int j = 0; j < nb; ++j) {
        double s = 0.0;
        for (std::size_t i = 0; i < nn; ++i) s += r[j * nn + i] * r[j * nn + i];
        rr[j] = s;
        stop[j] = tol * tol * s;
    }
    Poller poll(host);
    std::vector<int> act;
    int steps = 0;
    for (;; ++steps) {
        act.clear();
        for (int j = 0; j < nb; ++j)
            if (rr[j] > stop[j]) act.push_back(j);
        if (act.empty() || steps >= maxit) break;
        poll();
        const int na = static_cast<int>(act.size());
        pk.resize(nn * na);
        apk.resize(nn * na);
        for (int k = 0; k < na; ++k)
            std::copy(p.begin() + act[k] * nn, p.begin() + (act[k] + 1) * nn,
                      pk.begin() + k * nn);
        op(pk.data(), act.data(), na, apk.data());
        for (int k = 0; k < na; ++k) {
            const int j = act[k];
            double *pj = p.data() + j * nn, *rj = r.data() + j * nn, *xj = x + j * nn;
            const double *aj = apk.data() + k * nn;
            double pap = 0.0;
            for (std::size_t i = 0; i < nn; ++i) pap += pj[i] * aj[i];
            if (!(pap > 0.0)) {  // the residual is at the rounding floor of A
                rr[j] = 0.0;
                continue;
            }
            const double alpha = rr[j] / pap;
            double s = 0.0;
            for (std::size_t i = 0; i < nn; ++i) {
                xj[i] += alpha * pj[i];
                rj[i] -= alpha * aj[i];
                s += rj[i] * rj[i];
            }
            const double beta = s / rr[j];
            rr[j] = s;
            for (std::size_t i = 0; i < nn; ++i) pj[i] = rj[i] + beta * pj[i];
        }
    }
    *converged = act.empty();
    return steps;
}

namespace {

// The distinct points of the observations of positive weight, as the
// matrix-free fit finds them (dreps_'s rule), their group weights, and the
// group of every observation (-1: weight zero) with its weight / W_g.
struct Groups {
    std::vector<double> centres, wsum, share;
    std::vector<int> group;
    int u = 0, npos = 0;
};

int make_groups(const CgProblem &pb, Groups &gr) {
    WeightScale ws;
    if (pb.weights && weight_scale(pb.n, pb.weights, &ws) != 0) return 7;
    std::vector<int> rows;
    for (int i = 0; i < pb.n; ++i)
        if (!pb.weights || pb.weights[i] > 0.0) rows.push_back(i);
    int np = static_cast<int>(rows.size()), d = pb.d;
    const std::size_t npp = static_cast<std::size_t>(np);
    std::vector<double> pts(npp * d);
    for (int c = 0; c < d; ++c)
        for (std::size_t i = 0; i < npp; ++i)
            pts[c * npp + i] = pb.x[rows[i] + static_cast<std::ptrdiff_t>(c) * pb.n];
    std::vector<int> perm(npp), flags(npp, 0);
    int ldc = 1, nc = 0, ncov2 = 0, job = 0, st = 0;
    double wdummy = 0.0, cdummy = 0.0;
    dreps_(pts.data(), &np, &np, &d, &cdummy, &ldc, &nc, &ncov2, &wdummy, perm.data(),
           &gr.u, flags.data(), &job, &st);
    if (st != 0) return 1;
    gr.npos = np;
    gr.group.assign(static_cast<std::size_t>(pb.n), -1);
    gr.centres.assign(static_cast<std::size_t>(gr.u) * d, 0.0);
    int g = -1;
    for (int i = 0; i < np; ++i) {
        if (i == 0 || flags[i] == 0) {
            ++g;
            for (int c = 0; c < d; ++c) gr.centres[c * gr.u + g] = pts[c * npp + i];
        }
        gr.group[rows[perm[i] - 1]] = g;
    }
    gr.wsum.assign(static_cast<std::size_t>(gr.u), 0.0);
    gr.share.assign(static_cast<std::size_t>(pb.n), 0.0);
    for (int i : rows) {
        gr.share[i] = pb.weights ? pb.weights[i] * ws.scale : 1.0;
        gr.wsum[gr.group[i]] += gr.share[i];
    }
    for (int i : rows) gr.share[i] /= gr.wsum[gr.group[i]];
    return 0;
}

bool valid(const CgProblem &pb) {
    return pb.x && pb.n > 0 && pb.d > 0 && pb.m > 0 && 2LL * pb.m > pb.d && pb.a > 0.0 &&
           std::isfinite(pb.a) && pb.cg_tol > 0.0 && pb.cg_max >= 1 && pb.block >= 1 &&
           pb.nthreads >= 1;
}

// The groups and the projected kernel on them; status as documented.
int prepare(const CgProblem &pb, Groups &gr, ProjectedKernel &b) {
    if (!valid(pb)) return 1;
    if (int st = make_groups(pb, gr)) return st;
    int mm = pb.m, dd = pb.d;
    if (gr.u <= mkpoly_(&mm, &dd)) return 5;
    std::vector<double> s(gr.wsum.size());
    bool unit = true;
    for (std::size_t g = 0; g < s.size(); ++g) {
        s[g] = std::sqrt(gr.wsum[g]);
        if (gr.wsum[g] != 1.0) unit = false;
    }
    const int st = b.setup(pb.m, pb.d, gr.centres.data(), gr.u, unit ? nullptr : s.data(),
                           pb.nthreads, pb.host);
    return st == 0 ? 0 : st == 2 ? 2 : 1;
}

// Accumulates, for one block of probes v (u x nb), the sums over the probes
// of v o F2 (B + aI)^-1 F2' v, of its square and of its total.
int hat_block(const CgProblem &pb, const ProjectedKernel &b, const std::vector<double> &v,
              int nb, std::vector<double> &s1, std::vector<double> &s2,
              std::vector<double> &tot) {
    const int u = b.u(), nt = b.nt(), p = b.p();
    const std::size_t uu = static_cast<std::size_t>(u), pp = static_cast<std::size_t>(p);
    std::vector<double> w(v), rhs(pp * nb), sol(pp * nb);
    b.rotate(w.data(), nb);
    for (int j = 0; j < nb; ++j)
        std::copy(w.begin() + j * uu + nt, w.begin() + (j + 1) * uu, rhs.begin() + j * pp);
    const double a = pb.a;
    BlockOp op = [&](const double *x, const int *, int na, double *out) {
        b.apply(x, na, out);
        for (std::size_t i = 0; i < pp * na; ++i) out[i] += a * x[i];
    };
    bool ok = false;
    const int steps = block_cg(op, p, nb, rhs.data(), sol.data(), pb.cg_tol, pb.cg_max,
                               pb.host, &ok);
    if (!ok) return -1;
    b.lift(sol.data(), nb, w.data());
    for (int j = 0; j < nb; ++j) {
        double t = 0.0;
        for (std::size_t g = 0; g < uu; ++g) {
            const double e = a * v[j * uu + g] * w[j * uu + g];
            s1[g] += e;
            s2[g] += e * e;
            t += e;
        }
        tot.push_back(t);
    }
    return steps;
}

// Mean and standard error of the mean from a sum, a sum of squares and n.
void mean_se(double s1, double s2, int n, double *mean, double *se) {
    *mean = s1 / n;
    const double var = (s2 - n * (*mean) * (*mean)) / (n - 1);
    *se = var > 0.0 ? std::sqrt(var / n) : 0.0;
}

int hat_run(const CgProblem &pb, int nprobe, std::uint64_t seed, HatEstimate &out) {
    if (nprobe < 2) return 1;
    Groups gr;
    ProjectedKernel b;
    if (int st = prepare(pb, gr, b)) return st;
    const std::size_t uu = static_cast<std::size_t>(gr.u);
    std::vector<double> s1(uu, 0.0), s2(uu, 0.0), tot, v;
    std::mt19937_64 gen(seed);
    for (int done = 0; done < nprobe;) {
        const int nb = std::min(pb.block, nprobe - done);
        v.resize(uu * nb);
        for (double &e : v) e = (gen() >> 63) ? 1.0 : -1.0;
        const int steps = hat_block(pb, b, v, nb, s1, s2, tot);
        if (steps < 0) return 9;
        out.steps = std::max(out.steps, steps);
        done += nb;
    }
    // diag(I - A~) at the centres, then the observations' shares
    std::vector<double> hg(uu), sg(uu);
    for (std::size_t g = 0; g < uu; ++g) {
        mean_se(s1[g], s2[g], nprobe, &hg[g], &sg[g]);
        hg[g] = 1.0 - hg[g];
    }
    out.hat.assign(static_cast<std::size_t>(pb.n), 0.0);
    out.se.assign(out.hat.size(), 0.0);
    for (int i = 0; i < pb.n; ++i) {
        const int g = gr.group[i];
        if (g < 0) continue;
        out.hat[i] = hg[g] * gr.share[i];
        out.se[i] = sg[g] * gr.share[i];
    }
    double t1 = 0.0, t2 = 0.0;
    for (double t : tot) {
        t1 += t;
        t2 += t * t;
    }
    mean_se(t1, t2, nprobe, &out.trace, &out.se_trace);
    out.trace = static_cast<double>(gr.u) - out.trace;
    return 0;
}

// The augmented problems of a block of new points: for point j its kernel
// row k0 (u), and Q_j ((u + 1) x nt) orthonormal with the span of
// [S T; t0_j'].
struct Augmented {
    const ProjectedKernel &b;
    int u, nt, nb;
    double a;
    std::vector<double> k0, q;
    std::vector<double> sw, kin, kout;  // work: S w, K (S w)
    Augmented(const ProjectedKernel &pk, int nblock, double aa)
        : b(pk), u(pk.u()), nt(pk.nt()), nb(nblock), a(aa) {}
    std::size_t len() const { return static_cast<std::size_t>(u) + 1; }
    void build(int m, int d, const double *centres, const double *x0, int ldx0);
    void project(int j, double *w) const;
    void apply(const double *v, const int *cols, int na, double *out);
};

// w <- (I - Q_j Q_j') w (twice: the projection stays exact to rounding).
void Augmented::project(int j, double *w) const {
    const std::size_t n1 = len();
    const double *qj = q.data() + static_cast<std::size_t>(j) * n1 * nt;
    for (int pass = 0; pass < 2; ++pass)
        for (int c = 0; c < nt; ++c) {
            const double *qc = qj + c * n1;
            double s = 0.0;
            for (std::size_t i = 0; i < n1; ++i) s += qc[i] * w[i];
            for (std::size_t i = 0; i < n1; ++i) w[i] -= s * qc[i];
        }
}

void Augmented::build(int m, int d, const double *centres, const double *x0, int ldx0) {
    const std::size_t uu = static_cast<std::size_t>(u), n1 = len();
    k0.assign(uu * nb, 0.0);
    int mm = m, dd = d, uv = u, ldu = u, nbv = nb, ldx = ldx0;
    kernel_matrix(&mm, &uv, &dd, const_cast<double *>(centres), &ldu, &nbv,
                  const_cast<double *>(x0), &ldx, k0.data(), &ldu);
    std::vector<double> t0(static_cast<std::size_t>(nb) * nt);
    int npoly = 0, ncov = 0, ldc = 1, info = 0;
    double cdummy = 0.0;
    std::vector<int> iw(static_cast<std::size_t>(d));
    dmaketg_(&mm, &nbv, &dd, const_cast<double *>(x0), &ldx, &cdummy, &ldc, &ncov, &npoly,
             t0.data(), &nbv, iw.data(), &info);
    q.assign(n1 * nt * nb, 0.0);
    const std::vector<double> &tm = b.monomials();
    for (int j = 0; j < nb; ++j) {
        double *qj = q.data() + static_cast<std::size_t>(j) * n1 * nt;
        for (int c = 0; c < nt; ++c) {
            double *qc = qj + c * n1;
            for (std::size_t g = 0; g < uu; ++g) qc[g] = b.weight(static_cast<int>(g)) * tm[c * uu + g];
            qc[uu] = t0[c * nb + j];
            // Gram-Schmidt against the earlier columns, twice
            for (int pass = 0; pass < 2; ++pass)
                for (int e = 0; e < c; ++e) {
                    const double *qe = qj + e * n1;
                    double s = 0.0;
                    for (std::size_t i = 0; i < n1; ++i) s += qe[i] * qc[i];
                    for (std::size_t i = 0; i < n1; ++i) qc[i] -= s * qe[i];
                }
            double s = 0.0;
            for (std::size_t i = 0; i < n1; ++i) s += qc[i] * qc[i];
            s = 1.0 / std::sqrt(s);
            for (std::size_t i = 0; i < n1; ++i) qc[i] *= s;
        }
    }
}

// out = (P M P + aI) v for the packed columns v of points cols.
void Augmented::apply(const double *v, const int *cols, int na, double *out) {
    const std::size_t uu = static_cast<std::size_t>(u), n1 = len();
    std::copy(v, v + n1 * na, out);
    sw.resize(uu * na);
    kout.resize(uu * na);
    for (int k = 0; k < na; ++k) {
        double *w = out + k * n1;
        project(cols[k], w);
        for (std::size_t g = 0; g < uu; ++g) sw[k * uu + g] = b.weight(static_cast<int>(g)) * w[g];
    }
    b.kernel(sw.data(), na, kout.data());
    for (int k = 0; k < na; ++k) {
        double *w = out + k * n1;
        const double *kj = k0.data() + static_cast<std::size_t>(cols[k]) * uu;
        const double w0 = w[uu];
        double t = 0.0;
        for (std::size_t g = 0; g < uu; ++g) {
            t += kj[g] * sw[k * uu + g];
            w[g] = b.weight(static_cast<int>(g)) * (kout[k * uu + g] + kj[g] * w0);
        }
        w[uu] = t;
        project(cols[k], w);
        const double *vk = v + k * n1;
        for (std::size_t i = 0; i < n1; ++i) w[i] += a * vk[i];
    }
}

// Q' C (or C Q) for the orthogonal factor of a QR in (qr, tau), C r x c.
void reflect(char side, char trans, int r, int c, int k, const std::vector<double> &qr,
             const std::vector<double> &tau, double *cm) {
    const int ldq = side == 'L' ? r : c;
    double wq = 0.0;
    int info = 0;
    la::dormqr(side, trans, r, c, k, qr.data(), ldq, tau.data(), cm, r, &wq, -1, &info);
    std::vector<double> wk(static_cast<std::size_t>(std::max(1.0, wq)));
    la::dormqr(side, trans, r, c, k, qr.data(), ldq, tau.data(), cm, r, wk.data(),
               static_cast<int>(wk.size()), &info);
}

// The power function at x0 of thin-plate interpolation at the L points pts
// (L x d): min over weights l with T'l = t0 of E(0) - 2 l'k0 + l'K l
// (E(0) = 0).  With T = F [R; 0] and F'l = (r, g): r = R^-T t0 and, W =
// F'KF in blocks, g = W22^-1 (k2 - W21 r), (k1; k2) = F'k0, so the power
// is r'W11 r - 2 r'k1 - |C^-1 (k2 - W21 r)|^2 with W22 = C'C.  NaN when
// W22 is not numerically positive definite.
double local_power(int m, int d, int nt, std::vector<double> &pts, int L, const double *x0,
                   int ldx0) {
    const std::size_t ll = static_cast<std::size_t>(L);
    std::vector<double> k(ll * ll), t(ll * nt), k0(ll), t0(static_cast<std::size_t>(nt));
    int mm = m, dd = d, lv = L, one = 1, ldx = ldx0, npoly = 0, ncov = 0, ldc = 1, info = 0;
    double cdummy = 0.0;
    std::vector<int> iw(static_cast<std::size_t>(d));
    kernel_matrix(&mm, &lv, &dd, pts.data(), &lv, &lv, pts.data(), &lv, k.data(), &lv);
    kernel_matrix(&mm, &lv, &dd, pts.data(), &lv, &one, const_cast<double *>(x0), &ldx,
                  k0.data(), &lv);
    dmaketg_(&mm, &lv, &dd, pts.data(), &lv, &cdummy, &ldc, &ncov, &npoly, t.data(), &lv,
             iw.data(), &info);
    dmaketg_(&mm, &one, &dd, const_cast<double *>(x0), &ldx, &cdummy, &ldc, &ncov, &npoly,
             t0.data(), &one, iw.data(), &info);
    std::vector<double> tau(static_cast<std::size_t>(nt));
    double wq = 0.0;
    la::dgeqrf(L, nt, t.data(), L, tau.data(), &wq, -1, &info);
    std::vector<double> wk(static_cast<std::size_t>(std::max(1.0, wq)));
    la::dgeqrf(L, nt, t.data(), L, tau.data(), wk.data(), static_cast<int>(wk.size()), &info);
    reflect('L', 'T', L, L, nt, t, tau, k.data());
    reflect('R', 'N', L, L, nt, t, tau, k.data());
    reflect('L', 'T', L, 1, nt, t, tau, k0.data());
    la::dtrsv('U', 'T', 'N', nt, t.data(), L, t0.data(), 1);  // r
    const int p = L - nt;
    double pw = 0.0;
    for (int i = 0; i < nt; ++i) {
        pw -= 2.0 * t0[i] * k0[i];
        for (int j = 0; j < nt; ++j) pw += t0[i] * k[j * ll + i] * t0[j];
    }
    std::vector<double> g(k0.begin() + nt, k0.end());
    for (int c = 0; c < p; ++c)
        for (int j = 0; j < nt; ++j) g[c] -= k[(nt + c) * ll + j] * t0[j];
    double *w22 = k.data() + nt * ll + nt;
    la::dpotrf('U', p, w22, L, &info);
    if (info != 0) return NAN;
    la::dtrsv('U', 'T', 'N', p, w22, L, g.data(), 1);
    for (double e : g) pw -= e * e;
    return pw;
}

// a times the power function at x0 from the nearest 64, 128, ... centres
// (at most kMaxLocal, or all), until one doubling changes it by at most
// 1e-7 of aim: the power function of interpolation from all the centres
// decreases to its limit as the farther ones join, and the last change
// bounds what is left where the Lagrange functions decay (inside the
// points); *settled false when kMaxLocal centres did not settle it.
constexpr int kMaxLocal = 1024;
double power_near(const CgProblem &pb, const Groups &gr, int nt, const double *x0, int ldx0,
                  double aim, bool *settled, double *moved) {
    const int u = gr.u, d = pb.d, lmax = std::min(u, kMaxLocal);
    std::vector<std::pair<double, int>> dist(static_cast<std::size_t>(u));
    for (int g = 0; g < u; ++g) {
        double s = 0.0;
        for (int c = 0; c < d; ++c) {
            const double e = gr.centres[c * static_cast<std::size_t>(u) + g] - x0[c * ldx0];
            s += e * e;
        }
        dist[g] = {s, g};
    }
    std::partial_sort(dist.begin(), dist.begin() + lmax, dist.end());
    double prev = NAN, pw = NAN;
    for (int L = std::min(64, lmax);; L = std::min(2 * L, lmax)) {
        if (L <= nt) L = lmax;
        std::vector<double> pts(static_cast<std::size_t>(L) * d);
        for (int c = 0; c < d; ++c)
            for (int i = 0; i < L; ++i)
                pts[c * static_cast<std::size_t>(L) + i] =
                    gr.centres[c * static_cast<std::size_t>(u) + dist[i].second];
        pw = pb.a > 0.0 ? local_power(pb.m, d, nt, pts, L, x0, ldx0) / pb.a : NAN;
        *moved = std::isnan(prev) ? HUGE_VAL : std::fabs(pw - prev);
        *settled = L == u || *moved <= 1e-7 * aim;
        if (*settled || L == lmax || std::isnan(pw)) break;
        prev = pw;
    }
    return pw;
}

int var_run(const CgProblem &pb, int nnew, const double *x0, int ldx0, PosteriorCg &out) {
    if (nnew < 0 || (nnew > 0 && (!x0 || ldx0 < nnew))) return 1;
    Groups gr;
    ProjectedKernel b;
    if (int st = prepare(pb, gr, b)) return st;
    out.var.assign(static_cast<std::size_t>(nnew), 0.0);
    for (int i0 = 0; i0 < nnew; i0 += pb.block) {
        const int nb = std::min(pb.block, nnew - i0);
        Augmented aug(b, nb, pb.a);
        aug.build(pb.m, pb.d, gr.centres.data(), x0 + i0, ldx0);
        const std::size_t n1 = aug.len();
        std::vector<double> rhs(n1 * nb, 0.0), sol(n1 * nb);
        for (int j = 0; j < nb; ++j) {
            rhs[j * n1 + n1 - 1] = 1.0;
            aug.project(j, rhs.data() + j * n1);
        }
        BlockOp op = [&](const double *v, const int *cols, int na, double *o) {
            aug.apply(v, cols, na, o);
        };
        bool ok = false;
        const int steps = block_cg(op, static_cast<int>(n1), nb, rhs.data(), sol.data(),
                                   pb.cg_tol, pb.cg_max, pb.host, &ok);
        if (!ok) return 9;
        out.steps = std::max(out.steps, steps);
        // 1 - A00 = a e0'x, the variance under the prior A00 / (1 - A00);
        // less the part outside the span of the centres' kernels
        for (int j = 0; j < nb; ++j) {
            const double r = pb.a * sol[j * n1 + n1 - 1];
            if (!(r > 0.0)) return 4;
            const double vp = (1.0 - r) / r;
            bool settled = false;
            double moved = 0.0;
            const double pw =
                power_near(pb, gr, b.nt(), x0 + i0 + j, ldx0, vp, &settled, &moved);
            if (std::isnan(pw)) return 4;
            out.var[i0 + j] = std::max(vp - pw, 0.0);
            // not settled, and the last doubling moved the variance by more
            // than 1e-6 of itself: counted (the change bounds the error)
            const double rel = moved / std::max(out.var[i0 + j], vp * 1e-300);
            if (settled || rel <= 1e-6) continue;
            ++out.unsettled;
            out.moved = std::max(out.moved, rel);
        }
    }
    return 0;
}

}  // namespace

int krylov_hat(const CgProblem &pb, int nprobe, std::uint64_t seed, HatEstimate &out) {
    try {
        return hat_run(pb, nprobe, seed, out);
    } catch (const std::bad_alloc &) {
        return 8;
    }
}

int krylov_posterior_var(const CgProblem &pb, int nnew, const double *x0, int ldx0,
                         PosteriorCg &out) {
    try {
        return var_run(pb, nnew, x0, ldx0, out);
    } catch (const std::bad_alloc &) {
        return 8;
    }
}

}  // namespace vd
