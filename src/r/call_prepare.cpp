// call_prepare.cpp -- R's door to the preparation of a model
// (engine/prepare.h).  A finding comes back as its sentence, a character
// string with the attribute "code" (the status of the family
// "vdr_prepare"), for the R function to raise with its own hint; the
// results otherwise as R values:
//   vdr_prep_order(m, d, arg): the order (NULL m: the default) or a finding;
//   vdr_prep_scale(scale, d): NULL (every scale 1), the scales, or a finding;
//   vdr_prep_coord(x, axis): list(centre, scale, x), the transformed points;
//   vdr_prep_lambda(lambda, n, scale, m, d, arg): log10(n lambda) limits in
//     the transformed coordinates, or a finding;
//   vdr_prep_full_df(df, npoly, nnull, ndistinct, covariates): NULL or a finding;
//   vdr_prep_lambda_user(lambda, scale, m, d): lambda of the transformed
//     coordinates in the user's units;
//   vdr_prep_df_range(df, nnull, nmax): NULL or a finding;
//   vdr_prep_lambda_df(lambda_given, df_given, arg): NULL or a finding;
//   vdr_prep_sigma2(rss, n, edf): RSS / (n - edf), NaN without residual df;
//   vdr_prep_edf(nnull, trace, sv, nlambda): the equivalent degrees of freedom;
//   vdr_prep_finite(coef, fitted, y): NULL or a finding;
//   vdr_prep_units(x, names, arg): NULL or a finding (a warning).
#include <R.h>
#include <Rinternals.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/prepare.h"
#include "r/call_args.h"

namespace {

namespace c = vd::call;

const char *one_string(SEXP a, const char *what) {
    if (!Rf_isString(a) || XLENGTH(a) != 1 || STRING_ELT(a, 0) == NA_STRING)
        Rf_error("'%s' must be one string", what);
    return CHAR(STRING_ELT(a, 0));
}

// NULL when p holds no finding, else its sentence with its code.
SEXP finding(const vd::Problem &p) {
    if (p.code == 0) return R_NilValue;
    SEXP r = PROTECT(Rf_mkString(p.message().c_str()));
    Rf_setAttrib(r, Rf_install("code"), Rf_ScalarInteger(p.code));
    UNPROTECT(1);
    return r;
}

const double *real_matrix_arg(SEXP x, const char *what, int *n, int *d) {
    if (TYPEOF(x) != REALSXP || !Rf_isMatrix(x)) Rf_error("'%s' must be a double matrix", what);
    *n = Rf_nrows(x);
    *d = Rf_ncols(x);
    return REAL(x);
}

}  // namespace

extern "C" SEXP vdr_prep_order(SEXP m, SEXP d, SEXP arg) {
    const int dd = c::arg_int(d, "d", 1, c::kMaxCount);
    double mv = NAN;
    if (!Rf_isNull(m)) {
        if (!(Rf_isReal(m) || Rf_isInteger(m)) || XLENGTH(m) != 1)
            mv = -1.0;  // not one number: not a whole number >= 1
        else
            mv = Rf_isReal(m) ? REAL(m)[0]
                 : INTEGER(m)[0] == NA_INTEGER ? -1.0
                                               : static_cast<double>(INTEGER(m)[0]);
        if (std::isnan(mv)) mv = -1.0;
    }
    int out = 0;
    const vd::Problem p = vd::check_order(mv, dd, one_string(arg, "arg"), &out);
    return p.code != 0 ? finding(p) : Rf_ScalarInteger(out);
}

extern "C" SEXP vdr_prep_scale(SEXP scale, SEXP d) {
    const int dd = c::arg_int(d, "d", 1, c::kMaxCount);
    if (!Rf_isReal(scale) && !Rf_isInteger(scale))
        return finding(vd::check_scale(nullptr, -1, dd, nullptr));
    SEXP s = PROTECT(Rf_coerceVector(scale, REALSXP));
    bool unit = false;
    const vd::Problem p = vd::check_scale(REAL(s), XLENGTH(s), dd, &unit);
    SEXP r = p.code != 0 ? finding(p) : unit ? R_NilValue : Rf_duplicate(s);
    if (p.code == 0 && !unit) Rf_setAttrib(r, R_NamesSymbol, R_NilValue);
    UNPROTECT(1);
    return r;
}

extern "C" SEXP vdr_prep_coord(SEXP x, SEXP axis) {
    int n = 0, d = 0;
    const double *xp = real_matrix_arg(x, "x", &n, &d);
    if (!Rf_isNull(axis) && (!Rf_isReal(axis) || XLENGTH(axis) != d))
        Rf_error("'axis' must be NULL or a double vector with one value per column of 'x'");
    const double *ap = Rf_isNull(axis) ? nullptr : REAL(axis);
    const char *names[] = {"centre", "scale", "x", ""};
    SEXP res = PROTECT(Rf_mkNamed(VECSXP, names));
    SEXP xs = Rf_allocMatrix(REALSXP, n, d);
    SET_VECTOR_ELT(res, 2, xs);
    Rf_setAttrib(xs, R_DimNamesSymbol, Rf_getAttrib(x, R_DimNamesSymbol));
    vd::CoordTransform tr;
    vd::coord_transform(xp, n, d, ap, tr, REAL(xs));
    SEXP centre = Rf_allocVector(REALSXP, d);
    SET_VECTOR_ELT(res, 0, centre);
    for (int j = 0; j < d; ++j) REAL(centre)[j] = tr.centre[j];
    SET_VECTOR_ELT(res, 1, Rf_ScalarReal(tr.scale));
    UNPROTECT(1);
    return res;
}

extern "C" SEXP vdr_prep_lambda(SEXP lambda, SEXP n, SEXP scale, SEXP m, SEXP d, SEXP arg) {
    const int nn = c::arg_int(n, "n", 0, c::kMaxCount);
    const int mm = c::arg_int(m, "m", 1, c::kMaxCount), dd = c::arg_int(d, "d", 1, c::kMaxCount);
    const double s = c::arg_real(scale, "scale", 0.0);
    const std::string a = one_string(arg, "arg");
    double lim[2] = {0.0, 0.0};
    if (!Rf_isReal(lambda) && !Rf_isInteger(lambda))
        return finding(vd::lambda_limits(nullptr, 0, nn, s, mm, dd, a, lim));
    SEXP l = PROTECT(Rf_coerceVector(lambda, REALSXP));
    const int nl = XLENGTH(l) > 2 ? 3 : static_cast<int>(XLENGTH(l));
    const vd::Problem p = vd::lambda_limits(REAL(l), nl, nn, s, mm, dd, a, lim);
    SEXP r = p.code != 0 ? finding(p) : Rf_allocVector(REALSXP, 2);
    if (p.code == 0) {
        REAL(r)[0] = lim[0];
        REAL(r)[1] = lim[1];
    }
    UNPROTECT(1);
    return r;
}

// df as the engine takes it: NaN for none, infinite (out of range) for
// anything but one number.
double df_value(SEXP df) {
    if (Rf_isNull(df)) return NAN;
    const double v = (Rf_isReal(df) || Rf_isInteger(df)) && XLENGTH(df) == 1 ? Rf_asReal(df)
                                                                           : HUGE_VAL;
    return std::isnan(v) ? HUGE_VAL : v;
}

extern "C" SEXP vdr_prep_lambda_user(SEXP lambda, SEXP scale, SEXP m, SEXP d) {
    return Rf_ScalarReal(vd::lambda_user(Rf_asReal(lambda), c::arg_real(scale, "scale", 0.0),
                                         c::arg_int(m, "m", 1, c::kMaxCount),
                                         c::arg_int(d, "d", 1, c::kMaxCount)));
}

extern "C" SEXP vdr_prep_df_range(SEXP df, SEXP nnull, SEXP nmax) {
    return finding(vd::check_df_range(df_value(df), c::arg_int(nnull, "nnull", 0, c::kMaxCount),
                                      c::arg_int(nmax, "nmax", 0, c::kMaxCount)));
}

extern "C" SEXP vdr_prep_full_df(SEXP df, SEXP npoly, SEXP nnull, SEXP ndistinct, SEXP cov) {
    const double v = df_value(df);
    return finding(vd::check_full_df(v, c::arg_int(npoly, "npoly", 1, c::kMaxCount),
                                     c::arg_int(nnull, "nnull", 1, c::kMaxCount),
                                     c::arg_int(ndistinct, "ndistinct", 0, c::kMaxCount),
                                     c::arg_int(cov, "covariates", 0, 1) != 0));
}

extern "C" SEXP vdr_prep_lambda_df(SEXP lambda_given, SEXP df_given, SEXP arg) {
    return finding(vd::check_lambda_df(c::arg_int(lambda_given, "lambda_given", 0, 1) != 0,
                                       c::arg_int(df_given, "df_given", 0, 1) != 0,
                                       one_string(arg, "arg")));
}

extern "C" SEXP vdr_prep_sigma2(SEXP rss, SEXP n, SEXP edf) {
    return Rf_ScalarReal(vd::residual_variance(Rf_asReal(rss), Rf_asReal(n), Rf_asReal(edf)));
}

extern "C" SEXP vdr_prep_edf(SEXP nnull, SEXP trace, SEXP sv, SEXP nlambda) {
    if (!Rf_isReal(sv)) Rf_error("'sv' must be a double vector");
    const double tr = Rf_isNull(trace) || XLENGTH(trace) != 1 ? NAN : Rf_asReal(trace);
    return Rf_ScalarReal(vd::equivalent_df(c::arg_int(nnull, "nnull", 0, c::kMaxCount), tr,
                                           REAL(sv), static_cast<int>(XLENGTH(sv)),
                                           Rf_asReal(nlambda)));
}

extern "C" SEXP vdr_prep_finite(SEXP coef, SEXP fitted, SEXP y) {
    if (!Rf_isReal(coef) || !Rf_isReal(fitted) || !Rf_isReal(y) || XLENGTH(fitted) != XLENGTH(y))
        Rf_error("'coef', 'fitted' and 'y' must be double vectors, 'fitted' as long as 'y'");
    return finding(vd::check_finite_fit(REAL(coef), XLENGTH(coef), REAL(fitted), REAL(y),
                                        XLENGTH(y)));
}

extern "C" SEXP vdr_prep_units(SEXP x, SEXP names, SEXP arg) {
    int n = 0, d = 0;
    const double *xp = real_matrix_arg(x, "x", &n, &d);
    if (!Rf_isString(names) || XLENGTH(names) != d)
        Rf_error("'names' must hold one name per column of 'x'");
    std::vector<std::string> nm(static_cast<std::size_t>(d));
    for (int j = 0; j < d; ++j) nm[j] = CHAR(STRING_ELT(names, j));
    return finding(vd::check_units(xp, n, d, nm, one_string(arg, "arg")));
}
