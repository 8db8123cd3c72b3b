// vdr_kernel_matrix -- R's door to kernel_matrix_threads, for comparisons
// with dmakekg_: returns an ldk x (n2 + 1) matrix filled with `pad`, whose
// first n1 rows of the first n2 columns hold the kernel when ldk >= n1
// (kernel_matrix writes nothing otherwise), so that the rows past n1 and
// the extra column show that nothing outside the matrix was written.  Any
// thread count >= 1 is taken (at most the hardware's threads are used).
#include <R.h>
#include <Rinternals.h>

#include "r/call_args.h"
#include "r/call_guard.h"
#include "kernel/kernel.h"
#include "vandrel.h"

extern "C" SEXP vdr_kernel_matrix(SEXP p1, SEXP p2, SEXP m, SEXP ldk,
                                  SEXP pad, SEXP nthreads) {
    SEXP d1 = Rf_getAttrib(p1, R_DimSymbol), d2 = Rf_getAttrib(p2, R_DimSymbol);
    if (TYPEOF(p1) != REALSXP || TYPEOF(p2) != REALSXP || Rf_length(d1) != 2 ||
        Rf_length(d2) != 2 || INTEGER(d1)[1] != INTEGER(d2)[1])
        Rf_error("'p1' and 'p2' must be double matrices with the same number of columns");
    namespace c = vd::call;
    c::arg_finite_all(p1, "p1");
    c::arg_finite_all(p2, "p2");
    // m and the dimension as the reference builder takes them (it defines
    // the kernel for any m >= 1 and d >= 1 it is given)
    int mm = c::arg_any_int(m, "m");
    int lk = c::arg_int(ldk, "ldk", 0, c::kMaxCount);
    const int nt = c::arg_threads(nthreads);  // below 1: one thread
    if (TYPEOF(pad) != REALSXP || XLENGTH(pad) != 1) Rf_error("'pad' must be one number");
    int n1 = INTEGER(d1)[0], n2 = INTEGER(d2)[0], d = INTEGER(d1)[1];
    const int ncol = c::checked_count(static_cast<long long>(n2) + 1, "ncol(p2) + 1");
    int ld1 = n1 > 1 ? n1 : 1, ld2 = n2 > 1 ? n2 : 1;
    SEXP res = PROTECT(Rf_allocMatrix(REALSXP, lk, ncol));
    double *k = REAL(res);
    for (R_xlen_t i = 0; i < XLENGTH(res); ++i) k[i] = REAL(pad)[0];
    if (lk > 0)
        c::guarded(0, [&](c::Guard &g) {
            vd::kernel_matrix_threads(&mm, &n1, &d, REAL(p1), &ld1, &n2, REAL(p2), &ld2,
                                      k, &lk, nt, g.host());
            return 0;
        });
    UNPROTECT(1);
    return res;
}
