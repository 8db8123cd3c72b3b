// vdr_predict -- R's door to the prediction engine (predict_engine.h):
// checks the R objects, passes them as a request and returns the engine's
// values, with its status as the attribute "status" of the result (0 on
// success; on failure the result holds no values), for the R function to
// turn into a message.  The evaluation runs inside vd::call::guarded: it
// can be interrupted, and a thread count beyond the hardware's is served
// with the hardware's.
#include <algorithm>
#include <climits>

#include <R.h>
#include <Rinternals.h>

#include "engine/predict_engine.h"
#include "r/call_args.h"
#include "r/call_guard.h"
#include "vandrel.h"

namespace {

int matrix_rows(SEXP x, const char *what, int *ncol) {
    if (TYPEOF(x) != REALSXP) Rf_error("'%s' must be a double matrix", what);
    SEXP dim = Rf_getAttrib(x, R_DimSymbol);
    if (Rf_length(dim) != 2) Rf_error("'%s' must be a double matrix", what);
    *ncol = INTEGER(dim)[1];
    return INTEGER(dim)[0];
}

// The engine's values as R's result: a vector (values) or a matrix.
SEXP values_of(const vd::PredictResult &out, int deriv) {
    SEXP res = PROTECT(deriv == 0 ? Rf_allocVector(REALSXP, out.nrow)
                                  : Rf_allocMatrix(REALSXP, out.nrow,
                                                   static_cast<int>(out.ncol)));
    std::copy(out.values.begin(), out.values.end(), REAL(res));
    UNPROTECT(1);
    return res;
}

}  // namespace

extern "C" SEXP vdr_predict(SEXP newpts, SEXP centres, SEXP coef, SEXP m,
                            SEXP ncov1, SEXP ncov2, SEXP newcov, SEXP deriv,
                            SEXP nthreads) {
    vd::PredictRequest req;
    int dc = 0, nz = 0;
    req.nnew = matrix_rows(newpts, "newpts", &req.d);
    req.nb = matrix_rows(centres, "centres", &dc);
    if (dc != req.d) Rf_error("'centres' and 'newpts' must have the same number of columns");
    if (TYPEOF(coef) != REALSXP || XLENGTH(coef) > INT_MAX)
        Rf_error("'coef' must be a double vector");
    namespace c = vd::call;
    req.newpts = c::arg_finite_all(newpts, "newpts");
    req.centres = c::arg_finite_all(centres, "centres");
    req.coef = c::arg_finite_all(coef, "coef");
    req.ncoef = XLENGTH(coef);
    req.m = c::arg_any_int(m, "m");
    const int c1 = c::arg_int(ncov1, "ncov1", 0, c::kMaxCount),
              c2 = c::arg_int(ncov2, "ncov2", 0, c::kMaxCount);
    req.deriv = c::arg_any_int(deriv, "deriv");
    req.nthreads = c::arg_threads(nthreads);
    req.ncov = c::checked_count(static_cast<long long>(c1) + c2, "ncov1 + ncov2");
    if (req.ncov > 0 && req.deriv == 0) {
        const int rz = matrix_rows(newcov, "newcov", &nz);
        if (rz != req.nnew || nz != req.ncov)
            Rf_error("'newcov' must be a %d x %d matrix", req.nnew, req.ncov);
        req.newcov = c::arg_finite_all(newcov, "newcov");
    }
    SEXP hold = PROTECT(Rf_allocVector(VECSXP, 1));
    const int st = c::guarded(7, [&](c::Guard &g) {
        req.host = g.host();
        vd::PredictResult out;
        const int s = vd::predict_engine(req, out);
        if (s == 0) SET_VECTOR_ELT(hold, 0, g.r([&] { return values_of(out, req.deriv); }));
        return s;
    });
    SEXP res = PROTECT(st == 0 ? VECTOR_ELT(hold, 0) : Rf_allocVector(REALSXP, 0));
    Rf_setAttrib(res, Rf_install("status"), Rf_ScalarInteger(st));
    UNPROTECT(2);
    return res;
}
