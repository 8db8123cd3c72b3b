// estimate_inl.h -- the template of estimate.h.
#ifndef VANDREL_KRYLOV_ESTIMATE_INL_H
#define VANDREL_KRYLOV_ESTIMATE_INL_H

#include <cmath>

namespace vd {

// Samples f on a uniform grid over [lo, hi], then narrows the bracket around the lowest sample by
// golden-section search; the value at the returned point goes to *fmin.
template <class F>
double minimise(F f, double lo, double hi, int ngrid, double *fmin) {
    if (!(hi > lo)) {
        *fmin = f(lo);
        return lo;
    }
    if (ngrid < 3) ngrid = 3;
    const double h = (hi - lo) / (ngrid - 1);
    int best = 0;
    double fb = HUGE_VAL;
    for (int i = 0; i < ngrid; ++i) {
        const double v = f(lo + i * h);
        if (v < fb) {
            fb = v;
            best = i;
        }
    }
    // At a grid end the bracket is one step wide: best = 0 gives [lo, lo + h].
    double a = lo + (best > 0 ? best - 1 : 0) * h;
    double b = lo + (best < ngrid - 1 ? best + 1 : ngrid - 1) * h;
    const double g = 0.5 * (std::sqrt(5.0) - 1.0);
    double c = b - g * (b - a), d = a + g * (b - a);
    double fc = f(c), fd = f(d);
    while (b - a > 1e-5) {
        // Since g * g = 1 - g, the surviving interior point is reused and each pass evaluates f
        // once.
        if (fc < fd) {
            b = d; d = c; fd = fc;
            c = b - g * (b - a); fc = f(c);
        } else {
            a = c; c = d; fc = fd;
            d = a + g * (b - a); fd = f(d);
        }
    }
    const double x = 0.5 * (a + b), fx = f(x);
    // If f has several dips in the bracket the search can end above the grid minimum, which is
    // then returned instead.
    if (fx <= fb) {
        *fmin = fx;
        return x;
    }
    *fmin = fb;
    return lo + best * h;
}

}  // namespace vd

#endif  // VANDREL_KRYLOV_ESTIMATE_INL_H
