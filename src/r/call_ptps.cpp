// call_ptps.cpp -- the R layer of the partial thin-plate fit: vdr_ptpss
// sizes and allocates the workspace of vd::ptpss_fit (for at most nuniq
// distinct points, a bound the caller gives) and returns a list named like
// the arguments of the .C call of dptpss_, with pts and covar as the driver
// leaves them (distinct points first); vdr_ptps_route the choice between it
// and the tridiagonal engine.
#include "r/call_util.h"
#include "drivers/ptps_route.h"
#include "drivers/thinplate_bodies.h"
#include "kernel/kernel.h"

#include <algorithm>
#include <new>
#include <vector>

extern "C" SEXP vdr_ptpss(SEXP spts, SEXP sy, SEXP sm, SEXP scovar,
                          SEXP sncov1, SEXP sncov2, SEXP snuniq, SEXP slam,
                          SEXP sngrid, SEXP scost, SEXP sjob, SEXP sftrue,
                          SEXP sweights, SEXP sdf, SEXP scrit, SEXP sdecomp) {
    namespace c = vd::call;
    int n = c::nrows(spts, "x"), d = c::ncols(spts, "x");
    int nc1 = c::arg_int(sncov1, "ncov1", 0, c::kMaxCount),
        nc2 = c::arg_int(sncov2, "ncov2", 0, c::kMaxCount);  // (>= 0: they size covar)
    const int ncov = c::checked_count(static_cast<long long>(nc1) + nc2, "ncov1 + ncov2");
    if (ncov > 0 && (c::nrows(scovar, "covar") != n ||
                     c::ncols(scovar, "covar") != ncov))
        Rf_error("'covar' must have one row per observation and ncov1 + ncov2 columns");
    c::arg_finite(spts, "x", static_cast<long long>(n) * d);
    if (ncov > 0) c::arg_finite(scovar, "covar", static_cast<long long>(n) * ncov);
    c::arg_finite(sy, "y", n);
    c::arg_finite(slam, "lamrange", 2);
    if (!Rf_isNull(sftrue)) c::arg_finite(sftrue, "ftrue", n);
    if (!Rf_isNull(sweights)) c::check_real(sweights, "weights", n);
    int m = c::arg_any_int(sm, "m");
    const int npoly = c::checked_order(m, d, n, "points");
    int ngrid = c::arg_int(sngrid, "ngrid", -c::kMaxCount, c::kMaxGrid);
    int nubound = c::arg_int(snuniq, "nuniq", -1, c::kMaxCount);
    if (nubound < 0 || nubound > n) nubound = n;
    double cost = c::arg_real(scost, "cost", 0.0);
    int job = c::arg_any_int(sjob, "job");

    gcvcom_block block = {0.0, 0.0, 0.0, 0, 0};
    vd::SeminormOptions o = c::seminorm_options(sdecomp, scrit, sdf, &block);
    const double *w = Rf_isNull(sweights) ? nullptr : REAL(sweights);

    const long long nt = static_cast<long long>(npoly > 0 ? npoly : 0) + nc1;
    const long long nnull = nt + nc2;
    int ldcrit = ngrid > 1 ? ngrid : 1;
    const long long nsv0 = std::max(1LL, nubound - nt);
    c::Result res({"coef", "y", "hatdiag", "lamrange", "rsum", "isum", "sv",
                   "crit", "critsum", "info", "pts", "covar"});
    const c::FitOutputs f = c::fit_outputs(res, std::max(1LL, nnull + nubound), n, 4, 4,
                                           nsv0, ldcrit, sy, slam, sftrue);
    double *pts = res.matrix("pts", n, d);
    double *covar = res.real("covar", ncov > 0 ? XLENGTH(scovar) : 1);
    c::copy_real(spts, pts);
    if (ncov > 0) c::copy_real(scovar, covar);

    // the LAPACK path builds kernel matrices with the fast builder (same
    // values to rounding), the LINPACK path with the reference one
    const vd::KernelBuilder kern =
        o.decomp == vd::kLapack ? vd::kernel_matrix : dmakekg_;
    *f.info = c::guarded(8, [&](c::Guard &g) {
        o.crit.host = g.host();
        int status = 0;
        long long lwork = 1, liwork = 1;
        vd::ptpss_work_bound(o, w != nullptr, n, npoly, nt, nc2, d, nubound,
                             &lwork, &liwork);
        std::vector<double> work(static_cast<std::size_t>(lwork));
        std::vector<int> iwork(static_cast<std::size_t>(liwork));
        int ldpts = n > 0 ? n : 1, ldc = ncov > 0 ? n : 1;
        vd::ptpss_fit(o, kern, w, pts, &ldpts, &n, &d, &m, covar, &ldc,
                      &nc1, &nc2, f.fit, &ngrid, f.hat, f.lam, &cost, f.rsum, f.isum,
                      f.coef, f.sv, f.crit, &ldcrit, f.critsum, work.data(), lwork,
                      iwork.data(), liwork, &job, &status);
        return status;
    });
    return res.finish();
}

// vdr_ptps_route(xs, c1, nc2, w): the route of a partial fit
// (vd::ptps_on_engine): NULL for the semi-norm problem, else the 1-based
// rows heading the design points of weight zero alone (integer(0) when
// there are none) for the tridiagonal engine.
extern "C" SEXP vdr_ptps_route(SEXP sxs, SEXP sc1, SEXP snc2, SEXP sw) {
    namespace c = vd::call;
    const int n = c::nrows(sxs, "xs"), d = c::ncols(sxs, "xs");
    c::arg_finite(sxs, "xs", static_cast<long long>(n) * d);
    int nc1 = 0;
    if (!Rf_isNull(sc1)) {
        if (c::nrows(sc1, "c1") != n) Rf_error("'c1' must have one row per row of 'xs'");
        nc1 = c::ncols(sc1, "c1");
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
