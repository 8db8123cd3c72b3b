// ptps_engine.cpp -- the partial thin-plate fit with its own workspace
// (ptps_engine.h), on the partial driver body.
#include "engine/ptps_engine.h"

#include <new>
#include <vector>

#include "drivers/thinplate_bodies.h"
#include "engine/smooth_fit_impl.h"
#include "kernel/kernel.h"

namespace vd {
namespace {

int check_request(const PtpsRequest &in, int *npoly, int *npos) {
    const long long ncov = static_cast<long long>(in.ncov1) + in.ncov2;
    if (in.n <= 0 || in.d <= 0 || in.m <= 0 || 2LL * in.m <= in.d || in.ncov1 < 0 ||
        in.ncov2 < 0 || ncov > 2147483647LL || !in.x || !in.y || (ncov > 0 && !in.covar))
        return 1;
    int m = in.m, d = in.d;
    *npoly = mkpoly_(&m, &d);
    if (*npoly <= 0 || *npoly + ncov > 2147483647LL) return 1;
    if (const int st = check_options(in.options)) return st;
    // the weights are the semi-norm fit's, and so are their statuses
    const int st = check_weights(in.n, in.weights, npos);
    return st != 0 ? 1000 + st : 0;
}

// The distinct points as the body will find them (the replicate search on
// a copy of its keys); 0 or the body's status 2 for equal points with
// different null-space covariates.
int distinct_points(const PtpsRequest &in, int *nuniq) {
    int n = in.n, d = in.d, nc1 = in.ncov1, nc2 = in.ncov2, job = 0, st = 0;
    const int ncov = nc1 + nc2, ldc = ncov > 0 ? n : 1;
    std::vector<double> p(in.x, in.x + static_cast<std::size_t>(n) * d);
    std::vector<double> c(ncov > 0 ? in.covar : nullptr,
                          ncov > 0 ? in.covar + static_cast<std::size_t>(n) * ncov : nullptr);
    if (c.empty()) c.push_back(0.0);
    std::vector<int> perm(n), flags(n);
    double nowts = 0.0;
    int ldp = n, lc = ldc;
    dreps_(p.data(), &ldp, &n, &d, c.data(), &lc, &nc1, &nc2, &nowts, perm.data(), nuniq,
           flags.data(), &job, &st);
    return st != 0 ? 2 : 0;
}

struct Work {
    long long lwork = 1, liwork = 1;
};

int run(const PtpsRequest &in, PtpsResult &out) {
    BodyOptions bo(in.options);
    int npoly = 0, npos = 0;
    if (const int st = check_request(in, &npoly, &npos)) return out.status = st;
    out.npoly = npoly;
    int nuniq = 0;
    if (distinct_points(in, &nuniq) != 0) return out.status = 2;
    const long long nt = static_cast<long long>(npoly) + in.ncov1, nnull = nt + in.ncov2;
    if (nuniq <= nt) {  // the kernel part would have no penalised direction
        out.nuniq = nuniq;
        return out.status = 1001;
    }
    Work wk;
    ptpss_work_bound(bo.o, in.weights != nullptr, in.n, npoly, nt, in.ncov2, in.d, nuniq,
                     &wk.lwork, &wk.liwork);
    if (bo.o.decomp == kLinpack && !linpack_fits(wk.lwork)) return out.status = 9;

    BodyArrays b;
    size_result(in.options, in.n, in.y, nnull + nuniq, nuniq - nt, out, b);
    const int ncov = in.ncov1 + in.ncov2;
    out.pts.assign(in.x, in.x + static_cast<std::size_t>(in.n) * in.d);
    if (ncov > 0) out.covar.assign(in.covar, in.covar + static_cast<std::size_t>(in.n) * ncov);
    else out.covar.assign(1, 0.0);
    std::vector<double> work(static_cast<std::size_t>(wk.lwork));
    std::vector<int> iwork(static_cast<std::size_t>(wk.liwork));
    int n = in.n, d = in.d, m = in.m, nc1 = in.ncov1, nc2 = in.ncov2, ldc = ncov > 0 ? n : 1,
        ngrid = in.options.lambda.ngrid, job = body_job(in.options, false), info = 0;
    double cost = in.options.lambda.cost;
    // the LAPACK path builds kernel matrices with the fast builder (same
    // values to rounding), the LINPACK path with the reference one
    const KernelBuilder kern = bo.o.decomp == kLapack ? kernel_matrix : dmakekg_;
    check_interrupt(in.options.host);
    ptpss_fit(bo.o, kern, in.weights, out.pts.data(), &n, &n, &d, &m, out.covar.data(), &ldc,
              &nc1, &nc2, out.fitted.data(), &ngrid, out.hat.data(), out.lamrange, &cost,
              b.rsum, b.isum, out.coef.data(), out.sv.data(), out.crit.data(), &b.ldcrit,
              out.critsum, work.data(), wk.lwork, iwork.data(), wk.liwork, &job, &info);
    b.rsum[4] = 1.0;  // the partial fit truncates nothing
    name_results(b, npos, info, out);
    out.nuniq = b.isum[3];
    return info;
}

}  // namespace

int ptps_engine(const PtpsRequest &in, PtpsResult &out) {
    return with_memory_status(run, in, out);
}

}  // namespace vd
