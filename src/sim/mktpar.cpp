// mktpar.cpp -- Fourier coefficients of the periodic test function and of the
// kernel on an n-point grid, and both functions at the observation points.
#include "util/internal.h"

#include <cmath>

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kSqrt2Pi = 2.5066282746310002;

}  // namespace

// The test function is made periodic on [0, 1] by adding the linear trend
// (t - 1/2)(f(0) - f(1)), which gives it the value (f(0) + f(1))/2 at both
// ends.  For each frequency i = 0..n/2 the table fcoef holds, in this order,
//   (1/n) sum_j ft(j/n) cos(2 pi i j/n),  (1/n) sum_j ft(j/n) sin(2 pi i j/n)
// and the same two sums for the kernel, over the grid j = 1..n.
extern "C" void mktpar_(int *n, int *nobs, int *icase, double *sigma,
                        double *fcoef, double *xobs, double *ftrue,
                        double *ktrue, int *info) {
    *info = 1;
    if (*icase < 1 || *icase > 4) return;
    *info = 2;
    if (*n <= 1 || *nobs <= 1) return;
    *info = 3;
    if (static_cast<double>(*n / 2) != *n * 0.5) return;
    *info = 0;

    double c = kSqrt2Pi;
    double zero = 0.0, one = 1.0;
    const double f0 = f00_(&zero, icase, &c);
    const double f1 = f00_(&one, icase, &c);
    const double slope = f0 - f1;

    const int h = *n / 2;
    const int len = 4 * h + 4;
    for (int i = 0; i < len; ++i) fcoef[i] = 0.0;

    const double rn = static_cast<double>(*n);
    for (int i = 0; i <= h; ++i) {
        const double a = static_cast<double>(i) * kTwoPi;
        double *col = fcoef + 4 * i;
        for (int j = 1; j <= *n; ++j) {
            double t = static_cast<double>(j) / rn;
            const double theta = t * a;
            const double s = std::sin(theta);
            const double co = std::cos(theta);
            const double fv = f00_(&t, icase, &c) + (t - 0.5) * slope;
            col[0] = co * fv + col[0];
            col[1] = fv * s + col[1];
            const double kv = k00_(&t, sigma, &c);
            col[2] = co * kv + col[2];
            col[3] = s * kv + col[3];
        }
    }
    la::dscal(len, 1.0 / rn, fcoef, 1);

    for (int l = 0; l < *nobs; ++l) {
        double x = xobs[l];
        const double fv = f00_(&x, icase, &c) + (x - 0.5) * slope;
        const double kv = k00_(&x, sigma, &c);
        ftrue[l] = fv;
        ktrue[l] = kv;
    }
}
