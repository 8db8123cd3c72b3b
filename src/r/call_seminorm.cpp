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

extern "C" SEXP vdr_snsm(SEXP sx, SEXP sy, SEXP ss, SEXP snnull, SEXP slam,
                         SEXP sngrid, SEXP scost, SEXP stau, SEXP sjob,
                         SEXP sftrue, SEXP sweights, SEXP sdf, SEXP scrit,
                         SEXP sdecomp, SEXP snobs, SEXP spesse) {
    namespace c = vd::call;
    const int n = c::nrows(sx, "X"), p = c::ncols(sx, "X");
    c::check_real(sy, "y", n);
    c::check_real(ss, "S", static_cast<long long>(p) * p);
    c::arg_finite(slam, "lamrange", 2);
    if (!Rf_isNull(sftrue)) c::check_real(sftrue, "ftrue", n);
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
        vd::seminorm_fit_weighted(o, w, x.get(), &ldx, f.fit, s.data(), &lds,
                                  &npts, &ncol, &nnull, f.hat, &tau, f.lam, &cost,
                                  &ng, f.rsum, f.isum, f.coef, f.sv, f.crit,
                                  &ldcrit, f.critsum, &job, &status);
        return status;
    });
    res.integer("nnull", 1)[0] = nnull;
    return res.finish();
}
