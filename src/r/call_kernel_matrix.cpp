// vdr_kernel_matrix -- R's door to the kernel engine's matrix
// (engine/kernel_engine.h), for comparisons with dmakekg_: returns an ldk x
// (n2 + 1) matrix filled with `pad`, whose first n1 rows of the first n2
// columns hold the kernel when ldk >= n1 (nothing is written otherwise),
// so that the rows past n1 and the extra column show that nothing outside
// the matrix was written.  Any thread count >= 1 is taken (at most the
// hardware's threads are used).
#include <R.h>
#include <Rinternals.h>

#include "engine/kernel_engine.h"
#include "r/call_args.h"
#include "r/call_guard.h"
#include "vandrel.h"

extern "C" SEXP vdr_kernel_matrix(SEXP p1, SEXP p2, SEXP m, SEXP ldk,
                                  SEXP pad, SEXP nthreads) {
    SEXP d1 = Rf_getAttrib(p1, R_DimSymbol), d2 = Rf_getAttrib(p2, R_DimSymbol);
    if (TYPEOF(p1) != REALSXP || TYPEOF(p2) != REALSXP || Rf_length(d1) != 2 ||
        Rf_length(d2) != 2 || INTEGER(d1)[1] != INTEGER(d2)[1])
        Rf_error("'p1' and 'p2' must be double matrices with the same number of columns");
    namespace c = vd::call;
    vd::KernelRequest req;
    req.p1 = c::arg_finite_all(p1, "p1");
    req.p2 = c::arg_finite_all(p2, "p2");
    // m and the dimension as the reference builder takes them (it defines
    // the kernel for any m >= 1 and d >= 1 it is given)
    req.m = c::arg_any_int(m, "m");
    const int lk = c::arg_int(ldk, "ldk", 0, c::kMaxCount);
    req.nthreads = c::arg_threads(nthreads);  // below 1: one thread
    if (TYPEOF(pad) != REALSXP || XLENGTH(pad) != 1) Rf_error("'pad' must be one number");
    req.n1 = INTEGER(d1)[0];
    req.n2 = INTEGER(d2)[0];
    req.d = INTEGER(d1)[1];
    const int ncol = c::checked_count(static_cast<long long>(req.n2) + 1, "ncol(p2) + 1");
    SEXP res = PROTECT(Rf_allocMatrix(REALSXP, lk, ncol));
    double *k = REAL(res);
    for (R_xlen_t i = 0; i < XLENGTH(res); ++i) k[i] = REAL(pad)[0];
    if (lk > 0)
        c::guarded(0, [&](c::Guard &g) {
            req.host = g.host();
            return vd::kernel_values(req, k, lk);
        });
    UNPROTECT(1);
    return res;
}
