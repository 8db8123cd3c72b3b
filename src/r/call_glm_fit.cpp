// call_glm_fit.cpp -- the R layer of the engine's generalized fit
// (vd::glm_fit) on a held problem made by vdr_glm_form or vdr_glm_centres,
// and of the check of a response against a family.  See include/vandrel.h.
#include "r/call_util.h"
#include "r/call_ptr.h"
#include "engine/glm_engine.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Turns R arguments into a request for the generalized fit on a held problem, runs the fit and
// copies its result into a named R list. The request's entries are looked up by name, checked and
// stored in a GlmRequest; the engine then works inside guarded(), and result_list() reads the
// filled GlmResult once guarded() has returned. The fit needs a form pointer made beforehand,
// whose kind decides how observations are counted and whether an index of centres is used. A
// second entry checks family, link, response and weights without a form and returns just a status.
SEXP element(SEXP list, const char *name) {
    SEXP nms = Rf_getAttrib(list, R_NamesSymbol);
    for (R_xlen_t i = 0; i < XLENGTH(list); ++i)
        if (std::strcmp(CHAR(STRING_ELT(nms, i)), name) == 0) return VECTOR_ELT(list, i);
    // A name that is absent reads as NULL, so an optional entry may be left out of the request,
    // while a missing family or link fails the test in string_of().
    return R_NilValue;
}

std::string string_of(SEXP a, const char *what) {
    if (!Rf_isString(a) || XLENGTH(a) != 1 || STRING_ELT(a, 0) == NA_STRING)
        Rf_error("'%s' must be one string", what);
    return CHAR(STRING_ELT(a, 0));
}

// NULL becomes a null pointer, the engine's sign that the vector was not given; otherwise the
// length must be n.
const double *optional_vector(SEXP a, const char *what, long long n) {
    return Rf_isNull(a) ? nullptr : vd::call::arg_finite(a, what, n);
}

// The result is returned unprotected: nothing allocates between its creation and the return, and
// callers must store it in a protected list at once.
SEXP real_vector(const std::vector<double> &v) {
    SEXP r = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(v.size()));
    std::copy(v.begin(), v.end(), REAL(r));
    return r;
}

SEXP result_list(const vd::GlmResult &res) {
    const char *names[] = {"status", "warnings", "y", "pw", "beta", "eta", "mu", "w", "hat",
                           "a", "lambda", "loglambda", "deviance", "pdev", "penalty",
                           "null.deviance", "edf", "logdet", "score", "phi", "scale",
                           "pearson", "iter", "nobs", "converged", "chosen", "crit.loglambda",
                           "crit.score"};
    const int k = static_cast<int>(sizeof(names) / sizeof(names[0]));
    SEXP out = PROTECT(Rf_allocVector(VECSXP, k));
    SEXP nms = PROTECT(Rf_allocVector(STRSXP, k));
    for (int i = 0; i < k; ++i) SET_STRING_ELT(nms, i, Rf_mkChar(names[i]));
    Rf_setAttrib(out, R_NamesSymbol, nms);
    // Values are stored by position, so the order below must follow names exactly: status 0,
    // warnings 1, six vectors 2 to 7, hat 8, thirteen numbers 9 to 21, iter 22, nobs 23, converged
    // 24, chosen 25 and the two criterion tables 26 and 27, which fills all 28 slots. A new
    // component needs its name and its value at the same place.
    int at = 0;
    SET_VECTOR_ELT(out, at++, Rf_ScalarInteger(res.status));
    // SET_VECTOR_ELT returns the stored vector, which is reachable from the protected out and so
    // needs no PROTECT of its own.
    SEXP wv = SET_VECTOR_ELT(out, at++, Rf_allocVector(INTSXP, static_cast<R_xlen_t>(res.warnings.size())));
    std::copy(res.warnings.begin(), res.warnings.end(), INTEGER(wv));
    for (const std::vector<double> *v : {&res.y, &res.pw, &res.beta, &res.eta, &res.mu, &res.w})
        SET_VECTOR_ELT(out, at++, real_vector(*v));
    // Without hat values the slot holds NULL but keeps its name and position.
    SET_VECTOR_ELT(out, at++, res.hat.empty() ? R_NilValue : real_vector(res.hat));
    for (double v : {res.a, res.lambda, res.loglambda, res.deviance, res.pdev, res.penalty,
                     res.null_deviance, res.edf, res.logdet, res.score, res.phi, res.scale,
                     res.pearson})
        SET_VECTOR_ELT(out, at++, Rf_ScalarReal(v));
    SET_VECTOR_ELT(out, at++, Rf_ScalarInteger(res.iter));
    SET_VECTOR_ELT(out, at++, Rf_ScalarInteger(res.nobs));
    SET_VECTOR_ELT(out, at++, Rf_ScalarLogical(res.converged ? 1 : 0));
    SET_VECTOR_ELT(out, at++, Rf_mkString(res.chosen));
    SET_VECTOR_ELT(out, at++, real_vector(res.tab_loglambda));
    SET_VECTOR_ELT(out, at++, real_vector(res.tab_score));
    UNPROTECT(2);
    return out;
}

}  // namespace

// vdr_glm_fit(form, idx, g2, dims, request): the generalized fit on the
// held problem form (idx: the centre, 1-based, of each observation for a
// centres form, NULL for a design; g2 as vd::GlmProblem takes it; dims =
// c(q, r)); request a list (family, link, y, pw, offset, criterion,
// lambda, lamf, cost, epsilon, maxit, hat).  The result list has status
// (0 or the failure's), the warnings' codes and the fit.
extern "C" SEXP vdr_glm_fit(SEXP sform, SEXP sidx, SEXP sg2, SEXP sdims, SEXP sreq) {
    namespace c = vd::call;
    vd::GlmForm *form = c::ptr_object<vd::GlmForm>(sform, c::PtrKind::GlmForm, "form");
    if (!Rf_isNewList(sreq)) Rf_error("'request' must be a list");
    if (!Rf_isInteger(sdims) || XLENGTH(sdims) != 2) Rf_error("'dims' must be two integers");
    const int q = INTEGER(sdims)[0], r = INTEGER(sdims)[1];
    const bool centres = form->kind() == vd::GlmForm::kCentres;
    // For a centres form the length of idx gives the number of observations; an idx of another
    // type gives -1, so the test below rejects it along with an empty one.
    const int n = centres ? (Rf_isInteger(sidx) ? static_cast<int>(XLENGTH(sidx)) : -1) : form->nobs();
    if (n < 1) Rf_error("'idx' must give the centre of each observation");
    std::vector<int> idx;
    if (centres) {
        const int *iv = INTEGER(sidx);
        for (int i = 0; i < n; ++i) {
            if (iv[i] == NA_INTEGER || iv[i] < 1 || iv[i] > form->dim())
                Rf_error("'idx' must hold centres between 1 and %d", form->dim());
            // R's 1-based centres become 0-based: with dim() 5, the values 1 to 5 are stored as 0
            // to 4.
            idx.push_back(iv[i] - 1);
        }
    }
    // One value per centre for a centres form, one per observation for a design.
    const double *g2 = c::arg_finite(sg2, "g2", centres ? form->dim() : n);
    // The two parts must cover the whole dimension: with dim() 10, q 3 requires r 7. NA_INTEGER is
    // negative and is rejected here too.
    if (q < 0 || r < 0 || q + r != form->dim()) Rf_error("'dims' must add up to the problem's dimension");
    vd::GlmRequest req;
    req.family = string_of(element(sreq, "family"), "family");
    req.link = string_of(element(sreq, "link"), "link");
    req.n = n;
    req.y = c::arg_finite(element(sreq, "y"), "y", n);
    req.pw = optional_vector(element(sreq, "pw"), "pw", n);
    req.offset = optional_vector(element(sreq, "offset"), "offset", n);
    req.criterion = c::arg_int(element(sreq, "criterion"), "criterion", 0, 1);
    SEXP lam = element(sreq, "lambda");
    if (!Rf_isNull(lam)) {
        if (!Rf_isReal(lam) || XLENGTH(lam) < 1 || XLENGTH(lam) > 2)
            Rf_error("'lambda' must be NULL or one or two numbers");
        req.nlambda = static_cast<int>(XLENGTH(lam));
        for (int k = 0; k < req.nlambda; ++k) req.lambda[k] = REAL(lam)[k];
    }
    req.lamf = c::arg_real(element(sreq, "lamf"), "lamf", 0.0);
    req.cost = c::arg_real(element(sreq, "cost"), "cost", 0.0);
    req.epsilon = c::arg_real(element(sreq, "epsilon"), "epsilon", 0.0);
    req.maxit = c::arg_int(element(sreq, "maxit"), "maxit", 1, c::kMaxCount);
    SEXP hat = element(sreq, "hat");
    // Just a single TRUE asks for hat values; NULL, NA or a longer vector counts as FALSE without
    // an error.
    req.hat = Rf_isLogical(hat) && XLENGTH(hat) == 1 && LOGICAL(hat)[0] == 1;
    // Declared outside the guarded work because result_list() reads it after guarded() has
    // returned.
    vd::GlmResult res;
    // The value -1 is kept for a failed allocation. Other outcomes reach R through res.status in
    // the list, not as an R error.
    const int info = c::guarded(-1, [&](c::Guard &g) {
        vd::GlmProblem prob(*form, centres ? idx.data() : nullptr, n, g2, q, r);
        return vd::glm_fit(prob, req, res, g.host());
    });
    if (info == -1) Rf_error("vdr_glm_fit: not enough memory for the fit");
    return result_list(res);
}

// vdr_glm_check(family, link, y, pw): the status of the family and link
// names and of the response and prior weights against the family (0 when
// they suit it).
extern "C" SEXP vdr_glm_check(SEXP sfamily, SEXP slink, SEXP sy, SEXP spw) {
    namespace c = vd::call;
    const std::string family = string_of(sfamily, "family"), link = string_of(slink, "link");
    vd::GlmFamily fam;
    int st = vd::GlmFamily::make(family, link, fam);
    // With y NULL just the family and link names are checked, and weights are not looked at.
    if (st != 0 || Rf_isNull(sy)) return Rf_ScalarInteger(st);
    if (!Rf_isReal(sy)) Rf_error("'y' must be a double vector");
    const long long n = XLENGTH(sy);
    c::check_real(spw, "pw", n);
    // initialize() works on a copy of y, so R's own vector cannot be changed through it; mu is
    // scratch space dropped on return.
    std::vector<double> y(REAL(sy), REAL(sy) + n), mu(static_cast<std::size_t>(n));
    // A NaN, NA or infinite response is reported as status 17 before initialize() is called.
    for (double v : y)
        if (!std::isfinite(v)) return Rf_ScalarInteger(17);
    st = fam.initialize(static_cast<int>(n), y.data(), REAL(spw), mu.data());
    return Rf_ScalarInteger(st);
}
