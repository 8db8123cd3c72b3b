// call_request_status.cpp -- vdr_fit_request_status(kind, sizes, lamrange):
// the status the partial, reduced-basis or semi-norm engine returns for a
// request of the given sizes that carries no data (no points, responses,
// design or penalty).  The engines check their arguments before they
// allocate anything of the size of the fit, so the status is that of the
// arguments however large the sizes are.  kind "ptps": sizes (n, d, m,
// ncov1, ncov2); "basis": (n, d, m, nbasis); "seminorm": (n, p, nnull).
// lamrange NULL, or the two limits of the search (given).
#include "engine/basis_engine.h"
#include "engine/ptps_engine.h"
#include "engine/seminorm_engine.h"
#include "r/call_args.h"
#include "r/call_guard.h"

#include <cstring>

namespace {

namespace c = vd::call;

template <class Request>
void set_limits(SEXP slam, Request &in) {
    in.options.lambda.limits_given = c::arg_limits(slam, in.options.lambda.limits);
}

int ptps_status(const int *z, SEXP slam) {
    vd::PtpsRequest in;
    in.n = z[0], in.d = z[1], in.m = z[2], in.ncov1 = z[3], in.ncov2 = z[4];
    set_limits(slam, in);
    vd::PtpsResult out;
    return vd::ptps_engine(in, out);
}

int basis_status(const int *z, SEXP slam) {
    vd::BasisRequest in;
    in.n = z[0], in.d = z[1], in.m = z[2], in.nbasis = z[3];
    set_limits(slam, in);
    vd::BasisResult out;
    return vd::basis_engine(in, out);
}

int seminorm_status(const int *z, SEXP slam) {
    vd::SeminormRequest in;
    in.n = z[0], in.p = z[1], in.nnull = z[2];
    set_limits(slam, in);
    vd::SeminormResult out;
    return vd::seminorm_engine(in, out);
}

}  // namespace

extern "C" SEXP vdr_fit_request_status(SEXP skind, SEXP ssizes, SEXP slam) {
    if (!Rf_isString(skind) || XLENGTH(skind) != 1) Rf_error("'kind' must be one string");
    const char *kind = CHAR(STRING_ELT(skind, 0));
    const int need = std::strcmp(kind, "ptps") == 0 ? 5 : std::strcmp(kind, "basis") == 0 ? 4 : 3;
    if (!Rf_isInteger(ssizes) || XLENGTH(ssizes) != need)
        Rf_error("'sizes' must be %d integers for kind '%s'", need, kind);
    const int *z = INTEGER(ssizes);
    if (!Rf_isNull(slam)) c::arg_finite(slam, "lamrange", 2);
    const int status = c::guarded(8, [&](c::Guard &) {
        if (std::strcmp(kind, "ptps") == 0) return ptps_status(z, slam);
        if (std::strcmp(kind, "basis") == 0) return basis_status(z, slam);
        return seminorm_status(z, slam);
    });
    return Rf_ScalarInteger(status);
}
