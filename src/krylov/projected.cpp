// projected.cpp -- B = F2' S K S F2 applied through the reflectors of S T.
#include "krylov/projected.h"

#include <algorithm>

#include "util/internal.h"

namespace vd {

int ProjectedKernel::setup(int m, int d, const double *centres, int u,
                           const double *s, int nthreads, const Host *host,
                           const double *cov, int ncov, const ProductOptions &opt) {
    int mm = m, dd = d, npoly = 0, nc = cov ? ncov : 0, ldc = nc ? u : 1, info = 0;
    nt_ = mkpoly_(&mm, &dd);
    if (nt_ <= 0 || nc < 0) return 1;
    nt_ += nc;
    if (u <= nt_) return 1;
    u_ = u;
    const std::size_t uu = static_cast<std::size_t>(u);
    tmat_.assign(uu * nt_, 0.0);
    std::vector<int> iw(static_cast<std::size_t>(d > 0 ? d : 1));
    double cdummy = 0.0;
    int uv = u, ldp = u, ldt = u;
    dmaketg_(&mm, &uv, &dd, const_cast<double *>(centres), &ldp,
             nc ? const_cast<double *>(cov) : &cdummy, &ldc, &nc, &npoly, tmat_.data(), &ldt,
             iw.data(), &info);
    if (info != 0) return 1;
    if (s) s_.assign(s, s + u);
    qr_ = tmat_;
    if (s)
        for (int c = 0; c < nt_; ++c)
            for (std::size_t i = 0; i < uu; ++i) qr_[c * uu + i] *= s_[i];
    tau_.assign(static_cast<std::size_t>(nt_), 0.0);
    double wq = 0.0;
    la::dgeqrf(u, nt_, qr_.data(), u, tau_.data(), &wq, -1, &info);
    std::vector<double> wk(static_cast<std::size_t>(std::max(1.0, wq)));
    la::dgeqrf(u, nt_, qr_.data(), u, tau_.data(), wk.data(),
               static_cast<int>(wk.size()), &info);
    if (info != 0) return 3;
    // a diagonal of R at the rounding level of the largest: S T lacks rank
    double rmax = 0.0;
    for (int c = 0; c < nt_; ++c) rmax = std::max(rmax, std::abs(qr_[c * uu + c]));
    for (int c = 0; c < nt_; ++c)
        if (!(std::abs(qr_[c * uu + c]) > 100.0 * u * machine_eps() * rmax)) return 2;
    centres_ = centres;
    nthreads_ = nthreads;
    return make_product(m, d, centres, u, opt, nthreads, host, &prod_, &kind_);
}

// The nt reflectors H_j = I - tau_j v_j v_j' of dgeqrf's factor (v_j is 1
// at j, zero above, R's column j below): F' w = H_nt ... H_1 w (trans 'T'),
// F w = H_1 ... H_nt w ('N'), each column alone -- O(u nt b), no BLAS call
// between the kernel passes.
void ProjectedKernel::reflect(char trans, double *w, int b) const {
    const std::size_t uu = static_cast<std::size_t>(u_);
    for (int c = 0; c < b; ++c) {
        double *x = w + c * uu;
        for (int h = 0; h < nt_; ++h) {
            const int j = trans == 'T' ? h : nt_ - 1 - h;
            const double *v = qr_.data() + j * uu;
            double s = x[j];
            for (std::size_t i = j + 1; i < uu; ++i) s += v[i] * x[i];
            s *= tau_[j];
            x[j] -= s;
            for (std::size_t i = j + 1; i < uu; ++i) x[i] -= s * v[i];
        }
    }
}

void ProjectedKernel::rotate(double *w, int b) const { reflect('T', w, b); }

void ProjectedKernel::lift(const double *v, int b, double *w) const {
    const std::size_t uu = static_cast<std::size_t>(u_), pp = uu - nt_;
    for (int c = 0; c < b; ++c) {
        double *wc = w + c * uu;
        std::fill(wc, wc + nt_, 0.0);
        std::copy(v + c * pp, v + (c + 1) * pp, wc + nt_);
    }
    reflect('N', w, b);
}

void ProjectedKernel::apply(const double *v, int b, double *out) const {
    const std::size_t uu = static_cast<std::size_t>(u_), pp = uu - nt_;
    std::vector<double> w(uu * b), kw(uu * b);
    lift(v, b, w.data());
    if (!s_.empty())
        for (int c = 0; c < b; ++c)
            for (std::size_t i = 0; i < uu; ++i) w[c * uu + i] *= s_[i];
    prod_->apply(w.data(), b, kw.data());
    if (!s_.empty())
        for (int c = 0; c < b; ++c)
            for (std::size_t i = 0; i < uu; ++i) kw[c * uu + i] *= s_[i];
    reflect('T', kw.data(), b);
    for (int c = 0; c < b; ++c)
        std::copy(kw.begin() + c * uu + nt_, kw.begin() + (c + 1) * uu, out + c * pp);
}

}  // namespace vd
