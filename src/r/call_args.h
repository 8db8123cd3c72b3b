// call_args.h -- the argument checks of every .Call entry, in one place.
//
// R layer only.  Each reader takes the SEXP and the argument's name and
// either returns a value in the range the engine can use or stops with an
// error that names the argument; sizes derived from several arguments are
// formed in 64 bits and checked before they are narrowed to int.  Entries
// call these before any C++ object with a destructor exists.
#ifndef VANDREL_ENGINE_CALL_ARGS_H
#define VANDREL_ENGINE_CALL_ARGS_H

#include <R.h>
#include <Rinternals.h>

#include <climits>
#include <cmath>
#include <thread>

namespace vd {
namespace call {

// The largest int count the engine takes (every size it forms from counts
// is a long long, checked against this).
constexpr long long kMaxCount = INT_MAX;

// One whole number in [lo, hi], given as an integer or a double.
inline int arg_int(SEXP a, const char *what, long long lo, long long hi) {
    if ((!Rf_isInteger(a) && !Rf_isReal(a)) || XLENGTH(a) != 1)
        Rf_error("'%s' must be one whole number", what);
    const double v = Rf_isInteger(a)
                         ? (INTEGER(a)[0] == NA_INTEGER ? static_cast<double>(NAN)
                                                        : static_cast<double>(INTEGER(a)[0]))
                         : REAL(a)[0];
    if (!(v == std::floor(v)) || v < static_cast<double>(lo) ||
        v > static_cast<double>(hi))
        Rf_error("'%s' must be a whole number from %lld to %lld (it is %g)",
                 what, lo, hi, v);
    return static_cast<int>(v);
}

// One finite double, at least lo.
inline double arg_real(SEXP a, const char *what, double lo = -HUGE_VAL) {
    if (!Rf_isReal(a) || XLENGTH(a) != 1)
        Rf_error("'%s' must be one double", what);
    const double v = REAL(a)[0];
    if (!std::isfinite(v) || v < lo)
        Rf_error("'%s' must be a finite number >= %g (it is %g)", what, lo, v);
    return v;
}

// A double vector of length len of finite values (the log10 limits of the
// smoothing parameter).
inline const double *arg_finite(SEXP a, const char *what, long long len) {
    if (!Rf_isReal(a) || static_cast<long long>(XLENGTH(a)) != len)
        Rf_error("'%s' must be a double vector of length %lld", what, len);
    const double *v = REAL(a);
    for (long long i = 0; i < len; ++i)
        if (!std::isfinite(v[i]))
            Rf_error("'%s' must hold finite numbers, but element %lld is %g",
                     what, i + 1, v[i]);
    return v;
}

// Every element of the double vector or matrix a finite: data (coordinates,
// responses, designs, triangles) with a NaN or an infinite value would run
// through the arithmetic and come back as NaN with a status of success.
inline const double *arg_finite_all(SEXP a, const char *what) {
    if (!Rf_isReal(a)) Rf_error("'%s' must be a double vector or matrix", what);
    return arg_finite(a, what, static_cast<long long>(XLENGTH(a)));
}

// The two limits of a search, log10(npts lambda), from lamrange (NULL, or a
// finite double vector of length 2) into lr; true when they are given.
inline bool arg_limits(SEXP lamrange, double *lr) {
    if (Rf_isNull(lamrange)) return false;
    const double *v = arg_finite(lamrange, "lamrange", 2);
    lr[0] = v[0];
    lr[1] = v[1];
    return true;
}

// The largest grid of the criterion search.
constexpr int kMaxGrid = 1000000;

// A count formed from others (npoly + nb, ncov1 + ncov2, ...), refused when
// it does not fit the engine's int sizes.
inline int checked_count(long long v, const char *what) {
    if (v < 0 || v > kMaxCount)
        Rf_error("%s = %lld is out of range (at most %lld)", what, v, kMaxCount);
    return static_cast<int>(v);
}

// Any int but NA: the engine itself reports values outside its domain
// (m < 1, deriv not 0..2, ...) by a status.
inline int arg_any_int(SEXP a, const char *what) {
    return arg_int(a, what, -kMaxCount, kMaxCount);
}

// A thread count: any int but NA, the engine's status for one below 1.
// Requests beyond the hardware's concurrency are served with that many
// threads (the engine clamps), so a huge value is not an error.
inline int arg_threads(SEXP a, const char *what = "nthreads") {
    return arg_any_int(a, what);
}

// The number of monomials of degree < m in d variables: 0 when m < 1 or
// d < 1 (which the engine reports by a status), an error naming 'm' when
// the count passes kMaxCount.
inline int checked_npoly(int m, int d) {
    if (m < 1 || d < 1) return 0;
    const long long k = (m - 1 < d) ? m - 1 : d, nn = static_cast<long long>(m) + d - 1;
    double c = 1.0;  // C(nn, k), exact while it stays below 2^53
    for (long long i = 1; i <= k; ++i) {
        c = c * static_cast<double>(nn - k + i) / static_cast<double>(i);
        if (c > static_cast<double>(kMaxCount))
            Rf_error("'m' = %d is too high for %d dimensions: the polynomial part "
                     "would have more than %lld terms",
                     m, d, kMaxCount);
    }
    return static_cast<int>(std::lround(c));
}

// checked_npoly for a fit on npts points (or basis points, or centres):
// an order whose polynomial part has more terms than there are points (so
// more than the distinct points) can never be fitted, and is refused here,
// before anything of the size of that part is allocated.
inline int checked_order(int m, int d, long long npts, const char *points) {
    const int npoly = checked_npoly(m, d);
    if (npoly > npts)
        Rf_error("'m' = %d is too high for %lld %s in %d dimensions: the polynomial part "
                 "has %d terms, and a fit needs more distinct points than terms; lower 'm'",
                 m, npts, points, d, npoly);
    return npoly;
}

}  // namespace call
}  // namespace vd

#endif  // VANDREL_ENGINE_CALL_ARGS_H
