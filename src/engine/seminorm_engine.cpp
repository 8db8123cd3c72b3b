// seminorm_engine.cpp -- the semi-norm fit with its own workspace
// (seminorm_engine.h), on the semi-norm driver body.
#include "engine/seminorm_engine.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/smooth_fit_impl.h"

namespace vd {
namespace {

// The sizes and data of the request: 1 when they cannot make a problem.
int check_request(const SeminormRequest &in, int *npos) {
    const long long n = in.n, p = in.p;
    if (n <= 0 || p <= 0 || in.nnull < 0 || in.nnull >= p || n <= in.nnull || in.nresp < 1 ||
        in.nobs < 0 || !in.x || !in.y || !in.s)
        return 1;
    // the grid and the truncation have the driver's status of their own
    if (check_options(in.options) != 0 || !(in.tau >= 0.0)) return 4;
    if (const int st = check_weights(in.n, in.weights, npos)) return st;
    return 0;
}

// The LINPACK decomposition indexes its workspace with an int.
int check_linpack(const SeminormRequest &in, const SeminormOptions &o) {
    if (o.decomp != kLinpack) return 0;
    const long long need = seminorm_lwork(o, in.n, in.p, in.nnull, in.truncate ? 1 : 0);
    return linpack_fits(need) ? 0 : 9;
}

// The design with leading dimension ldx, which the decomposition
// overwrites: the LINPACK one transposes a wide block in place and needs
// ldx >= p (it alone writes below the rows of x).
std::vector<double> design_copy(const SeminormRequest &in, Decomp decomp, int *ldx) {
    *ldx = decomp == kLinpack && in.p > in.n ? in.p : in.n;
    std::vector<double> x(static_cast<std::size_t>(*ldx) * in.p, 0.0);
    for (int j = 0; j < in.p; ++j)
        std::memcpy(x.data() + static_cast<std::size_t>(j) * *ldx,
                    in.x + static_cast<std::size_t>(j) * in.n, sizeof(double) * in.n);
    return x;
}

int checked(const SeminormRequest &in, const BodyOptions &bo, int *npos) {
    if (const int st = check_request(in, npos)) return st;
    return check_linpack(in, bo.o);
}

int run(const SeminormRequest &in, SeminormResult &out) {
    BodyOptions bo(in.options);
    int npos = 0;
    if (const int st = checked(in, bo, &npos)) return out.status = st;
    bo.o.nobs = in.nobs;
    bo.o.pesse = in.pesse ? in.pesse[0] : 0.0;
    BodyArrays b;
    size_result(in.options, in.n, in.y, in.p, in.p - in.nnull, out, b);
    int ldx = 0;
    std::vector<double> x = design_copy(in, bo.o.decomp, &ldx);
    std::vector<double> s(in.s, in.s + static_cast<std::size_t>(in.p) * in.p);
    int lds = in.p, npts = in.n, ncol = in.p, nnull = in.nnull, ngrid = in.options.lambda.ngrid,
        job = body_job(in.options, in.truncate), info = 0;
    double tau = in.tau, cost = in.options.lambda.cost;
    check_interrupt(in.options.host);
    seminorm_fit_weighted(bo.o, in.weights, x.data(), &ldx, out.fitted.data(), s.data(), &lds,
                          &npts, &ncol, &nnull, out.hat.data(), &tau, out.lamrange, &cost,
                          &ngrid, b.rsum, b.isum, out.coef.data(), out.sv.data(),
                          out.crit.data(), &b.ldcrit, out.critsum, &job, &info);
    name_results(b, in.nobs > 0 ? in.nobs : npos, info, out);
    return info;
}

// One result per response, sized, the decomposition's summaries in each.
void columns_run(const SeminormRequest &in, std::vector<SeminormResult> &out) {
    BodyOptions bo(in.options);
    bo.o.nobs = in.nobs;
    const int r = in.nresp, n = in.n, p = in.p, ld = in.options.lambda.ngrid > 1
                                                          ? in.options.lambda.ngrid : 1;
    const std::size_t nn = static_cast<std::size_t>(n), pp = static_cast<std::size_t>(p);
    std::vector<double> fit(in.y, in.y + nn * r), hat(in.options.hat ? nn * r : 0),
        lam(2 * static_cast<std::size_t>(r)), rsum(5 * static_cast<std::size_t>(r), 0.0),
        coef(pp * r), sv(std::max(1, p - in.nnull)),
        crit(static_cast<std::size_t>(ld) * 3 * r), critsum(9 * static_cast<std::size_t>(r));
    for (int j = 0; j < r; ++j) {
        const double *lj = in.limits_each ? in.limits_each + 2 * j : in.options.lambda.limits;
        lam[2 * j] = lj[0];
        lam[2 * j + 1] = lj[1];
    }
    std::vector<int> info(r);
    int isum[3] = {0, 0, 0};
    int ldx = 0;
    std::vector<double> x = design_copy(in, bo.o.decomp, &ldx);
    std::vector<double> s(in.s, in.s + pp * pp);
    int lds = p, npts = n, ncol = p, nnull = in.nnull, ngrid = in.options.lambda.ngrid,
        job = body_job(in.options, in.truncate), ldcrit = ld;
    double tau = in.tau, cost = in.options.lambda.cost;
    seminorm_fit_columns(bo.o, x.data(), &ldx, fit.data(), r, in.pesse, s.data(), &lds, &npts,
                         &ncol, &nnull, in.options.hat ? hat.data() : nullptr, &tau, lam.data(),
                         &cost, &ngrid, rsum.data(), isum, coef.data(), sv.data(), crit.data(),
                         &ldcrit, critsum.data(), &job, info.data());
    out.assign(static_cast<std::size_t>(r), SeminormResult());
    for (int j = 0; j < r; ++j) {
        SeminormResult &o = out[static_cast<std::size_t>(j)];
        BodyArrays b;
        std::copy(rsum.begin() + 5 * j, rsum.begin() + 5 * j + 5, b.rsum);
        std::copy(isum, isum + 3, b.isum);
        o.fitted.assign(fit.begin() + nn * j, fit.begin() + nn * (j + 1));
        if (in.options.hat) o.hat.assign(hat.begin() + nn * j, hat.begin() + nn * (j + 1));
        o.coef.assign(coef.begin() + pp * j, coef.begin() + pp * (j + 1));
        o.sv = sv;
        o.crit.assign(crit.begin() + 3 * ld * j, crit.begin() + 3 * ld * (j + 1));
        std::copy(critsum.begin() + 9 * j, critsum.begin() + 9 * j + 9, o.critsum);
        o.lamrange[0] = lam[2 * j];
        o.lamrange[1] = lam[2 * j + 1];
        name_results(b, in.nobs > 0 ? in.nobs : n, info[static_cast<std::size_t>(j)], o);
    }
}

}  // namespace

int seminorm_engine(const SeminormRequest &in, SeminormResult &out) { return with_memory_status(run, in, out); }

int seminorm_columns_engine(const SeminormRequest &in, std::vector<SeminormResult> &out) {
    int npos = 0;
    BodyOptions bo(in.options);
    int st = checked(in, bo, &npos);
    if (st == 0 && (in.weights || in.options.ftrue)) st = 1;
    if (st != 0) {
        out.assign(static_cast<std::size_t>(in.nresp > 0 ? in.nresp : 1), SeminormResult());
        for (SeminormResult &o : out) o.status = st;
        return st;
    }
    try {
        columns_run(in, out);
    } catch (const std::bad_alloc &) {
        out.assign(static_cast<std::size_t>(in.nresp), SeminormResult());
        for (SeminormResult &o : out) o.status = 8;
        return 8;
    }
    for (const SeminormResult &o : out)
        if (o.status > 0) return o.status;
    return 0;
}

}  // namespace vd
