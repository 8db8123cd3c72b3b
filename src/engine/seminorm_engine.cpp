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
    // Widened to long long for the comparisons. Requiring nnull < p leaves p - nnull, the length
    // asked for the singular values, at least 1. The test on tau is written as a negation so that
    // NaN is refused along with negative values.
    const long long n = in.n, p = in.p;
    if (n <= 0 || p <= 0 || in.nnull < 0 || in.nnull >= p || n <= in.nnull || in.nresp < 1 ||
        in.nobs < 0 || !in.x || !in.y || !in.s)
        return 1;
    // the grid and the truncation have the driver's status of their own
    if (check_options(in.options) != 0 || !(in.tau >= 0.0)) return 4;
    // Last, because it scans n weights and n is known to be positive only by now; npos is set here
    // and nowhere else in the checks.
    if (const int st = check_weights(in.n, in.weights, npos)) return st;
    return 0;
}

// The LINPACK decomposition indexes its workspace with an int.
int check_linpack(const SeminormRequest &in, const SeminormOptions &o) {
    if (o.decomp != kLinpack) return 0;
    // Computed in long long from the sizes alone, so a workspace too large for an int is refused
    // before anything is allocated.
    const long long need = seminorm_lwork(o, in.n, in.p, in.nnull, in.truncate ? 1 : 0);
    return linpack_fits(need) ? 0 : 9;
}

// The design with leading dimension ldx, which the decomposition
// overwrites: the LINPACK one transposes a wide block in place and needs
// ldx >= p (it alone writes below the rows of x).
std::vector<double> design_copy(const SeminormRequest &in, Decomp decomp, int *ldx) {
    *ldx = decomp == kLinpack && in.p > in.n ? in.p : in.n;
    // Zero-filled because with p > n the LINPACK copy has rows n to p - 1 that the request does
    // not supply: for n = 3, p = 5 each column is 3 values of x followed by 2 zeros.
    std::vector<double> x(static_cast<std::size_t>(*ldx) * in.p, 0.0);
    for (int j = 0; j < in.p; ++j)
        std::memcpy(x.data() + static_cast<std::size_t>(j) * *ldx,
                    in.x + static_cast<std::size_t>(j) * in.n, sizeof(double) * in.n);
    return x;
}

// Both engines call this before allocating; the sizes must pass first, since the workspace length
// is computed from them.
int checked(const SeminormRequest &in, const BodyOptions &bo, int *npos) {
    if (const int st = check_request(in, npos)) return st;
    return check_linpack(in, bo.o);
}

// Fits one response. The driver works in place, so x and s are copied while y travels in
// out.fitted, which comes back as the fitted values.
int run(const SeminormRequest &in, SeminormResult &out) {
    BodyOptions bo(in.options);
    int npos = 0;
    // On a refused request only the status is written; the rest of out stays as the caller passed
    // it.
    if (const int st = checked(in, bo, &npos)) return out.status = st;
    bo.o.nobs = in.nobs;
    bo.o.pesse = in.pesse ? in.pesse[0] : 0.0;
    BodyArrays b;
    // Must precede the driver call: it loads the response, the reference values and the search
    // limits into the arrays of out that the driver reads and then overwrites.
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
    // Without a declared nobs the count is npos, so observations of weight zero do not enter n
    // lambda.
    name_results(b, in.nobs > 0 ? in.nobs : npos, info, out);
    return info;
}

// The arrays of the body's fit of several responses, one block each.
struct ColumnArrays {
    // Declared ahead of the vectors because their initialisers use n, p and ld; likewise rsum
    // takes its length from lam. With 3 responses lam holds 6 values and rsum 5 * 6 / 2 = 15.
    std::size_t n, p, ld;
    std::vector<double> fit, hat, lam, rsum, coef, sv, crit, critsum;
    std::vector<int> info;
    // One set for all responses, as is sv: both describe the shared decomposition.
    int isum[3] = {0, 0, 0};
    explicit ColumnArrays(const SeminormRequest &in)
        : n(static_cast<std::size_t>(in.n)), p(static_cast<std::size_t>(in.p)),
          ld(static_cast<std::size_t>(in.options.lambda.ngrid > 1 ? in.options.lambda.ngrid : 1)),
          fit(in.y, in.y + n * in.nresp), hat(in.options.hat ? n * in.nresp : 0),
          lam(2 * static_cast<std::size_t>(in.nresp)), rsum(5 * lam.size() / 2, 0.0),
          coef(p * in.nresp), sv(static_cast<std::size_t>(std::max(1, in.p - in.nnull))),
          crit(ld * 3 * in.nresp), critsum(9 * static_cast<std::size_t>(in.nresp)),
          info(static_cast<std::size_t>(in.nresp)) {
        for (int j = 0; j < in.nresp; ++j) {
            // Response j takes its own pair of limits, so j = 2 reads limits_each[4] and [5];
            // without limits_each every response starts from the pair in the options.
            const double *lj = in.limits_each ? in.limits_each + 2 * j : in.options.lambda.limits;
            lam[2 * j] = lj[0];
            lam[2 * j + 1] = lj[1];
        }
    }
    // The result of response j; nobs the observations counted.
    void result(std::size_t j, int nobs, SeminormResult &o) const {
        BodyArrays b;
        std::copy(rsum.begin() + 5 * j, rsum.begin() + 5 * j + 5, b.rsum);
        std::copy(isum, isum + 3, b.isum);
        o.fitted.assign(fit.begin() + n * j, fit.begin() + n * (j + 1));
        if (!hat.empty()) o.hat.assign(hat.begin() + n * j, hat.begin() + n * (j + 1));
        o.coef.assign(coef.begin() + p * j, coef.begin() + p * (j + 1));
        o.sv = sv;
        // Each response owns three columns of ld rows: with an 80-point grid, response 1 occupies
        // elements 240 to 479.
        o.crit.assign(crit.begin() + 3 * ld * j, crit.begin() + 3 * ld * (j + 1));
        std::copy(critsum.begin() + 9 * j, critsum.begin() + 9 * j + 9, o.critsum);
        o.lamrange[0] = lam[2 * j];
        o.lamrange[1] = lam[2 * j + 1];
        // Comes after sv is copied, since name_results sums over o.sv to get the effective degrees
        // of freedom.
        name_results(b, nobs, info[j], o);
    }
};

// One result per response, the decomposition's summaries in each.
void columns_run(const SeminormRequest &in, std::vector<SeminormResult> &out) {
    BodyOptions bo(in.options);
    bo.o.nobs = in.nobs;
    ColumnArrays c(in);
    int ldx = 0;
    std::vector<double> x = design_copy(in, bo.o.decomp, &ldx);
    std::vector<double> s(in.s, in.s + c.p * c.p);
    int lds = in.p, npts = in.n, ncol = in.p, nnull = in.nnull, ngrid = in.options.lambda.ngrid,
        job = body_job(in.options, in.truncate), ldcrit = static_cast<int>(c.ld);
    double tau = in.tau, cost = in.options.lambda.cost;
    seminorm_fit_columns(bo.o, x.data(), &ldx, c.fit.data(), in.nresp, in.pesse, s.data(), &lds,
                         &npts, &ncol, &nnull, c.hat.empty() ? nullptr : c.hat.data(), &tau,
                         c.lam.data(), &cost, &ngrid, c.rsum.data(), c.isum, c.coef.data(),
                         c.sv.data(), c.crit.data(), &ldcrit, c.critsum.data(), &job,
                         c.info.data());
    out.assign(static_cast<std::size_t>(in.nresp), SeminormResult());
    // in.n can stand for the observations counted because seminorm_columns_engine refuses weights
    // before coming here.
    for (std::size_t j = 0; j < out.size(); ++j) c.result(j, in.nobs > 0 ? in.nobs : in.n, out[j]);
}

}  // namespace

int seminorm_engine(const SeminormRequest &in, SeminormResult &out) {
    // run goes through the wrapper because its vectors can throw bad_alloc, which callers are to
    // see as status 8.
    return with_memory_status(run, in, out);
}

int seminorm_columns_engine(const SeminormRequest &in, std::vector<SeminormResult> &out) {
    int npos = 0;
    BodyOptions bo(in.options);
    int st = checked(in, bo, &npos);
    // Tested only when the earlier checks passed, so their more specific status is kept.
    if (st == 0 && (in.weights || in.options.ftrue)) st = 1;
    if (st != 0) {
        // nresp itself may be what was refused; at least one result is made so that the status has
        // somewhere to go.
        out.assign(static_cast<std::size_t>(in.nresp > 0 ? in.nresp : 1), SeminormResult());
        for (SeminormResult &o : out) o.status = st;
        return st;
    }
    try {
        columns_run(in, out);
    } catch (const std::bad_alloc &) {
        // Replaces whatever was filled in before the allocation failed, so no response keeps a
        // partial result. Other exceptions, such as Interrupted, pass through.
        out.assign(static_cast<std::size_t>(in.nresp), SeminormResult());
        for (SeminormResult &o : out) o.status = 8;
        return 8;
    }
    // Returns the first failure in response order. Warnings are negative and stay in their own
    // results, so 0 here does not mean that every status is 0.
    for (const SeminormResult &o : out)
        if (o.status > 0) return o.status;
    return 0;
}

}  // namespace vd
