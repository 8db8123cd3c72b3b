// call_seminorm.cpp -- the R layer of the semi-norm engine: vdr_snsm reads
// R's arguments, copies the design and penalty into its own storage, runs
// the driver body (either decomposition, optional weights and target
// trace, its own criterion block) and returns the results as a list named
// like the arguments of the .C call of dsnsm_.
#include "r/call_util.h"
#include "drivers/seminorm_body.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// The design n x p, which the decomposition overwrites: a copy with leading
// dimension *ldx, left uninitialised beyond the rows of X.  The LINPACK
// decomposition transposes a wide block in place and needs ldx >= ncol
// (it alone writes below the rows of X).
std::unique_ptr<double[]> design_copy(SEXP sx, int n, int p, vd::Decomp decomp,
                                      int *ldx) {
    *ldx = decomp == vd::kLinpack && p > n ? p : n;
    if (*ldx < 1) *ldx = 1;
    std::unique_ptr<double[]> x(
        new double[static_cast<std::size_t>(*ldx) * (p > 0 ? p : 1)]);
    const double *xr = REAL(sx);
    for (int j = 0; j < p; ++j)
        std::memcpy(x.get() + static_cast<std::size_t>(j) * *ldx,
                    xr + static_cast<std::size_t>(j) * n, sizeof(double) * n);
    return x;
}

}  // namespace

extern "C" SEXP vdr_snsm(SEXP sx, SEXP sy, SEXP ss, SEXP snnull, SEXP slam,
                         SEXP sngrid, SEXP scost, SEXP stau, SEXP sjob,
                         SEXP sftrue, SEXP sweights, SEXP sdf, SEXP scrit,
                         SEXP sdecomp, SEXP snobs, SEXP spesse) {
    namespace c = vd::call;
    const int n = c::nrows(sx, "X"), p = c::ncols(sx, "X");
    c::arg_finite(sx, "X", static_cast<long long>(n) * p);
    c::arg_finite(sy, "y", n);
    c::arg_finite(ss, "S", static_cast<long long>(p) * p);
    c::arg_finite(slam, "lamrange", 2);
    if (!Rf_isNull(sftrue)) c::arg_finite(sftrue, "ftrue", n);
    if (!Rf_isNull(sweights)) c::check_real(sweights, "weights", n);
    const int ngrid = c::arg_int(sngrid, "ngrid", -c::kMaxCount, c::kMaxGrid);

    gcvcom_block block = {0.0, 0.0, 0.0, 0, 0};
    vd::SeminormOptions o = c::seminorm_options(sdecomp, scrit, sdf, &block);
    o.nobs = Rf_isNull(snobs) ? 0 : c::arg_int(snobs, "nobs", 0, c::kMaxCount);
    o.pesse = Rf_isNull(spesse) ? 0.0 : c::arg_real(spesse, "pesse", 0.0);

    int nnull = c::arg_any_int(snnull, "nnull");
    int ldcrit = ngrid > 1 ? ngrid : 1;
    const long long npen = static_cast<long long>(p) - nnull;
    const int npen0 = npen > 0 && npen <= p ? static_cast<int>(npen) : 1;
    c::Result res({"coef", "y", "hatdiag", "lamrange", "rsum", "isum", "sv",
                   "crit", "critsum", "info", "nnull"});
    const c::FitOutputs f = c::fit_outputs(res, p, n, 5, 3, npen0, ldcrit, sy, slam, sftrue);

    double tau = c::arg_real(stau, "tau");
    double cost = c::arg_real(scost, "cost", 0.0);
    int job = c::arg_any_int(sjob, "job");
    const double *w = Rf_isNull(sweights) ? nullptr : REAL(sweights);
    int ng = ngrid;
    *f.info = c::guarded(8, [&](c::Guard &g) {
        o.crit.host = g.host();
        int status = 0;
        int ldx = 0;
        std::unique_ptr<double[]> x = design_copy(sx, n, p, o.decomp, &ldx);
        std::vector<double> s(REAL(ss), REAL(ss) + static_cast<std::size_t>(p) * p);
        int lds = p > 0 ? p : 1, npts = n, ncol = p;
        vd::seminorm_fit_weighted(o, w, x.get(), &ldx, f.fit, s.data(), &lds,
                                  &npts, &ncol, &nnull, f.hat, &tau, f.lam, &cost,
                                  &ng, f.rsum, f.isum, f.coef, f.sv, f.crit,
                                  &ldcrit, f.critsum, &job, &status);
        return status;
    });
    res.integer("nnull", 1)[0] = nnull;
    return res.finish();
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
    namespace c = vd::call;
    const int n = c::nrows(sx, "X"), p = c::ncols(sx, "X");
    const int r = c::ncols(sy, "Y");
    if (Rf_nrows(sy) != n) Rf_error("'Y' must have as many rows as 'X' (%d)", n);
    if (r < 1) Rf_error("'Y' must have at least one column");
    c::arg_finite(sx, "X", static_cast<long long>(n) * p);
    c::arg_finite(sy, "Y", static_cast<long long>(n) * r);
    c::arg_finite(ss, "S", static_cast<long long>(p) * p);
    c::arg_finite(slam, "lamrange", 2LL * r);
    c::arg_finite(spesse, "pesse", r);
    for (int j = 0; j < r; ++j)
        if (REAL(spesse)[j] < 0.0)
            Rf_error("'pesse' must hold sums of squares (>= 0), but element %d is %g",
                     j + 1, REAL(spesse)[j]);
    const int ngrid = c::arg_int(sngrid, "ngrid", -c::kMaxCount, c::kMaxGrid);

    gcvcom_block block = {0.0, 0.0, 0.0, 0, 0};
    vd::SeminormOptions o = c::seminorm_options(sdecomp, scrit, sdf, &block);
    o.nobs = c::arg_int(snobs, "nobs", 0, c::kMaxCount);

    int nnull = c::arg_any_int(snnull, "nnull");
    int ldcrit = ngrid > 1 ? ngrid : 1;
    const long long npen = static_cast<long long>(p) - nnull;
    const int npen0 = npen > 0 && npen <= p ? static_cast<int>(npen) : 1;
    double tau = c::arg_real(stau, "tau");
    double cost = c::arg_real(scost, "cost", 0.0);
    int job = c::arg_any_int(sjob, "job");
    c::Result res({"coef", "y", "hatdiag", "lamrange", "rsum", "isum", "sv",
                   "crit", "critsum", "info", "nnull"});
    double *coef = res.matrix("coef", p, r);
    double *fit = res.matrix("y", n, r);
    const bool hat = job % 10 != 0;
    double *hatdiag = res.matrix("hatdiag", hat ? n : 0, r);
    double *lam = res.matrix("lamrange", 2, r);
    double *rsum = res.matrix("rsum", 5, r);
    int *isum = res.integer("isum", 3);
    double *sv = res.real("sv", npen0);
    double *crit = res.matrix("crit", ldcrit, 3 * r);
    double *critsum = res.matrix("critsum", 3, 3 * r);
    int *info = res.integer("info", r);
    c::copy_real(sy, fit);
    c::copy_real(slam, lam);
    int ng = ngrid;
    const int status = c::guarded(8, [&](c::Guard &g) {
        o.crit.host = g.host();
        int ldx = 0;
        std::unique_ptr<double[]> x = design_copy(sx, n, p, o.decomp, &ldx);
        std::vector<double> s(REAL(ss), REAL(ss) + static_cast<std::size_t>(p) * p);
        int lds = p > 0 ? p : 1, npts = n, ncol = p;
        vd::seminorm_fit_columns(o, x.get(), &ldx, fit, r, REAL(spesse), s.data(),
                                 &lds, &npts, &ncol, &nnull, hat ? hatdiag : nullptr,
                                 &tau, lam, &cost, &ng, rsum, isum, coef, sv, crit,
                                 &ldcrit, critsum, &job, info);
        return 0;
    });
    if (status != 0)
        for (int j = 0; j < r; ++j) info[j] = status;
    res.integer("nnull", 1)[0] = nnull;
    return res.finish();
}
