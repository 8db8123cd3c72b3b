// call_status.cpp -- the engine's sentences of the fits' statuses for R:
//   vdr_status_message(family, code, variant, criterion): character(1), ""
//     when the status has none (engine/status.h);
//   vdr_status_codes(): list(family, code, variant, stage), one element a
//     status that has a sentence.
#include <R.h>
#include <Rinternals.h>

#include <string>
#include <vector>

#include "engine/status.h"
#include "r/call_guard.h"

namespace {

// The pointer returned is R's own storage of the string, not a copy, so it holds only while the
// argument is reachable, which R ensures for the length of a .Call. A missing string is refused
// because CHAR would read it as the plain text NA.
const char *string_arg(SEXP a, const char *what) {
    if (!Rf_isString(a) || XLENGTH(a) != 1 || STRING_ELT(a, 0) == NA_STRING)
        Rf_error("'%s' must be one string", what);
    return CHAR(STRING_ELT(a, 0));
}

// Builds four parallel vectors in which position i describes status i. It keeps no local C++
// object with a destructor, so an R error that jumps out of it skips no cleanup.
SEXP codes_list(const std::vector<vd::StatusCode> &codes) {
    const R_xlen_t n = static_cast<R_xlen_t>(codes.size());
    SEXP res = PROTECT(Rf_allocVector(VECSXP, 4));
    SEXP family = Rf_allocVector(STRSXP, n);
    // Each vector goes into the protected list before the next allocation, which could otherwise
    // collect it; that is why none has its own PROTECT.
    SET_VECTOR_ELT(res, 0, family);
    SEXP code = Rf_allocVector(INTSXP, n);
    SET_VECTOR_ELT(res, 1, code);
    SEXP variant = Rf_allocVector(STRSXP, n);
    SET_VECTOR_ELT(res, 2, variant);
    SEXP stage = Rf_allocVector(STRSXP, n);
    SET_VECTOR_ELT(res, 3, stage);
    for (R_xlen_t i = 0; i < n; ++i) {
        const vd::StatusCode &c = codes[static_cast<std::size_t>(i)];
        SET_STRING_ELT(family, i, Rf_mkChar(c.family.c_str()));
        INTEGER(code)[i] = c.code;
        SET_STRING_ELT(variant, i, Rf_mkChar(c.variant.c_str()));
        SET_STRING_ELT(stage, i, Rf_mkChar(vd::stage_name(c.stage)));
    }
    SEXP nms = PROTECT(Rf_allocVector(STRSXP, 4));
    const char *names[] = {"family", "code", "variant", "stage"};
    for (int j = 0; j < 4; ++j) SET_STRING_ELT(nms, j, Rf_mkChar(names[j]));
    Rf_setAttrib(res, R_NamesSymbol, nms);
    UNPROTECT(2);
    return res;
}

}  // namespace

extern "C" SEXP vdr_status_message(SEXP sfamily, SEXP scode, SEXP svariant, SEXP scrit) {
    const char *family = string_arg(sfamily, "family");
    const char *variant = string_arg(svariant, "variant");
    const char *crit = string_arg(scrit, "criterion");
    // A double is refused even when whole: 3L passes, 3 does not.
    if (!Rf_isInteger(scode) || XLENGTH(scode) != 1 || INTEGER(scode)[0] == NA_INTEGER)
        Rf_error("'code' must be one integer");
    const int code = INTEGER(scode)[0];
    SEXP res = PROTECT(Rf_allocVector(STRSXP, 1));
    // The function inside returns 0, so a nonzero st comes from guarded itself. The error is
    // raised only after msg has been destroyed.
    int st = vd::call::guarded(1, [&](vd::call::Guard &g) {
        const std::string msg = vd::status_message(family, code, variant, crit);
        SET_STRING_ELT(res, 0, g.r([&] { return Rf_mkCharCE(msg.c_str(), CE_UTF8); }));
        return 0;
    });
    if (st != 0) Rf_error("not enough memory for the sentence of a status");
    UNPROTECT(1);
    return res;
}

extern "C" SEXP vdr_status_codes() {
    // The one-element list gives the result a protected owner as soon as it leaves the guarded
    // work.
    SEXP holder = PROTECT(Rf_allocVector(VECSXP, 1));
    int st = vd::call::guarded(1, [&](vd::call::Guard &g) {
        const std::vector<vd::StatusCode> codes = vd::status_codes();
        SET_VECTOR_ELT(holder, 0, g.r([&] { return codes_list(codes); }));
        return 0;
    });
    if (st != 0) Rf_error("not enough memory for the list of statuses");
    UNPROTECT(1);
    // Nothing allocates after the UNPROTECT, so the element cannot be collected before R receives
    // it.
    return VECTOR_ELT(holder, 0);
}
