// call_weights.cpp -- vdr_weights: the observation weights checked and
// scaled by the engine's rule (vd::relative_weights, engine/design.h), for
// the R layer before a fit: the scaled weights, or the message of the
// fault as a character string.
#include <R.h>
#include <Rinternals.h>

#include <string>

#include "engine/design.h"
#include "r/call_args.h"
#include "r/call_guard.h"
#include "vandrel.h"

extern "C" SEXP vdr_weights(SEXP sw, SEXP snnull) {
    if (!Rf_isReal(sw)) Rf_error("'weights' must be a double vector");
    if (XLENGTH(sw) > vd::call::kMaxCount) Rf_error("'weights' is too long");
    const int n = static_cast<int>(XLENGTH(sw));
    const int nnull = vd::call::arg_int(snnull, "nnull", 0, vd::call::kMaxCount);
    vd::call::arg_finite(sw, "weights", n);
    SEXP hold = PROTECT(Rf_allocVector(VECSXP, 1));
    SET_VECTOR_ELT(hold, 0, Rf_allocVector(REALSXP, n));
    vd::call::guarded(0, [&](vd::call::Guard &g) {
        const std::string msg = vd::relative_weights(n, REAL(sw), nnull, REAL(VECTOR_ELT(hold, 0)));
        if (!msg.empty()) SET_VECTOR_ELT(hold, 0, g.r([&] { return Rf_mkString(msg.c_str()); }));
        return 0;
    });
    UNPROTECT(1);
    return VECTOR_ELT(hold, 0);
}
