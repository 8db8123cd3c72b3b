// basis_engine.cpp -- the reduced-basis thin-plate fit with its own
// workspace (basis_engine.h), on the reduced-basis driver body.
#include "engine/basis_engine.h"

#include <new>
#include <vector>

#include "drivers/thinplate_bodies.h"
#include "engine/smooth_fit_impl.h"
#include "kernel/kernel.h"

namespace vd {
namespace {

// The workspace of the body: its own arrays (the monomials at the basis
// points and their QR, the design, the penalty) and the rest.
struct Work {
    long long lwork = 0, liwork = 0;
};

Work work_size(const BasisRequest &in, const SeminormOptions &o, int npoly) {
    const long long nb = in.nbasis, n = in.n, np = npoly;
    const int trunc = in.truncate ? 1 : 0;
    Work w;
    w.lwork = np * (nb + 1) + nb * (n + nb) +
              tpkm_rest(o, in.weights != nullptr, in.n, in.nbasis, npoly, trunc);
    w.liwork = tpkm_liwork(o, in.n, in.nbasis, npoly, trunc);
    return w;
}

// 1 for sizes, order or data that cannot make a fit, 101 for more basis
// points than observations (the body's codes), 7 for the weights, 9 for a
// LINPACK workspace beyond an int.
int check_request(const BasisRequest &in, const SeminormOptions &o, int *npoly, int *npos) {
    if (in.n <= 0 || in.d <= 0 || in.m <= 0 || 2LL * in.m <= in.d || in.nbasis <= 0 ||
        !in.x || !in.y || !in.basis)
        return 1;
    int m = in.m, d = in.d;
    *npoly = mkpoly_(&m, &d);
    if (*npoly <= 0 || in.nbasis <= *npoly || in.n <= *npoly) return 1;
    if (check_options(in.options) != 0 || !(in.tau >= 0.0)) return 4;
    if (in.n < in.nbasis) return 101;
    if (const int st = check_weights(in.n, in.weights, npos)) return st;
    if (o.decomp == kLinpack && !linpack_fits(work_size(in, o, *npoly).lwork)) return 9;
    return 0;
}

int run(const BasisRequest &in, BasisResult &out) {
    BodyOptions bo(in.options);
    int npoly = 0, npos = 0;
    if (const int st = check_request(in, bo.o, &npoly, &npos)) return out.status = st;
    out.npoly = npoly;
    BodyArrays b;
    size_result(in.options, in.n, in.y, static_cast<long long>(npoly) + in.nbasis,
                in.nbasis - npoly, out, b);
    const Work wk = work_size(in, bo.o, npoly);
    std::vector<double> work(static_cast<std::size_t>(wk.lwork));
    std::vector<int> iwork(static_cast<std::size_t>(wk.liwork));
    std::vector<double> pts(in.x, in.x + static_cast<std::size_t>(in.n) * in.d);
    std::vector<double> bas(in.basis, in.basis + static_cast<std::size_t>(in.nbasis) * in.d);
    int n = in.n, d = in.d, m = in.m, nb = in.nbasis, ldc = 1, ncov = 0,
        ngrid = in.options.lambda.ngrid, job = body_job(in.options, in.truncate), info = 0;
    double nocov = 0.0, cost = in.options.lambda.cost, tau = in.tau;
    // the LAPACK path builds kernel matrices with the fast builder (same
    // values to rounding), the LINPACK path with the reference one
    const KernelBuilder kern = bo.o.decomp == kLapack ? kernel_matrix : dmakekg_;
    check_interrupt(in.options.host);
    tpkm_fit(bo.o, kern, in.weights, pts.data(), &n, &n, &d, &m, &nocov, &ldc, &ncov,
             bas.data(), &nb, &nb, out.fitted.data(), &ngrid, out.hat.data(), out.lamrange,
             &cost, b.rsum, b.isum, out.coef.data(), out.sv.data(), out.crit.data(), &b.ldcrit,
             out.critsum, work.data(), wk.lwork, iwork.data(), wk.liwork, &tau, &job, &info);
    name_results(b, npos, info, out);
    return info;
}

}  // namespace

int basis_engine(const BasisRequest &in, BasisResult &out) {
    return with_memory_status(run, in, out);
}

}  // namespace vd
