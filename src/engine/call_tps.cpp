// call_tps.cpp -- R's door to the thin-plate engine (.Call vdr_tpss).
//
// Checks the types and lengths of what R passes (a mismatch is a
// programming error of the caller: Rf_error), copies nothing it does not
// have to, runs vd::tps_engine and returns its outputs as a named list
// with the components of dtpss_'s .C call; info carries the engine status
// for the R function to turn into a condition.
#include <R.h>
#include <Rinternals.h>

#include <algorithm>

#include "engine/tps_engine.h"
#include "vandrel.h"

namespace {

// NULL becomes a null pointer; anything else must already be a double vector of exactly len
// elements, since nothing is coerced. The pointer returned is R's own memory, valid only while s
// is reachable and not to be written through.
const double *real_or_null(SEXP s, R_xlen_t len, const char *what) {
    if (Rf_isNull(s)) return nullptr;
    if (TYPEOF(s) != REALSXP || XLENGTH(s) != len)
        Rf_error("vdr_tpss: '%s' must be a double vector of length %lld", what,
                 static_cast<long long>(len));
    return REAL(s);
}

// A plain 2 typed in R is a double and is refused here, as is a logical, so the R caller has to
// convert counts and flags to integer first.
int int_scalar(SEXP s, const char *what) {
    if (TYPEOF(s) != INTSXP || XLENGTH(s) != 1)
        Rf_error("vdr_tpss: '%s' must be one integer", what);
    return INTEGER(s)[0];
}

double real_scalar(SEXP s, const char *what) {
    if (TYPEOF(s) != REALSXP || XLENGTH(s) != 1)
        Rf_error("vdr_tpss: '%s' must be one double", what);
    return REAL(s)[0];
}

// The vector is returned unprotected: the caller must store it in a protected object before the
// next R allocation, as the SET_VECTOR_ELT calls below do.
SEXP real_vector(const std::vector<double> &v) {
    SEXP r = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(v.size())));
    std::copy(v.begin(), v.end(), REAL(r));
    UNPROTECT(1);
    return r;
}

SEXP real_matrix(const std::vector<double> &v, int nrow, int ncol) {
    SEXP r = PROTECT(Rf_allocMatrix(REALSXP, nrow, ncol));
    // Copies the first nrow * ncol values in column order, so v may be longer than the matrix but
    // must not be shorter.
    std::copy(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(nrow) * ncol,
              REAL(r));
    UNPROTECT(1);
    return r;
}

}  // namespace

extern "C" SEXP vdr_tpss(SEXP x, SEXP y, SEXP m, SEXP covar, SEXP weights,
                         SEXP ngrid, SEXP ftrue, SEXP lamrange, SEXP cost,
                         SEXP replicates, SEXP hat, SEXP df, SEXP criterion,
                         SEXP decomp) {
    if (TYPEOF(x) != REALSXP || !Rf_isMatrix(x))
        Rf_error("vdr_tpss: 'x' must be a double matrix");
    vd::TpsInput in;
    in.n = Rf_nrows(x);
    in.d = Rf_ncols(x);
    in.x = REAL(x);
    in.y = real_or_null(y, in.n, "y");
    // The helper lets NULL through for optional arguments; y is required, so it is refused here.
    if (!in.y) Rf_error("vdr_tpss: 'y' is missing");
    in.m = int_scalar(m, "m");
    if (!Rf_isNull(covar)) {
        if (TYPEOF(covar) != REALSXP || !Rf_isMatrix(covar) ||
            Rf_nrows(covar) != in.n)
            Rf_error("vdr_tpss: 'covar' must be a double matrix with a row per observation");
        in.ncovar = Rf_ncols(covar);
        in.covar = REAL(covar);
    }
    in.weights = real_or_null(weights, in.n, "weights");
    in.ftrue = real_or_null(ftrue, in.n, "ftrue");
    in.ngrid = int_scalar(ngrid, "ngrid");
    // With NULL, lambda_given and lamrange keep their defaults. Inside the branch the helper
    // cannot return null, so lr is read without a test.
    if (!Rf_isNull(lamrange)) {
        const double *lr = real_or_null(lamrange, 2, "lamrange");
        in.lambda_given = true;
        in.lamrange[0] = lr[0];
        in.lamrange[1] = lr[1];
    }
    in.cost = real_scalar(cost, "cost");
    in.replicates = int_scalar(replicates, "replicates") != 0;
    in.hat = int_scalar(hat, "hat") != 0;
    in.df = Rf_isNull(df) ? 0.0 : real_scalar(df, "df");
    in.criterion = int_scalar(criterion, "criterion");
    in.decomp = int_scalar(decomp, "decomp");
    if (in.decomp < 0 || in.decomp > 3)
        Rf_error("'decomp' must be 0 (LINPACK), 1 (tridiagonal), 2 (dsyevd) or 3 "
                 "(dsyevr)");

    // Declared after the last argument check, because Rf_error jumps out without running
    // destructors and out owns vectors.
    vd::TpsOutput out;
    vd::tps_engine(in, out);

    // The order of these names fixes the indices 0 to 12 used below; inserting one means
    // renumbering the calls after it.
    const char *names[] = {"pts", "covar", "y", "hatdiag", "lamrange", "rsum",
                           "isum", "coef", "sv", "crit", "critsum", "npts",
                           "info", ""};
    SEXP res = PROTECT(Rf_mkNamed(VECSXP, names));
    // Otherwise components 0 to 10 stay NULL and the caller gets only npts and info.
    if (out.lamrange.size() == 2) {  // every output sized
        // The table keeps at least one row: ngrid 0 gives 1 x 3, ngrid 50 gives 50 x 3 and reads
        // 150 values of out.crit.
        const int ldcrit = in.ngrid > 0 ? in.ngrid : 1;
        SET_VECTOR_ELT(res, 0, real_matrix(out.pts, in.n, in.d));
        SET_VECTOR_ELT(res, 1, in.ncovar > 0 ? real_matrix(out.covar, in.n, in.ncovar)
                                             : Rf_ScalarReal(0.0));
        SET_VECTOR_ELT(res, 2, real_vector(out.y));
        SET_VECTOR_ELT(res, 3, real_vector(out.hatdiag));
        SET_VECTOR_ELT(res, 4, real_vector(out.lamrange));
        SET_VECTOR_ELT(res, 5, real_vector(out.rsum));
        SEXP is = PROTECT(Rf_allocVector(INTSXP, 4));
        // out.isum may hold at most the four integers allocated above.
        std::copy(out.isum.begin(), out.isum.end(), INTEGER(is));
        SET_VECTOR_ELT(res, 6, is);
        UNPROTECT(1);
        SET_VECTOR_ELT(res, 7, real_vector(out.coef));
        SET_VECTOR_ELT(res, 8, real_vector(out.sv));
        SET_VECTOR_ELT(res, 9, real_matrix(out.crit, ldcrit, 3));
        SET_VECTOR_ELT(res, 10, real_matrix(out.critsum, 3, 3));
    }
    SET_VECTOR_ELT(res, 11, Rf_ScalarInteger(out.npos));
    SET_VECTOR_ELT(res, 12, Rf_ScalarInteger(out.info));
    UNPROTECT(1);
    return res;
}
