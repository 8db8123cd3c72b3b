// call_replicates.cpp -- vdr_replicates: the replicate groups of a design
// as every fit finds them (vd::replicate_groups, engine/design.h), for the
// R code that needs them before a fit (the number of distinct points, near
// replicates refused without replicate handling, covariates that vary
// within a group).
#include <R.h>
#include <Rinternals.h>

#include "engine/design.h"
#include "r/call_args.h"
#include "r/call_guard.h"
#include "vandrel.h"

namespace {

// list(order (1-based), flags, nuniq, info) of the engine's groups.
SEXP groups_list(const vd::ReplicatesResult &out) {
    const char *names[] = {"order", "flags", "nuniq", "info", ""};
    SEXP res = PROTECT(Rf_mkNamed(VECSXP, names));
    const R_xlen_t n = static_cast<R_xlen_t>(out.order.size());
    SEXP perm = Rf_allocVector(INTSXP, n);
    SET_VECTOR_ELT(res, 0, perm);
    SEXP flags = Rf_allocVector(LGLSXP, n);
    SET_VECTOR_ELT(res, 1, flags);
    for (R_xlen_t i = 0; i < n; ++i) {
        INTEGER(perm)[i] = out.order[i] + 1;
        LOGICAL(flags)[i] = out.joins[i] != 0;
    }
    SET_VECTOR_ELT(res, 2, Rf_ScalarInteger(out.nuniq));
    SET_VECTOR_ELT(res, 3, Rf_ScalarInteger(out.info));
    UNPROTECT(1);
    return res;
}

}  // namespace

extern "C" SEXP vdr_replicates(SEXP sx, SEXP scov) {
    if (!Rf_isReal(sx) || !Rf_isMatrix(sx))
        Rf_error("'x' must be a double matrix");
    vd::ReplicatesRequest req;
    req.n = Rf_nrows(sx);
    req.d = Rf_ncols(sx);
    // (the order of a NaN among numbers is undefined: no groups from it)
    req.x = vd::call::arg_finite_all(sx, "x");
    if (!Rf_isNull(scov)) {
        if (!Rf_isReal(scov) || !Rf_isMatrix(scov) || Rf_nrows(scov) != req.n)
            Rf_error("'covar' must be NULL or a double matrix with one row per row of 'x'");
        req.nc = Rf_ncols(scov);
        req.covar = vd::call::arg_finite_all(scov, "covar");
    }
    SEXP hold = PROTECT(Rf_allocVector(VECSXP, 1));
    const int st = vd::call::guarded(2, [&](vd::call::Guard &g) {
        vd::ReplicatesResult out;
        const int s = vd::replicate_groups(req, out);
        if (s == 0) SET_VECTOR_ELT(hold, 0, g.r([&] { return groups_list(out); }));
        return s;
    });
    if (st != 0) Rf_error("vdr_replicates: the groups could not be formed (status %d)", st);
    UNPROTECT(1);
    return VECTOR_ELT(hold, 0);
}
