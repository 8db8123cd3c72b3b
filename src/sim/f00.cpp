// f00.cpp -- the mixture-density test function and the wrapped normal kernel
// of the simulated periodic problems.
#include "util/internal.h"

#include <cmath>
#include <limits>

namespace {

// The constants are single-precision values widened to double; those widened
// values (not the decimal ones) enter the arithmetic, which keeps simulated
// problems reproducible to the last bit.
constexpr double kMu = static_cast<double>(0.3f);   // centre of the narrow peak
constexpr double kS1 = static_cast<double>(0.015f); // its standard deviation
constexpr double kS2 = static_cast<double>(0.045f); // sd of the wide peak
// Offset of the wide peak from the narrow one, for shapes 1..4.
constexpr double kDelta[4] = {
    static_cast<double>(0.2f), static_cast<double>(0.15f),
    static_cast<double>(0.1f), static_cast<double>(0.05f)};

}  // namespace

// Density (1/3) N(mu, s1^2) + (2/3) N(mu + delta(icase), s2^2) at xpt, with
// the normalising constant sqrt(2 pi) supplied by the caller.  A shape
// outside 1..4 has no offset: the result is then a quiet NaN.
extern "C" double f00_(double *xpt, int *icase, double *sqrt2pi) {
    if (*icase < 1 || *icase > 4) return std::numeric_limits<double>::quiet_NaN();
    const double delta = kDelta[*icase - 1];
    const double u = *xpt - kMu;
    const double z1 = u / kS1;
    const double e1 = std::exp(-((z1 * z1) * 0.5));
    const double z2 = (u - delta) / kS2;
    const double e2 = std::exp(-((z2 * z2) * 0.5));
    return (e1 / kS1 + (e2 + e2) / kS2) / (3.0 * *sqrt2pi);
}

// Normal density of width sigma centred at 0 plus its copy centred at 1, so
// that on [0, 1] the kernel wraps around the ends of the interval.
extern "C" double k00_(double *xpt, double *sigma, double *sqrt2pi) {
    const double s = *sigma;
    const double a = *xpt / s;
    const double b = (1.0 - *xpt) / s;
    const double e1 = std::exp(-((a * a) * 0.5));
    const double e2 = std::exp(-((b * b) * 0.5));
    return (e2 + e1) / (s * *sqrt2pi);
}
