// glm_form.cpp -- see glm_form.h.
#include "engine/glm_form.h"

#include "kernel/kernel.h"
#include "linalg/linalg.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>

namespace vd {

namespace {

// Rows of W^1/2 X per symmetric rank-k update: a block of a few hundred
// rows of a design with a few hundred columns stays in the cache.
constexpr int kRowBlock = 1024;

inline std::size_t sz(long long v) { return static_cast<std::size_t>(v); }

}  // namespace

GlmForm::GlmForm(Kind kind, const double *m, int nrow, int ncol, int q)
    : kind_(kind), n_(nrow), p_(ncol), q_(q) {
    if (nrow < 0 || ncol < 1 || q < 0 || q > ncol ||
        (kind == kCentres && nrow != ncol))
        throw std::invalid_argument("GlmForm: inconsistent sizes");
    m_.assign(m, m + sz(static_cast<long long>(nrow) * ncol));
    a_.assign(sz(static_cast<long long>(ncol) * ncol), 0.0);
}

GlmForm::GlmForm(std::vector<double> &&omega, int p)
    : kind_(kCentres), n_(p), p_(p), q_(0) {
    if (p < 1 || omega.size() != sz(static_cast<long long>(p) * p))
        throw std::invalid_argument("GlmForm: inconsistent sizes");
    m_ = std::move(omega);
    a_.assign(sz(static_cast<long long>(p) * p), 0.0);
}

GlmForm::GlmForm(std::vector<double> &&omega, int p, std::vector<double> &&qr,
                 std::vector<double> &&qraux, int q, std::vector<double> &&chol)
    : GlmForm(std::move(omega), p) {
    if (q < 0 || q >= p || qr.size() != sz(static_cast<long long>(p) * q) ||
        qraux.size() != sz(q) || chol.size() != sz(static_cast<long long>(p - q) * (p - q)))
        throw std::invalid_argument("GlmForm: inconsistent sizes of the penalty's factors");
    qr_ = std::move(qr);
    qraux_ = std::move(qraux);
    chol_ = std::move(chol);
    q_ = q;
}

int GlmForm::solve(const double *w, const double *v, double a, double *b,
                   double *logdet, const Host *host) {
    const int p = p_;
    double *A = a_.data();
    state_ = kEmpty;
    ++gen_;
    if (kind_ == kCentres) {
        // the lower triangle of a Omega, the weights on the diagonal
        for (int j = 0; j < p; ++j) {
            const double *src = m_.data() + sz(static_cast<long long>(j) * p);
            double *dst = A + sz(static_cast<long long>(j) * p);
            for (int i = j; i < p; ++i) dst[i] = a * src[i];
            dst[j] += w[j];
        }
        std::copy(v, v + p, b);
    } else {
        const int n = n_;
        std::fill(a_.begin(), a_.end(), 0.0);
        Poller poll(host);
        std::vector<double> blk(sz(static_cast<long long>(std::min(n, kRowBlock)) * p));
        std::vector<double> sw(sz(n));
        for (int i = 0; i < n; ++i) sw[sz(i)] = std::sqrt(w[i]);
        for (int r0 = 0; r0 < n; r0 += kRowBlock) {
            const int nb = std::min(kRowBlock, n - r0);
            const double *s = sw.data() + r0;
            for (int j = 0; j < p; ++j) {
                const double *x = m_.data() + sz(static_cast<long long>(j) * n + r0);
                double *y = blk.data() + sz(static_cast<long long>(j) * nb);
                for (int i = 0; i < nb; ++i) y[i] = s[i] * x[i];
            }
            la::dsyrk('L', 'T', p, nb, 1.0, blk.data(), nb, 1.0, A, p);
            poll();
        }
        std::vector<double> wv(sz(n));
        for (int i = 0; i < n; ++i) wv[sz(i)] = w[i] * v[i];
        if (n > 0)
            la::dgemv('T', n, p, 1.0, m_.data(), n, wv.data(), 1, 0.0, b, 1);
        else
            std::fill(b, b + p, 0.0);
        for (int j = q_; j < p; ++j) A[sz(static_cast<long long>(j) * p + j)] += a;
    }
    check_interrupt(host);
    int info = 0;
    la::dpotrf('L', p, A, p, &info);
    if (info != 0) return info;
    double ld = 0.0;
    for (int j = 0; j < p; ++j) ld += std::log(A[sz(static_cast<long long>(j) * p + j)]);
    *logdet = 2.0 * ld;
    la::dtrsv('L', 'N', 'N', p, A, p, b, 1);
    la::dtrsv('L', 'T', 'N', p, A, p, b, 1);
    state_ = kFactor;
    return 0;
}

void GlmForm::invert() {
    if (state_ == kInverse) return;
    if (state_ != kFactor) throw std::logic_error("GlmForm: no factor held");
    int info = 0;
    la::dtrtri('L', 'N', p_, a_.data(), p_, &info);
    if (info != 0) throw std::runtime_error("GlmForm: singular factor");
    state_ = kInverse;
}

void GlmForm::inverse_diagonal(double *d) {
    invert();
    const int p = p_;
    for (int j = 0; j < p; ++j) {
        const double *c = a_.data() + sz(static_cast<long long>(j) * p);
        double s = 0.0;
        for (int k = j; k < p; ++k) s += c[k] * c[k];
        d[j] = s;
    }
}

void GlmForm::inverse_apply(const double *v, double *out) {
    if (state_ == kEmpty) throw std::logic_error("GlmForm: no factor held");
    const int p = p_;
    std::copy(v, v + p, out);
    if (state_ == kFactor) {
        la::dtrsv('L', 'N', 'N', p, a_.data(), p, out, 1);
        la::dtrsv('L', 'T', 'N', p, a_.data(), p, out, 1);
    } else {
        la::dtrmv('L', 'N', 'N', p, a_.data(), p, out, 1);
        la::dtrmv('L', 'T', 'N', p, a_.data(), p, out, 1);
    }
}

void GlmForm::leverages(double *h, const Host *host) {
    if (kind_ != kDesign) throw std::logic_error("GlmForm: leverages of a design only");
    invert();
    const int n = n_, p = p_;
    Poller poll(host);
    std::vector<double> blk(sz(static_cast<long long>(std::min(n, kRowBlock)) * p));
    for (int r0 = 0; r0 < n; r0 += kRowBlock) {
        const int nb = std::min(kRowBlock, n - r0);
        for (int j = 0; j < p; ++j)
            std::copy(m_.data() + sz(static_cast<long long>(j) * n + r0),
                      m_.data() + sz(static_cast<long long>(j) * n + r0 + nb),
                      blk.data() + sz(static_cast<long long>(j) * nb));
        // the rows x_i' L^-T, whose squared lengths are the leverages
        la::dtrmm('R', 'L', 'T', 'N', nb, p, 1.0, a_.data(), p, blk.data(), nb);
        for (int i = 0; i < nb; ++i) h[r0 + i] = 0.0;
        for (int j = 0; j < p; ++j) {
            const double *y = blk.data() + sz(static_cast<long long>(j) * nb);
            for (int i = 0; i < nb; ++i) h[r0 + i] += y[i] * y[i];
        }
        poll();
    }
}

void GlmForm::design_apply(const double *b, double *eta) const {
    if (kind_ != kDesign) throw std::logic_error("GlmForm: a design only");
    if (n_ > 0) la::dgemv('N', n_, p_, 1.0, m_.data(), n_, b, 1, 0.0, eta, 1);
}

double GlmForm::penalty(const double *b, double *omb) const {
    if (kind_ != kCentres) throw std::logic_error("GlmForm: a centres form only");
    if (chol_.empty()) {  // Omega given as it is
        la::dsymv('L', p_, 1.0, m_.data(), p_, b, 1, 0.0, omb, 1);
        return la::ddot(p_, b, 1, omb, 1);
    }
    const int p = p_, q = q_, r = p - q;
    // H_j = I - u u' / u_j, u zero above row j, u_j = qraux[j], below it
    // column j of qr (LINPACK's reflectors; qraux[j] = 0: the identity)
    auto reflect = [&](int j, double *v) {
        const double tau = qraux_[sz(j)];
        if (tau == 0.0) return;
        const double *col = qr_.data() + sz(static_cast<long long>(j) * p);
        double s = tau * v[j];
        for (int i = j + 1; i < p; ++i) s += col[i] * v[i];
        s /= tau;
        v[j] -= s * tau;
        for (int i = j + 1; i < p; ++i) v[i] -= s * col[i];
    };
    // t = Q'b = H_q ... H_1 b; w = L^-1 t_2
    std::copy(b, b + p, omb);
    for (int j = 0; j < q; ++j) reflect(j, omb);
    double *w = omb + q;
    if (r > 0) la::dtrsv('L', 'N', 'N', r, chol_.data(), r, w, 1);
    const double pen = r > 0 ? la::ddot(r, w, 1, w, 1) : 0.0;
    // Omega b = Q (0, L^-T w) = H_1 ... H_q (0, L^-T w)
    if (r > 0) la::dtrsv('L', 'T', 'N', r, chol_.data(), r, w, 1);
    std::fill(omb, omb + q, 0.0);
    for (int j = q - 1; j >= 0; --j) reflect(j, omb);
    return pen;
}

namespace {

// B <- Q' B Q (transpose_q) or Q B Q' for the p x p matrix B, Q = H_1 ...
// H_q the product of the reflectors of LINPACK's QR: H_j = I - u u' / u_j,
// u zero above row j, u_j = qraux[j] and the rest of u below the diagonal
// of column j of qr (a reflector with qraux[j] = 0 is the identity).  Each
// reflector is applied to all of B from one side and then the other, by a
// matrix-vector product and a rank-one update.
void rotate_both(double *B, int p, const double *qr, int q, const double *qraux,
                 bool transpose_q, Poller &poll) {
    std::vector<double> u(sz(p)), t(sz(p));
    for (int k = 0; k < q; ++k) {
        // Q' B Q = H_q ... H_1 B H_1 ... H_q: H_1 first; Q B Q' the reverse
        const int j = transpose_q ? k : q - 1 - k;
        const double tau = qraux[j];
        if (tau == 0.0) continue;
        std::fill(u.begin(), u.end(), 0.0);
        u[sz(j)] = tau;
        for (int i = j + 1; i < p; ++i) u[sz(i)] = qr[sz(static_cast<long long>(j) * p + i)];
        // from the left: B <- B - u (B' u)' / tau
        la::dgemv('T', p, p, 1.0, B, p, u.data(), 1, 0.0, t.data(), 1);
        la::dger(p, p, -1.0 / tau, u.data(), 1, t.data(), 1, B, p);
        // from the right: B <- B - (B u) u' / tau
        la::dgemv('N', p, p, 1.0, B, p, u.data(), 1, 0.0, t.data(), 1);
        la::dger(p, p, -1.0 / tau, t.data(), 1, u.data(), 1, B, p);
        poll();
    }
}

}  // namespace

int thin_plate_penalty(const double *centres, int p, int d, int m,
                       const double *qr, int q, const double *qraux,
                       int nthreads, const Host *host, std::vector<double> &omega,
                       std::vector<double> &g2, std::vector<double> &b12,
                       std::vector<double> &chol) {
    const int r = p - q;
    Poller poll(host);
    std::vector<double> &A = omega;
    A.assign(sz(static_cast<long long>(p) * p), 0.0);
    int mm = m, n1 = p, dd = d, ld = p;
    kernel_matrix_threads(&mm, &n1, &dd, const_cast<double *>(centres), &ld, &n1,
                          const_cast<double *>(centres), &ld, A.data(), &ld, nthreads, host);
    rotate_both(A.data(), p, qr, q, qraux, true, poll);
    auto at = [p](std::vector<double> &v, int i, int j) -> double & {
        return v[sz(static_cast<long long>(j) * p + i)];
    };
    b12.assign(sz(static_cast<long long>(q) * r), 0.0);
    for (int j = 0; j < r; ++j)
        for (int i = 0; i < q; ++i) b12[sz(static_cast<long long>(j) * q + i)] = at(A, i, q + j);
    // P, symmetrised
    std::vector<double> P(sz(static_cast<long long>(r) * r));
    double s = 0.0;
    for (int j = 0; j < r; ++j)
        for (int i = 0; i < r; ++i) {
            P[sz(static_cast<long long>(j) * r + i)] = 0.5 * (at(A, q + i, q + j) + at(A, q + j, q + i));
            if (i == j) s = std::max(s, std::fabs(P[sz(static_cast<long long>(j) * r + i)]));
        }
    // g2 = diag(Q diag(0, P) Q')
    std::fill(A.begin(), A.end(), 0.0);
    for (int j = 0; j < r; ++j)
        for (int i = 0; i < r; ++i) at(A, q + i, q + j) = P[sz(static_cast<long long>(j) * r + i)];
    rotate_both(A.data(), p, qr, q, qraux, false, poll);
    g2.resize(sz(p));
    for (int i = 0; i < p; ++i) g2[sz(i)] = at(A, i, i);
    // the Cholesky factor of P (jittered when it must be), then P^-1
    std::vector<double> F(P);
    int info = 0;
    if (r > 0) la::dpotrf('L', r, F.data(), r, &info);
    if (info != 0) {
        if (!(s > 0.0)) s = 2.2250738585072014e-308;
        for (int k = 13; k >= 4 && info != 0; --k) {
            F = P;
            for (int j = 0; j < r; ++j) F[sz(static_cast<long long>(j) * r + j)] += s * std::pow(10.0, -k);
            la::dpotrf('L', r, F.data(), r, &info);
        }
        if (info != 0) return 1;
    }
    poll();
    chol = F;
    for (int j = 0; j < r; ++j)  // the factor alone: zero above the diagonal
        for (int i = 0; i < j; ++i) chol[sz(static_cast<long long>(j) * r + i)] = 0.0;
    if (r > 0) la::dpotri('L', r, F.data(), r, &info);
    if (info != 0) return 1;
    std::fill(A.begin(), A.end(), 0.0);
    for (int j = 0; j < r; ++j)
        for (int i = j; i < r; ++i) {
            const double v = F[sz(static_cast<long long>(j) * r + i)];
            at(A, q + i, q + j) = v;
            at(A, q + j, q + i) = v;
        }
    rotate_both(A.data(), p, qr, q, qraux, false, poll);
    for (int j = 0; j < p; ++j)
        for (int i = j + 1; i < p; ++i) {
            const double v = 0.5 * (at(A, i, j) + at(A, j, i));
            at(A, i, j) = v;
            at(A, j, i) = v;
        }
    return 0;
}

}  // namespace vd
