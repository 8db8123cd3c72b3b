// call_krylov.cpp -- R's door to the matrix-free thin-plate fit (.Call
// vdr_tps_krylov).
//
// Checks what R passes, runs vd::krylov_fit inside vd::call::guarded
// (call_guard.h) and returns its outputs as a named list with the
// components of vdr_tpss's (pts, y, coef, crit, critsum, rsum, isum,
// lamrange, trace, sv empty, npts, info) and `krylov`, the figures of the
// estimate.  ictl = (probes, max_probes, steps, max_steps, cg_max, single,
// precond), dctl = (tol, cg_tol, seed).
#include <R.h>
#include <Rinternals.h>

#include <algorithm>
#include <cmath>

#include "krylov/krylov.h"
#include "r/call_args.h"
#include "r/call_guard.h"

namespace {

SEXP real_copy(const std::vector<double> &v, int nrow, int ncol) {
    SEXP r = PROTECT(ncol > 0 ? Rf_allocMatrix(REALSXP, nrow, ncol)
                              : Rf_allocVector(REALSXP, nrow));
    std::copy(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(nrow) * std::max(ncol, 1),
              REAL(r));
    UNPROTECT(1);
    return r;
}

SEXP figures(const vd::KrylovResult &o) {
    const char *nm[] = {"probes", "steps", "se.crit", "se.loglambda", "se.edf",
                        "cg.steps", "cg.residual", "products", "precision", "precond", ""};
    SEXP r = PROTECT(Rf_mkNamed(VECSXP, nm));
    SET_VECTOR_ELT(r, 0, Rf_ScalarInteger(o.probes));
    SET_VECTOR_ELT(r, 1, Rf_ScalarInteger(o.steps));
    SET_VECTOR_ELT(r, 2, Rf_ScalarReal(o.se_crit));
    SET_VECTOR_ELT(r, 3, Rf_ScalarReal(o.se_loglambda));
    SET_VECTOR_ELT(r, 4, Rf_ScalarReal(o.se_trace));
    SET_VECTOR_ELT(r, 5, Rf_ScalarInteger(o.cg_steps));
    SET_VECTOR_ELT(r, 6, Rf_ScalarReal(o.cg_residual));
    SET_VECTOR_ELT(r, 7, Rf_ScalarReal(static_cast<double>(o.products)));
    SET_VECTOR_ELT(r, 8, Rf_mkString(o.single ? "single" : "double"));
    SET_VECTOR_ELT(r, 9, Rf_ScalarInteger(o.precond));
    UNPROTECT(1);
    return r;
}

void read_control(SEXP ictl, SEXP dctl, vd::KrylovRequest &in) {
    namespace c = vd::call;
    if (!Rf_isInteger(ictl) || XLENGTH(ictl) != 7)
        Rf_error("vdr_tps_krylov: 'ictl' must be an integer vector of length 7");
    const int *ic = INTEGER(ictl);
    for (int i = 0; i < 7; ++i)
        if (ic[i] == NA_INTEGER) Rf_error("vdr_tps_krylov: 'ictl' has a missing value");
    in.probes = ic[0];
    in.max_probes = ic[1];
    in.steps = ic[2];
    in.max_steps = ic[3];
    in.cg_max = ic[4];
    if (ic[5] != 0 && ic[5] != 1) Rf_error("vdr_tps_krylov: 'ictl[6]' (single) must be 0 or 1");
    in.single = ic[5] == 1;
    if (ic[6] < 0) Rf_error("vdr_tps_krylov: 'ictl[7]' (centres of the preconditioner) must be >= 0");
    in.precond = ic[6];
    const double *dc = c::arg_finite(dctl, "dctl", 3);
    in.tol = dc[0];
    in.cg_tol = dc[1];
    if (!(dc[2] >= 0.0 && dc[2] < 9007199254740992.0 && dc[2] == std::floor(dc[2])))
        Rf_error("vdr_tps_krylov: the seed must be a whole number from 0 to 2^53");
    in.seed = static_cast<std::uint64_t>(dc[2]);
}

}  // namespace

extern "C" SEXP vdr_tps_krylov(SEXP x, SEXP y, SEXP m, SEXP weights, SEXP ngrid,
                               SEXP lamrange, SEXP cost, SEXP replicates, SEXP df,
                               SEXP criterion, SEXP ictl, SEXP dctl, SEXP nthreads) {
    namespace c = vd::call;
    if (TYPEOF(x) != REALSXP || !Rf_isMatrix(x))
        Rf_error("vdr_tps_krylov: 'x' must be a double matrix");
    vd::KrylovRequest in;
    in.n = Rf_nrows(x);
    in.d = Rf_ncols(x);
    if (in.n < 1 || in.d < 1) Rf_error("vdr_tps_krylov: 'x' has no rows or no columns");
    in.x = c::arg_finite(x, "x", static_cast<long long>(in.n) * in.d);
    in.y = c::arg_finite(y, "y", in.n);
    in.m = c::arg_any_int(m, "m");
    c::checked_npoly(in.m, in.d);
    if (!Rf_isNull(weights)) {
        if (!Rf_isReal(weights) || XLENGTH(weights) != in.n)
            Rf_error("vdr_tps_krylov: 'weights' must be NULL or a double vector of length %d",
                     in.n);
        in.weights = REAL(weights);
    }
    in.ngrid = c::arg_int(ngrid, "ngrid", 0, c::kMaxGrid);
    in.lambda_given = c::arg_limits(lamrange, in.lamrange);
    in.cost = c::arg_real(cost, "cost", 0.0);
    in.replicates = c::arg_int(replicates, "replicates", 0, 1) != 0;
    in.df = Rf_isNull(df) ? 0.0 : c::arg_real(df, "df", 0.0);
    in.criterion = c::arg_int(criterion, "criterion", 0, 1);
    read_control(ictl, dctl, in);
    in.nthreads = c::arg_int(nthreads, "nthreads", 1, 1024);

    const char *names[] = {"pts", "y", "coef", "crit", "critsum", "rsum", "lamrange",
                           "trace", "isum", "sv", "npts", "info", "krylov", ""};
    SEXP res = PROTECT(Rf_mkNamed(VECSXP, names));
    const int info = c::guarded(8, [&](c::Guard &g) {
        in.host = g.host();
        vd::KrylovResult out;
        vd::krylov_fit(in, out);
        if (out.info <= 0) {
            const int ldcrit = in.ngrid > 0 ? in.ngrid : 1;
            SET_VECTOR_ELT(res, 0, g.r([&] { return real_copy(out.pts, in.n, in.d); }));
            SET_VECTOR_ELT(res, 1, g.r([&] { return real_copy(out.y, in.n, 0); }));
            SET_VECTOR_ELT(res, 2, g.r([&] {
                return real_copy(out.coef, static_cast<int>(out.coef.size()), 0);
            }));
            SET_VECTOR_ELT(res, 3, g.r([&] { return real_copy(out.crit, ldcrit, 3); }));
            SET_VECTOR_ELT(res, 4, g.r([&] { return real_copy(out.critsum, 3, 3); }));
            SET_VECTOR_ELT(res, 5, g.r([&] { return real_copy(out.rsum, 5, 0); }));
            SET_VECTOR_ELT(res, 6, g.r([&] { return real_copy(out.lamrange, 2, 0); }));
            SET_VECTOR_ELT(res, 7, g.r([&] { return Rf_ScalarReal(out.trace); }));
            SET_VECTOR_ELT(res, 12, g.r([&] { return figures(out); }));
        }
        const int is[4] = {0, out.nnull + out.nuniq, out.nnull, out.nuniq};
        SET_VECTOR_ELT(res, 8, g.r([&] {
            SEXP v = Rf_allocVector(INTSXP, 4);
            std::copy(is, is + 4, INTEGER(v));
            return v;
        }));
        SET_VECTOR_ELT(res, 9, g.r([&] { return Rf_allocVector(REALSXP, 0); }));
        const int npos = out.npos;
        SET_VECTOR_ELT(res, 10, g.r([&] { return Rf_ScalarInteger(npos); }));
        return out.info;
    });
    SET_VECTOR_ELT(res, 11, Rf_ScalarInteger(info));
    UNPROTECT(1);
    return res;
}
