// call_tpkm.cpp -- the R layer of the reduced-basis thin-plate fit
// (engine/basis_engine.h): vdr_tpkm reads R's arguments into a request and
// returns the result as a list named like the arguments of the .C call of
// dtpkm_.
#include "engine/basis_engine.h"
#include "r/call_args.h"
#include "r/call_fit.h"
#include "r/call_guard.h"

#include <vector>

namespace {

namespace c = vd::call;

// The points x (n x d) and the basis points (nb x d) into the request.
void read_points(SEXP spts, SEXP sbas, vd::BasisRequest &in) {
    if (!Rf_isReal(spts) || !Rf_isMatrix(spts)) Rf_error("'x' must be a double matrix");
    if (!Rf_isReal(sbas) || !Rf_isMatrix(sbas)) Rf_error("'basis' must be a double matrix");
    in.n = Rf_nrows(spts);
    in.d = Rf_ncols(spts);
    in.nbasis = Rf_nrows(sbas);
    if (Rf_ncols(sbas) != in.d) Rf_error("'basis' must have as many columns as 'x'");
    in.x = c::arg_finite(spts, "x", static_cast<long long>(in.n) * in.d);
    in.basis = c::arg_finite(sbas, "basis", static_cast<long long>(in.nbasis) * in.d);
}

}  // namespace

extern "C" SEXP vdr_tpkm(SEXP spts, SEXP sy, SEXP sbas, SEXP sm, SEXP slam,
                         SEXP sngrid, SEXP scost, SEXP stau, SEXP sjob,
                         SEXP sftrue, SEXP sweights, SEXP sdf, SEXP scrit,
                         SEXP sdecomp) {
    vd::BasisRequest in;
    read_points(spts, sbas, in);
    in.y = c::arg_finite(sy, "y", in.n);
    in.m = c::arg_any_int(sm, "m");
    c::checked_order(in.m, in.d, in.n, "points");
    const int npoly = c::checked_order(in.m, in.d, in.nbasis, "basis points");
    c::checked_count(static_cast<long long>(npoly) + in.nbasis,
                     "the number of coefficients (npoly + basis points)");
    in.options = c::smooth_options(sdecomp, scrit, sdf, slam, sngrid, scost, sjob, &in.truncate);
    in.options.ftrue = c::ftrue_of(sftrue, in.n);
    in.weights = Rf_isNull(sweights) ? nullptr : c::arg_finite(sweights, "weights", in.n);
    in.tau = c::arg_real(stau, "tau");
    c::FitList res({});
    const int status = c::guarded(8, [&](c::Guard &g) {
        in.options.host = g.host();
        vd::BasisResult out;
        vd::basis_engine(in, out);
        res.put_fit(g, out, 5, std::vector<int>{out.nsv, in.nbasis, out.nnull});
        return out.status;
    });
    return res.finish(status);
}
