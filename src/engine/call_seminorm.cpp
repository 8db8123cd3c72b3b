// call_seminorm.cpp -- the R layer of the semi-norm engine: vdr_snsm reads
// R's arguments, copies the design and penalty into its own storage, runs
// the driver body (either decomposition, optional weights and target
// trace, its own criterion block) and returns the results as a list named
// like the arguments of the .C call of dsnsm_.
#include "engine/call_util.h"
#include "drivers/seminorm_body.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

extern "C" SEXP vdr_snsm(SEXP sx, SEXP sy, SEXP ss, SEXP snnull, SEXP slam,
                         SEXP sngrid, SEXP scost, SEXP stau, SEXP sjob,
                         SEXP sftrue, SEXP sweights, SEXP sdf, SEXP scrit,
                         SEXP sdecomp, SEXP snobs, SEXP spesse) {
    namespace c = vd::call;
    const int n = c::nrows(sx, "X"), p = c::ncols(sx, "X");
    c::check_real(sy, "y", n);
    c::check_real(ss, "S", static_cast<long long>(p) * p);
    c::check_real(slam, "lamrange", 2);
    if (!Rf_isNull(sftrue)) c::check_real(sftrue, "ftrue", n);
    if (!Rf_isNull(sweights)) c::check_real(sweights, "weights", n);
    const int ngrid = c::get_int(sngrid, "ngrid");
    const int decomp = c::get_int(sdecomp, "decomp");
    if (decomp != 0 && decomp != 1)
        Rf_error("'decomp' must be 0 (LINPACK) or 1 (LAPACK)");

    gcvcom_block block = {0.0, 0.0, 0.0, 0, 0};
    vd::SeminormOptions o;
    o.decomp = decomp == 0 ? vd::kLinpack : vd::kLapack;
    o.crit = vd::Criterion{&block, c::get_int(scrit, "criterion")};
    o.nobs = Rf_isNull(snobs) ? 0 : c::get_int(snobs, "nobs");
    o.pesse = Rf_isNull(spesse) ? 0.0 : c::get_real(spesse, "pesse");
    o.df = Rf_isNull(sdf) ? 0.0 : c::get_real(sdf, "df");

    int nnull = c::get_int(snnull, "nnull");
    int ldcrit = ngrid > 1 ? ngrid : 1;
    const int npen0 = p - nnull > 0 ? p - nnull : 1;
    c::Result res({"coef", "y", "hatdiag", "lamrange", "rsum", "isum", "sv",
                   "crit", "critsum", "info", "nnull"});
    double *coef = res.real("coef", p);
    double *fit = res.real("y", n);
    double *hat = res.real("hatdiag", n);
    double *lam = res.real("lamrange", 2);
    double *rsum = res.real("rsum", 5);
    int *isum = res.integer("isum", 3);
    double *sv = res.real("sv", npen0);
    double *crit = res.matrix("crit", ldcrit, 3);
    double *critsum = res.matrix("critsum", 3, 3);
    int *info = res.integer("info", 1);
    c::copy_real(sy, fit);
    c::copy_real(slam, lam);
    if (!Rf_isNull(sftrue)) c::copy_real(sftrue, hat);

    double tau = c::get_real(stau, "tau");
    double cost = c::get_real(scost, "cost");
    int job = c::get_int(sjob, "job");
    const double *w = Rf_isNull(sweights) ? nullptr : REAL(sweights);
    int ng = ngrid;
    int status = 0;
    try {
        // the LINPACK decomposition transposes a wide block in place and
        // needs ldx >= ncol
        int ldx = o.decomp == vd::kLinpack && p > n ? p : n;
        if (ldx < 1) ldx = 1;
        // the design is overwritten by its decomposition: a copy, left
        // uninitialised beyond the rows of X (the LINPACK wide case only
        // writes there)
        std::unique_ptr<double[]> x(
            new double[static_cast<std::size_t>(ldx) * (p > 0 ? p : 1)]);
        const double *xr = REAL(sx);
        for (int j = 0; j < p; ++j)
            std::memcpy(x.get() + static_cast<std::size_t>(j) * ldx,
                        xr + static_cast<std::size_t>(j) * n,
                        sizeof(double) * n);
        std::vector<double> s(REAL(ss), REAL(ss) + static_cast<std::size_t>(p) * p);
        int lds = p > 0 ? p : 1, npts = n, ncol = p;
        vd::seminorm_fit_weighted(o, w, x.get(), &ldx, fit, s.data(), &lds,
                                  &npts, &ncol, &nnull, hat, &tau, lam, &cost,
                                  &ng, rsum, isum, coef, sv, crit,
                                  &ldcrit, critsum, &job, &status);
    } catch (const std::bad_alloc &) {
        status = 8;
    }
    *info = status;
    res.integer("nnull", 1)[0] = nnull;
    return res.finish();
}
