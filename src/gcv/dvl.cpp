// dvl.cpp -- the GCV function of a diagonalised problem and the shared block
// that carries the problem's constants and the last evaluation.
#include "gcv/criterion.h"

#include <cmath>

gcvcom_block gcvcom_ = {0.0, 0.0, 0.0, 0, 0};

// V(x) = npts * RSS(x) / D(x)^2 at x = log10(npts * lambda), a = 10^x, with
//   RSS(x) = rssadd + sum_i (a z_i / (s_i^2 + a))^2,
//   D(x)   = npts - nnull - cost * sum_i s_i^2 / (s_i^2 + a).
// A trace term that is not positive (or not a number) gives 1e20.  RSS and
// D of this evaluation are left in com.
double vd::crit_value(const Criterion &c, double x, const double *sv,
                     const double *z, int nsv, double cost) {
    gcvcom_block &com = *c.com;
    const double a = std::pow(10.0, x);
    const int n = nsv;
    // The residual degrees of freedom left by the unpenalised part and by
    // every penalised component fitted exactly; each component then hands
    // back the part of its degree of freedom that it leaves in the residual.
    double d = static_cast<double>(static_cast<long long>(com.npts) -
                                   com.nnull - n);
    double r = com.rssadd;
    for (int i = 0; i < n; ++i) {
        const double f = 1.0 / (sv[i] * sv[i] / a + 1.0);  // a / (s^2 + a)
        d = (d + 1.0) - (1.0 - f) * cost;
        const double zf = z[i] * f;
        r += zf * zf;
    }
    com.rss = r;
    com.trdf = d;
    if (d > 0.0) return static_cast<double>(com.npts) * r / (d * d);
    return 1.0e20;
}

extern "C" double dvl_(double *loglam, double *sv, double *z, int *nsv,
                       double *cost) {
    return vd::crit_value(vd::shared_criterion(), *loglam, sv, z, *nsv, *cost);
}
