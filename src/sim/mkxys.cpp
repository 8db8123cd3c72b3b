// mkxys.cpp -- design, penalty, noise-free response and trigonometric series
// of the simulated periodic regression problem.
#include "util/internal.h"

#include <cmath>
#include <cstddef>

namespace {

constexpr double kTwoPi = 6.283185307179586;

// x^e for an integer e by square-and-multiply over the bits of |e|, lowest bit
// first; e = 0 gives 1 and a negative e the reciprocal power.  Repeated
// products keep the penalty weights of whole frequencies reproducible, where
// a general real power may differ in the last bit between libraries.
double ipow(double x, long long e) {
    double r = 1.0;
    if (e == 0) return r;
    if (e < 0) {
        x = 1.0 / x;
        e = -e;  // |e| <= 2^32 here: twice an int
    }
    unsigned long long k = static_cast<unsigned long long>(e);
    for (;;) {
        if (k & 1u) r *= x;
        k >>= 1;
        if (k == 0) break;
        x *= x;
    }
    return r;
}

}  // namespace

// With the table fcoef of the grid of n points (frequencies 0..h, h = n/2),
// fc_j, fs_j the cosine and sine coefficients of the test function and
// kc_j, ks_j those of the kernel, the design column of the cosine of
// frequency j is 2(c_j kc_j + s_j ks_j) and that of the sine 2(s_j kc_j -
// ks_j c_j), c_j = cos(2 pi j x), s_j = sin(2 pi j x): the kernel applied to a
// trigonometric basis function.  Column 1 is the constant kc_0.
//
// ncoef = n (all frequencies): columns 1, cosines 1..h-1, the highest
//   frequency (kc_h u)/2 with u = cos(pi n x), sines 1..h-1.
// ncoef odd, 1 <= ncoef <= n-1: columns 1, cosines 1..count, sines
//   1..count, count = (ncoef-1)/2.
// Any other ncoef would ask for frequencies the table does not hold; it is
// refused (info = 3) before anything is written.
//
// The penalty is diagonal: 0 for the constant, (2 pi j)^(2 order) for both
// columns of frequency j, and half of (pi n)^(2 order) for the highest one.
// Statuses: 1 n <= 1 or nobs <= 1; 2 n odd; 3 ncoef unusable;
// 4 ldxdes < nobs; 5 ldpen < ncoef.
extern "C" void mkxys_(int *n, int *nobs, int *ncoef, int *order,
                       double *xobs, double *fcoef, double *xdes, int *ldxdes,
                       double *ytrue, double *pen, int *ldpen, double *fser,
                       double *kser, int *info) {
    *info = 1;
    if (*n <= 1 || *nobs <= 1) return;
    *info = 2;
    if (static_cast<double>(*n >> 1) != *n * 0.5) return;
    *info = 3;
    const bool full = (*ncoef == *n);
    if (!full) {
        if (static_cast<double>(*ncoef / 2) == *ncoef * 0.5) return;  // even
        if (*ncoef < 1 || *ncoef > *n - 1) return;
    }
    *info = 4;
    if (*ldxdes < *nobs) return;
    *info = 5;
    if (*ldpen < *ncoef) return;
    *info = 0;

    const int h = *n / 2;
    const int count = full ? h - 1 : (*ncoef - 1) / 2;
    // Column g (1-based) precedes the first sine column; with all frequencies
    // it is the column of the highest frequency h.
    const int g = full ? h + 1 : count + 1;
    const std::ptrdiff_t ldx = *ldxdes;
    const std::ptrdiff_t ldp = *ldpen;

    const double fc0 = fcoef[0];
    const double kc0 = fcoef[2];
    const double fch = fcoef[4 * h];
    const double kch = fcoef[4 * h + 2];
    const double rn = static_cast<double>(*n);

    for (int l = 0; l < *nobs; ++l) xdes[l] = kc0;

    for (int l = 0; l < *nobs; ++l) {
        const double x = xobs[l];
        const double u = std::cos(((rn * kTwoPi) * x) * 0.5);
        double fs = (fch * u) * 0.5 + fc0;
        double ks = kc0 + (kch * u) * 0.5;
        double ys = ((kch * fch) * u) * 2.0 + fc0 * kc0;
        fser[l] = fs;
        kser[l] = ks;
        ytrue[l] = ys;
        for (int j = 1; j <= h - 1; ++j) {
            const double fcj = fcoef[4 * j];
            const double fsj = fcoef[4 * j + 1];
            const double kcj = fcoef[4 * j + 2];
            const double ksj = fcoef[4 * j + 3];
            const double arg = (static_cast<double>(j) * kTwoPi) * x;
            const double cj = std::cos(arg);
            const double sj = std::sin(arg);
            fs += (fcj + fcj) * cj;
            fs += (fsj + fsj) * sj;
            ks += (kcj + kcj) * cj;
            ks += (ksj + ksj) * sj;
            const double yj = (fcj * kcj - fsj * ksj) * cj + (fcj * ksj + kcj * fsj) * sj;
            ys += yj + yj;
            if (j <= count) {
                const double dc = cj * kcj + sj * ksj;
                const double ds = sj * kcj - ksj * cj;
                xdes[l + j * ldx] = dc + dc;
                xdes[l + (j + g - 1) * ldx] = ds + ds;
            }
        }
        fser[l] = fs;
        kser[l] = ks;
        ytrue[l] = ys;
        if (full) xdes[l + (g - 1) * ldx] = (kch * u) * 0.5;
    }

    for (int j = 0; j < *ncoef; ++j)
        for (int i = 0; i < *ncoef; ++i) pen[i + j * ldp] = 0.0;

    const long long e = 2LL * *order;
    for (int j = 1; j <= count; ++j) {
        const double v = ipow(static_cast<double>(j) * kTwoPi, e);
        pen[j + j * ldp] = v;
        pen[(j + g - 1) + (j + g - 1) * ldp] = v;
    }
    if (full) pen[(g - 1) + (g - 1) * ldp] = ipow((rn * 0.5) * kTwoPi, e) * 0.5;
}
