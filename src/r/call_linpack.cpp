// vdr_linpack -- R's door to the engine's own LINPACK routines, for
// comparisons with R's factorisations:
//   vdr_linpack("dqrdc", x, job)            list(qr, qraux, jpvt)
//   vdr_linpack("dqrsl", qr, job, qraux, y) list(qy, qty, b, rsd, xb, info), k = ncol(qr)
//   vdr_linpack("dsvdc", x, job)            list(s, e, u, v, info)
//   vdr_linpack("dsvdc_over", x, job)       the same with u over x (as the
//                                           decomposition of the kernel calls it)
//   vdr_linpack("dchdc", a, job)            list(a, jpvt, info)
//   vdr_linpack("dtrco", t, job)            list(rcond)
//   vdr_linpack("dtrsl", t, job, b)         list(b, info)
// x and the others are copied: R's objects are not changed.
#include "r/call_util.h"
#include "engine/linpack.h"

#include <algorithm>
#include <cstring>

namespace {

namespace c = vd::call;
namespace lp = vd::linpack;

// Workspace R releases at the end of the call (no C++ destructor to skip
// when an allocation of R's fails).
double *work_of(int len) {
    return reinterpret_cast<double *>(R_alloc(static_cast<size_t>(std::max(len, 1)), sizeof(double)));
}

SEXP copy_matrix(SEXP a, const char *what) {
    c::nrows(a, what);
    c::arg_finite_all(a, what);
    return Rf_duplicate(a);
}

SEXP dqrdc(SEXP sx, int job) {
    SEXP x = PROTECT(copy_matrix(sx, "x"));
    const int n = Rf_nrows(x), p = Rf_ncols(x);
    c::Result res({"qr", "qraux", "jpvt"});
    double *qraux = res.real("qraux", p);
    int *jpvt = res.integer("jpvt", p);
    double *work = work_of(p);
    lp::dqrdc(REAL(x), std::max(n, 1), n, p, qraux, jpvt, work, job);
    SEXP out = PROTECT(res.finish());
    SET_VECTOR_ELT(out, 0, x);
    UNPROTECT(2);
    return out;
}

SEXP dqrsl(SEXP sx, int job, SEXP qraux, SEXP y) {
    SEXP x = PROTECT(copy_matrix(sx, "qr"));
    const int n = Rf_nrows(x), k = Rf_ncols(x);
    if (k > n || n < 1) Rf_error("'qr' must have rows, and no more columns than rows");
    c::check_real(qraux, "qraux", k);
    c::check_real(y, "y", n);
    c::Result res({"qy", "qty", "b", "rsd", "xb", "info"});
    double *qy = res.real("qy", n), *qty = res.real("qty", n), *b = res.real("b", k),
           *rsd = res.real("rsd", n), *xb = res.real("xb", n);
    int *info = res.integer("info", 1);
    lp::dqrsl(REAL(x), std::max(n, 1), n, k, REAL(qraux), REAL(y), qy, qty, b, rsd, xb, job,
              info);
    UNPROTECT(1);
    return res.finish();
}

SEXP dsvdc(SEXP sx, int job, bool over) {
    SEXP x = PROTECT(copy_matrix(sx, "x"));
    const int n = Rf_nrows(x), p = Rf_ncols(x), ju = (job % 100) / 10;
    if (n < 1 || p < 1) Rf_error("'x' must have rows and columns");
    if (over && (ju < 2 || n < p)) Rf_error("'dsvdc_over' needs job >= 20 and nrow(x) >= ncol(x)");
    const int ncu = ju == 0 ? 0 : ju == 1 ? n : std::min(n, p), nv = job % 10 ? p : 0;
    c::Result res({"s", "e", "u", "v", "info"});
    double *s = res.real("s", std::min(n + 1, p)), *e = res.real("e", p),
           *u = over ? REAL(x) : res.matrix("u", n, ncu), *v = res.matrix("v", p, nv);
    lp::dsvdc(REAL(x), n, n, p, s, e, u, ncu > 0 ? n : 1, v, nv > 0 ? p : 1, work_of(n),
              job, res.integer("info", 1));
    SEXP out = PROTECT(res.finish());
    if (over) SET_VECTOR_ELT(out, 2, x);  // u: all p columns of x (n >= p)
    UNPROTECT(2);
    return out;
}

SEXP dchdc(SEXP sa, int job) {
    SEXP a = PROTECT(copy_matrix(sa, "a"));
    const int p = Rf_nrows(a);
    if (Rf_ncols(a) != p) Rf_error("'a' must be a square matrix");
    c::Result res({"a", "jpvt", "info"});
    int *jpvt = res.integer("jpvt", p);
    lp::dchdc(REAL(a), std::max(p, 1), p, work_of(p), jpvt, job, res.integer("info", 1));
    SEXP out = PROTECT(res.finish());
    SET_VECTOR_ELT(out, 0, a);
    UNPROTECT(2);
    return out;
}

SEXP dtri(SEXP st, const char *what, int job, SEXP b) {
    SEXP t = PROTECT(copy_matrix(st, "t"));
    const int n = Rf_nrows(t);
    if (Rf_ncols(t) != n || n < 1) Rf_error("'t' must be a square matrix");
    if (std::strcmp(what, "dtrco") == 0) {
        c::Result res({"rcond"});
        lp::dtrco(REAL(t), n, n, res.real("rcond", 1), work_of(n), job);
        UNPROTECT(1);
        return res.finish();
    }
    c::check_real(b, "b", n);
    c::Result res({"b", "info"});
    double *pb = res.real("b", n);
    std::copy(REAL(b), REAL(b) + n, pb);
    lp::dtrsl(REAL(t), n, n, pb, job, res.integer("info", 1));
    UNPROTECT(1);
    return res.finish();
}

}  // namespace

extern "C" SEXP vdr_linpack(SEXP routine, SEXP x, SEXP job, SEXP a1, SEXP a2) {
    if (!Rf_isString(routine) || XLENGTH(routine) != 1)
        Rf_error("'routine' must be one string");
    const char *r = CHAR(STRING_ELT(routine, 0));
    const int jb = c::arg_any_int(job, "job");
    if (std::strcmp(r, "dqrdc") == 0) return dqrdc(x, jb);
    if (std::strcmp(r, "dqrsl") == 0) return dqrsl(x, jb, a1, a2);
    if (std::strcmp(r, "dsvdc") == 0) return dsvdc(x, jb, false);
    if (std::strcmp(r, "dsvdc_over") == 0) return dsvdc(x, jb, true);
    if (std::strcmp(r, "dchdc") == 0) return dchdc(x, jb);
    if (std::strcmp(r, "dtrco") == 0 || std::strcmp(r, "dtrsl") == 0) return dtri(x, r, jb, a1);
    Rf_error("'routine' must be one of dqrdc, dqrsl, dsvdc, dsvdc_over, dchdc, dtrco, dtrsl");
    return R_NilValue;
}
