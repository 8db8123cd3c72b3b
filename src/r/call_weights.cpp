// call_weights.cpp -- vdr_weights: the observation weights checked and
// scaled by the engine's rule (vd::relative_weights), for the R layer
// before a fit: the scaled weights, or the message of the fault as a
// character string.
#include <R.h>
#include <Rinternals.h>

#include <string>

#include "drivers/weights.h"
#include "r/call_args.h"
#include "vandrel.h"

extern "C" SEXP vdr_weights(SEXP sw, SEXP snnull) {
    if (!Rf_isReal(sw)) Rf_error("'weights' must be a double vector");
    if (XLENGTH(sw) > vd::call::kMaxCount) Rf_error("'weights' is too long");
    const int n = static_cast<int>(XLENGTH(sw));
    const int nnull = vd::call::arg_int(snnull, "nnull", 0, vd::call::kMaxCount);
    vd::call::arg_finite(sw, "weights", n);
    SEXP r = PROTECT(Rf_allocVector(REALSXP, n));
    const std::string msg = vd::relative_weights(n, REAL(sw), nnull, REAL(r));
    if (!msg.empty()) r = Rf_mkString(msg.c_str());
    UNPROTECT(1);
    return r;
}
