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

int check_input(const vd::TpsInput &in) {
    const int n = in.n, d = in.d, nc = in.ncovar, m = in.m;
    if (n <= 0 || d <= 0 || m <= 0 || nc < 0 || in.ngrid < 0 || 2LL * m <= d ||
        !(in.cost >= 0.0))
        return 1;
    if (std::isnan(in.df)) return 7;
    const int nr = in.nresp;
    if (nr < 1 || (nr > 1 && (in.decomp != 1 || in.ftrue || in.cache))) return 1;
    return 0;
}

// The observations of the fit: those of positive weight (rows, their
// weights scaled to mean 1 in w) and those of weight zero.
struct Rows {
    std::vector<int> rows, zero;
    std::vector<double> w;
    int np = 0;
};

void split_rows(const vd::TpsInput &in, const vd::WeightScale &ws, Rows &r) {
    const int n = in.n;
    r.rows.reserve(n);
    for (int i = 0; i < n; ++i) {
        if (!in.weights || in.weights[i] > 0.0)
            r.rows.push_back(i);
        else
            r.zero.push_back(i);
    }
    r.np = static_cast<int>(r.rows.size());
    if (in.weights) {
        r.w.resize(r.np);
        for (int i = 0; i < r.np; ++i) r.w[i] = in.weights[r.rows[i]] * ws.scale;
    }
}

// Sizes of the problem: nt unpenalised terms, u distinct points, and the
// work arrays of the body.
struct Sizes {
    int npoly = 0, u = 0;
    long long nt = 0, lwork = 0, liwork = 0;
};

int problem_sizes(const vd::TpsInput &in, const Rows &r, Sizes &z) {
    int m = in.m;
    z.npoly = mkpoly_(&m, const_cast<int *>(&in.d));
    if (z.npoly <= 0) return 1;
    z.nt = static_cast<long long>(z.npoly) + in.ncovar;
    z.u = r.np;
    if (in.replicates) {
        z.u = count_unique(in, r.rows);
        if (z.u < 0) return 2;
    }
    const long long nsv = static_cast<long long>(z.u) - z.nt;
    // dtpss_'s minimum leaves the fit stage u + npts - nt doubles, fewer
    // than the nt + npts it asks for when u < 2 nt: room for both
    z.lwork = (z.nt + z.u + 2) * z.u + r.np + 2 * z.nt;
    z.liwork = 2LL * r.np + (nsv > in.d ? nsv : in.d);
    if (z.lwork > 2147483647LL) return 8;
    return 0;
}

// Every output sized, the positive rows first as the body sees them.
void prepare_outputs(const vd::TpsInput &in, const Rows &r, const Sizes &z,
                     vd::TpsOutput &out) {
    const int n = in.n, d = in.d, nc = in.ncovar, np = r.np;
    const int ldcrit = in.ngrid > 0 ? in.ngrid : 1;
    const std::size_t rr = static_cast<std::size_t>(in.nresp), nn = static_cast<std::size_t>(n);
    const std::size_t ldcoef = static_cast<std::size_t>(z.nt + z.u);
    out.ldcoef = static_cast<long long>(ldcoef);
    out.pts.assign(nn * d, 0.0);
    out.covar.assign(nn * (nc > 0 ? nc : 1), 0.0);
    out.y.assign(nn * rr, 0.0);
    out.hatdiag.assign(nn * rr, 0.0);
    out.coef.assign(ldcoef * rr, 0.0);
    out.sv.assign(z.u, 0.0);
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

    take_rows(in.x, n, d, r.rows, out.pts.data(), n);
    if (nc > 0) take_rows(in.covar, n, nc, r.rows, out.covar.data(), n);
    const double *o = in.offset;
    for (std::size_t j = 0; j < rr; ++j)
        for (int i = 0; i < np; ++i)
            out.y[j * nn + i] = in.y[j * nn + r.rows[i]] - (o ? o[r.rows[i]] : 0.0);
    for (int i = 0; i < np; ++i)
        if (in.ftrue) out.hatdiag[i] = in.ftrue[r.rows[i]] - (o ? o[r.rows[i]] : 0.0);
}

// The offset added back to the fitted values of every fitted response (in
// the caller's order).
void add_offset(const vd::TpsInput &in, vd::TpsOutput &out) {
    if (!in.offset) return;
    const std::size_t nn = static_cast<std::size_t>(in.n);
    for (std::size_t j = 0; j < out.status.size(); ++j) {
        if (out.status[j] > 0) continue;
        for (std::size_t i = 0; i < nn; ++i) out.y[j * nn + i] += in.offset[i];
    }
}

// The body on the positive rows with the decomposition asked for; its
// status.
int fit_positive(const vd::TpsInput &in, Rows &r, const Sizes &z,
                 vd::TpsOutput &out) {
    const int n = in.n, nc = in.ncovar;
    std::vector<double> work(static_cast<std::size_t>(z.lwork));
    std::vector<int> iwork(static_cast<std::size_t>(z.liwork));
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
    opt.weights = in.weights ? r.w.data() : nullptr;
    opt.df = in.df > 0.0 ? in.df : 0.0;
    // the driver asks the host between its stages and in its long sweeps
    opt.stop.stop = [](void *h) { return vd::host_interrupted(static_cast<const vd::Host *>(h)); };
    opt.stop.data = const_cast<vd::Host *>(in.host);
    opt.nresp = in.nresp;
    opt.ldcoef = out.ldcoef;
    opt.ldy = n;
    opt.status = out.status.data();
    opt.nthreads = in.nthreads;
    opt.trace = out.trace.data();

    int ldpts = n, ldcov = nc > 0 ? n : 1, ncov = nc, ngrid = in.ngrid;
    int ldc = in.ngrid > 0 ? in.ngrid : 1, lw = static_cast<int>(z.lwork),
        liw = static_cast<int>(z.liwork), info = 0, dd = in.d, m = in.m;
    int job = (in.replicates ? 1 : 0) + (in.hat ? 10 : 0) +
              (in.lambda_given ? 100 : 0) + (in.ftrue ? 1000 : 0);
    double cost = in.cost;
    // the LINPACK decomposition runs the reference path whole, dmakekg_
    // included; the LAPACK ones build the kernel by the fast builder (the
    // same values to rounding)
    const vd::KernelBuilder kfun = in.decomp == 0 ? dmakekg_ : vd::kernel_matrix;
    vd::tpss_body(crit, decomp, kfun, opt, out.pts.data(), &ldpts, &r.np,
                  &dd, &m, out.covar.data(), &ldcov, &ncov, out.y.data(),
                  &ngrid, out.hatdiag.data(), out.lamrange.data(), &cost,
                  out.rsum.data(), out.isum.data(), out.coef.data(),
                  out.sv.data(), out.crit.data(), &ldc, out.critsum.data(),
                  work.data(), &lw, iwork.data(), &liw, &job, &info);
    return info;
}

// The surface of each fitted response at the points of weight zero (pred,
// nz x nresp), in blocks of rows so that the kernel block stays near 8e6
// doubles; 0, or 9 when the evaluation fails.
int predict_zero(const vd::TpsInput &in, const Rows &r, const Sizes &z,
                 vd::TpsOutput &out, std::vector<double> &pred) {
    const int n = in.n, d = in.d, nc = in.ncovar, np = r.np;
    const std::size_t rr = static_cast<std::size_t>(in.nresp);
    const std::size_t ldcoef = static_cast<std::size_t>(out.ldcoef);
    const int nz = static_cast<int>(r.zero.size());
    take_rows(in.x, n, d, r.zero, out.pts.data() + np, n);
    if (nc > 0) take_rows(in.covar, n, nc, r.zero, out.covar.data() + np, n);
    const int nu = out.isum[3];
    std::vector<double> zp(static_cast<std::size_t>(nz) * d),
        zc(static_cast<std::size_t>(nz) * (nc > 0 ? nc : 1));
    take_rows(in.x, n, d, r.zero, zp.data(), nz);
    if (nc > 0) take_rows(in.covar, n, nc, r.zero, zc.data(), nz);
    const long long per = static_cast<long long>(z.npoly) + nu;
    const int step = static_cast<int>(std::max(1LL, 8000000LL / per));
    pred.assign(nz * rr, 0.0);
    int ncoef = static_cast<int>(z.nt + nu), zero_cov2 = 0;
    int ldpts = n, ncov = nc, dd = d, m = in.m;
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
    return 0;
}

// Fitted values and influence back to the caller's order.
void restore_order(const vd::TpsInput &in, const Rows &r,
                   const std::vector<double> &pred, vd::TpsOutput &out) {
    const std::size_t rr = static_cast<std::size_t>(in.nresp),
                      nn = static_cast<std::size_t>(in.n);
    const int np = r.np, nz = static_cast<int>(r.zero.size());
    for (std::size_t j = 0; j < rr; ++j) {
        if (out.status[j] > 0) continue;
        double *yj = out.y.data() + j * nn, *hj = out.hatdiag.data() + j * nn;
        std::vector<double> yfit(yj, yj + np), hfit(hj, hj + np);
        for (int i = 0; i < np; ++i) {
            yj[r.rows[i]] = yfit[i];
            hj[r.rows[i]] = in.hat ? hfit[i] : 0.0;
        }
        for (int i = 0; i < nz; ++i) {
            yj[r.zero[i]] = pred[j * nz + i];
            hj[r.zero[i]] = 0.0;
        }
    }
}

int run(const vd::TpsInput &in, vd::TpsOutput &out) {
    if (const int st = check_input(in)) return st;
    vd::WeightScale ws;
    if (in.weights && vd::weight_scale(in.n, in.weights, &ws) != 0) return 7;
    Rows r;
    split_rows(in, ws, r);
    out.npos = r.np;
    Sizes z;
    if (const int st = problem_sizes(in, r, z)) return st;
    prepare_outputs(in, r, z, out);

    vd::check_interrupt(in.host);
    const int info = fit_positive(in, r, z, out);
    if (info == vd::kInterrupted) throw vd::Interrupted();
    if (in.nresp == 1) out.status[0] = info;
    bool any = false;  // a response fitted
    for (int s : out.status) any = any || s <= 0;
    if (!any) return info;
    if (!r.zero.empty()) {
        // Points of weight zero: after the others, and the surface there.
        std::vector<double> pred;
        if (predict_zero(in, r, z, out, pred) != 0) return 9;
        restore_order(in, r, pred, out);
    }
    add_offset(in, out);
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
