// dvl.cpp -- the criteria (GCV, GML) of a diagonalised problem and the shared block
// that carries the problem's constants and the last evaluation.
#include "gcv/criterion.h"

#include <cmath>

gcvcom_block gcvcom_ = {0.0, 0.0, 0.0, 0, 0};

// Kind 0, generalized cross-validation: V(x) = npts * RSS(x) / D(x)^2 at
// x = log10(npts * lambda), a = 10^x, with
//   RSS(x) = rssadd + sum_i (a z_i / (s_i^2 + a))^2,
//   D(x)   = npts - nnull - cost * sum_i s_i^2 / (s_i^2 + a).
// A trace term that is not positive (or not a number) gives 1e20.
//
// Kind 1, generalized maximum likelihood: under the prior that makes the
// spline a posterior mean, the components outside the unpenalised space
// are independent with z_i ~ N(0, sigma^2 (s_i^2 + a) / a) for the
// penalised ones and N(0, sigma^2) for the q - nsv others (q = npts -
// nnull; their squares sum to rssadd).  With sigma^2 profiled out, minus
// twice the restricted log-likelihood is q log M(x) up to a constant, with
//   M(x) = [rssadd + sum_i a z_i^2 / (s_i^2 + a)] / [prod_i a / (s_i^2 + a)]^(1/q),
// formed in logarithms.  cost does not enter M; q <= 0 gives 1e20.
//
// Both kinds leave RSS and D of this evaluation in com, so that a fit
// reports the same residual sum of squares and trace term whichever
// criterion chose lambda.
double vd::crit_value(const Criterion &c, double x, const double *sv,
                     const double *z, int nsv, double cost) {
    if (c.eval) return c.eval->value(c, x);
    gcvcom_block &com = *c.com;
    const double a = std::pow(10.0, x);
    const int n = nsv;
    // The residual degrees of freedom left by the unpenalised part and by
    // every penalised component fitted exactly; each component then hands
    // back the part of its degree of freedom that it leaves in the residual.
    double d = static_cast<double>(static_cast<long long>(com.npts) -
                                   com.nnull - n);
    double r = com.rssadd;
    double quad = com.rssadd;  // rssadd + sum a z^2 / (s^2 + a)
    double logdet = 0.0;       // sum log((s^2 + a) / a)
    for (int i = 0; i < n; ++i) {
        const double ratio = sv[i] * sv[i] / a;    // s^2 / a
        const double f = 1.0 / (ratio + 1.0);      // a / (s^2 + a)
        d = (d + 1.0) - (1.0 - f) * cost;
        const double zf = z[i] * f;
        r += zf * zf;
        if (c.kind == 1) {
            quad += z[i] * zf;
            logdet += std::log1p(ratio);
        }
    }
    com.rss = r;
    com.trdf = d;
    if (c.kind == 1) {
        const long long q = static_cast<long long>(com.npts) - com.nnull;
        if (q <= 0 || !(quad >= 0.0)) return 1.0e20;
        if (quad == 0.0) return 0.0;
        return std::exp(std::log(quad) + logdet / static_cast<double>(q));
    }
    if (d > 0.0) return static_cast<double>(com.npts) * r / (d * d);
    return 1.0e20;
}

extern "C" double dvl_(double *loglam, double *sv, double *z, int *nsv,
                       double *cost) {
    return vd::crit_value(vd::shared_criterion(), *loglam, sv, z, *nsv, *cost);
}
