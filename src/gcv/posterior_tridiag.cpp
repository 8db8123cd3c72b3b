// posterior_tridiag.cpp -- factors of the posterior precision of a
// thin-plate fit at its centres, and the posterior variance at new points
// from them (see posterior_tridiag.h for the algebra).
#include "gcv/posterior_tridiag.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "decomp/tridiag_kernel.h"
#include "kernel/kernel.h"
#include "util/internal.h"
#include "util/parallel.h"

namespace {

using Vec = std::vector<double>;

// Workspace query then call of a LAPACK routine taking (work, lwork,
// info) last; returns info, -100 when the workspace size is absurd.
template <class F>
int with_work(F call) {
    double wq = 0.0;
    int info = 0;
    call(&wq, -1, &info);
    if (info != 0) return info;
    if (!(wq <= 2147483647.0)) return -100;
    Vec wk(static_cast<std::size_t>(std::max(1.0, wq)));
    call(wk.data(), static_cast<int>(wk.size()), &info);
    return info;
}

// Number of eigenvalues of the tridiagonal (d, e) below x: the negative
// pivots of T - x I (a zero pivot taken as a tiny negative one).
int sturm_count(int p, const double *d, const double *e, double x) {
    const double tiny = std::numeric_limits<double>::min();
    int n = 0;
    double q = d[0] - x;
    for (int i = 0;;) {
        if (q == 0.0) q = -tiny;
        if (q < 0.0) ++n;
        if (++i == p) break;
        q = (d[i] - x) - e[i - 1] * (e[i - 1] / q);
    }
    return n;
}

// L D L' of T + s I (l the subdiagonal of L, piv = D); false when a pivot
// is not positive.
bool factor_shifted(int p, const double *d, const double *e, double s,
                    Vec &piv, Vec &l) {
    piv[0] = d[0] + s;
    if (!(piv[0] > 0.0) || !std::isfinite(piv[0])) return false;
    for (int i = 1; i < p; ++i) {
        l[i - 1] = e[i - 1] / piv[i - 1];
        piv[i] = (d[i] + s) - l[i - 1] * e[i - 1];
        if (!(piv[i] > 0.0) || !std::isfinite(piv[i])) return false;
    }
    return true;
}

// The rows of the nb x p block x (column major, leading dimension nb)
// each replaced by (L D L')^-1 applied to it: the loops run down the
// columns, over all points at once.
void solve_rows(int nb, int p, const Vec &piv, const Vec &l, double *x) {
    const std::size_t ld = static_cast<std::size_t>(nb);
    for (int k = 1; k < p; ++k) {
        const double c = l[k - 1];
        double *xk = x + k * ld;
        const double *xp = xk - ld;
        for (int i = 0; i < nb; ++i) xk[i] -= c * xp[i];
    }
    for (int k = 0; k < p; ++k) {
        const double c = 1.0 / piv[k];
        double *xk = x + k * ld;
        for (int i = 0; i < nb; ++i) xk[i] *= c;
    }
    for (int k = p - 2; k >= 0; --k) {
        const double c = l[k];
        double *xk = x + k * ld;
        const double *xn = xk + ld;
        for (int i = 0; i < nb; ++i) xk[i] -= c * xn[i];
    }
}

// T (nrow x (npoly + ncov), leading dimension nrow): monomials of degree
// < m at the points, then the covariates.  Status of dmaketg_.
int null_space(int m, int d, int nrow, const double *pts, int ldpts,
               int ncov, const double *cov, int ldcov, double *t) {
    int mm = m, n = nrow, dd = d, lp = ldpts, lc = ncov > 0 ? ldcov : 1,
        nc = ncov, npoly = 0, lt = nrow, info = 0;
    std::vector<int> iw(static_cast<std::size_t>(d));
    double zero = 0.0;
    dmaketg_(&mm, &n, &dd, const_cast<double *>(pts), &lp,
             ncov > 0 ? const_cast<double *>(cov) : &zero, &lc, &nc, &npoly,
             t, &lt, iw.data(), &info);
    return info;
}

}  // namespace

namespace vd {
namespace {

// The arguments of posterior_tridiag_factor as they were passed.
struct FactorArgs {
    int m, d, p;
    const double *centres;
    int nobs;
    const double *obs, *w;
    int ncov, nlin;
    const double *cov;
    const PosteriorOut &out;
    int nthreads;
    const Host *host;
};

// The factors, stage by stage: each observation to its centre and the
// weights there, the covariates checked constant at a centre, the QR of
// D^1/2 T, the projected kernel F'K_dF, its tridiagonal form and shift,
// the linear terms, and Q itself when asked for.  Each stage returns 0 or
// the status of posterior_tridiag_factor.
class FactorRun : FactorArgs {
public:
    explicit FactorRun(const FactorArgs &a) : FactorArgs(a) {}
    int run();

private:
    int nearest_centres();
    int centre_weights();
    int covariates_per_centre() const;
    int null_space_qr();
    int projected_kernel();
    int tridiagonal_form();
    int linear_terms();
    int form_q();

    int nq = 0, pk = 0;
    std::size_t P = 0;
    double cmax = 0.0;
    double *kt = nullptr;  // K~ within out.k
    std::vector<int> first;
    Vec ld;  // D^1/2 L, then F' D^1/2 L
};

int FactorRun::run() {
    const int npoly = (m >= 1 && d >= 1) ? mkpoly_(&m, &d) : 0;
    if (npoly <= 0 || 2 * m <= d || ncov < 0 || nlin < 0 || nobs < 1) return 1;
    nq = npoly + ncov;
    pk = p - nq;
    if (pk < 1) return 1;
    if (pk < nlin) return 3;
    P = static_cast<std::size_t>(p);
    kt = out.k + nq + nq * P;
    int st = nearest_centres();
    if (st == 0) st = centre_weights();
    if (st == 0) st = covariates_per_centre();
    if (st == 0) st = null_space_qr();
    if (st == 0) st = projected_kernel();
    if (st == 0) st = tridiagonal_form();
    if (st == 0 && nlin > 0) st = linear_terms();
    if (st == 0) st = form_q();
    return st;
}

// Each observation to its nearest centre (the fit merged points that
// agree to rounding), and at one: an observation away from every centre
// means these are not the fit's distinct points.
int FactorRun::nearest_centres() {
    Vec dist(static_cast<std::size_t>(nobs));
    parallel_for((nobs + 255) / 256, thread_count(nthreads, (nobs + 255) / 256),
                 host, [&](long long it, int) {
        const int i1 = static_cast<int>(std::min<long long>(nobs, (it + 1) * 256));
        for (int i = static_cast<int>(it * 256); i < i1; ++i) {
            double best = HUGE_VAL;
            int jb = 0;
            for (int j = 0; j < p; ++j) {
                double s = 0.0;
                for (int l = 0; l < d; ++l) {
                    const double t = obs[i + static_cast<std::size_t>(l) * nobs] -
                                     centres[j + l * P];
                    s += t * t;
                }
                if (s < best) { best = s; jb = j; }
            }
            out.near[i] = jb;
            dist[i] = best;
        }
    });
    double r2 = 0.0;
    for (int l = 0; l < d; ++l) {
        const double *c = centres + l * P;
        const auto mm = std::minmax_element(c, c + p);
        r2 += (*mm.second - *mm.first) * (*mm.second - *mm.first);
    }
    for (int i = 0; i < nobs; ++i)
        if (!(dist[i] <= 1e-10 * r2)) return 7;
    return 0;
}

// D^1/2: the root of the weights summed at each centre; the first
// observation of each centre.
int FactorRun::centre_weights() {
    std::fill(out.sd, out.sd + p, 0.0);
    first.assign(P, -1);
    for (int i = 0; i < nobs; ++i) {
        out.sd[out.near[i]] += w[i];
        if (first[out.near[i]] < 0) first[out.near[i]] = i;
    }
    for (int j = 0; j < p; ++j) {
        if (!(out.sd[j] > 0.0) || !std::isfinite(out.sd[j])) return 2;
        out.sd[j] = std::sqrt(out.sd[j]);
    }
    return 0;
}

// Every covariate and linear term takes one value per centre (to
// rounding), or the centre-level problem is not the fit's.
int FactorRun::covariates_per_centre() const {
    for (int c = 0; c < ncov + nlin; ++c) {
        const double *z = cov + static_cast<std::size_t>(c) * nobs;
        double top = 1.0;
        for (int i = 0; i < nobs; ++i) top = std::max(top, std::fabs(z[i]));
        for (int i = 0; i < nobs; ++i)
            if (!(std::fabs(z[i] - z[first[out.near[i]]]) <= 1e-12 * top)) return 6;
    }
    return 0;
}

// Covariates at the centres, then D^1/2 T = F [R; 0], its columns (and
// those of D^1/2 L) not collinear.
int FactorRun::null_space_qr() {
    Vec cc(static_cast<std::size_t>(ncov) * P);
    for (int c = 0; c < ncov; ++c)
        for (int j = 0; j < p; ++j)
            cc[j + c * P] = cov[first[j] + static_cast<std::size_t>(c) * nobs];
    if (null_space(m, d, p, centres, p, ncov, cc.data(), p, out.qr) != 0) return 1;
    ld.assign(static_cast<std::size_t>(nlin) * P, 0.0);
    for (int c = 0; c < nlin; ++c)
        for (int j = 0; j < p; ++j)
            ld[j + c * P] = out.sd[j] * cov[first[j] + static_cast<std::size_t>(ncov + c) * nobs];
    for (int c = 0; c < nq; ++c) {
        double s = 0.0;
        for (int j = 0; j < p; ++j) {
            double &v = out.qr[j + c * P];
            v *= out.sd[j];
            s += v * v;
        }
        cmax = std::max(cmax, std::sqrt(s));
    }
    const int info = with_work([&](double *wk, int lw, int *inf) {
        la::dgeqrf(p, nq, out.qr, p, out.qtau, wk, lw, inf);
    });
    if (info != 0) return 5;
    for (int c = 0; c < nlin; ++c) {
        double s = 0.0;
        for (int j = 0; j < p; ++j) s += ld[j + c * P] * ld[j + c * P];
        cmax = std::max(cmax, std::sqrt(s));
    }
    for (int c = 0; c < nq; ++c)
        if (!(std::fabs(out.qr[c + c * P]) > 1e-10 * cmax)) return 3;
    return 0;
}

// F' K_d F (D^1/2 K D^1/2 rotated from both sides), B its upper right
// block.
int FactorRun::projected_kernel() {
    check_interrupt(host);
    int mm = m, pp = p, dd = d, lp = p;
    kernel_matrix_threads(&mm, &pp, &dd, const_cast<double *>(centres), &lp, &pp,
                          const_cast<double *>(centres), &lp, out.k, &lp, nthreads, host);
    for (int j = 0; j < p; ++j)
        for (int i = 0; i < p; ++i) out.k[i + j * P] *= out.sd[i] * out.sd[j];
    int info = with_work([&](double *wk, int lw, int *inf) {
        la::dormqr('L', 'T', p, p, nq, out.qr, p, out.qtau, out.k, p, wk, lw, inf);
    });
    if (info != 0) return 5;
    info = with_work([&](double *wk, int lw, int *inf) {
        la::dormqr('R', 'N', p, p, nq, out.qr, p, out.qtau, out.k, p, wk, lw, inf);
    });
    if (info != 0) return 5;
    for (int j = 0; j < pk; ++j)
        for (int i = 0; i < nq; ++i)
            out.b[i + static_cast<std::size_t>(j) * nq] = out.k[i + (nq + j) * P];
    return 0;
}

// K~ = Q T~ Q', which must be positive definite well above rounding: no
// eigenvalue of T~ at or below pk eps times (a bound on) its largest.
// Eigenvalues on that floor carry neither data nor penalty, and (as a
// jitter of the penalty would) they take the penalty a * shift.
int FactorRun::tridiagonal_form() {
    check_interrupt(host);
    if (pk > 1) {
        if (reduce_tridiagonal(pk, kt, p, out.diag, out.sub, out.ttau, host_poll(host)) != 0)
            return 5;
    } else {
        out.diag[0] = kt[0];
    }
    double top = 0.0;
    for (int i = 0; i < pk; ++i)
        top = std::max(top, out.diag[i] + (i > 0 ? std::fabs(out.sub[i - 1]) : 0.0) +
                                (i < pk - 1 ? std::fabs(out.sub[i]) : 0.0));
    const double floor = static_cast<double>(pk) * machine_eps() * top;
    if (!(top > 0.0)) return 4;
    *out.shift = sturm_count(pk, out.diag, out.sub, floor) != 0 ? floor : 0.0;
    return 0;
}

// F' D^1/2 L: S12 above, F2' D^1/2 L = G Rg below; Q'G and T~ Q'G.
int FactorRun::linear_terms() {
    int info = with_work([&](double *wk, int lw, int *inf) {
        la::dormqr('L', 'T', p, nlin, nq, out.qr, p, out.qtau, ld.data(), p, wk, lw, inf);
    });
    if (info != 0) return 5;
    const std::size_t PK = static_cast<std::size_t>(pk);
    for (int c = 0; c < nlin; ++c) {
        for (int i = 0; i < nq; ++i)
            out.s12[i + static_cast<std::size_t>(c) * nq] = ld[i + c * P];
        for (int i = 0; i < pk; ++i) out.gq[i + c * PK] = ld[nq + i + c * P];
    }
    Vec gtau(static_cast<std::size_t>(nlin));
    info = with_work([&](double *wk, int lw, int *inf) {
        la::dgeqrf(pk, nlin, out.gq, pk, gtau.data(), wk, lw, inf);
    });
    if (info != 0) return 5;
    for (int c = 0; c < nlin; ++c) {
        if (!(std::fabs(out.gq[c + c * PK]) > 1e-10 * cmax)) return 3;
        for (int i = 0; i <= c; ++i)
            out.rg[i + static_cast<std::size_t>(c) * nlin] = out.gq[i + c * PK];
    }
    info = with_work([&](double *wk, int lw, int *inf) {
        la::dorgqr(pk, nlin, nlin, out.gq, pk, gtau.data(), wk, lw, inf);
    });
    if (info != 0) return 5;
    if (pk > 1) {
        info = with_work([&](double *wk, int lw, int *inf) {
            la::dormtr('L', 'L', 'T', pk, nlin, kt, p, out.ttau, out.gq, pk, wk, lw, inf);
        });
        if (info != 0) return 5;
    }
    for (int c = 0; c < nlin; ++c) {
        const double *g = out.gq + c * PK;
        double *t = out.tg + c * PK;
        for (int i = 0; i < pk; ++i) {
            double v = out.diag[i] * g[i];
            if (i > 0) v += out.sub[i - 1] * g[i - 1];
            if (i < pk - 1) v += out.sub[i] * g[i + 1];
            t[i] = v;
        }
    }
    return 0;
}

// Q itself over its reflectors, when asked for: the rotation of each
// block of new points is then one matrix product, at the price of another
// (4/3) pk^3 now.
int FactorRun::form_q() {
    if (!out.formq) return 0;
    if (pk > 1) return form_tridiagonal_q(pk, kt, p, out.ttau, host_poll(host)) != 0 ? 5 : 0;
    kt[0] = 1.0;
    return 0;
}

// The variance at new points, stage by stage: the two shifted factors and
// C's Cholesky factor, then per block of points the kernel rows and the
// null space there, the rotated rows u, and the sums of var.  Stages
// return 0 or the status of posterior_tridiag_var.
class VarRun {
public:
    VarRun(const PosteriorTridiag &f, int nnew, const double *x0, const double *cov0,
           double *var, int nthreads, const Host *host)
        : f(f), nnew(nnew), x0(x0), cov0(cov0), var(var), nthreads(nthreads), host(host),
          p(f.p), nq(f.nq), pk(f.p - f.nq), d(f.d), nlin(f.nlin), nz(f.ncov + f.nlin),
          P(static_cast<std::size_t>(f.p)) {}
    int run();

private:
    int factors();
    int linear_factor();
    void allocate();
    int block(int i0, int n);
    int kernel_rows(int n);
    void rotate(int n, double *h);
    void sum_block(int i0, int n, double *h);

    const PosteriorTridiag &f;
    const int nnew;
    const double *x0, *cov0;
    double *var;
    const int nthreads;
    const Host *host;
    const int p, nq, pk, d, nlin, nz;
    const std::size_t P;
    double al = 0.0, be = 0.0;
    int nbmax = 0;
    StepPoll poll;
    Vec piv0, l0, piva, la_, lc, k0, u, t0, g, xb, cb, gb, sv;
};

int VarRun::run() {
    if (nnew < 0 || p < 1 || nq < 1 || pk < 1 || d < 1 || f.ncov < 0 || f.ncov > nq ||
        nlin < 0 || nlin > pk)
        return 1;
    if (nnew == 0) return 0;
    int st = factors();
    if (st == 0 && nlin > 0) st = linear_factor();
    if (st != 0) return st;
    allocate();
    for (int i0 = 0; i0 < nnew && st == 0; i0 += nbmax) {
        check_interrupt(host);
        st = block(i0, std::min(nbmax, nnew - i0));
    }
    return st;
}

// T~ (T~ + a I) + a delta I = (T~ + al I)(T~ + be I), al + be = a,
// al be = a delta (al = 0, be = a without a shift delta; al formed
// without cancellation); both factors positive definite.
int VarRun::factors() {
    piv0.assign(pk, 0.0);
    l0 = piva = la_ = piv0;
    const double delta = f.shift, a = f.a;
    be = a;
    if (delta > 0.0) {
        const double disc = a * a - 4.0 * a * delta;
        if (disc > 0.0) {
            al = 2.0 * a * delta / (a + std::sqrt(disc));
            be = a - al;
        } else {
            al = be = 0.5 * a;
        }
    }
    if (!factor_shifted(pk, f.diag, f.sub, al, piv0, l0) ||
        !factor_shifted(pk, f.diag, f.sub, be, piva, la_))
        return 1;
    return 0;
}

// C = a Gq' (T~ + delta I) [(T~ + al I)(T~ + be I)]^-1 Gq = Lc Lc'
// (a Gq' (T~ + a I)^-1 Gq without a shift).
int VarRun::linear_factor() {
    lc.assign(static_cast<std::size_t>(nlin) * nlin, 0.0);
    Vec gt(static_cast<std::size_t>(nlin) * pk);  // Gq', nlin x pk
    for (int c = 0; c < nlin; ++c)
        for (int i = 0; i < pk; ++i)
            gt[c + static_cast<std::size_t>(i) * nlin] = f.gq[i + static_cast<std::size_t>(c) * pk];
    solve_rows(nlin, pk, piva, la_, gt.data());
    if (al > 0.0) {
        Vec y(gt);
        solve_rows(nlin, pk, piv0, l0, y.data());
        for (std::size_t i = 0; i < gt.size(); ++i) gt[i] += (f.shift - al) * y[i];
    }
    la::dgemm('N', 'N', nlin, nlin, pk, f.a, gt.data(), nlin, f.gq, pk, 0.0, lc.data(), nlin);
    int info = 0;
    la::dpotrf('L', nlin, lc.data(), nlin, &info);
    return info != 0 ? 4 : 0;
}

// Blocks of at most 512 points whose kernel rows take at most about 16 MB:
// the block's kernel rows and their rotation (two arrays of nb x p) stay a
// fraction of the p x p factor beside them (a half at p = 2000), and the
// products over a block keep the BLAS at speed.
void VarRun::allocate() {
    const int nb = static_cast<int>(std::max<long long>(
        32, std::min<long long>(512, (1LL << 21) / p)));
    nbmax = std::min(nb, nnew);
    poll = host_poll(host);
    const std::size_t nbm = static_cast<std::size_t>(nbmax);
    k0.assign(nbm * P, 0.0);
    u.assign(nbm * pk, 0.0);
    t0.assign(nbm * nq, 0.0);
    g.assign(static_cast<std::size_t>(nq) * nbm, 0.0);
    xb.assign(nbm * d, 0.0);
    cb.assign(nbm * std::max(1, nz), 0.0);
    gb.assign(static_cast<std::size_t>(nlin) * nbm, 0.0);
    sv.assign(nbm * nlin, 0.0);
}

// The n points from i0: their kernel rows and null space, u, and var.
int VarRun::block(int i0, int n) {
    const std::size_t N = static_cast<std::size_t>(n);
    for (int l = 0; l < d; ++l)
        for (int i = 0; i < n; ++i) xb[i + l * N] = x0[i0 + i + static_cast<std::size_t>(l) * nnew];
    for (int c = 0; c < nz; ++c)
        for (int i = 0; i < n; ++i)
            cb[i + c * N] = cov0[i0 + i + static_cast<std::size_t>(c) * nnew];
    const int st = kernel_rows(n);
    if (st != 0) return st;
    // h' = m0 - g' B (n x pk, over the trailing columns of k0)
    double *h = k0.data() + nq * N;
    la::dgemm('T', 'N', n, pk, nq, -1.0, g.data(), nq, f.b, nq, 1.0, h, n);
    rotate(n, h);
    sum_block(i0, n, h);
    return 0;
}

// Kernel rows, D^1/2, then F from the right: [k0'D^1/2 F1, m0]; then
// g = R^-T t0' (nq x n) and gb = Rg^-T (l0' - S12' ga) (nlin x n).
int VarRun::kernel_rows(int n) {
    const std::size_t N = static_cast<std::size_t>(n);
    int mm = f.m, nn = n, dd = d, pp = p, ln = n;
    kernel_matrix_threads(&mm, &nn, &dd, xb.data(), &ln, &pp, const_cast<double *>(f.centres),
                          &pp, k0.data(), &ln, nthreads, host);
    for (int j = 0; j < p; ++j) {
        const double s = f.sd[j];
        double *kj = k0.data() + j * N;
        for (int i = 0; i < n; ++i) kj[i] *= s;
    }
    const int info = with_work([&](double *wk, int lw, int *inf) {
        la::dormqr('R', 'N', n, p, nq, f.qr, p, f.qtau, k0.data(), n, wk, lw, inf);
    });
    if (info != 0) return 5;
    if (null_space(f.m, d, n, xb.data(), n, f.ncov, cb.data(), n, t0.data()) != 0) return 1;
    for (int c = 0; c < nq; ++c)
        for (int i = 0; i < n; ++i) g[c + static_cast<std::size_t>(i) * nq] = t0[i + c * N];
    la::dtrsm('L', 'U', 'T', 'N', nq, n, 1.0, f.qr, p, g.data(), nq);
    if (nlin > 0) {
        for (int c = 0; c < nlin; ++c)
            for (int i = 0; i < n; ++i)
                gb[c + static_cast<std::size_t>(i) * nlin] = cb[i + (f.ncov + c) * N];
        la::dgemm('T', 'N', nlin, n, nq, -1.0, f.s12, nq, g.data(), nq, 1.0, gb.data(), nlin);
        la::dtrsm('L', 'U', 'T', 'N', nlin, n, 1.0, f.rg, nlin, gb.data(), nlin);
    }
    return 0;
}

// u' = h' Q - gb' (T~ Gq)', O(n pk^2): by strips of Q's columns or blocks
// of its reflectors, the host polled between them; h then holds u too.
void VarRun::rotate(int n, double *h) {
    const std::size_t N = static_cast<std::size_t>(n);
    if (f.qformed) {
        const int sw = static_cast<int>(std::max<long long>(
            32, (1LL << 29) / (static_cast<long long>(n) * pk)));
        for (int c0 = 0; c0 < pk; c0 += sw) {
            la::dgemm('N', 'N', n, std::min(sw, pk - c0), pk, 1.0, h, n,
                      f.k + nq + (nq + c0) * P, p, 0.0, u.data() + c0 * N, n);
            if (poll) poll();
        }
    } else {
        multiply_tridiagonal_q_right(n, pk, f.k + nq + nq * P, p, f.ttau, h, n, u.data(),
                                     poll);
        std::copy(h, h + N * pk, u.begin());
    }
    if (nlin > 0)
        la::dgemm('T', 'T', n, pk, nlin, -1.0, gb.data(), nlin, f.tg, pk, 1.0, u.data(), n);
    std::copy(u.begin(), u.begin() + N * pk, h);
}

// var = |g|^2 + |gb|^2 + u'[(T~ + al I)(T~ + be I)]^-1 u, and with linear
// terms |Lc^-1 s|^2.
void VarRun::sum_block(int i0, int n, double *h) {
    const std::size_t N = static_cast<std::size_t>(n);
    solve_rows(n, pk, piv0, l0, h);          // (T~ + al I)^-1 u
    solve_rows(n, pk, piva, la_, u.data());  // (T~ + be I)^-1 u
    for (int i = 0; i < n; ++i) {
        double s = 0.0;
        for (int c = 0; c < nq; ++c) {
            const double v = g[c + static_cast<std::size_t>(i) * nq];
            s += v * v;
        }
        for (int c = 0; c < nlin; ++c) {
            const double v = gb[c + static_cast<std::size_t>(i) * nlin];
            s += v * v;
        }
        var[i0 + i] = s;
    }
    for (int k = 0; k < pk; ++k) {
        const double *hk = h + k * N, *uk = u.data() + k * N;
        for (int i = 0; i < n; ++i) var[i0 + i] += hk[i] * uk[i];
    }
    if (nlin == 0) return;
    // s' = (T~ [(T~ + al I)(T~ + be I)]^-1 u)' Gq, then |Lc^-1 s|^2;
    // T~ (T~ + al I)^-1 = I - al (T~ + al I)^-1
    if (al > 0.0) {
        std::copy(u.begin(), u.begin() + N * pk, h);
        solve_rows(n, pk, piv0, l0, h);
        for (std::size_t i = 0; i < N * pk; ++i) u[i] -= al * h[i];
    }
    la::dgemm('N', 'N', n, nlin, pk, 1.0, u.data(), n, f.gq, pk, 0.0, sv.data(), n);
    la::dtrsm('R', 'L', 'T', 'N', n, nlin, 1.0, lc.data(), nlin, sv.data(), n);
    for (int c = 0; c < nlin; ++c)
        for (int i = 0; i < n; ++i) var[i0 + i] += sv[i + c * N] * sv[i + c * N];
}

}  // namespace
}  // namespace vd

int vd::posterior_tridiag_factor(int m, int d, int p, const double *centres,
                                 int nobs, const double *obs, const double *w,
                                 int ncov, int nlin, const double *cov,
                                 const PosteriorOut &out, int nthreads,
                                 const Host *host) {
    try {
        return FactorRun(FactorArgs{m, d, p, centres, nobs, obs, w, ncov, nlin, cov, out,
                                    nthreads, host})
            .run();
    } catch (const std::bad_alloc &) {
        return 8;
    }
}

int vd::posterior_tridiag_var(const PosteriorTridiag &f, int nnew,
                              const double *x0, const double *cov0, double *var,
                              int nthreads, const Host *host) {
    try {
        return VarRun(f, nnew, x0, cov0, var, nthreads, host).run();
    } catch (const std::bad_alloc &) {
        return 8;
    }
}
