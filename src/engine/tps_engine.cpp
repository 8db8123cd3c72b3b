// tps_engine.cpp -- sizes, allocates and runs the thin-plate driver body.
//
// Weights as drivers/weights.h says: scaled to mean 1 over the observations
// with positive weight; observations of weight zero take no part in the fit
// (npts, in lambda's scale and in the criterion, counts the others).  Their
// fitted values are the surface evaluated at their points and their
// influence is zero.
#include "engine/tps_engine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "drivers/tpss_body.h"
#include "drivers/weights.h"
#include "decomp/cached_kernel.h"
#include "decomp/eigen_kernel.h"
#include "decomp/tridiag_kernel.h"
#include "kernel/kernel.h"

namespace {

// A decomposition with the host polled before and after it: the stages
// around it (the design, the search) poll on their own.
class Polled final : public vd::KernelDecomposition {
public:
    Polled(vd::KernelDecomposition &inner, const vd::Host *host)
        : inner_(inner), host_(host) {}
    int decompose(double *a, int lda, int p, double *sv, int *ipvt,
                  double *work, int lwork, int *order) override {
        vd::check_interrupt(host_);
        const int st = inner_.decompose(a, lda, p, sv, ipvt, work, lwork, order);
        vd::check_interrupt(host_);
        return st;
    }
    const vd::TridiagonalForm *tridiagonal() const override { return inner_.tridiagonal(); }
    int eigenvalues(double *sv) override { return inner_.eigenvalues(sv); }
    bool lower_only() const override { return inner_.lower_only(); }

private:
    vd::KernelDecomposition &inner_;
    const vd::Host *host_;
};

// Rows idx of the n x ncol matrix a, as a column-major nrow x ncol block
// starting at b with leading dimension ldb.
void take_rows(const double *a, int n, int ncol, const std::vector<int> &idx,
               double *b, std::ptrdiff_t ldb) {
    for (int c = 0; c < ncol; ++c)
        for (std::size_t i = 0; i < idx.size(); ++i)
            b[i + c * ldb] = a[idx[i] + static_cast<std::ptrdiff_t>(c) * n];
}

// Number of distinct rows dreps_ will find, from a copy of the keys.
int count_unique(const vd::TpsInput &in, const std::vector<int> &rows) {
    int n = static_cast<int>(rows.size());
    int d = in.d, nc = in.ncovar, ncov2 = 0, job = 0, nuniq = n, status = 0;
    std::vector<double> p(static_cast<std::size_t>(n) * d);
    std::vector<double> c(static_cast<std::size_t>(n) * (nc > 0 ? nc : 1));
    take_rows(in.x, in.n, d, rows, p.data(), n);
    if (nc > 0) take_rows(in.covar, in.n, nc, rows, c.data(), n);
    std::vector<int> perm(n), flags(n);
    double dummy = 0.0;
    int ldc = nc > 0 ? n : 1;
    dreps_(p.data(), &n, &n, &d, c.data(), &ldc, &nc, &ncov2, &dummy,
           perm.data(), &nuniq, flags.data(), &job, &status);
    return status != 0 ? -1 : nuniq;
}

int run(const vd::TpsInput &in, vd::TpsOutput &out) {
    const int n = in.n, d = in.d, nc = in.ncovar;
    int m = in.m;
    if (n <= 0 || d <= 0 || m <= 0 || nc < 0 || in.ngrid < 0 || 2LL * m <= d ||
        !(in.cost >= 0.0))
        return 1;
    if (std::isnan(in.df)) return 7;
    const int nr = in.nresp;
    if (nr < 1 || (nr > 1 && (in.decomp != 1 || in.ftrue || in.cache))) return 1;

    // observations that take part, and the weights scaled to mean 1
    vd::WeightScale ws;
    if (in.weights && vd::weight_scale(n, in.weights, &ws) != 0) return 7;
    std::vector<int> rows, zero;
    rows.reserve(n);
    for (int i = 0; i < n; ++i) {
        if (!in.weights || in.weights[i] > 0.0)
            rows.push_back(i);
        else
            zero.push_back(i);
    }
    int np = static_cast<int>(rows.size());
    out.npos = np;
    std::vector<double> w;
    if (in.weights) {
        w.resize(np);
        for (int i = 0; i < np; ++i) w[i] = in.weights[rows[i]] * ws.scale;
    }

    int npoly = mkpoly_(&m, const_cast<int *>(&d));
    if (npoly <= 0) return 1;
    const long long nt = static_cast<long long>(npoly) + nc;
    int u = np;
    if (in.replicates) {
        u = count_unique(in, rows);
        if (u < 0) return 2;
    }
    const long long nsv = static_cast<long long>(u) - nt;
    // dtpss_'s minimum leaves the fit stage u + npts - nt doubles, fewer
    // than the nt + npts it asks for when u < 2 nt: room for both
    const long long lwork = (nt + u + 2) * u + np + 2 * nt;
    const long long liwork = 2LL * np + (nsv > d ? nsv : d);
    if (lwork > 2147483647LL) return 8;

    const int ldcrit = in.ngrid > 0 ? in.ngrid : 1;
    const std::size_t rr = static_cast<std::size_t>(nr), nn = static_cast<std::size_t>(n);
    const std::size_t ldcoef = static_cast<std::size_t>(nt + u);
    out.ldcoef = static_cast<long long>(ldcoef);
    out.pts.assign(nn * d, 0.0);
    out.covar.assign(nn * (nc > 0 ? nc : 1), 0.0);
    out.y.assign(nn * rr, 0.0);
    out.hatdiag.assign(nn * rr, 0.0);
    out.coef.assign(ldcoef * rr, 0.0);
    out.sv.assign(u, 0.0);
    out.crit.assign(static_cast<std::size_t>(ldcrit) * 3 * rr, 0.0);
    out.critsum.assign(9 * rr, 0.0);
    out.rsum.assign(5 * rr, 0.0);
    out.isum.assign(4, 0);
    out.status.assign(rr, 0);
    out.trace.assign(rr, std::numeric_limits<double>::quiet_NaN());
    out.lamrange.resize(2 * rr);
    for (std::size_t j = 0; j < rr; ++j) {
        out.lamrange[2 * j] = in.lamrange[0];
        out.lamrange[2 * j + 1] = in.lamrange[1];
    }

    // the positive rows first, as the body sees them
    take_rows(in.x, n, d, rows, out.pts.data(), n);
    if (nc > 0) take_rows(in.covar, n, nc, rows, out.covar.data(), n);
    for (std::size_t j = 0; j < rr; ++j)
        for (int i = 0; i < np; ++i) out.y[j * nn + i] = in.y[j * nn + rows[i]];
    for (int i = 0; i < np; ++i)
        if (in.ftrue) out.hatdiag[i] = in.ftrue[rows[i]];

    vd::check_interrupt(in.host);
    std::vector<double> work(static_cast<std::size_t>(lwork));
    std::vector<int> iwork(static_cast<std::size_t>(liwork));
    gcvcom_block com{};
    // the default search prefers an interior minimum to the interpolating limit
    const vd::Criterion crit{&com, in.criterion, in.host, nullptr, true};
    vd::CholeskySvd linpack;
    vd::TridiagonalKernel tridiag(in.host);
    vd::SymmetricEigen eigen(in.decomp == 2 ? vd::SymmetricEigen::Method::divide
                                            : vd::SymmetricEigen::Method::rrr);
    vd::KernelDecomposition &chosen =
        in.decomp == 0   ? static_cast<vd::KernelDecomposition &>(linpack)
        : in.decomp == 1 ? static_cast<vd::KernelDecomposition &>(tridiag)
                         : static_cast<vd::KernelDecomposition &>(eigen);
    vd::DecompositionCache unused;
    vd::CachedDecomposition cached(chosen, in.cache ? *in.cache : unused);
    Polled decomp(in.cache ? static_cast<vd::KernelDecomposition &>(cached) : chosen,
                  in.host);
    vd::TpssOptions opt;
    opt.weights = in.weights ? w.data() : nullptr;
    opt.df = in.df > 0.0 ? in.df : 0.0;
    // the driver asks the host between its stages and in its long sweeps
    opt.stop.stop = [](void *h) { return vd::host_interrupted(static_cast<const vd::Host *>(h)); };
    opt.stop.data = const_cast<vd::Host *>(in.host);
    opt.nresp = nr;
    opt.ldcoef = static_cast<long long>(ldcoef);
    opt.ldy = n;
    opt.status = out.status.data();
    opt.nthreads = in.nthreads;
    opt.trace = out.trace.data();

    int ldpts = n, ldcov = nc > 0 ? n : 1, ncov = nc, ngrid = in.ngrid;
    int ldc = ldcrit, lw = static_cast<int>(lwork),
        liw = static_cast<int>(liwork), info = 0, dd = d;
    int job = (in.replicates ? 1 : 0) + (in.hat ? 10 : 0) +
              (in.lambda_given ? 100 : 0) + (in.ftrue ? 1000 : 0);
    double cost = in.cost;
    // the LINPACK decomposition runs the reference path whole, dmakekg_
    // included; the LAPACK ones build the kernel by the fast builder (the
    // same values to rounding)
    const vd::KernelBuilder kfun = in.decomp == 0 ? dmakekg_ : vd::kernel_matrix;
    vd::tpss_body(crit, decomp, kfun, opt, out.pts.data(), &ldpts, &np,
                  &dd, &m, out.covar.data(), &ldcov, &ncov, out.y.data(),
                  &ngrid, out.hatdiag.data(), out.lamrange.data(), &cost,
                  out.rsum.data(), out.isum.data(), out.coef.data(),
                  out.sv.data(), out.crit.data(), &ldc, out.critsum.data(),
                  work.data(), &lw, iwork.data(), &liw, &job, &info);
    if (info == vd::kInterrupted) throw vd::Interrupted();
    if (nr == 1) out.status[0] = info;
    bool any = false;  // a response fitted
    for (int s : out.status) any = any || s <= 0;
    if (!any) return info;
    if (zero.empty()) return info;

    // Points of weight zero: after the others, and the surface there.
    work.clear();
    work.shrink_to_fit();
    const int nz = static_cast<int>(zero.size());
    take_rows(in.x, n, d, zero, out.pts.data() + np, n);
    if (nc > 0) take_rows(in.covar, n, nc, zero, out.covar.data() + np, n);
    const int nu = out.isum[3];
    std::vector<double> zp(static_cast<std::size_t>(nz) * d),
        zc(static_cast<std::size_t>(nz) * (nc > 0 ? nc : 1));
    take_rows(in.x, n, d, zero, zp.data(), nz);
    if (nc > 0) take_rows(in.covar, n, nc, zero, zc.data(), nz);
    // in blocks of rows, so that the kernel block stays near 8e6 doubles
    const long long per = static_cast<long long>(npoly) + nu;
    const int step = static_cast<int>(std::max(1LL, 8000000LL / per));
    std::vector<double> pred(nz * rr);
    int ncoef = static_cast<int>(nt + nu), zero_cov2 = 0;
    for (std::size_t j = 0; j < rr; ++j)
    for (int b = 0; b < nz; b += step) {
        if (out.status[j] > 0) break;
        vd::check_interrupt(in.host);
        int nb = std::min(step, nz - b);
        int lwp = static_cast<int>(per * nb), status = 0, ldz = nz;
        std::vector<double> wk(static_cast<std::size_t>(lwp));
        std::vector<int> iwk(d);
        dpred_(zp.data() + b, &ldz, &nb, &dd, &m, out.pts.data(), &ldpts,
               const_cast<int *>(&nu), nc > 0 ? zc.data() + b : zc.data(),
               &ldz, &ncov, &zero_cov2, out.coef.data() + j * ldcoef, &ncoef,
               pred.data() + j * nz + b, wk.data(), &lwp, iwk.data(), &status);
        if (status != 0) return 9;
    }
    // fitted values and influence back to the caller's order
    for (std::size_t j = 0; j < rr; ++j) {
        if (out.status[j] > 0) continue;
        double *yj = out.y.data() + j * nn, *hj = out.hatdiag.data() + j * nn;
        std::vector<double> yfit(yj, yj + np), hfit(hj, hj + np);
        for (int i = 0; i < np; ++i) {
            yj[rows[i]] = yfit[i];
            hj[rows[i]] = in.hat ? hfit[i] : 0.0;
        }
        for (int i = 0; i < nz; ++i) {
            yj[zero[i]] = pred[j * nz + i];
            hj[zero[i]] = 0.0;
        }
    }
    return info;
}

}  // namespace

int vd::tps_engine(const TpsInput &in, TpsOutput &out) {
    try {
        out.info = run(in, out);
    } catch (const std::bad_alloc &) {
        out.info = 8;
    }
    return out.info;
}
