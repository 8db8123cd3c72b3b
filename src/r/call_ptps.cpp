// call_ptps.cpp -- the R layer of the partial thin-plate fit
// (engine/ptps_engine.h): vdr_ptpss reads R's arguments into a request and
// returns the result as a list named like the arguments of the .C call of
// dptpss_, with pts and covar as the fit leaves them (distinct points
// first); vdr_ptps_route the choice between it and the tridiagonal engine.
#include "engine/ptps_engine.h"
#include "engine/ptps_route.h"
#include "r/call_args.h"
#include "r/call_fit.h"
#include "r/call_guard.h"

#include <vector>

namespace {

namespace c = vd::call;

// The points x (n x d) and the covariates (n x (ncov1 + ncov2)) into the
// request.
void read_points(SEXP spts, SEXP scovar, SEXP sncov1, SEXP sncov2, vd::PtpsRequest &in) {
    if (!Rf_isReal(spts) || !Rf_isMatrix(spts)) Rf_error("'x' must be a double matrix");
    in.n = Rf_nrows(spts);
    in.d = Rf_ncols(spts);
    in.x = c::arg_finite(spts, "x", static_cast<long long>(in.n) * in.d);
    in.ncov1 = c::arg_int(sncov1, "ncov1", 0, c::kMaxCount);
    in.ncov2 = c::arg_int(sncov2, "ncov2", 0, c::kMaxCount);
    const int ncov = c::checked_count(static_cast<long long>(in.ncov1) + in.ncov2,
                                      "ncov1 + ncov2");
    if (ncov == 0) return;
    if (!Rf_isReal(scovar) || !Rf_isMatrix(scovar) || Rf_nrows(scovar) != in.n ||
        Rf_ncols(scovar) != ncov)
        Rf_error("'covar' must have one row per observation and ncov1 + ncov2 columns");
    in.covar = c::arg_finite(scovar, "covar", static_cast<long long>(in.n) * ncov);
}

// The list's points and covariates, as the fit leaves them.
void put_points(c::Guard &g, const vd::PtpsRequest &in, const vd::PtpsResult &out,
                c::FitList &res) {
    if (out.pts.empty()) {
        res.put("pts", g.r([&] { return c::matrix_of(in.x, in.n, in.d); }));
        res.put("covar", g.r([] { return Rf_ScalarReal(0.0); }));
        return;
    }
    res.put("pts", g.r([&] { return c::matrix_of(out.pts.data(), in.n, in.d); }));
    res.put("covar", g.r([&] { return c::real_of(out.covar); }));
}

}  // namespace

extern "C" SEXP vdr_ptpss(SEXP spts, SEXP sy, SEXP sm, SEXP scovar,
                          SEXP sncov1, SEXP sncov2, SEXP slam,
                          SEXP sngrid, SEXP scost, SEXP sjob, SEXP sftrue,
                          SEXP sweights, SEXP sdf, SEXP scrit, SEXP sdecomp) {
    vd::PtpsRequest in;
    read_points(spts, scovar, sncov1, sncov2, in);
    in.y = c::arg_finite(sy, "y", in.n);
    in.m = c::arg_any_int(sm, "m");
    c::checked_order(in.m, in.d, in.n, "points");
    bool truncate = false;
    in.options = c::smooth_options(sdecomp, scrit, sdf, slam, sngrid, scost, sjob, &truncate);
    in.options.ftrue = c::ftrue_of(sftrue, in.n);
    in.weights = Rf_isNull(sweights) ? nullptr : c::arg_finite(sweights, "weights", in.n);
    c::FitList res({"pts", "covar"});
    const int status = c::guarded(8, [&](c::Guard &g) {
        in.options.host = g.host();
        vd::PtpsResult out;
        vd::ptps_engine(in, out);
        const int nnull0 = out.npoly + in.ncov1 + in.ncov2;
        res.put_fit(g, out, 4, std::vector<int>{out.nsv, out.ncol, out.status == 2 ? nnull0 : out.nnull, out.nuniq});
        put_points(g, in, out, res);
        return out.status;
    });
    return res.finish(status);
}

// vdr_ptps_route(xs, c1, nc2, w): the route of a partial fit
// (vd::ptps_on_engine): NULL for the semi-norm problem, else the 1-based
// rows heading the design points of weight zero alone (integer(0) when
// there are none) for the tridiagonal engine.
extern "C" SEXP vdr_ptps_route(SEXP sxs, SEXP sc1, SEXP snc2, SEXP sw) {
    namespace c = vd::call;
    if (!Rf_isReal(sxs) || !Rf_isMatrix(sxs)) Rf_error("'xs' must be a double matrix");
    const int n = Rf_nrows(sxs), d = Rf_ncols(sxs);
    c::arg_finite(sxs, "xs", static_cast<long long>(n) * d);
    int nc1 = 0;
    if (!Rf_isNull(sc1)) {
        if (!Rf_isReal(sc1) || !Rf_isMatrix(sc1) || Rf_nrows(sc1) != n)
            Rf_error("'c1' must have one row per row of 'xs'");
        nc1 = Rf_ncols(sc1);
        c::arg_finite(sc1, "c1", static_cast<long long>(n) * nc1);
    }
    const int nc2 = c::arg_int(snc2, "nc2", 0, c::kMaxCount);
    const double *w = Rf_isNull(sw) ? nullptr : c::arg_finite(sw, "w", n);
    std::vector<int> extra;
    if (!vd::ptps_on_engine(n, d, REAL(sxs), nc1 > 0 ? REAL(sc1) : nullptr, nc1, nc2, w,
                            &extra))
        return R_NilValue;
    SEXP r = PROTECT(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(extra.size())));
    for (std::size_t k = 0; k < extra.size(); ++k) INTEGER(r)[k] = extra[k] + 1;
    UNPROTECT(1);
    return r;
}
