// call_chunked.cpp -- the .Call entries of the chunked reductions: argument
// checks and the engine's results as R objects; the work is the chunk
// engine's (engine/chunk_engine.h).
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

#include "engine/chunk_engine.h"
#include "r/call_args.h"
#include "r/call_guard.h"
#include "vandrel.h"

namespace {

void need_real_matrix(SEXP a, const char *what) {
    if (!Rf_isReal(a) || !Rf_isMatrix(a))
        Rf_error("'%s' must be a double matrix", what);
}

// r0, when given, checked as the p1 x p1 triangle to fold into.
const double *triangle_or_null(SEXP r0, int p1) {
    if (Rf_isNull(r0)) return nullptr;
    need_real_matrix(r0, "R0");
    if (Rf_nrows(r0) != p1 || Rf_ncols(r0) != p1)
        Rf_error("'R0' must be a %d x %d triangle", p1, p1);
    return vd::call::arg_finite_all(r0, "R0");
}

SEXP real_matrix(const vd::ChunkResult &out) {
    SEXP r = PROTECT(Rf_allocMatrix(REALSXP, out.nrow, out.ncol));
    std::copy(out.values.begin(), out.values.end(), REAL(r));
    UNPROTECT(1);
    return r;
}

// The engine's work on req as list(R, info); R is a 0 x 0 matrix when the
// status is not ok.
template <class Work>
SEXP run(Work work) {
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
    SEXP nm = PROTECT(Rf_allocVector(STRSXP, 2));
    SET_STRING_ELT(nm, 0, Rf_mkChar("R"));
    SET_STRING_ELT(nm, 1, Rf_mkChar("info"));
    Rf_setAttrib(out, R_NamesSymbol, nm);
    const int st = vd::call::guarded(vd::chunk::no_memory, [&](vd::call::Guard &g) {
        vd::ChunkResult res;
        const int s = work(g.host(), res);
        if (s == vd::chunk::ok) SET_VECTOR_ELT(out, 0, g.r([&] { return real_matrix(res); }));
        return s;
    });
    if (st != vd::chunk::ok) SET_VECTOR_ELT(out, 0, Rf_allocMatrix(REALSXP, 0, 0));
    SET_VECTOR_ELT(out, 1, Rf_ScalarInteger(st));
    UNPROTECT(2);
    return out;
}

// Points and basis of a thin-plate reduction, checked against each other.
vd::ChunkRequest tps_request(SEXP x, SEXP basis, SEXP m, vd::ChunkKind kind) {
    need_real_matrix(x, "x");
    need_real_matrix(basis, "basis");
    vd::ChunkRequest req;
    req.kind = kind;
    req.x = vd::call::arg_finite_all(x, "x");
    req.basis = vd::call::arg_finite_all(basis, "basis");
    req.n = Rf_nrows(x);
    req.d = Rf_ncols(x);
    req.nb = Rf_nrows(basis);
    req.m = vd::call::arg_any_int(m, "m");
    if (Rf_ncols(basis) != req.d)
        Rf_error("'basis' must have as many columns as 'x'");
    const int npoly = vd::call::checked_npoly(req.m, req.d);
    if (npoly <= 0 || req.nb <= npoly || 2LL * req.m <= req.d)
        Rf_error("need 2m > d and more basis points than polynomial terms");
    // the triangle's order, npoly + nb + 1
    vd::call::checked_count(static_cast<long long>(npoly) + req.nb + 1,
                            "the number of columns of the reduction");
    return req;
}

}  // namespace

extern "C" SEXP vdr_qr_reduce(SEXP x, SEXP y, SEXP r0) {
    need_real_matrix(x, "X");
    vd::ChunkRequest req;
    req.n = Rf_nrows(x);
    req.p = Rf_ncols(x);
    if (!Rf_isReal(y) || Rf_xlength(y) != req.n)
        Rf_error("'y' must be a double vector with one value per row of 'X'");
    if (req.p < 1) Rf_error("'X' has no columns");
    req.x = vd::call::arg_finite_all(x, "X");
    req.y = vd::call::arg_finite_all(y, "y");
    vd::call::checked_count(static_cast<long long>(req.p) + 1,
                            "the number of columns of [X | y]");
    req.r0 = triangle_or_null(r0, req.p + 1);
    return run([&](const vd::Host *host, vd::ChunkResult &res) {
        req.host = host;
        return vd::chunk_reduce(req, res);
    });
}

extern "C" SEXP vdr_qr_merge(SEXP r1, SEXP r2) {
    need_real_matrix(r1, "R1");
    need_real_matrix(r2, "R2");
    const int p1 = Rf_nrows(r1);
    if (Rf_ncols(r1) != p1 || Rf_nrows(r2) != p1 || Rf_ncols(r2) != p1 || p1 < 1)
        Rf_error("'R1' and 'R2' must be square triangles of the same size");
    const double *a = vd::call::arg_finite_all(r1, "R1"), *b = vd::call::arg_finite_all(r2, "R2");
    return run([&](const vd::Host *, vd::ChunkResult &res) {
        return vd::chunk_merge(p1, a, b, res);
    });
}

extern "C" SEXP vdr_tps_reduce(SEXP x, SEXP y, SEXP basis, SEXP m, SEXP r0,
                               SEXP sw) {
    vd::ChunkRequest req = tps_request(x, basis, m, vd::ChunkKind::thinplate);
    if (!Rf_isReal(y) || Rf_xlength(y) != req.n)
        Rf_error("'y' must be a double vector with one value per row of 'x'");
    if (!Rf_isNull(sw) && (!Rf_isReal(sw) || Rf_xlength(sw) != req.n))
        Rf_error("'sw' must be NULL or a double vector with one value per row of 'x'");
    req.y = vd::call::arg_finite_all(y, "y");
    if (!Rf_isNull(sw)) req.rowscale = vd::call::arg_finite_all(sw, "sw");
    int m1 = req.m, d1 = req.d;
    req.r0 = triangle_or_null(r0, vd::call::checked_npoly(m1, d1) + req.nb + 1);
    return run([&](const vd::Host *host, vd::ChunkResult &res) {
        req.host = host;
        return vd::chunk_reduce(req, res);
    });
}

extern "C" SEXP vdr_tps_design(SEXP x, SEXP basis, SEXP m) {
    vd::ChunkRequest req = tps_request(x, basis, m, vd::ChunkKind::tps_rows);
    return run([&](const vd::Host *host, vd::ChunkResult &res) {
        req.host = host;
        return vd::chunk_reduce(req, res);
    });
}
