// precond.cpp -- the Nystrom preconditioner of precond.h and its
// conjugate gradients.
#include "krylov/precond.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>

#include "kernel/kernel.h"
#include "util/internal.h"

namespace vd {

namespace {

// k of the indices 0..u-1 drawn without replacement, in increasing order.
std::vector<int> subset(int u, int k, std::uint64_t seed) {
    // A partial Fisher-Yates shuffle: step i swaps into slot i one of the u - i indices not yet
    // drawn, so none repeats. It needs k <= u, which keeps the modulus positive; build clamps k
    // before the call.
    std::vector<int> idx(static_cast<std::size_t>(u));
    std::iota(idx.begin(), idx.end(), 0);
    // The C++ standard fixes this engine's sequence and the draw is a plain modulo, so a seed
    // gives the same subset under any standard library.
    std::mt19937_64 gen(seed);
    for (int i = 0; i < k; ++i)
        std::swap(idx[i], idx[i + static_cast<int>(gen() % static_cast<std::uint64_t>(u - i))]);
    idx.resize(static_cast<std::size_t>(k));
    std::sort(idx.begin(), idx.end());
    return idx;
}

// Q from the QR of the n x nt matrix a applied to c (side 'L' or 'R').
void apply_q(char side, char trans, int m, int n, int nt, const double *a, int lda,
             const double *tau, double *c, int ldc) {
    // With lwork = -1 the first call only reports the best workspace size in wq; the second
    // applies Q.
    double wq = 0.0;
    int info = 0;
    la::dormqr(side, trans, m, n, nt, a, lda, tau, c, ldc, &wq, -1, &info);
    std::vector<double> wk(static_cast<std::size_t>(std::max(1.0, wq)));
    la::dormqr(side, trans, m, n, nt, a, lda, tau, c, ldc, wk.data(),
               static_cast<int>(wk.size()), &info);
}

double dot(const std::vector<double> &x, const std::vector<double> &y) {
    return std::inner_product(x.begin(), x.end(), y.begin(), 0.0);
}

}  // namespace

int NystromPrecond::build(const ProjectedKernel &b, int m, int d, const double *centres,
                          int k, std::uint64_t seed, int nthreads, const Host *host) {
    const int u = b.u(), nt = b.nt();
    p_ = b.p();
    // The rank is r = k - nt and must be at least 1. With u = 500, nt = 3 and k = 800, k becomes
    // 500 and r 497.
    k = std::min(k, u);
    if (k <= nt) return 1;
    const std::vector<int> idx = subset(u, k, seed);
    const std::size_t uu = static_cast<std::size_t>(u), kk = static_cast<std::size_t>(k);
    std::vector<double> ps(kk * d), ts(kk * nt), tau(static_cast<std::size_t>(nt));
    for (int c = 0; c < d; ++c)
        for (int i = 0; i < k; ++i) ps[c * kk + i] = centres[c * uu + idx[i]];
    for (int c = 0; c < nt; ++c)
        for (int i = 0; i < k; ++i) ts[c * kk + i] = b.monomials()[c * uu + idx[i]];
    // T at the subset: its QR gives Z, the last r columns of Q_S
    double wq = 0.0;
    int info = 0;
    la::dgeqrf(k, nt, ts.data(), k, tau.data(), &wq, -1, &info);
    std::vector<double> wk(static_cast<std::size_t>(std::max(1.0, wq)));
    la::dgeqrf(k, nt, ts.data(), k, tau.data(), wk.data(), static_cast<int>(wk.size()), &info);
    // T_S counts as rank deficient when a diagonal of R is within 100 k eps of the largest. The
    // negated comparison also rejects NaN and an all-zero R, where 0 > 0 is false.
    double rmax = 0.0;
    for (int c = 0; c < nt; ++c) rmax = std::max(rmax, std::fabs(ts[c * kk + c]));
    for (int c = 0; c < nt; ++c)
        if (info != 0 || !(std::fabs(ts[c * kk + c]) > 100.0 * k * machine_eps() * rmax))
            return 1;
    // W = K(centres, subset) Q_S, u x k; A = Z' K_SS Z from its subset rows
    std::vector<double> w(uu * kk);
    int mm = m, dd = d, ui = u, ki = k;
    kernel_matrix_threads(&mm, &ui, &dd, const_cast<double *>(centres), &ui, &ki, ps.data(),
                          &ki, w.data(), &ui, nthreads, host);
    // Q_S from the right leaves K(centres, subset) Z in columns nt to k - 1; the first nt columns
    // belong to the span of T_S and go unused in L.
    apply_q('R', 'N', u, k, nt, ts.data(), k, tau.data(), w.data(), u);
    // Rows idx of W are K_SS Q_S, so A costs no second kernel evaluation. Q_S' from the left
    // completes the product, and its trailing r x r block is A.
    std::vector<double> a(kk * kk);
    for (int c = 0; c < k; ++c)
        for (int i = 0; i < k; ++i) a[c * kk + i] = w[c * uu + idx[i]];
    apply_q('L', 'T', k, k, nt, ts.data(), k, tau.data(), a.data(), k);
    r_ = k - nt;
    const std::size_t rr = static_cast<std::size_t>(r_), pp = static_cast<std::size_t>(p_);
    std::vector<double> chol(rr * rr);
    for (int c = 0; c < r_; ++c)
        for (int i = 0; i < r_; ++i) chol[c * rr + i] = a[(nt + c) * kk + nt + i];
    la::dpotrf('U', r_, chol.data(), r_, &info);
    if (info != 0) {
        // Rank 0 makes set_shift refuse this object.
        r_ = 0;
        return 1;
    }
    // H' = F2' S K(centres, subset) Z, moved to the front (leading dimension
    // p: each column's destination precedes its source), then L = H' R^-1
    double *w2 = w.data() + static_cast<std::size_t>(nt) * uu;
    // S has to act before the rotation by F'; the rotated rows from nt on are then the F2' part.
    for (int c = 0; c < r_; ++c)
        for (int g = 0; g < u; ++g) w2[c * uu + g] *= b.weight(g);
    b.rotate(w2, r_);
    // Columns must move in ascending order, since a destination may cover the source of an earlier
    // column but never of a later one. With u = 10, nt = 3, p = 7, column 2 moves from offset 53
    // to 14.
    for (int c = 0; c < r_; ++c)
        std::memmove(w.data() + c * pp, w2 + c * uu + nt, pp * sizeof(double));
    w.resize(pp * rr);
    l_.swap(w);
    la::dtrsm('R', 'U', 'N', 'N', p_, r_, 1.0, chol.data(), r_, l_.data(), p_);
    // L'L does not depend on a, so one build serves many shifts. Only the upper triangle is
    // filled, the one that the Cholesky factorization reads.
    gram_.assign(rr * rr, 0.0);
    la::dsyrk('U', 'T', r_, p_, 1.0, l_.data(), p_, 0.0, gram_.data(), r_);
    return 0;
}

// Factors a copy, so gram_ stays unshifted and successive shifts do not add up. apply relies on a_
// and chol_ matching, so it needs a preceding call that returned 0.
int NystromPrecond::set_shift(double a) {
    if (!(a > 0.0) || r_ == 0) return 1;
    a_ = a;
    chol_ = gram_;
    for (int i = 0; i < r_; ++i) chol_[static_cast<std::size_t>(i) * r_ + i] += a;
    int info = 0;
    la::dpotrf('U', r_, chol_.data(), r_, &info);
    return info == 0 ? 0 : 1;
}

// The Woodbury identity replaces a p x p solve by two r x r triangular ones. With p = r = 1, L =
// 3, a = 1, v = 10: t = 30 / 10 = 3 and out = 10 - 9 = 1, which is 10 / (9 + 1).
void NystromPrecond::apply(const double *v, double *out) const {
    std::vector<double> t(static_cast<std::size_t>(r_));
    la::dgemv('T', p_, r_, 1.0, l_.data(), p_, v, 1, 0.0, t.data(), 1);
    la::dtrsv('U', 'T', 'N', r_, chol_.data(), r_, t.data(), 1);
    la::dtrsv('U', 'N', 'N', r_, chol_.data(), r_, t.data(), 1);
    std::copy(v, v + p_, out);
    la::dgemv('N', p_, r_, -1.0, l_.data(), p_, t.data(), 1, 1.0, out, 1);
    for (int i = 0; i < p_; ++i) out[i] /= a_;
}

// Factors the tridiagonal T_k + aI without pivoting. For alpha = (2, 2), beta = 1, a = 1 the
// pivots are 3 and 3 - 1/3 = 8/3. Only a reference to the run is kept, so the run must outlive
// this object.
BasisPrecond::BasisPrecond(const LanczosRun &r, int k, int p, double a)
    : r_(r), k_(k), p_(p), a_(a), piv_(static_cast<std::size_t>(k)), l_(piv_.size()) {
    // With no basis, apply reduces to v / a.
    if (k_ == 0) return;
    piv_[0] = r.alpha[0] + a;
    for (int i = 1; i < k_; ++i) {
        l_[i - 1] = r.beta[i - 1] / piv_[i - 1];
        piv_[i] = r.alpha[i] + a - l_[i - 1] * r.beta[i - 1];
    }
}

void BasisPrecond::apply(const double *v, double *out) const {
    // h = V'v, y = (T + aI)^-1 h; out = v / a + V (y - h / a)
    std::vector<double> h(static_cast<std::size_t>(k_)), y;
    if (k_ > 0) la::dgemv('T', p_, k_, 1.0, r_.v.data(), p_, v, 1, 0.0, h.data(), 1);
    y = h;
    for (int i = 1; i < k_; ++i) y[i] -= l_[i - 1] * y[i - 1];
    for (int i = 0; i < k_; ++i) y[i] /= piv_[i];
    for (int i = k_ - 2; i >= 0; --i) y[i] -= l_[i] * y[i + 1];
    // Taking off h / a cancels the share of v / a that lies in the basis. For k = 1, T = 4, a = 1,
    // h = 10: y = 2 - 10 = -8, and 10 - 8 = 2 = h / (T + a).
    for (int i = 0; i < k_; ++i) y[i] -= h[i] / a_;
    for (int i = 0; i < p_; ++i) out[i] = v[i] / a_;
    if (k_ > 0) la::dgemv('N', p_, k_, 1.0, r_.v.data(), p_, y.data(), 1, 1.0, out, 1);
}

int refine_single(ProjectedKernel &b, const LanczosRun &run, double a,
                  const std::vector<double> &z, double tol, int maxit, std::vector<double> &s,
                  const Host *host) {
    const std::size_t p = z.size();
    const BasisPrecond m(run, run.steps(), static_cast<int>(p), a);
    const double goal = tol * std::sqrt(dot(z, z));
    std::vector<double> r(p), bs(p), ds(p);
    int steps = 0;
    for (int round = 0; round < 3 && steps < maxit; ++round) {
        // Only this residual uses double tiles. Switching back before the convergence test leaves
        // b on single tiles at every exit.
        b.set_single(false);
        b.apply(s.data(), 1, bs.data());
        b.set_single(true);
        for (std::size_t i = 0; i < p; ++i) r[i] = z[i] - bs[i] - a * s[i];
        const double rn = std::sqrt(dot(r, r));
        if (rn <= goal) break;
        std::fill(ds.begin(), ds.end(), 0.0);
        // Each round asks for a reduction by at most 1e4, or half the goal if that is looser. With
        // goal 1e-10 and rn 1e-3 the target is 1e-7, then 5e-11. pcg_solve overwrites r, so the
        // next round recomputes it.
        steps += pcg_solve(b, m, a, std::max(0.5 * goal, 1e-4 * rn), maxit - steps, ds, r, host);
        for (std::size_t i = 0; i < p; ++i) s[i] += ds[i];
    }
    return steps;
}

int pcg_solve(const ProjectedKernel &b, const Preconditioner &m, double a, double tol,
              int maxit, std::vector<double> &s, std::vector<double> &r, const Host *host) {
    const std::size_t p = static_cast<std::size_t>(b.p());
    std::vector<double> zr(p), dir(p), q(p);
    m.apply(r.data(), zr.data());
    dir = zr;
    double rz = dot(r, zr);
    int it = 0;
    // The test uses the recursively updated r, without the preconditioner, against an absolute
    // tol; r must match s on entry.
    for (; it < maxit && std::sqrt(dot(r, r)) > tol; ++it) {
        check_interrupt(host);
        b.apply(dir.data(), 1, q.data());
        for (std::size_t i = 0; i < p; ++i) q[i] += a * dir[i];
        const double dq = dot(dir, q);
        if (!(dq > 0.0)) break;  // no descent left at the rounding level
        const double alpha = rz / dq;
        for (std::size_t i = 0; i < p; ++i) {
            s[i] += alpha * dir[i];
            r[i] -= alpha * q[i];
        }
        m.apply(r.data(), zr.data());
        // beta needs the old rz, so rz is replaced only afterwards.
        const double rz1 = dot(r, zr), beta = rz1 / rz;
        rz = rz1;
        for (std::size_t i = 0; i < p; ++i) dir[i] = zr[i] + beta * dir[i];
    }
    // A count below maxit does not prove convergence, as the dq test also ends the loop; r tells.
    return it;
}

}  // namespace vd
