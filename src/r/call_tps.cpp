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
#include <new>

#include "decomp/cached_kernel.h"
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

SEXP real_vector(const std::vector<double> &v) {
    SEXP r = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(v.size())));
    std::copy(v.begin(), v.end(), REAL(r));
    UNPROTECT(1);
    return r;
}

SEXP real_matrix(const std::vector<double> &v, int nrow, int ncol) {
    SEXP r = PROTECT(Rf_allocMatrix(REALSXP, nrow, ncol));
    std::copy(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(nrow) * ncol,
              REAL(r));
    UNPROTECT(1);
    return r;
}

SEXP int_vector(const std::vector<int> &v) {
    SEXP r = PROTECT(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(v.size())));
    std::copy(v.begin(), v.end(), INTEGER(r));
    UNPROTECT(1);
    return r;
}

SEXP tpss_call(SEXP x, SEXP y, SEXP m, SEXP covar, SEXP weights, SEXP ngrid,
               SEXP ftrue, SEXP lamrange, SEXP cost, SEXP replicates, SEXP hat,
               SEXP df, SEXP criterion, SEXP decomp,
               vd::DecompositionCache *cache) {
    namespace c = vd::call;
    if (TYPEOF(x) != REALSXP || !Rf_isMatrix(x))
        Rf_error("vdr_tpss: 'x' must be a double matrix");
    vd::TpsInput in;
    in.n = Rf_nrows(x);
    in.d = Rf_ncols(x);
    if (in.n < 1 || in.d < 1) Rf_error("vdr_tpss: 'x' has no rows or no columns");
    in.x = REAL(x);
    in.y = real_or_null(y, in.n, "y");
    if (!in.y) Rf_error("vdr_tpss: 'y' is missing");
    in.m = c::arg_any_int(m, "m");
    const long long npoly = c::checked_order(in.m, in.d, in.n, "points");
    if (!Rf_isNull(covar)) {
        if (TYPEOF(covar) != REALSXP || !Rf_isMatrix(covar) ||
            Rf_nrows(covar) != in.n)
            Rf_error("vdr_tpss: 'covar' must be a double matrix with a row per observation");
        in.ncovar = Rf_ncols(covar);
        in.covar = REAL(covar);
    }
    c::checked_count(npoly + in.ncovar, "the number of polynomial and covariate terms");
    in.weights = real_or_null(weights, in.n, "weights");
    in.ftrue = real_or_null(ftrue, in.n, "ftrue");
    data_finite(x, y, covar, ftrue, in);
    in.ngrid = c::arg_int(ngrid, "ngrid", -c::kMaxCount, c::kMaxGrid);
    if (!Rf_isNull(lamrange)) {
        const double *lr = c::arg_finite(lamrange, "lamrange", 2);
        in.lambda_given = true;
        in.lamrange[0] = lr[0];
        in.lamrange[1] = lr[1];
    }
    in.cost = c::arg_real(cost, "cost", 0.0);
    in.replicates = c::arg_int(replicates, "replicates", 0, 1) != 0;
    in.hat = c::arg_int(hat, "hat", 0, 1) != 0;
    in.df = Rf_isNull(df) ? 0.0 : c::arg_real(df, "df");
    in.criterion = c::arg_int(criterion, "criterion", 0, 1);
    // 0 LINPACK, 1 tridiagonal reduction, 2 dsyevd, 3 dsyevr
    in.decomp = c::arg_int(decomp, "decomp", 0, 3);
    in.cache = cache;

    const char *names[] = {"pts", "covar", "y", "hatdiag", "lamrange", "rsum",
                           "isum", "coef", "sv", "crit", "critsum", "npts",
                           "info", "trace", ""};
    SEXP res = PROTECT(Rf_mkNamed(VECSXP, names));
    const int info = c::guarded(8, [&](c::Guard &g) {
        in.host = g.host();
        vd::TpsOutput out;
        vd::tps_engine(in, out);
        if (out.lamrange.size() == 2) {  // every output sized
            const int ldcrit = in.ngrid > 0 ? in.ngrid : 1;
            SET_VECTOR_ELT(res, 0, g.r([&] { return real_matrix(out.pts, in.n, in.d); }));
            SET_VECTOR_ELT(res, 1, g.r([&] {
                return in.ncovar > 0 ? real_matrix(out.covar, in.n, in.ncovar)
                                     : Rf_ScalarReal(0.0);
            }));
            SET_VECTOR_ELT(res, 2, g.r([&] { return real_vector(out.y); }));
            SET_VECTOR_ELT(res, 3, g.r([&] { return real_vector(out.hatdiag); }));
            SET_VECTOR_ELT(res, 4, g.r([&] { return real_vector(out.lamrange); }));
            SET_VECTOR_ELT(res, 5, g.r([&] { return real_vector(out.rsum); }));
            SET_VECTOR_ELT(res, 6, g.r([&] { return int_vector(out.isum); }));
            SET_VECTOR_ELT(res, 7, g.r([&] { return real_vector(out.coef); }));
            SET_VECTOR_ELT(res, 8, g.r([&] { return real_vector(out.sv); }));
            SET_VECTOR_ELT(res, 9, g.r([&] { return real_matrix(out.crit, ldcrit, 3); }));
            SET_VECTOR_ELT(res, 10, g.r([&] { return real_matrix(out.critsum, 3, 3); }));
            SET_VECTOR_ELT(res, 13, g.r([&] { return real_vector(out.trace); }));
        }
        const int npos = out.npos;
        SET_VECTOR_ELT(res, 11, g.r([&] { return Rf_ScalarInteger(npos); }));
        return out.info;
    });
    SET_VECTOR_ELT(res, 12, Rf_ScalarInteger(info));
    UNPROTECT(1);
    return res;
}

// Several responses (the columns of the double matrix y) at the same
// points: one decomposition, then each response's fit; a list with one
// element per column, each as vdr_tpss returns it (pts, covar, isum and sv
// shared).
SEXP tpss_multi_call(SEXP x, SEXP y, SEXP m, SEXP covar, SEXP weights,
                     SEXP ngrid, SEXP lamrange, SEXP cost, SEXP replicates,
                     SEXP hat, SEXP df, SEXP criterion, SEXP nthreads) {
    namespace c = vd::call;
    if (TYPEOF(x) != REALSXP || !Rf_isMatrix(x))
        Rf_error("vdr_tpss_multi: 'x' must be a double matrix");
    vd::TpsInput in;
    in.n = Rf_nrows(x);
    in.d = Rf_ncols(x);
    if (in.n < 1 || in.d < 1) Rf_error("vdr_tpss_multi: 'x' has no rows or no columns");
    in.x = REAL(x);
    if (TYPEOF(y) != REALSXP || !Rf_isMatrix(y) || Rf_nrows(y) != in.n || Rf_ncols(y) < 1)
        Rf_error("vdr_tpss_multi: 'y' must be a double matrix with a row per observation");
    in.y = REAL(y);
    in.nresp = Rf_ncols(y);
    in.m = c::arg_any_int(m, "m");
    const long long npoly = c::checked_order(in.m, in.d, in.n, "points");
    if (!Rf_isNull(covar)) {
        if (TYPEOF(covar) != REALSXP || !Rf_isMatrix(covar) ||
            Rf_nrows(covar) != in.n)
            Rf_error("vdr_tpss_multi: 'covar' must be a double matrix with a row per observation");
        in.ncovar = Rf_ncols(covar);
        in.covar = REAL(covar);
    }
    c::checked_count(npoly + in.ncovar, "the number of polynomial and covariate terms");
    in.weights = real_or_null(weights, in.n, "weights");
    data_finite(x, y, covar, R_NilValue, in);
    in.ngrid = c::arg_int(ngrid, "ngrid", -c::kMaxCount, c::kMaxGrid);
    if (!Rf_isNull(lamrange)) {
        const double *lr = c::arg_finite(lamrange, "lamrange", 2);
        in.lambda_given = true;
        in.lamrange[0] = lr[0];
        in.lamrange[1] = lr[1];
    }
    in.cost = c::arg_real(cost, "cost", 0.0);
    in.replicates = c::arg_int(replicates, "replicates", 0, 1) != 0;
    in.hat = c::arg_int(hat, "hat", 0, 1) != 0;
    in.df = Rf_isNull(df) ? 0.0 : c::arg_real(df, "df");
    in.criterion = c::arg_int(criterion, "criterion", 0, 1);
    in.decomp = 1;
    in.nthreads = c::arg_int(nthreads, "nthreads", 1, 1024);
    const int r = in.nresp;

    const char *names[] = {"pts", "covar", "y", "hatdiag", "lamrange", "rsum",
                           "isum", "coef", "sv", "crit", "critsum", "npts",
                           "info", "trace", ""};
    SEXP res = PROTECT(Rf_allocVector(VECSXP, r));
    for (int j = 0; j < r; ++j) SET_VECTOR_ELT(res, j, Rf_mkNamed(VECSXP, names));
    const int info = c::guarded(8, [&](c::Guard &g) {
        in.host = g.host();
        vd::TpsOutput out;
        vd::tps_engine(in, out);
        const int npos = out.npos;
        SEXP np = g.r([&] { return Rf_ScalarInteger(npos); });
        SET_VECTOR_ELT(VECTOR_ELT(res, 0), 11, np);
        for (int j = 1; j < r; ++j) SET_VECTOR_ELT(VECTOR_ELT(res, j), 11, np);
        if (out.lamrange.size() != 2 * static_cast<std::size_t>(r)) return out.info;
        const int ldcrit = in.ngrid > 0 ? in.ngrid : 1;
        const std::size_t n = static_cast<std::size_t>(in.n),
                          lc = static_cast<std::size_t>(out.ldcoef),
                          lk = static_cast<std::size_t>(ldcrit) * 3;
        SEXP pts = g.r([&] { return real_matrix(out.pts, in.n, in.d); });
        SET_VECTOR_ELT(VECTOR_ELT(res, 0), 0, pts);
        SEXP cv = g.r([&] {
            return in.ncovar > 0 ? real_matrix(out.covar, in.n, in.ncovar)
                                 : Rf_ScalarReal(0.0);
        });
        SET_VECTOR_ELT(VECTOR_ELT(res, 0), 1, cv);
        SEXP is = g.r([&] { return int_vector(out.isum); });
        SET_VECTOR_ELT(VECTOR_ELT(res, 0), 6, is);
        SEXP sv = g.r([&] { return real_vector(out.sv); });
        SET_VECTOR_ELT(VECTOR_ELT(res, 0), 8, sv);
        auto part = [&](const std::vector<double> &v, std::size_t off, std::size_t len) {
            return g.r([&] {
                SEXP a = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(len)));
                std::copy(v.begin() + off, v.begin() + off + len, REAL(a));
                UNPROTECT(1);
                return a;
            });
        };
        // the dimensions set under g.r too: setting an attribute allocates
        auto matrix_part = [&](const std::vector<double> &v, std::size_t off, int nr, int nc) {
            return g.r([&] {
                SEXP a = PROTECT(Rf_allocMatrix(REALSXP, nr, nc));
                const std::size_t len = static_cast<std::size_t>(nr) * nc;
                std::copy(v.begin() + off, v.begin() + off + len, REAL(a));
                UNPROTECT(1);
                return a;
            });
        };
        for (int j = 0; j < r; ++j) {
            SEXP e = VECTOR_ELT(res, j);
            const std::size_t jj = static_cast<std::size_t>(j);
            SET_VECTOR_ELT(e, 0, pts);
            SET_VECTOR_ELT(e, 1, cv);
            SET_VECTOR_ELT(e, 6, is);
            SET_VECTOR_ELT(e, 8, sv);
            SET_VECTOR_ELT(e, 2, part(out.y, jj * n, n));
            SET_VECTOR_ELT(e, 3, part(out.hatdiag, jj * n, n));
            SET_VECTOR_ELT(e, 4, part(out.lamrange, jj * 2, 2));
            SET_VECTOR_ELT(e, 5, part(out.rsum, jj * 5, 5));
            SET_VECTOR_ELT(e, 7, part(out.coef, jj * lc, lc));
            SET_VECTOR_ELT(e, 9, matrix_part(out.crit, jj * lk, ldcrit, 3));
            SET_VECTOR_ELT(e, 10, matrix_part(out.critsum, jj * 9, 3, 3));
            const int st = out.status[jj];
            SET_VECTOR_ELT(e, 12, g.r([&] { return Rf_ScalarInteger(st); }));
            SET_VECTOR_ELT(e, 13, part(out.trace, jj, 1));
        }
        return out.info;
    });
    // a failure before any response was fitted: every status is the call's
    for (int j = 0; j < r; ++j)
        if (Rf_isNull(VECTOR_ELT(VECTOR_ELT(res, j), 12)))
            SET_VECTOR_ELT(VECTOR_ELT(res, j), 12, Rf_ScalarInteger(info));
    UNPROTECT(1);
    return res;
}

constexpr vd::call::PtrKind kCache = vd::call::PtrKind::DecompositionCache;

void cache_finalize(SEXP ptr) {
    delete static_cast<vd::DecompositionCache *>(vd::call::ptr_addr_or_null(ptr, kCache));
    R_ClearExternalPtr(ptr);
}

vd::DecompositionCache *cache_of(SEXP ptr, const char *what) {
    return vd::call::ptr_object<vd::DecompositionCache>(ptr, kCache, what);
}

}  // namespace

extern "C" SEXP vdr_tpss(SEXP x, SEXP y, SEXP m, SEXP covar, SEXP weights,
                         SEXP ngrid, SEXP ftrue, SEXP lamrange, SEXP cost,
                         SEXP replicates, SEXP hat, SEXP df, SEXP criterion,
                         SEXP decomp) {
    return tpss_call(x, y, m, covar, weights, ngrid, ftrue, lamrange, cost,
                     replicates, hat, df, criterion, decomp, nullptr);
}

// A holder of one decomposition of the projected kernel, for the fits of
// several responses at the same points (vdr_tpss_cached); release = TRUE
// frees what an existing one holds.
extern "C" SEXP vdr_decomp_cache(SEXP release) {
    if (!Rf_isNull(release)) {
        cache_of(release, "release")->clear();
        return R_NilValue;
    }
    // the pointer object exists before the holder, so that a failed R
    // allocation cannot leave the holder unowned
    SEXP ptr = PROTECT(vd::call::make_ptr(kCache));
    R_RegisterCFinalizerEx(ptr, cache_finalize, TRUE);
    auto *c = new (std::nothrow) vd::DecompositionCache();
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
                                SEXP decomp) {
    return tpss_call(x, y, m, covar, weights, ngrid, ftrue, lamrange, cost,
                     replicates, hat, df, criterion, decomp, cache_of(cache, "cache"));
}

// Several responses at the same points on one tridiagonal decomposition.
extern "C" SEXP vdr_tpss_multi(SEXP x, SEXP y, SEXP m, SEXP covar,
                               SEXP weights, SEXP ngrid, SEXP lamrange,
                               SEXP cost, SEXP replicates, SEXP hat, SEXP df,
                               SEXP criterion, SEXP nthreads) {
    return tpss_multi_call(x, y, m, covar, weights, ngrid, lamrange, cost,
                           replicates, hat, df, criterion, nthreads);
}
