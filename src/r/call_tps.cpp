// call_tps.cpp -- R's door to the thin-plate engine (.Call vdr_tpss).
//
// Checks the types and lengths of what R passes (a mismatch is a
// programming error of the caller: Rf_error), copies nothing it does not
// have to, runs vd::tps_engine and returns its outputs as a named list
// with the components of dtpss_'s .C call; info carries the engine status
// for the R function to turn into a condition.  The work runs inside
// vd::call::guarded (call_guard.h): interrupts and R allocation failures
// unwind the engine before R sees them.
#include <R.h>
#include <Rinternals.h>

#include <algorithm>

#include "engine/decomposition_cache.h"
#include "r/call_args.h"
#include "r/call_guard.h"
#include "r/call_ptr.h"
#include "engine/tps_engine.h"
#include "vandrel.h"

namespace {

const double *real_or_null(SEXP s, R_xlen_t len, const char *what) {
    if (Rf_isNull(s)) return nullptr;
    if (TYPEOF(s) != REALSXP || XLENGTH(s) != len)
        Rf_error("vdr_tpss: '%s' must be a double vector of length %lld", what,
                 static_cast<long long>(len));
    return REAL(s);
}

// The data must be finite: a NaN or infinite coordinate, response,
// covariate or reference value would run through the fit and come back as
// NaN with a status of success.  (Non-finite weights have a status of
// their own.)
void data_finite(SEXP x, SEXP y, SEXP covar, SEXP ftrue, const vd::TpsInput &in) {
    namespace c = vd::call;
    c::arg_finite(x, "x", static_cast<long long>(in.n) * in.d);
    c::arg_finite(y, "y", static_cast<long long>(in.n) * (in.nresp > 0 ? in.nresp : 1));
    if (in.ncovar > 0) c::arg_finite(covar, "covar", static_cast<long long>(in.n) * in.ncovar);
    if (!Rf_isNull(ftrue)) c::arg_finite(ftrue, "ftrue", in.n);
}

// A double vector of len values from p, or a nrow x ncol matrix.
SEXP real_vector(const double *p, std::size_t len) {
    SEXP r = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(len)));
    std::copy(p, p + len, REAL(r));
    UNPROTECT(1);
    return r;
}

SEXP real_vector(const std::vector<double> &v) {
    return real_vector(v.data(), v.size());
}

SEXP real_matrix(const double *p, int nrow, int ncol) {
    SEXP r = PROTECT(Rf_allocMatrix(REALSXP, nrow, ncol));
    std::copy(p, p + static_cast<std::ptrdiff_t>(nrow) * ncol, REAL(r));
    UNPROTECT(1);
    return r;
}

SEXP int_vector(const std::vector<int> &v) {
    SEXP r = PROTECT(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(v.size())));
    std::copy(v.begin(), v.end(), INTEGER(r));
    UNPROTECT(1);
    return r;
}

// The points: x a double matrix with a row per observation.
void read_points(SEXP x, const char *who, vd::TpsInput &in) {
    if (TYPEOF(x) != REALSXP || !Rf_isMatrix(x))
        Rf_error("%s: 'x' must be a double matrix", who);
    in.n = Rf_nrows(x);
    in.d = Rf_ncols(x);
    if (in.n < 1 || in.d < 1) Rf_error("%s: 'x' has no rows or no columns", who);
    in.x = REAL(x);
}

// The order m and the covariates, and the count of unpenalised terms.
void read_terms(SEXP m, SEXP covar, const char *who, vd::TpsInput &in) {
    namespace c = vd::call;
    in.m = c::arg_any_int(m, "m");
    const long long npoly = c::checked_order(in.m, in.d, in.n, "points");
    if (!Rf_isNull(covar)) {
        if (TYPEOF(covar) != REALSXP || !Rf_isMatrix(covar) ||
            Rf_nrows(covar) != in.n)
            Rf_error("%s: 'covar' must be a double matrix with a row per observation", who);
        in.ncovar = Rf_ncols(covar);
        in.covar = REAL(covar);
    }
    c::checked_count(npoly + in.ncovar, "the number of polynomial and covariate terms");
}

// The grid, the search range, the cost and the switches of the fit.
void read_controls(SEXP ngrid, SEXP lamrange, SEXP cost, SEXP replicates,
                   SEXP hat, SEXP df, SEXP criterion, vd::TpsInput &in) {
    namespace c = vd::call;
    in.ngrid = c::arg_int(ngrid, "ngrid", -c::kMaxCount, c::kMaxGrid);
    in.lambda_given = c::arg_limits(lamrange, in.lamrange);
    in.cost = c::arg_real(cost, "cost", 0.0);
    in.replicates = c::arg_int(replicates, "replicates", 0, 1) != 0;
    in.hat = c::arg_int(hat, "hat", 0, 1) != 0;
    in.df = Rf_isNull(df) ? 0.0 : c::arg_real(df, "df");
    in.criterion = c::arg_int(criterion, "criterion", 0, 1);
}

// A fit's list, its components as dtpss_'s .C call names them.
enum OutSlot { kPts, kCovar, kY, kHat, kLam, kRsum, kIsum, kCoef, kSv, kCrit,
               kCritsum, kNpts, kInfo, kTrace };

SEXP out_list() {
    const char *names[] = {"pts", "covar", "y", "hatdiag", "lamrange", "rsum",
                           "isum", "coef", "sv", "crit", "critsum", "npts",
                           "info", "trace", ""};
    return Rf_mkNamed(VECSXP, names);
}

SEXP covar_out(const vd::TpsInput &in, const vd::TpsOutput &out) {
    return in.ncovar > 0 ? real_matrix(out.covar.data(), in.n, in.ncovar)
                         : Rf_ScalarReal(0.0);
}

// One response's fit into res, every output sized.
void single_results(vd::call::Guard &g, const vd::TpsInput &in,
                    const vd::TpsOutput &out, SEXP res) {
    const int ldcrit = in.ngrid > 0 ? in.ngrid : 1;
    SET_VECTOR_ELT(res, kPts, g.r([&] { return real_matrix(out.pts.data(), in.n, in.d); }));
    SET_VECTOR_ELT(res, kCovar, g.r([&] { return covar_out(in, out); }));
    SET_VECTOR_ELT(res, kY, g.r([&] { return real_vector(out.y); }));
    SET_VECTOR_ELT(res, kHat, g.r([&] { return real_vector(out.hatdiag); }));
    SET_VECTOR_ELT(res, kLam, g.r([&] { return real_vector(out.lamrange); }));
    SET_VECTOR_ELT(res, kRsum, g.r([&] { return real_vector(out.rsum); }));
    SET_VECTOR_ELT(res, kIsum, g.r([&] { return int_vector(out.isum); }));
    SET_VECTOR_ELT(res, kCoef, g.r([&] { return real_vector(out.coef); }));
    SET_VECTOR_ELT(res, kSv, g.r([&] { return real_vector(out.sv); }));
    SET_VECTOR_ELT(res, kCrit, g.r([&] { return real_matrix(out.crit.data(), ldcrit, 3); }));
    SET_VECTOR_ELT(res, kCritsum, g.r([&] { return real_matrix(out.critsum.data(), 3, 3); }));
    SET_VECTOR_ELT(res, kTrace, g.r([&] { return real_vector(out.trace); }));
}

SEXP tpss_call(SEXP x, SEXP y, SEXP m, SEXP covar, SEXP weights, SEXP ngrid,
               SEXP ftrue, SEXP lamrange, SEXP cost, SEXP replicates, SEXP hat,
               SEXP df, SEXP criterion, SEXP decomp, SEXP offset,
               vd::DecompositionCache *cache) {
    namespace c = vd::call;
    vd::TpsInput in;
    read_points(x, "vdr_tpss", in);
    in.y = real_or_null(y, in.n, "y");
    if (!in.y) Rf_error("vdr_tpss: 'y' is missing");
    read_terms(m, covar, "vdr_tpss", in);
    in.weights = real_or_null(weights, in.n, "weights");
    in.ftrue = real_or_null(ftrue, in.n, "ftrue");
    in.offset = real_or_null(offset, in.n, "offset");
    if (in.offset) c::arg_finite(offset, "offset", in.n);
    data_finite(x, y, covar, ftrue, in);
    read_controls(ngrid, lamrange, cost, replicates, hat, df, criterion, in);
    // 0 LINPACK, 1 tridiagonal reduction, 2 dsyevd, 3 dsyevr
    in.decomp = c::arg_int(decomp, "decomp", 0, 3);
    in.cache = cache;

    SEXP res = PROTECT(out_list());
    const int info = c::guarded(8, [&](c::Guard &g) {
        in.host = g.host();
        vd::TpsOutput out;
        vd::tps_engine(in, out);
        if (out.lamrange.size() == 2) single_results(g, in, out, res);
        const int npos = out.npos;
        SET_VECTOR_ELT(res, kNpts, g.r([&] { return Rf_ScalarInteger(npos); }));
        return out.info;
    });
    SET_VECTOR_ELT(res, kInfo, Rf_ScalarInteger(info));
    UNPROTECT(1);
    return res;
}

// Response j's part of the outputs of several into e; the outputs shared
// by every response (pts, covar, isum, sv) are those of the first list.
void response_results(vd::call::Guard &g, const vd::TpsInput &in,
                      const vd::TpsOutput &out, SEXP first, int j, SEXP e) {
    const int ldcrit = in.ngrid > 0 ? in.ngrid : 1;
    const std::size_t n = static_cast<std::size_t>(in.n),
                      lc = static_cast<std::size_t>(out.ldcoef),
                      lk = static_cast<std::size_t>(ldcrit) * 3,
                      jj = static_cast<std::size_t>(j);
    auto part = [&](const std::vector<double> &v, std::size_t off, std::size_t len) {
        return g.r([&] { return real_vector(v.data() + off, len); });
    };
    // the dimensions set under g.r too: setting an attribute allocates
    auto matrix_part = [&](const std::vector<double> &v, std::size_t off, int nr, int nc) {
        return g.r([&] { return real_matrix(v.data() + off, nr, nc); });
    };
    for (int k : {kPts, kCovar, kIsum, kSv}) SET_VECTOR_ELT(e, k, VECTOR_ELT(first, k));
    SET_VECTOR_ELT(e, kY, part(out.y, jj * n, n));
    SET_VECTOR_ELT(e, kHat, part(out.hatdiag, jj * n, n));
    SET_VECTOR_ELT(e, kLam, part(out.lamrange, jj * 2, 2));
    SET_VECTOR_ELT(e, kRsum, part(out.rsum, jj * 5, 5));
    SET_VECTOR_ELT(e, kCoef, part(out.coef, jj * lc, lc));
    SET_VECTOR_ELT(e, kCrit, matrix_part(out.crit, jj * lk, ldcrit, 3));
    SET_VECTOR_ELT(e, kCritsum, matrix_part(out.critsum, jj * 9, 3, 3));
    const int st = out.status[jj];
    SET_VECTOR_ELT(e, kInfo, g.r([&] { return Rf_ScalarInteger(st); }));
    SET_VECTOR_ELT(e, kTrace, part(out.trace, jj, 1));
}

// Every response's fit into the elements of res.
int multi_results(vd::call::Guard &g, const vd::TpsInput &in,
                  const vd::TpsOutput &out, SEXP res) {
    const int r = in.nresp;
    const int npos = out.npos;
    SEXP np = g.r([&] { return Rf_ScalarInteger(npos); });
    for (int j = 0; j < r; ++j) SET_VECTOR_ELT(VECTOR_ELT(res, j), kNpts, np);
    if (out.lamrange.size() != 2 * static_cast<std::size_t>(r)) return out.info;
    SEXP first = VECTOR_ELT(res, 0);
    SET_VECTOR_ELT(first, kPts, g.r([&] { return real_matrix(out.pts.data(), in.n, in.d); }));
    SET_VECTOR_ELT(first, kCovar, g.r([&] { return covar_out(in, out); }));
    SET_VECTOR_ELT(first, kIsum, g.r([&] { return int_vector(out.isum); }));
    SET_VECTOR_ELT(first, kSv, g.r([&] { return real_vector(out.sv); }));
    for (int j = 0; j < r; ++j) response_results(g, in, out, first, j, VECTOR_ELT(res, j));
    return out.info;
}

// Several responses (the columns of the double matrix y) at the same
// points: one decomposition, then each response's fit; a list with one
// element per column, each as vdr_tpss returns it (pts, covar, isum and sv
// shared).
SEXP tpss_multi_call(SEXP x, SEXP y, SEXP m, SEXP covar, SEXP weights,
                     SEXP ngrid, SEXP lamrange, SEXP cost, SEXP replicates,
                     SEXP hat, SEXP df, SEXP criterion, SEXP nthreads, SEXP offset) {
    namespace c = vd::call;
    vd::TpsInput in;
    read_points(x, "vdr_tpss_multi", in);
    if (TYPEOF(y) != REALSXP || !Rf_isMatrix(y) || Rf_nrows(y) != in.n || Rf_ncols(y) < 1)
        Rf_error("vdr_tpss_multi: 'y' must be a double matrix with a row per observation");
    in.y = REAL(y);
    in.nresp = Rf_ncols(y);
    read_terms(m, covar, "vdr_tpss_multi", in);
    in.weights = real_or_null(weights, in.n, "weights");
    in.offset = real_or_null(offset, in.n, "offset");
    if (in.offset) c::arg_finite(offset, "offset", in.n);
    data_finite(x, y, covar, R_NilValue, in);
    read_controls(ngrid, lamrange, cost, replicates, hat, df, criterion, in);
    in.decomp = 1;
    in.nthreads = c::arg_int(nthreads, "nthreads", 1, 1024);
    const int r = in.nresp;

    SEXP res = PROTECT(Rf_allocVector(VECSXP, r));
    for (int j = 0; j < r; ++j) SET_VECTOR_ELT(res, j, out_list());
    const int info = c::guarded(8, [&](c::Guard &g) {
        in.host = g.host();
        vd::TpsOutput out;
        vd::tps_engine(in, out);
        return multi_results(g, in, out, res);
    });
    // a failure before any response was fitted: every status is the call's
    for (int j = 0; j < r; ++j)
        if (Rf_isNull(VECTOR_ELT(VECTOR_ELT(res, j), kInfo)))
            SET_VECTOR_ELT(VECTOR_ELT(res, j), kInfo, Rf_ScalarInteger(info));
    UNPROTECT(1);
    return res;
}

constexpr vd::call::PtrKind kCache = vd::call::PtrKind::DecompositionCache;

void cache_finalize(SEXP ptr) {
    vd::delete_decomposition_cache(
        static_cast<vd::DecompositionCache *>(vd::call::ptr_addr_or_null(ptr, kCache)));
    R_ClearExternalPtr(ptr);
}

vd::DecompositionCache *cache_of(SEXP ptr, const char *what) {
    return vd::call::ptr_object<vd::DecompositionCache>(ptr, kCache, what);
}

}  // namespace

extern "C" SEXP vdr_tpss(SEXP x, SEXP y, SEXP m, SEXP covar, SEXP weights,
                         SEXP ngrid, SEXP ftrue, SEXP lamrange, SEXP cost,
                         SEXP replicates, SEXP hat, SEXP df, SEXP criterion,
                         SEXP decomp, SEXP offset) {
    return tpss_call(x, y, m, covar, weights, ngrid, ftrue, lamrange, cost,
                     replicates, hat, df, criterion, decomp, offset, nullptr);
}

// A holder of one decomposition of the projected kernel, for the fits of
// several responses at the same points (vdr_tpss_cached); release = TRUE
// frees what an existing one holds.
extern "C" SEXP vdr_decomp_cache(SEXP release) {
    if (!Rf_isNull(release)) {
        vd::clear_decomposition_cache(cache_of(release, "release"));
        return R_NilValue;
    }
    // the pointer object exists before the holder, so that a failed R
    // allocation cannot leave the holder unowned
    SEXP ptr = PROTECT(vd::call::make_ptr(kCache));
    R_RegisterCFinalizerEx(ptr, cache_finalize, TRUE);
    vd::DecompositionCache *c = vd::new_decomposition_cache();
    if (!c) Rf_error("vdr_decomp_cache: not enough memory");
    R_SetExternalPtrAddr(ptr, c);
    UNPROTECT(1);
    return ptr;
}

// vdr_tpss with the decomposition taken from (or left in) the cache.
extern "C" SEXP vdr_tpss_cached(SEXP cache, SEXP x, SEXP y, SEXP m, SEXP covar,
                                SEXP weights, SEXP ngrid, SEXP ftrue,
                                SEXP lamrange, SEXP cost, SEXP replicates,
                                SEXP hat, SEXP df, SEXP criterion,
                                SEXP decomp, SEXP offset) {
    return tpss_call(x, y, m, covar, weights, ngrid, ftrue, lamrange, cost,
                     replicates, hat, df, criterion, decomp, offset, cache_of(cache, "cache"));
}

// Several responses at the same points on one tridiagonal decomposition.
extern "C" SEXP vdr_tpss_multi(SEXP x, SEXP y, SEXP m, SEXP covar,
                               SEXP weights, SEXP ngrid, SEXP lamrange,
                               SEXP cost, SEXP replicates, SEXP hat, SEXP df,
                               SEXP criterion, SEXP nthreads, SEXP offset) {
    return tpss_multi_call(x, y, m, covar, weights, ngrid, lamrange, cost,
                           replicates, hat, df, criterion, nthreads, offset);
}
