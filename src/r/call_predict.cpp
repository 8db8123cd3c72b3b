// vdr_predict -- R's door to eval_surface: checks the R objects, allocates
// the result and passes the engine's status back as the attribute "status"
// of the result (0 on success), for the R function to turn into a message.
// The evaluation runs inside vd::call::guarded: it can be interrupted, and
// a thread count beyond the hardware's is served with the hardware's.
#include <climits>

#include <R.h>
#include <Rinternals.h>

#include "r/call_args.h"
#include "r/call_guard.h"
#include "kernel/kernel.h"
#include "vandrel.h"

namespace {

int matrix_rows(SEXP x, const char *what, int *ncol) {
    if (TYPEOF(x) != REALSXP) Rf_error("'%s' must be a double matrix", what);
    SEXP dim = Rf_getAttrib(x, R_DimSymbol);
    if (Rf_length(dim) != 2) Rf_error("'%s' must be a double matrix", what);
    *ncol = INTEGER(dim)[1];
    return INTEGER(dim)[0];
}

}  // namespace

extern "C" SEXP vdr_predict(SEXP newpts, SEXP centres, SEXP coef, SEXP m,
                            SEXP ncov1, SEXP ncov2, SEXP newcov, SEXP deriv,
                            SEXP nthreads) {
    int d = 0, dc = 0, nz = 0;
    const int nnew = matrix_rows(newpts, "newpts", &d);
    const int nb = matrix_rows(centres, "centres", &dc);
    if (dc != d) Rf_error("'centres' and 'newpts' must have the same number of columns");
    if (TYPEOF(coef) != REALSXP || XLENGTH(coef) > INT_MAX)
        Rf_error("'coef' must be a double vector");
    namespace c = vd::call;
    c::arg_finite_all(newpts, "newpts");
    c::arg_finite_all(centres, "centres");
    c::arg_finite_all(coef, "coef");
    const int mm = c::arg_any_int(m, "m"),
              c1 = c::arg_int(ncov1, "ncov1", 0, c::kMaxCount),
              c2 = c::arg_int(ncov2, "ncov2", 0, c::kMaxCount),
              dv = c::arg_any_int(deriv, "deriv"), nt = c::arg_threads(nthreads);
    const long long ncov = c::checked_count(static_cast<long long>(c1) + c2, "ncov1 + ncov2");
    const double *z = nullptr;
    int ldz = 1;
    if (ncov > 0 && dv == 0) {
        const int rz = matrix_rows(newcov, "newcov", &nz);
        if (rz != nnew || nz != ncov)
            Rf_error("'newcov' must be a %d x %d matrix", nnew, static_cast<int>(ncov));
        z = c::arg_finite_all(newcov, "newcov");
        ldz = nnew > 1 ? nnew : 1;
    }
    const long long nout = (dv >= 0 && dv <= 2) ? vd::surface_columns(d, dv) : 1;
    SEXP res;
    if (dv == 0) {
        res = PROTECT(Rf_allocVector(REALSXP, nnew));
    } else {
        if (nout > INT_MAX) Rf_error("too many output columns");
        res = PROTECT(Rf_allocMatrix(REALSXP, nnew, static_cast<int>(nout)));
    }
    const int st = c::guarded(7, [&](c::Guard &g) {
        return vd::eval_surface(mm, d, nnew, REAL(newpts), nnew > 1 ? nnew : 1, nb,
                                REAL(centres), nb > 1 ? nb : 1, static_cast<int>(ncov), z,
                                ldz, REAL(coef), static_cast<int>(XLENGTH(coef)), dv, nt,
                                REAL(res), nnew > 1 ? nnew : 1, g.host());
    });
    if (st != 0)
        for (R_xlen_t i = 0; i < XLENGTH(res); ++i) REAL(res)[i] = NA_REAL;
    Rf_setAttrib(res, Rf_install("status"), Rf_ScalarInteger(st));
    UNPROTECT(1);
    return res;
}
