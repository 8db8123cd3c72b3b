// call_posterior.cpp -- the R layer of the posterior variance of a
// thin-plate fit from the tridiagonal form of its projected kernel
// (engine/posterior_engine.h): vdr_post_tridiag forms the factor as a list
// of the parts the engine names and sizes, vdr_post_tridiag_var evaluates
// at new points from such a list.
#include "r/call_util.h"
#include "engine/posterior_engine.h"

namespace {

// Linear search in which the first match wins. The element still belongs to the list, so it needs
// no protection of its own while the list is an argument of the .Call.
SEXP component(SEXP list, const char *name) {
    SEXP nms = Rf_getAttrib(list, R_NamesSymbol);
    for (R_xlen_t i = 0; i < XLENGTH(list); ++i)
        if (std::strcmp(CHAR(STRING_ELT(nms, i)), name) == 0) return VECTOR_ELT(list, i);
    Rf_error("'factor' has no component '%s': form it with vdr_post_tridiag()", name);
    // Not reached, as Rf_error jumps back to R.
    return R_NilValue;
}

// A component of the factor: a double vector of len values.
const double *part(SEXP list, const char *name, long long len) {
    SEXP v = component(list, name);
    // The length must match exactly, since the engine reads the part through a bare pointer with
    // sizes worked out elsewhere.
    if (!Rf_isReal(v) || static_cast<long long>(XLENGTH(v)) != len)
        Rf_error("'factor$%s' must be a double vector of length %lld (form it with "
                 "vdr_post_tridiag())", name, len);
    return vd::call::arg_finite(v, name, len);
}

// The request of a factor from R's arguments.
vd::PosteriorRequest factor_request(SEXP centres, SEXP m, SEXP obs, SEXP w, SEXP cov,
                                    SEXP nlin, SEXP formq, SEXP nthreads) {
    namespace c = vd::call;
    vd::PosteriorRequest req;
    req.p = c::nrows(centres, "centres");
    req.d = c::ncols(centres, "centres");
    req.nobs = c::nrows(obs, "obs");
    if (c::ncols(obs, "obs") != req.d)
        Rf_error("'obs' must have as many columns as 'centres' (%d)", req.d);
    // The length of w is checked here because arg_finite_all below is given no expected length.
    c::check_real(w, "w", req.nobs);
    req.centres = c::arg_finite_all(centres, "centres");
    req.obs = c::arg_finite_all(obs, "obs");
    req.w = c::arg_finite_all(w, "w");
    // Stays 0 when cov is NULL, which then leaves 0 as the only nlin accepted below.
    int nc = 0;
    if (!Rf_isNull(cov)) {
        if (c::nrows(cov, "cov") != req.nobs)
            Rf_error("'cov' must be NULL or a matrix with one row per row of 'obs'");
        nc = c::ncols(cov, "cov");
        req.cov = c::arg_finite_all(cov, "cov");
    }
    req.m = c::arg_int(m, "m", 1, c::kMaxCount);
    req.nthreads = c::arg_threads(nthreads);
    req.nlin = c::arg_int(nlin, "nlin", 0, nc);
    req.formq = c::arg_int(formq, "formq", 0, 1) == 1;
    // The columns of cov are split in two groups: with 5 columns and nlin = 2, ncov is 3.
    req.ncov = nc - req.nlin;
    // The thin-plate kernel needs 2m > d: m = 2 passes with d = 3 and is refused with d = 4. The
    // product is taken in 64 bits so that a large m cannot overflow.
    if (2LL * req.m <= req.d)
        Rf_error("'m' must satisfy 2m > d (m = %d, d = %d)", req.m, req.d);
    c::checked_npoly(req.m, req.d);
    return req;
}

// The list of a factor: status, the engine's parts (zeros), qformed.
SEXP factor_list(const vd::FactorParts &parts, int formq) {
    const R_xlen_t np = parts.count;
    // Slot 0 is the status, slots 1 to np the parts and slot np + 1 qformed. With 3 parts the list
    // has 5 slots and part[0] sits in slot 1; vdr_post_tridiag relies on this shift by one.
    SEXP list = PROTECT(Rf_allocVector(VECSXP, np + 2));
    SEXP nms = PROTECT(Rf_allocVector(STRSXP, np + 2));
    SET_STRING_ELT(nms, 0, Rf_mkChar("status"));
    SET_VECTOR_ELT(list, 0, Rf_ScalarInteger(0));
    for (R_xlen_t i = 0; i < np; ++i) {
        const vd::FactorPart &fp = parts.part[i];
        SEXP v = fp.integer ? Rf_allocVector(INTSXP, fp.nrow)
                 : fp.matrix ? Rf_allocMatrix(REALSXP, fp.nrow, fp.ncol)
                             : Rf_allocVector(REALSXP, fp.nrow);
        // Stored before Rf_mkChar allocates again: once in the protected list, v is out of the
        // garbage collector's reach.
        SET_VECTOR_ELT(list, i + 1, v);
        // R leaves new numeric vectors uninitialised, so without this a part the engine did not
        // write would hold arbitrary values.
        std::memset(DATAPTR(v), 0, XLENGTH(v) * (fp.integer ? sizeof(int) : sizeof(double)));
        SET_STRING_ELT(nms, i + 1, Rf_mkChar(fp.name));
    }
    SET_STRING_ELT(nms, np + 1, Rf_mkChar("qformed"));
    SET_VECTOR_ELT(list, np + 1, Rf_ScalarInteger(formq));
    Rf_setAttrib(list, R_NamesSymbol, nms);
    UNPROTECT(2);
    return list;
}

}  // namespace

// The engine first sizes the parts, factor_list allocates them as R vectors, and posterior_bind
// points out at their memory. The factorisation thus writes straight into the list that is
// returned, with no copy afterwards.
extern "C" SEXP vdr_post_tridiag(SEXP centres, SEXP m, SEXP obs, SEXP w, SEXP cov,
                                 SEXP nlin, SEXP formq, SEXP nthreads) {
    namespace c = vd::call;
    const vd::PosteriorRequest req =
        factor_request(centres, m, obs, w, cov, nlin, formq, nthreads);
    vd::FactorParts parts;
    if (vd::posterior_parts(req, parts) != 0)
        Rf_error("'centres' must have more rows (%d) than the null space has columns, and "
                 "'nlin' must not pass the centres beyond it", req.p);
    SEXP res = PROTECT(factor_list(parts, req.formq ? 1 : 0));
    vd::PosteriorOut out{};
    // Binding goes by name, not position. The pointers hold during the fit because res is
    // protected and R does not move its vectors.
    for (int i = 0; i < parts.count; ++i)
        vd::posterior_bind(out, parts.part[i].name, DATAPTR(VECTOR_ELT(res, i + 1)));
    INTEGER(VECTOR_ELT(res, 0))[0] = c::guarded(8, [&](c::Guard &g) {
        // req is const and the host exists only inside guarded, so a copy takes it.
        vd::PosteriorRequest r = req;
        r.host = g.host();
        return vd::posterior_factor(r, out);
    });
    // Runs whatever the status is, so an entry left at its initial 0 becomes 1.
    for (int i = 0; i < req.nobs; ++i) ++out.near[i];  // 1-based for R
    UNPROTECT(1);
    return res;
}

// Rebuilds the engine's view of a factor from the list. The shapes of qr and rg give nq and nlin,
// from which the engine lists the parts to expect; each is then checked and bound by name without
// a copy here.
extern "C" SEXP vdr_post_tridiag_var(SEXP factor, SEXP centres, SEXP m, SEXP a,
                                     SEXP newpts, SEXP newcov, SEXP nthreads) {
    namespace c = vd::call;
    if (TYPEOF(factor) != VECSXP) Rf_error("'factor' must be the list of vdr_post_tridiag()");
    vd::PosteriorVarRequest req;
    vd::PosteriorTridiag &f = req.factor;
    f.p = c::nrows(centres, "centres");
    f.d = c::ncols(centres, "centres");
    f.m = c::arg_int(m, "m", 1, c::kMaxCount);
    f.a = c::arg_real(a, "a", 0.0);
    req.nnew = c::nrows(newpts, "newpts");
    if (c::ncols(newpts, "newpts") != f.d)
        Rf_error("'newpts' must have as many columns as 'centres' (%d)", f.d);
    f.centres = c::arg_finite_all(centres, "centres");
    req.newpts = c::arg_finite_all(newpts, "newpts");
    if (2LL * f.m <= f.d) Rf_error("'m' must satisfy 2m > d (m = %d, d = %d)", f.m, f.d);
    c::checked_npoly(f.m, f.d);
    SEXP qr = component(factor, "qr"), rg = component(factor, "rg");
    if (!Rf_isReal(qr) || !Rf_isMatrix(qr) || Rf_nrows(qr) != f.p)
        Rf_error("'factor$qr' must be a double matrix with %d rows", f.p);
    if (!Rf_isReal(rg) || !Rf_isMatrix(rg) || Rf_nrows(rg) != Rf_ncols(rg))
        Rf_error("'factor$rg' must be a square double matrix");
    f.nq = Rf_ncols(qr);
    f.nlin = Rf_nrows(rg);
    vd::FactorParts parts;
    // Needs p, d, m, nq and nlin of f set, so it must follow the lines above.
    if (vd::posterior_view_parts(f, parts) != 0)
        Rf_error("'factor' does not belong to these centres and 'm'");
    for (int i = 0; i < parts.count; ++i) {
        const vd::FactorPart &fp = parts.part[i];
        vd::posterior_view_bind(f, fp.name,
                                part(factor, fp.name, static_cast<long long>(fp.nrow) * fp.ncol));
    }
    SEXP qf = component(factor, "qformed");
    // An NA integer is neither 0 nor 1 and is refused as well.
    if (!Rf_isInteger(qf) || XLENGTH(qf) != 1 || (INTEGER(qf)[0] != 0 && INTEGER(qf)[0] != 1))
        Rf_error("'factor$qformed' must be 0L or 1L (form it with vdr_post_tridiag())");
    f.qformed = INTEGER(qf)[0] == 1;
    // Written as a negation so that NaN fails. shift is not assigned in this function but comes
    // with the parts bound above, so the test must stay below the loop.
    if (!(f.shift >= 0.0)) Rf_error("'factor$shift' must be a number >= 0");
    const long long nz = static_cast<long long>(f.ncov) + f.nlin;
    // Without covariates newcov is not looked at and may be NULL. Otherwise it needs a column for
    // each: ncov = 3 and nlin = 2 ask for 5.
    if (nz > 0) {
        if (c::nrows(newcov, "newcov") != req.nnew || c::ncols(newcov, "newcov") != nz)
            Rf_error("'newcov' must be a %d x %lld matrix", req.nnew, nz);
        req.newcov = c::arg_finite_all(newcov, "newcov");
    }
    req.nthreads = c::arg_threads(nthreads);
    SEXP res = PROTECT(Rf_allocVector(REALSXP, req.nnew));
    double *var = REAL(res);
    const int st = c::guarded(8, [&](c::Guard &g) {
        req.host = g.host();
        vd::PosteriorVarResult out;
        const int s = vd::posterior_var(req, out);
        // var has room for nnew values, so out.var must not be longer.
        if (s == 0) std::copy(out.var.begin(), out.var.end(), var);
        return s;
    });
    // The copy is skipped on failure and the new vector is uninitialised, so it is filled with NA;
    // the status attribute tells why.
    if (st != 0)
        for (int i = 0; i < req.nnew; ++i) var[i] = NA_REAL;
    Rf_setAttrib(res, Rf_install("status"), Rf_ScalarInteger(st));
    UNPROTECT(1);
    return res;
}
