// vdr_kernel_product, vdr_fast_log -- R's doors to the kernel engine's
// tiled product and to the logarithm of its tiles
// (engine/kernel_engine.h), for comparisons with the kernel matrix and
// with R's log().
// vdr_kernel_product(p1, p2, m, x, nthreads, single) returns K(p1, p2) %*%
// x; the same object as p1 and p2 takes the symmetric product (each pair
// once); single = TRUE the single-precision tiles.
#include <R.h>
#include <Rinternals.h>

#include "engine/kernel_engine.h"
#include "r/call_args.h"
#include "r/call_guard.h"

extern "C" SEXP vdr_kernel_product(SEXP p1, SEXP p2, SEXP m, SEXP x, SEXP nthreads,
                                   SEXP single) {
    SEXP d1 = Rf_getAttrib(p1, R_DimSymbol), d2 = Rf_getAttrib(p2, R_DimSymbol),
         dx = Rf_getAttrib(x, R_DimSymbol);
    if (TYPEOF(p1) != REALSXP || TYPEOF(p2) != REALSXP || TYPEOF(x) != REALSXP ||
        Rf_length(d1) != 2 || Rf_length(d2) != 2 || Rf_length(dx) != 2 ||
        INTEGER(d1)[1] != INTEGER(d2)[1] || INTEGER(dx)[0] != INTEGER(d2)[0])
        Rf_error("'p1', 'p2' and 'x' must be double matrices with ncol(p1) == ncol(p2) "
                 "and nrow(x) == nrow(p2)");
    namespace c = vd::call;
    vd::KernelRequest req;
    req.p1 = c::arg_finite_all(p1, "p1");
    req.p2 = c::arg_finite_all(p2, "p2");
    const double *px = c::arg_finite_all(x, "x");
    req.m = c::arg_int(m, "m", 1, c::kMaxCount);
    req.nthreads = c::arg_threads(nthreads);
    req.single = c::arg_int(single, "single", 0, 1) != 0;
    req.n1 = INTEGER(d1)[0];
    req.n2 = INTEGER(d2)[0];
    req.d = INTEGER(d1)[1];
    const int b = INTEGER(dx)[1];
    if (2LL * req.m <= req.d) Rf_error("'m' must satisfy 2 m > ncol(p1)");
    SEXP res = PROTECT(Rf_allocMatrix(REALSXP, req.n1, b));
    c::guarded(0, [&](c::Guard &g) {
        req.host = g.host();
        return vd::kernel_apply(req, px, b, REAL(res));
    });
    UNPROTECT(1);
    return res;
}

extern "C" SEXP vdr_fast_log(SEXP x) {
    if (TYPEOF(x) != REALSXP) Rf_error("'x' must be a double vector");
    const R_xlen_t n = XLENGTH(x);
    SEXP res = PROTECT(Rf_allocVector(REALSXP, n));
    if (vd::fast_log_values(n, REAL(x), REAL(res)) != 0)
        Rf_error("'x' must hold positive finite numbers");
    UNPROTECT(1);
    return res;
}
