// dvl.cpp -- the GCV function of a diagonalised problem and the shared block
// that carries the problem's constants and the last evaluation.
#include "util/internal.h"

#include <cmath>

gcvcom_block gcvcom_ = {0.0, 0.0, 0.0, 0, 0};

// V(x) = npts * RSS(x) / D(x)^2 at x = log10(npts * lambda), a = 10^x, with
//   RSS(x) = rssadd + sum_i (a z_i / (s_i^2 + a))^2,
//   D(x)   = npts - nnull - cost * sum_i s_i^2 / (s_i^2 + a).
// A trace term that is not positive (or not a number) gives 1e20.  RSS and
// D of this evaluation are left in gcvcom_.
extern "C" double dvl_(double *loglam, double *sv, double *z, int *nsv,
                       double *cost) {
    const double a = std::pow(10.0, *loglam);
    const int n = *nsv;
    // The residual degrees of freedom left by the unpenalised part and by
    // every penalised component fitted exactly; each component then hands
    // back the part of its degree of freedom that it leaves in the residual.
    double d = static_cast<double>(static_cast<long long>(gcvcom_.npts) -
                                   gcvcom_.nnull - n);
    double r = gcvcom_.rssadd;
    for (int i = 0; i < n; ++i) {
        const double f = 1.0 / (sv[i] * sv[i] / a + 1.0);  // a / (s^2 + a)
        d = (d + 1.0) - (1.0 - f) * *cost;
        const double zf = z[i] * f;
        r += zf * zf;
    }
    gcvcom_.rss = r;
    gcvcom_.trdf = d;
    if (d > 0.0) return static_cast<double>(gcvcom_.npts) * r / (d * d);
    return 1.0e20;
}
