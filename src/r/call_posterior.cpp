// call_posterior.cpp -- the R layer of the posterior variance of a
// thin-plate fit from the tridiagonal form of its projected kernel
// (gcv/posterior_tridiag.h): vdr_post_tridiag forms the factors as R
// objects, vdr_post_tridiag_var evaluates at new points from them.
#include "r/call_util.h"
#include "gcv/posterior_tridiag.h"

namespace {

SEXP component(SEXP list, const char *name) {
    SEXP nms = Rf_getAttrib(list, R_NamesSymbol);
    for (R_xlen_t i = 0; i < XLENGTH(list); ++i)
        if (std::strcmp(CHAR(STRING_ELT(nms, i)), name) == 0) return VECTOR_ELT(list, i);
    Rf_error("'factor' has no component '%s': form it with vdr_post_tridiag()", name);
    return R_NilValue;
}

// A component of the factor: a double vector of length len.
const double *part(SEXP list, const char *name, long long len) {
    SEXP v = component(list, name);
    if (!Rf_isReal(v) || static_cast<long long>(XLENGTH(v)) != len)
        Rf_error("'factor$%s' must be a double vector of length %lld (form it with "
                 "vdr_post_tridiag())", name, len);
    return vd::call::arg_finite(v, name, len);
}

}  // namespace

extern "C" SEXP vdr_post_tridiag(SEXP centres, SEXP m, SEXP obs, SEXP w, SEXP cov,
                                 SEXP nlin, SEXP formq, SEXP nthreads) {
    namespace c = vd::call;
    const int p = c::nrows(centres, "centres"), d = c::ncols(centres, "centres");
    const int nobs = c::nrows(obs, "obs");
    if (c::ncols(obs, "obs") != d)
        Rf_error("'obs' must have as many columns as 'centres' (%d)", d);
    c::check_real(w, "w", nobs);
    c::arg_finite_all(centres, "centres");
    c::arg_finite_all(obs, "obs");
    c::arg_finite_all(w, "w");
    int ncov = 0;
    if (!Rf_isNull(cov)) {
        if (c::nrows(cov, "cov") != nobs)
            Rf_error("'cov' must be NULL or a matrix with one row per row of 'obs'");
        ncov = c::ncols(cov, "cov");
        c::arg_finite_all(cov, "cov");
    }
    const int mm = c::arg_int(m, "m", 1, c::kMaxCount), nt = c::arg_threads(nthreads);
    const int nl = c::arg_int(nlin, "nlin", 0, ncov);
    const int fq = c::arg_int(formq, "formq", 0, 1);
    ncov -= nl;
    if (2LL * mm <= d) Rf_error("'m' must satisfy 2m > d (m = %d, d = %d)", mm, d);
    const int npoly = c::checked_npoly(mm, d);
    const long long nq = static_cast<long long>(npoly) + ncov;
    if (nq >= p)
        Rf_error("'centres' must have more rows (%d) than null-space columns (%lld)", p, nq);
    const int q = static_cast<int>(nq), pk = p - q;
    if (nl > pk)
        Rf_error("'nlin' (%d) must not pass the centres beyond the null space (%d)", nl, pk);
    c::Result res({"status", "sd", "qr", "qtau", "k", "b", "diag", "sub", "ttau", "s12",
                   "rg", "gq", "tg", "qformed", "shift", "near"});
    int *status = res.integer("status", 1);
    vd::PosteriorOut out;
    out.sd = res.real("sd", p);
    out.qr = res.matrix("qr", p, q);
    out.qtau = res.real("qtau", q);
    out.k = res.matrix("k", p, p);
    out.b = res.matrix("b", q, pk);
    out.diag = res.real("diag", pk);
    out.sub = res.real("sub", pk - 1);
    out.ttau = res.real("ttau", pk - 1);
    out.s12 = res.matrix("s12", q, nl);
    out.rg = res.matrix("rg", nl, nl);
    out.gq = res.matrix("gq", pk, nl);
    out.tg = res.matrix("tg", pk, nl);
    out.near = res.integer("near", nobs);
    out.formq = fq == 1;
    out.shift = res.real("shift", 1);
    *res.integer("qformed", 1) = fq;
    const double *pc = REAL(centres), *po = REAL(obs), *pw = REAL(w);
    const double *pv = ncov + nl > 0 ? REAL(cov) : nullptr;
    *status = c::guarded(8, [&](c::Guard &g) {
        return vd::posterior_tridiag_factor(mm, d, p, pc, nobs, po, pw, ncov, nl, pv,
                                            out, nt, g.host());
    });
    for (int i = 0; i < nobs; ++i) ++out.near[i];  // 1-based for R
    return res.finish();
}

extern "C" SEXP vdr_post_tridiag_var(SEXP factor, SEXP centres, SEXP m, SEXP a,
                                     SEXP newpts, SEXP newcov, SEXP nthreads) {
    namespace c = vd::call;
    if (TYPEOF(factor) != VECSXP) Rf_error("'factor' must be the list of vdr_post_tridiag()");
    vd::PosteriorTridiag f;
    f.p = c::nrows(centres, "centres");
    f.d = c::ncols(centres, "centres");
    f.m = c::arg_int(m, "m", 1, c::kMaxCount);
    f.a = c::arg_real(a, "a", 0.0);
    const int nnew = c::nrows(newpts, "newpts");
    if (c::ncols(newpts, "newpts") != f.d)
        Rf_error("'newpts' must have as many columns as 'centres' (%d)", f.d);
    c::arg_finite_all(centres, "centres");
    c::arg_finite_all(newpts, "newpts");
    if (2LL * f.m <= f.d) Rf_error("'m' must satisfy 2m > d (m = %d, d = %d)", f.m, f.d);
    SEXP qr = component(factor, "qr");
    if (!Rf_isReal(qr) || !Rf_isMatrix(qr) || Rf_nrows(qr) != f.p)
        Rf_error("'factor$qr' must be a double matrix with %d rows", f.p);
    f.nq = Rf_ncols(qr);
    c::arg_finite_all(qr, "factor$qr");
    const int npoly = c::checked_npoly(f.m, f.d);
    f.ncov = f.nq - npoly;
    if (f.ncov < 0 || f.nq >= f.p)
        Rf_error("'factor' does not belong to these centres and 'm'");
    SEXP rg = component(factor, "rg");
    if (!Rf_isReal(rg) || !Rf_isMatrix(rg) || Rf_nrows(rg) != Rf_ncols(rg))
        Rf_error("'factor$rg' must be a square double matrix");
    f.nlin = Rf_nrows(rg);
    c::arg_finite_all(rg, "factor$rg");
    if (f.nlin > f.p - f.nq) Rf_error("'factor' does not belong to these centres and 'm'");
    const long long nz = static_cast<long long>(f.ncov) + f.nlin;
    if (nz > 0) {
        if (c::nrows(newcov, "newcov") != nnew || c::ncols(newcov, "newcov") != nz)
            Rf_error("'newcov' must be a %d x %lld matrix", nnew, nz);
        c::arg_finite_all(newcov, "newcov");
    }
    const long long P = f.p, pk = f.p - f.nq;
    f.centres = REAL(centres);
    f.qr = REAL(qr);
    f.sd = part(factor, "sd", P);
    f.qtau = part(factor, "qtau", f.nq);
    f.k = part(factor, "k", P * P);
    f.b = part(factor, "b", f.nq * pk);
    f.diag = part(factor, "diag", pk);
    f.sub = part(factor, "sub", pk - 1);
    f.ttau = part(factor, "ttau", pk - 1);
    SEXP qf = component(factor, "qformed");
    if (!Rf_isInteger(qf) || XLENGTH(qf) != 1 || (INTEGER(qf)[0] != 0 && INTEGER(qf)[0] != 1))
        Rf_error("'factor$qformed' must be 0L or 1L (form it with vdr_post_tridiag())");
    f.qformed = INTEGER(qf)[0] == 1;
    f.shift = *part(factor, "shift", 1);
    if (!(f.shift >= 0.0)) Rf_error("'factor$shift' must be a number >= 0");
    f.s12 = part(factor, "s12", f.nq * static_cast<long long>(f.nlin));
    f.rg = REAL(rg);
    f.gq = part(factor, "gq", pk * f.nlin);
    f.tg = part(factor, "tg", pk * f.nlin);
    const int nt = c::arg_threads(nthreads);
    SEXP res = PROTECT(Rf_allocVector(REALSXP, nnew));
    double *var = REAL(res);
    for (int i = 0; i < nnew; ++i) var[i] = NA_REAL;
    const double *x0 = REAL(newpts), *z0 = nz > 0 ? REAL(newcov) : nullptr;
    const int st = c::guarded(8, [&](c::Guard &g) {
        return vd::posterior_tridiag_var(f, nnew, x0, z0, var, nt, g.host());
    });
    if (st != 0)
        for (int i = 0; i < nnew; ++i) var[i] = NA_REAL;
    Rf_setAttrib(res, Rf_install("status"), Rf_ScalarInteger(st));
    UNPROTECT(1);
    return res;
}
