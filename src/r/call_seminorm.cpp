// call_seminorm.cpp -- the R layer of the semi-norm engine
// (engine/seminorm_engine.h): vdr_snsm reads R's arguments into a request
// and returns the result as a list named like the arguments of the .C call
// of dsnsm_; vdr_snsm_columns the fits of several responses of one design.
#include "engine/seminorm_engine.h"
#include "r/call_args.h"
#include "r/call_fit.h"
#include "r/call_guard.h"

#include <vector>

namespace {

namespace c = vd::call;

// The design X (n x p), the penalty S (p x p) and nnull into the request.
void read_problem(SEXP sx, SEXP ss, SEXP snnull, vd::SeminormRequest &in) {
    if (!Rf_isReal(sx) || !Rf_isMatrix(sx)) Rf_error("'X' must be a double matrix");
    in.n = Rf_nrows(sx);
    in.p = Rf_ncols(sx);
    in.x = c::arg_finite(sx, "X", static_cast<long long>(in.n) * in.p);
    in.s = c::arg_finite(ss, "S", static_cast<long long>(in.p) * in.p);
    in.nnull = c::arg_any_int(snnull, "nnull");
}

std::vector<int> isum_of(const vd::SmoothResult &r) { return {r.nsv, r.ncol, r.nnull}; }

// A matrix of nr rows and nc columns per response, the block of response j
// the nr x nc values field(result j) (zeros where it has none).
template <class F>
SEXP blocks(const std::vector<vd::SeminormResult> &out, int nr, int nc, F field) {
    const std::size_t len = static_cast<std::size_t>(nr) * nc;
    SEXP m = PROTECT(Rf_allocMatrix(REALSXP, nr, nc * static_cast<int>(out.size())));
    for (std::size_t j = 0; j < out.size(); ++j) {
        const double *v = field(out[j]);
        for (std::size_t i = 0; i < len; ++i) REAL(m)[i + len * j] = v ? v[i] : 0.0;
    }
    UNPROTECT(1);
    return m;
}

const double *data_of(const std::vector<double> &v) { return v.empty() ? nullptr : v.data(); }

// The results of every column, as vdr_snsm_columns returns them (the
// slots of res in the order of its names).
void columns_list(c::Guard &g, const vd::SeminormRequest &in,
                  const std::vector<vd::SeminormResult> &out, SEXP res) {
    using R = vd::SeminormResult;
    const R &o0 = out[0];
    const int n = in.n, p = in.p, ld = in.options.lambda.ngrid > 1 ? in.options.lambda.ngrid : 1;
    std::vector<double> rs(5 * out.size());
    std::vector<int> info(out.size());
    for (std::size_t j = 0; j < out.size(); ++j) {
        const R &o = out[j];
        const double v[5] = {o.lambda, o.penalty, o.rss, o.residual_df, o.truncation};
        std::copy(v, v + 5, rs.begin() + 5 * j);
        info[j] = o.status;
    }
    const int r = static_cast<int>(out.size()), nh = in.options.hat ? n : 0;
    auto put = [&](int slot, SEXP v) { SET_VECTOR_ELT(res, slot, v); };
    put(0, g.r([&] { return blocks(out, p, 1, [](const R &o) { return data_of(o.coef); }); }));
    put(1, g.r([&] { return blocks(out, n, 1, [](const R &o) { return data_of(o.fitted); }); }));
    put(2, g.r([&] { return blocks(out, nh, 1, [](const R &o) { return data_of(o.hat); }); }));
    put(3, g.r([&] { return blocks(out, 2, 1, [](const R &o) { return o.lamrange; }); }));
    put(4, g.r([&] { return c::matrix_of(rs.data(), 5, r); }));
    put(5, g.r([&] { return c::int_of(isum_of(o0)); }));
    put(6, g.r([&] { return c::real_of(o0.sv); }));
    put(7, g.r([&] { return blocks(out, ld, 3, [](const R &o) { return data_of(o.crit); }); }));
    put(8, g.r([&] { return blocks(out, 3, 3, [](const R &o) { return o.critsum; }); }));
    put(9, g.r([&] { return c::int_of(info); }));
    put(10, g.r([&] { return Rf_ScalarInteger(o0.status > 0 ? in.nnull : o0.nnull); }));
}

}  // namespace

extern "C" SEXP vdr_snsm(SEXP sx, SEXP sy, SEXP ss, SEXP snnull, SEXP slam,
                         SEXP sngrid, SEXP scost, SEXP stau, SEXP sjob,
                         SEXP sftrue, SEXP sweights, SEXP sdf, SEXP scrit,
                         SEXP sdecomp, SEXP snobs, SEXP spesse) {
    vd::SeminormRequest in;
    read_problem(sx, ss, snnull, in);
    in.y = c::arg_finite(sy, "y", in.n);
    in.options = c::smooth_options(sdecomp, scrit, sdf, slam, sngrid, scost, sjob, &in.truncate);
    in.options.ftrue = c::ftrue_of(sftrue, in.n);
    in.weights = Rf_isNull(sweights) ? nullptr : c::arg_finite(sweights, "weights", in.n);
    in.tau = c::arg_real(stau, "tau");
    in.nobs = Rf_isNull(snobs) ? 0 : c::arg_int(snobs, "nobs", 0, c::kMaxCount);
    const double pesse = Rf_isNull(spesse) ? 0.0 : c::arg_real(spesse, "pesse", 0.0);
    in.pesse = &pesse;
    c::FitList res({"nnull"});
    const int status = c::guarded(8, [&](c::Guard &g) {
        in.options.host = g.host();
        vd::SeminormResult out;
        vd::seminorm_engine(in, out);
        res.put_fit(g, out, 5, isum_of(out));
        res.put("nnull", g.r([&] { return Rf_ScalarInteger(out.status > 0 ? in.nnull : out.nnull); }));
        return out.status;
    });
    return res.finish(status);
}

// Several responses of one design: Y an n x r matrix, lamrange 2 x r (the
// limits of each column's search), pesse r values; one decomposition, each
// column fitted on it.  No weights or reference values (the rows come
// scaled, as the triangle of a reduction does).  Results per column: coef
// p x r, y (fitted values) n x r, hatdiag n x r, lamrange 2 x r, rsum 5 x r,
// crit ldcrit x 3r, critsum 3 x 3r, info r; isum, sv and nnull shared.
extern "C" SEXP vdr_snsm_columns(SEXP sx, SEXP sy, SEXP ss, SEXP snnull,
                                 SEXP slam, SEXP sngrid, SEXP scost,
                                 SEXP stau, SEXP sjob, SEXP sdf, SEXP scrit,
                                 SEXP sdecomp, SEXP snobs, SEXP spesse) {
    vd::SeminormRequest in;
    read_problem(sx, ss, snnull, in);
    if (!Rf_isReal(sy) || !Rf_isMatrix(sy)) Rf_error("'Y' must be a double matrix");
    const int r = Rf_ncols(sy);
    if (Rf_nrows(sy) != in.n) Rf_error("'Y' must have as many rows as 'X' (%d)", in.n);
    if (r < 1) Rf_error("'Y' must have at least one column");
    in.y = c::arg_finite(sy, "Y", static_cast<long long>(in.n) * r);
    in.nresp = r;
    const double *lam = c::arg_finite(slam, "lamrange", 2LL * r);
    in.pesse = c::arg_finite(spesse, "pesse", r);
    for (int j = 0; j < r; ++j)
        if (in.pesse[j] < 0.0)
            Rf_error("'pesse' must hold sums of squares (>= 0), but element %d is %g", j + 1,
                     in.pesse[j]);
    in.options = c::smooth_options(sdecomp, scrit, sdf, R_NilValue, sngrid, scost, sjob,
                                   &in.truncate);
    in.limits_each = lam;
    // error estimates need reference values, which the engine refuses for
    // several responses (the job's hundreds digit asks for them)
    if (c::arg_int(sjob, "job", 0, 9999) / 100 % 10 != 0) in.options.ftrue = in.y;
    in.tau = c::arg_real(stau, "tau");
    in.nobs = c::arg_int(snobs, "nobs", 0, c::kMaxCount);
    const char *names[] = {"coef", "y", "hatdiag", "lamrange", "rsum", "isum", "sv",
                           "crit", "critsum", "info", "nnull", ""};
    SEXP res = PROTECT(Rf_mkNamed(VECSXP, names));
    c::guarded(8, [&](c::Guard &g) {
        in.options.host = g.host();
        std::vector<vd::SeminormResult> out;
        vd::seminorm_columns_engine(in, out);
        columns_list(g, in, out, res);
        return 0;
    });
    UNPROTECT(1);
    return res;
}
