// call_chunked.cpp -- the .Call entries of the chunked reductions: argument
// checks and allocation of the results; the work is in tsqr.cpp.
//
//   vdr_qr_reduce(X, y, R0)      triangle of [R0; X | y] (R0 NULL: none)
//   vdr_qr_merge(R1, R2)         triangle of [R1; R2]
//   vdr_tps_reduce(x, y, basis, m, R0, sw)
//                                triangle of [R0; T(x) | K(x, basis) | y],
//                                each row times sw (NULL: none)
//   vdr_tps_design(x, basis, m)  the rows [T(x) | K(x, basis)]
// They return list(R, info), info the engine's status, which the R
// functions turn into conditions; the fit on the final triangle is the
// semi-norm engine's (vdr_snsm with nobs and pesse).  Malformed arguments (never passed by the package's R code)
// are errors here.  The reductions run inside vd::call::guarded (interrupts
// between blocks of rows; R's jumps never cross a C++ frame).
#include <R.h>
#include <Rinternals.h>

#include <algorithm>
#include <cstddef>

#include "chunked/tsqr.h"
#include "r/call_args.h"
#include "r/call_guard.h"
#include "vandrel.h"

namespace {

int block_rows(int p1) { return std::min(8192, std::max(256, 8 * p1)); }

void need_real_matrix(SEXP a, const char *what) {
    if (!Rf_isReal(a) || !Rf_isMatrix(a))
        Rf_error("'%s' must be a double matrix", what);
}

// A fresh p1 x p1 triangle: a copy of r0, or zeros.
SEXP start_triangle(SEXP r0, int p1) {
    if (!Rf_isNull(r0)) {
        need_real_matrix(r0, "R0");
        if (Rf_nrows(r0) != p1 || Rf_ncols(r0) != p1)
            Rf_error("'R0' must be a %d x %d triangle", p1, p1);
        vd::call::arg_finite_all(r0, "R0");
    }
    SEXP r = PROTECT(Rf_allocMatrix(REALSXP, p1, p1));
    const std::size_t len = static_cast<std::size_t>(p1) * p1;
    if (Rf_isNull(r0)) {
        std::fill(REAL(r), REAL(r) + len, 0.0);
    } else {
        std::copy(REAL(r0), REAL(r0) + len, REAL(r));
    }
    UNPROTECT(1);
    return r;
}

SEXP pair(SEXP r, int info) {
    PROTECT(r);
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(out, 0, r);
    SET_VECTOR_ELT(out, 1, Rf_ScalarInteger(info));
    SEXP nm = PROTECT(Rf_allocVector(STRSXP, 2));
    SET_STRING_ELT(nm, 0, Rf_mkChar("R"));
    SET_STRING_ELT(nm, 1, Rf_mkChar("info"));
    Rf_setAttrib(out, R_NamesSymbol, nm);
    UNPROTECT(3);
    return out;
}

// Points and basis of a thin-plate reduction, checked against each other.
struct TpsArgs {
    int n, d, nb, m, npoly;
};

TpsArgs tps_args(SEXP x, SEXP basis, SEXP m) {
    need_real_matrix(x, "x");
    need_real_matrix(basis, "basis");
    vd::call::arg_finite_all(x, "x");
    vd::call::arg_finite_all(basis, "basis");
    TpsArgs a{Rf_nrows(x), Rf_ncols(x), Rf_nrows(basis),
              vd::call::arg_any_int(m, "m"), 0};
    if (Rf_ncols(basis) != a.d)
        Rf_error("'basis' must have as many columns as 'x'");
    a.npoly = vd::call::checked_npoly(a.m, a.d);
    if (a.npoly <= 0 || a.nb <= a.npoly || 2LL * a.m <= a.d)
        Rf_error("need 2m > d and more basis points than polynomial terms");
    // the triangle's order, npoly + nb + 1
    vd::call::checked_count(static_cast<long long>(a.npoly) + a.nb + 1,
                            "the number of columns of the reduction");
    return a;
}

}  // namespace

extern "C" SEXP vdr_qr_reduce(SEXP x, SEXP y, SEXP r0) {
    need_real_matrix(x, "X");
    const int n = Rf_nrows(x), p = Rf_ncols(x);
    if (!Rf_isReal(y) || Rf_xlength(y) != n)
        Rf_error("'y' must be a double vector with one value per row of 'X'");
    if (p < 1) Rf_error("'X' has no columns");
    vd::call::arg_finite_all(x, "X");
    vd::call::arg_finite_all(y, "y");
    vd::call::checked_count(static_cast<long long>(p) + 1, "the number of columns of [X | y]");
    SEXP r = PROTECT(start_triangle(r0, p + 1));
    const int st = vd::call::guarded(vd::chunk::no_memory, [&](vd::call::Guard &g) {
        return vd::chunk::reduce_xy(n, p, REAL(x), n, REAL(y), REAL(r),
                                    block_rows(p + 1), g.host());
    });
    SEXP out = pair(r, st);
    UNPROTECT(1);
    return out;
}

extern "C" SEXP vdr_qr_merge(SEXP r1, SEXP r2) {
    need_real_matrix(r1, "R1");
    need_real_matrix(r2, "R2");
    const int p1 = Rf_nrows(r1);
    if (Rf_ncols(r1) != p1 || Rf_nrows(r2) != p1 || Rf_ncols(r2) != p1 || p1 < 1)
        Rf_error("'R1' and 'R2' must be square triangles of the same size");
    vd::call::arg_finite_all(r1, "R1");
    vd::call::arg_finite_all(r2, "R2");
    SEXP r = PROTECT(Rf_allocMatrix(REALSXP, p1, p1));
    const int st = vd::call::guarded(vd::chunk::no_memory, [&](vd::call::Guard &) {
        return vd::chunk::merge(p1, REAL(r1), REAL(r2), REAL(r));
    });
    SEXP out = pair(r, st);
    UNPROTECT(1);
    return out;
}

extern "C" SEXP vdr_tps_reduce(SEXP x, SEXP y, SEXP basis, SEXP m, SEXP r0,
                               SEXP sw) {
    const TpsArgs a = tps_args(x, basis, m);
    if (!Rf_isReal(y) || Rf_xlength(y) != a.n)
        Rf_error("'y' must be a double vector with one value per row of 'x'");
    if (!Rf_isNull(sw) && (!Rf_isReal(sw) || Rf_xlength(sw) != a.n))
        Rf_error("'sw' must be NULL or a double vector with one value per row of 'x'");
    vd::call::arg_finite_all(y, "y");
    if (!Rf_isNull(sw)) vd::call::arg_finite_all(sw, "sw");
    const int p1 = a.npoly + a.nb + 1;
    SEXP r = PROTECT(start_triangle(r0, p1));
    const int st = vd::call::guarded(vd::chunk::no_memory, [&](vd::call::Guard &g) {
        return vd::chunk::tps_rows(a.n, a.d, a.m, REAL(x), a.n, a.nb, REAL(basis),
                                   a.nb, REAL(y), REAL(r), nullptr, 0,
                                   block_rows(p1), Rf_isNull(sw) ? nullptr : REAL(sw),
                                   g.host());
    });
    SEXP out = pair(r, st);
    UNPROTECT(1);
    return out;
}

extern "C" SEXP vdr_tps_design(SEXP x, SEXP basis, SEXP m) {
    const TpsArgs a = tps_args(x, basis, m);
    SEXP xd = PROTECT(Rf_allocMatrix(REALSXP, a.n, a.npoly + a.nb));
    const int st = vd::call::guarded(vd::chunk::no_memory, [&](vd::call::Guard &g) {
        return vd::chunk::tps_rows(a.n, a.d, a.m, REAL(x), a.n, a.nb, REAL(basis),
                                   a.nb, nullptr, nullptr, REAL(xd), a.n > 1 ? a.n : 1,
                                   block_rows(a.npoly + a.nb + 1), nullptr, g.host());
    });
    SEXP out = pair(xd, st);
    UNPROTECT(1);
    return out;
}
