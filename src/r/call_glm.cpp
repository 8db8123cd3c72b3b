// call_glm.cpp -- the R layer of the held problem of a generalized fit
// (vd::GlmForm): an external pointer made by vdr_glm_form, freed with it,
// and the entries that factor and read it.  See include/vandrel.h.
#include "r/call_util.h"
#include "r/call_ptr.h"
#include "engine/glm_form.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

namespace {

constexpr vd::call::PtrKind kForm = vd::call::PtrKind::GlmForm;

void form_finalize(SEXP ptr) {
    delete static_cast<vd::GlmForm *>(vd::call::ptr_addr_or_null(ptr, kForm));
    R_ClearExternalPtr(ptr);
}

vd::GlmForm *form_of(SEXP ptr) {
    return vd::call::ptr_object<vd::GlmForm>(ptr, kForm, "form");
}

// A double vector of the given length with finite values.
const double *finite_vector(SEXP a, const char *what, long long len) {
    return vd::call::arg_finite(a, what, len);
}

SEXP named_list(int n, const char **names) {
    SEXP res = PROTECT(Rf_allocVector(VECSXP, n));
    SEXP nms = PROTECT(Rf_allocVector(STRSXP, n));
    for (int i = 0; i < n; ++i) SET_STRING_ELT(nms, i, Rf_mkChar(names[i]));
    Rf_setAttrib(res, R_NamesSymbol, nms);
    UNPROTECT(2);
    return res;
}

}  // namespace

// vdr_glm_form(kind, m, q): kind 0 the penalty matrix Omega at the
// centres (square), kind 1 the design X with q unpenalised leading columns.
extern "C" SEXP vdr_glm_form(SEXP skind, SEXP sm, SEXP sq) {
    namespace c = vd::call;
    const int kind = c::arg_int(skind, "kind", 0, 1);
    const int nr = c::nrows(sm, "m"), nc = c::ncols(sm, "m");
    if (nc < 1) Rf_error("'m' must have at least one column");
    if (kind == 0 && nr != nc) Rf_error("'m' (the penalty at the centres) must be square");
    const int q = c::arg_int(sq, "q", 0, nc);
    c::arg_finite_all(sm, "m");
    SEXP ptr = PROTECT(vd::call::make_ptr(kForm));
    R_RegisterCFinalizerEx(ptr, form_finalize, TRUE);
    vd::GlmForm *made = nullptr;
    const double *m = REAL(sm);
    const int info = c::guarded(1, [&](c::Guard &) {
        made = new vd::GlmForm(kind == 0 ? vd::GlmForm::kCentres : vd::GlmForm::kDesign,
                               m, nr, nc, q);
        return 0;
    });
    if (info != 0 || !made) Rf_error("vdr_glm_form: not enough memory for the problem");
    R_SetExternalPtrAddr(ptr, made);
    UNPROTECT(1);
    return ptr;
}

// vdr_glm_solve(form, w, v, a): list(b, logdet, info, generation); info > 0
// when A is not numerically positive definite (b then is NA).
extern "C" SEXP vdr_glm_solve(SEXP sform, SEXP sw, SEXP sv, SEXP sa) {
    namespace c = vd::call;
    vd::GlmForm *f = form_of(sform);
    const long long len = f->kind() == vd::GlmForm::kCentres ? f->dim() : f->nobs();
    const double *w = finite_vector(sw, "w", len);
    for (long long i = 0; i < len; ++i)
        if (w[i] < 0) Rf_error("'w' must be non-negative (element %lld is %g)", i + 1, w[i]);
    const double *v = finite_vector(sv, "v", len);
    const double a = c::arg_real(sa, "a", 0.0);
    const char *names[] = {"b", "logdet", "info", "generation"};
    SEXP res = PROTECT(named_list(4, names));
    double *b = REAL(SET_VECTOR_ELT(res, 0, Rf_allocVector(REALSXP, f->dim())));
    double *ld = REAL(SET_VECTOR_ELT(res, 1, Rf_allocVector(REALSXP, 1)));
    double *gen = REAL(SET_VECTOR_ELT(res, 3, Rf_allocVector(REALSXP, 1)));
    *ld = NA_REAL;
    const int info = c::guarded(-1, [&](c::Guard &g) {
        return f->solve(w, v, a, b, ld, g.host());
    });
    if (info == -1) Rf_error("vdr_glm_solve: not enough memory");
    if (info != 0)
        for (int j = 0; j < f->dim(); ++j) b[j] = NA_REAL;
    *gen = static_cast<double>(f->generation());
    SET_VECTOR_ELT(res, 2, Rf_ScalarInteger(info));
    UNPROTECT(1);
    return res;
}

// vdr_glm_inverse(form, generation, v, leverages): from the factor of the
// solve numbered generation, list(diag = diag(A^-1), Av = A^-1 v (NULL
// when v is), h = the leverages (design; NULL unless asked)); NULL when the
// form holds another factor by now.
extern "C" SEXP vdr_glm_inverse(SEXP sform, SEXP sgen, SEXP sv, SEXP slev) {
    namespace c = vd::call;
    vd::GlmForm *f = form_of(sform);
    const double gen = c::arg_real(sgen, "generation", 0.0);
    const double *v = Rf_isNull(sv) ? nullptr : finite_vector(sv, "v", f->dim());
    if (!Rf_isLogical(slev) || XLENGTH(slev) != 1 || LOGICAL(slev)[0] == NA_LOGICAL)
        Rf_error("'leverages' must be TRUE or FALSE");
    const bool lev = LOGICAL(slev)[0] != 0;
    if (lev && f->kind() != vd::GlmForm::kDesign)
        Rf_error("'leverages' are those of a design form");
    if (gen != static_cast<double>(f->generation())) return R_NilValue;
    const char *names[] = {"diag", "Av", "h"};
    SEXP res = PROTECT(named_list(3, names));
    double *d = REAL(SET_VECTOR_ELT(res, 0, Rf_allocVector(REALSXP, f->dim())));
    double *av = v ? REAL(SET_VECTOR_ELT(res, 1, Rf_allocVector(REALSXP, f->dim()))) : nullptr;
    double *h = lev ? REAL(SET_VECTOR_ELT(res, 2, Rf_allocVector(REALSXP, f->nobs()))) : nullptr;
    const int info = c::guarded(1, [&](c::Guard &g) {
        f->inverse_diagonal(d);
        if (v) f->inverse_apply(v, av);
        if (h) f->leverages(h, g.host());
        return 0;
    });
    if (info != 0) Rf_error("vdr_glm_inverse: not enough memory");
    UNPROTECT(1);
    return res;
}

// vdr_glm_apply(form, b): X b for a design form; for a centres form
// list(omb = Omega b, pen = b' Omega b).
extern "C" SEXP vdr_glm_apply(SEXP sform, SEXP sb) {
    namespace c = vd::call;
    vd::GlmForm *f = form_of(sform);
    const double *b = finite_vector(sb, "b", f->dim());
    if (f->kind() == vd::GlmForm::kDesign) {
        SEXP eta = PROTECT(Rf_allocVector(REALSXP, f->nobs()));
        double *e = REAL(eta);
        c::guarded(1, [&](c::Guard &) { f->design_apply(b, e); return 0; });
        UNPROTECT(1);
        return eta;
    }
    const char *names[] = {"omb", "pen"};
    SEXP res = PROTECT(named_list(2, names));
    double *omb = REAL(SET_VECTOR_ELT(res, 0, Rf_allocVector(REALSXP, f->dim())));
    double *pen = REAL(SET_VECTOR_ELT(res, 1, Rf_allocVector(REALSXP, 1)));
    c::guarded(1, [&](c::Guard &) { *pen = f->penalty(b, omb); return 0; });
    UNPROTECT(1);
    return res;
}

// vdr_glm_centres(centres, m, qr, qraux, nthreads): the centres form of a
// full thin-plate fit (vd::thin_plate_penalty) as list(form, g2, b12,
// info); info 1 when the projected kernel is numerically singular (form
// NULL then).
extern "C" SEXP vdr_glm_centres(SEXP scentres, SEXP sm, SEXP sqr, SEXP sqraux,
                                SEXP snthreads) {
    namespace c = vd::call;
    const int p = c::nrows(scentres, "centres"), d = c::ncols(scentres, "centres");
    if (p < 1 || d < 1) Rf_error("'centres' must have at least one row and one column");
    const int m = c::arg_int(sm, "m", 1, c::kMaxCount);
    c::checked_order(m, d, p, "centres");
    c::arg_finite_all(scentres, "centres");
    if (c::nrows(sqr, "qr") != p) Rf_error("'qr' must have one row per centre");
    const int q = c::ncols(sqr, "qr");
    if (q >= p) Rf_error("'qr' must have fewer columns than there are centres");
    c::check_real(sqraux, "qraux", q);
    c::arg_finite_all(sqr, "qr");
    c::arg_finite_all(sqraux, "qraux");
    const int nt = c::arg_threads(snthreads);
    const char *names[] = {"form", "g2", "b12", "info"};
    SEXP res = PROTECT(named_list(4, names));
    SEXP ptr = PROTECT(vd::call::make_ptr(kForm));
    R_RegisterCFinalizerEx(ptr, form_finalize, TRUE);
    double *g2 = REAL(SET_VECTOR_ELT(res, 1, Rf_allocVector(REALSXP, p)));
    double *b12 = REAL(SET_VECTOR_ELT(res, 2, Rf_allocMatrix(REALSXP, q, p - q)));
    const double *centres = REAL(scentres), *qr = REAL(sqr), *qraux = REAL(sqraux);
    vd::GlmForm *made = nullptr;
    const int info = c::guarded(2, [&](c::Guard &g) {
        std::vector<double> om, gg, bb, ch;
        const int st = vd::thin_plate_penalty(centres, p, d, m, qr, q, qraux, nt, g.host(),
                                              om, gg, bb, ch);
        if (st != 0) return st;
        std::copy(gg.begin(), gg.end(), g2);
        std::copy(bb.begin(), bb.end(), b12);
        made = new vd::GlmForm(std::move(om), p, std::vector<double>(qr, qr + static_cast<std::size_t>(p) * q),
                               std::vector<double>(qraux, qraux + q), q, std::move(ch));
        return 0;
    });
    if (info == 2) Rf_error("vdr_glm_centres: not enough memory for the penalty at the centres");
    if (made) {
        R_SetExternalPtrAddr(ptr, made);
        SET_VECTOR_ELT(res, 0, ptr);
    }
    SET_VECTOR_ELT(res, 3, Rf_ScalarInteger(info));
    UNPROTECT(2);
    return res;
}
