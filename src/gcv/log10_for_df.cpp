// log10_for_df.cpp -- the smoothing parameter that gives a fit a chosen
// number of equivalent degrees of freedom.
//
// In diagonal form the trace of the influence matrix is
//   tr(a) = nnull + sum_i s_i^2 / (s_i^2 + a),   a = npts lambda,
// which falls strictly from nnull + nsv (a -> 0) to nnull (a -> infinity).
// Bisection on x = log10(a) between two decades beyond the squared singular
// values at either end, down to an interval of 1e-13 in x (the trace is then
// right to rounding: its slope in x is at most nsv ln(10) / 4).
#include "gcv/criterion.h"

#include <cmath>

namespace {

double trace_at(const double *sv, int nsv, int nnull, double x) {
    const double a = std::pow(10.0, x);
    double t = 0.0;
    for (int i = 0; i < nsv; ++i) t += 1.0 / (1.0 + a / (sv[i] * sv[i]));
    return nnull + t;
}

}  // namespace

int vd::log10_for_df(const double *sv, int nsv, int nnull, double df,
                     double *x) {
    if (nsv < 1 || !(df > nnull) || !(df <= static_cast<double>(nnull) + nsv))
        return 1;
    double smax = 0.0, smin = HUGE_VAL;
    for (int i = 0; i < nsv; ++i) {
        if (!(sv[i] > 0.0)) return 1;
        smax = std::fmax(smax, sv[i]);
        smin = std::fmin(smin, sv[i]);
    }
    // The trace reaches nnull + nsv only in the limit: a target at the top
    // means interpolation, given as a point twelve decades below the
    // smallest squared singular value, where the trace is within 1e-12 nsv
    // of it.
    double lo = 2.0 * std::log10(smin) - 2.0;
    double hi = 2.0 * std::log10(smax) + 2.0;
    if (df >= static_cast<double>(nnull) + nsv) {
        *x = lo - 12.0;
        return 0;
    }
    // widen the bracket until it holds the target (at most a few steps:
    // two decades beyond the ends already give a trace within 1 % of them)
    for (int k = 0; k < 64 && trace_at(sv, nsv, nnull, lo) < df; ++k) lo -= 4.0;
    for (int k = 0; k < 64 && trace_at(sv, nsv, nnull, hi) > df; ++k) hi += 4.0;
    while (hi - lo > 1e-13 * (1.0 + std::fabs(lo) + std::fabs(hi))) {
        const double mid = 0.5 * (lo + hi);
        if (mid <= lo || mid >= hi) break;
        if (trace_at(sv, nsv, nnull, mid) > df)
            lo = mid;
        else
            hi = mid;
    }
    *x = 0.5 * (lo + hi);
    return 0;
}
