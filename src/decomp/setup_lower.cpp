// setup_lower.cpp -- the thin-plate design stage of the tridiagonal
// engine: setup_design's result in the lower triangle only, by level-3
// products.
//
// The kernel is built one column at a time from the diagonal down (half
// the entries of the full build), weighted in place, and projected on the
// QR basis of T in the compact form of the Householder product:
// with F = H_1 ... H_nt = I - V R V' (R upper triangular),
//   F'KF = K - X V' - V X',  X = K V R - V S / 2,  S = R'(V'K V)R,
// one symmetric product K V and one rank-2 nt update, where applying the
// reflectors row by row and column by column (dftkf_) streams the whole
// matrix 2 nt times through the cache.
#include <algorithm>
#include <vector>

#include "decomp/setup.h"
#include "util/parallel.h"

namespace {

// The lower triangle of W K W, one column at a time from the diagonal
// down; columns in blocks of 16, dealt out in turn so that the long first
// columns and the short last ones spread over the threads, the host asked
// between blocks.
void lower_kernel(vd::KernelBuilder kfun, double *pts, int *ldpts, int *ndim,
                  int *m, int n, const double *wts, bool weighted, double *k,
                  int *ldk, int nthreads, const vd::Host *host) {
    const std::ptrdiff_t ld = *ldk;
    const long long nblk = (n + 15) / 16;
    vd::parallel_for(nblk, vd::thread_count(nthreads, nblk), host, [&](long long b, int) {
        int one = 1;
        const int j1 = static_cast<int>(std::min<long long>(n, 16 * (b + 1)));
        for (int j = static_cast<int>(16 * b); j < j1; ++j) {
            int rows = n - j;
            kfun(m, &rows, ndim, pts + j, ldpts, &one, pts + j, ldpts,
                 k + j + j * ld, ldk);
            if (weighted)
                for (int i = j; i < n; ++i)
                    k[i + j * ld] = (k[i + j * ld] * wts[i]) * wts[j];
        }
    });
}

// V (unit lower trapezoidal, n x nc) and R (nc x nc) of the compact form
// of dqrdc's reflectors: H_j = I - u u' / u_j, u_j = qraux(j), is
// I - tau v v' with v = u / u_j, tau = u_j (the identity when u_j = 0).
void compact_form(const double *t, std::ptrdiff_t ldtt, const double *qraux,
                  int n, int nc, std::vector<double> &v, std::vector<double> &r) {
    const std::size_t nn = static_cast<std::size_t>(n), kk = static_cast<std::size_t>(nc);
    for (int j = 0; j < nc; ++j) {
        const double u1 = qraux[j];
        double *vj = v.data() + j * nn;
        if (u1 == 0.0) continue;
        vj[j] = 1.0;
        for (int i = j + 1; i < n; ++i) vj[i] = t[i + j * ldtt] / u1;
    }
    // R(0:j-1, j) = -tau_j R(0:j-1, 0:j-1) V(:, 0:j-1)' v_j, R(j, j) = tau_j
    for (int j = 0; j < nc; ++j) {
        const double tau = qraux[j];
        r[j + j * kk] = tau;
        if (j == 0 || tau == 0.0) continue;
        std::vector<double> g(static_cast<std::size_t>(j), 0.0);
        la::dgemv('T', n, j, 1.0, v.data(), n, v.data() + j * nn, 1, 0.0,
                  g.data(), 1);
        for (int i = 0; i < j; ++i) {
            double s = 0.0;
            for (int l = i; l < j; ++l) s += r[i + l * kk] * g[l];
            r[i + j * kk] = -tau * s;
        }
    }
}

}  // namespace

void vd::setup_design_lower(KernelBuilder kfun, double *pts, int *ldpts,
                            double *covar, int *ldcovar, int *ndim, int *m,
                            int *ncovar, int *npts, double *wts, double *t,
                            int *ldt, int *nt, double *qraux, double *k,
                            int *ldk, int *iwork, int *info, int nthreads,
                            const Host *host) {
    design_columns(pts, ldpts, covar, ldcovar, ndim, m, ncovar, npts, t, ldt,
                   nt, ldk, iwork, info);
    if (*info != 0) return;
    const int n = *npts, nc = *nt;
    const std::ptrdiff_t ldtt = *ldt;
    const bool weighted = n > 0 && !(wts[0] == 0.0);
    lower_kernel(kfun, pts, ldpts, ndim, m, n, wts, weighted, k, ldk, nthreads,
                 host);
    if (weighted)
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < nc; ++c) t[i + c * ldtt] *= wts[i];
    la::dqrdc(t, *ldt, n, nc, qraux, nullptr, nullptr, 0);
    if (nc <= 0 || n <= 0) return;

    const std::size_t nn = static_cast<std::size_t>(n), kk = static_cast<std::size_t>(nc);
    std::vector<double> v(nn * kk, 0.0), r(kk * kk, 0.0), w(nn * kk),
        sm(kk * kk), tmp(kk * kk);
    compact_form(t, ldtt, qraux, n, nc, v, r);
    // W = K V R, S = R'(V'K V)R = (V R)' W, X = W - V S / 2 (over W)
    la::dsymm('L', 'L', n, nc, 1.0, k, *ldk, v.data(), n, 0.0, w.data(), n);
    la::dtrmm('R', 'U', 'N', 'N', n, nc, 1.0, r.data(), nc, w.data(), n);
    la::dgemm('T', 'N', nc, nc, n, 1.0, v.data(), n, w.data(), n, 0.0,
              tmp.data(), nc);
    la::dgemm('T', 'N', nc, nc, nc, 1.0, r.data(), nc, tmp.data(), nc, 0.0,
              sm.data(), nc);
    la::dgemm('N', 'N', n, nc, nc, -0.5, v.data(), n, sm.data(), nc, 1.0,
              w.data(), n);
    la::dsyr2k('L', 'N', n, nc, -1.0, w.data(), n, v.data(), n, 1.0, k, *ldk);
}
