// call_tpkm.cpp -- the R layer of the reduced-basis thin-plate fit:
// vdr_tpkm sizes and allocates the workspace of vd::tpkm_fit for the
// decomposition asked for and returns a list named like the arguments of
// the .C call of dtpkm_.
#include "r/call_util.h"
#include "drivers/thinplate_bodies.h"
#include "kernel/kernel.h"

#include <new>
#include <vector>

extern "C" SEXP vdr_tpkm(SEXP spts, SEXP sy, SEXP sbas, SEXP sm, SEXP slam,
                         SEXP sngrid, SEXP scost, SEXP stau, SEXP sjob,
                         SEXP sftrue, SEXP sweights, SEXP sdf, SEXP scrit,
                         SEXP sdecomp) {
    namespace c = vd::call;
    int n = c::nrows(spts, "x"), d = c::ncols(spts, "x");
    int nb = c::nrows(sbas, "basis");
    if (c::ncols(sbas, "basis") != d)
        Rf_error("'basis' must have as many columns as 'x'");
    c::arg_finite(spts, "x", static_cast<long long>(n) * d);
    c::arg_finite(sbas, "basis", static_cast<long long>(nb) * d);
    c::arg_finite(sy, "y", n);
    c::arg_finite(slam, "lamrange", 2);
    if (!Rf_isNull(sftrue)) c::arg_finite(sftrue, "ftrue", n);
    if (!Rf_isNull(sweights)) c::check_real(sweights, "weights", n);
    int m = c::arg_any_int(sm, "m");
    c::checked_order(m, d, n, "points");
    const int npoly = c::checked_order(m, d, nb, "basis points");
    int ngrid = c::arg_int(sngrid, "ngrid", -c::kMaxCount, c::kMaxGrid);
    double tau = c::arg_real(stau, "tau");
    double cost = c::arg_real(scost, "cost", 0.0);
    int job = c::arg_any_int(sjob, "job");

    gcvcom_block block = {0.0, 0.0, 0.0, 0, 0};
    vd::SeminormOptions o = c::seminorm_options(sdecomp, scrit, sdf, &block);
    const double *w = Rf_isNull(sweights) ? nullptr : REAL(sweights);

    int ldcrit = ngrid > 1 ? ngrid : 1;
    const int nsv0 = nb - npoly > 0 ? nb - npoly : 1;
    const int ncoef = c::checked_count(static_cast<long long>(npoly) + nb,
                                       "the number of coefficients (npoly + basis points)");
    c::Result res({"coef", "y", "hatdiag", "lamrange", "rsum", "isum", "sv",
                   "crit", "critsum", "info"});
    const c::FitOutputs f = c::fit_outputs(res, ncoef, n, 5, 3, nsv0, ldcrit, sy, slam,
                                           sftrue);

    // the LAPACK path builds kernel matrices with the fast builder (same
    // values to rounding), the LINPACK path with the reference one
    const vd::KernelBuilder kern =
        o.decomp == vd::kLapack ? vd::kernel_matrix : dmakekg_;
    *f.info = c::guarded(8, [&](c::Guard &g) {
        o.crit.host = g.host();
        int status = 0;
        // sizes the driver refuses get its status with a token workspace
        long long lwork = 1, liwork = 1;
        if (npoly > 0 && nb > npoly && n > npoly) {
            const long long nbl = nb, nl = n, npl = npoly;
            lwork = npl * (nbl + 1) + nbl * (nl + nbl) +
                    vd::tpkm_rest(o, w != nullptr, n, nb, npoly, job / 1000);
            liwork = vd::tpkm_liwork(o, n, nb, npoly, job / 1000);
        }
        std::vector<double> work(static_cast<std::size_t>(lwork));
        std::vector<int> iwork(static_cast<std::size_t>(liwork));
        std::vector<double> pts(REAL(spts), REAL(spts) + XLENGTH(spts));
        std::vector<double> bas(REAL(sbas), REAL(sbas) + XLENGTH(sbas));
        int ldpts = n > 0 ? n : 1, ldbas = nb > 0 ? nb : 1;
        double nocov = 0.0;
        int ldc = 1, ncov = 0;
        vd::tpkm_fit(o, kern, w, pts.data(), &ldpts, &n, &d, &m, &nocov,
                     &ldc, &ncov, bas.data(), &ldbas, &nb, f.fit, &ngrid, f.hat,
                     f.lam, &cost, f.rsum, f.isum, f.coef, f.sv, f.crit, &ldcrit, f.critsum,
                     work.data(), lwork, iwork.data(), liwork, &tau, &job,
                     &status);
        return status;
    });
    return res.finish();
}
