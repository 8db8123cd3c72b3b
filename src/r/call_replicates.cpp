// call_replicates.cpp -- vdr_replicates: the replicate groups of a design
// as every fit finds them, for the R code that needs them before a fit (the
// number of distinct points, near replicates refused without replicate
// handling, covariates that vary within a group).  The rule is dreps_'s
// and only dreps_'s: rows sorted by coordinates then covariates, a row
// joining its predecessor when every key agrees or when the squared
// distance of their coordinates is below 200 eps (eps = 2^-53) times the sum
// of the squared coordinate ranges.
#include <R.h>
#include <Rinternals.h>

#include <cstring>

#include "r/call_args.h"
#include "vandrel.h"

extern "C" SEXP vdr_replicates(SEXP sx, SEXP scov) {
    if (!Rf_isReal(sx) || !Rf_isMatrix(sx))
        Rf_error("'x' must be a double matrix");
    int n = Rf_nrows(sx), d = Rf_ncols(sx), nc = 0;
    // (the order of a NaN among numbers is undefined: no groups from it)
    vd::call::arg_finite_all(sx, "x");
    if (!Rf_isNull(scov)) {
        if (!Rf_isReal(scov) || !Rf_isMatrix(scov) || Rf_nrows(scov) != n)
            Rf_error("'covar' must be NULL or a double matrix with one row per row of 'x'");
        nc = Rf_ncols(scov);
        vd::call::arg_finite_all(scov, "covar");
    }
    const R_xlen_t lx = XLENGTH(sx);
    const R_xlen_t lc = nc > 0 ? XLENGTH(scov) : 1;
    // dreps_ sorts in place: copies, held by R so that nothing leaks
    SEXP px = PROTECT(Rf_allocVector(REALSXP, lx > 0 ? lx : 1));
    SEXP pc = PROTECT(Rf_allocVector(REALSXP, lc));
    if (lx > 0) std::memcpy(REAL(px), REAL(sx), sizeof(double) * lx);
    if (nc > 0) std::memcpy(REAL(pc), REAL(scov), sizeof(double) * lc);
    else REAL(pc)[0] = 0.0;

    const char *names[] = {"order", "flags", "nuniq", "info"};
    SEXP res = PROTECT(Rf_allocVector(VECSXP, 4));
    SEXP nms = PROTECT(Rf_allocVector(STRSXP, 4));
    for (int i = 0; i < 4; ++i) SET_STRING_ELT(nms, i, Rf_mkChar(names[i]));
    Rf_setAttrib(res, R_NamesSymbol, nms);
    SEXP perm = Rf_allocVector(INTSXP, n);
    SET_VECTOR_ELT(res, 0, perm);
    SEXP flags = PROTECT(Rf_allocVector(INTSXP, n));

    int ldp = n > 0 ? n : 1, ldc = nc > 0 ? n : 1, ncov2 = 0, job = 0;
    int nuniq = 0, info = 0;
    double wts = 0.0;  // not read with job = 0
    dreps_(REAL(px), &ldp, &n, &d, REAL(pc), &ldc, &nc, &ncov2, &wts,
           INTEGER(perm), &nuniq, INTEGER(flags), &job, &info);
    SEXP lflags = Rf_allocVector(LGLSXP, n);
    SET_VECTOR_ELT(res, 1, lflags);
    for (int i = 0; i < n; ++i) LOGICAL(lflags)[i] = INTEGER(flags)[i] != 0;
    SET_VECTOR_ELT(res, 2, Rf_ScalarInteger(nuniq));
    SET_VECTOR_ELT(res, 3, Rf_ScalarInteger(info));
    UNPROTECT(5);
    return res;
}
