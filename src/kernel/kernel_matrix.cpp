// kernel_matrix -- the thin-plate semi-kernel between two point sets, with
// the entry E formed from s = r^2 by multiplications and at most one sqrt
// (odd d) or one log (even d).  Column j of k is first filled with the
// squared distances to point j of p2 (a contiguous, vectorisable pass over
// the coordinates), then mapped to E in place.
#include <cmath>

#include "kernel/kernel.h"
#include "util/internal.h"

#ifdef _OPENMP
#include <omp.h>
#endif

namespace vd {

namespace {

// s^n for n >= 0 by binary powering (n is fixed for a whole matrix).
inline double ipow(double s, int n) {
    double r = 1.0;
    while (n > 0) {
        if (n & 1) r *= s;
        n >>= 1;
        if (n) s *= s;
    }
    return r;
}

}  // namespace

KernelForm kernel_form(int m, int d) {
    KernelForm f{0.0, 0.0, 0, 0, false, false};
    if (m < 1 || d < 1) return f;
    const long long q = 2LL * m - d;
    if (q <= 0 || q > kMaxFastPower) return f;
    const double pi = 3.141592653589793;
    // 2^(2m) pi^(d/2) (m-1)!
    double den = std::ldexp(1.0, 2 * m) * std::pow(pi, 0.5 * d);
    for (int i = 2; i <= m - 1; ++i) den *= i;
    double a;
    if (d % 2 != 0) {
        // Gamma(d/2 - m) = Gamma(1/2 - k), k = (q + 1)/2, from Gamma(1/2)
        const int k = static_cast<int>((q + 1) / 2);
        double g = std::sqrt(pi);
        for (int i = 1; i <= k; ++i) g /= -(i - 0.5);
        a = g / den;
        f.half = static_cast<int>((q - 1) / 2);
        f.scale = a;
    } else {
        // (-1)^(m + d/2 + 1) 2 / (2^(2m) pi^(d/2) (m-1)! (m - d/2)!)
        for (int i = 2; i <= m - d / 2; ++i) den *= i;
        a = 2.0 / den;
        if ((m + d / 2) % 2 == 0) a = -a;
        f.half = static_cast<int>(q / 2);
        f.scale = 0.5 * a;
        f.even = true;
    }
    f.a = a;
    f.q = static_cast<int>(q);
    f.fast = true;
    return f;
}

namespace {

// One column: kj[i] = E(|p1(i,.) - y|), y the point (p2(j,.)).
void kernel_column(const KernelForm &f, int n, int d, const double *p1,
                   long long ld1, const double *p2, long long ld2, int j,
                   double *kj) {
    {
        const double y = p2[j];
        for (int i = 0; i < n; ++i) {
            const double t = p1[i] - y;
            kj[i] = t * t;
        }
    }
    for (int l = 1; l < d; ++l) {
        const double y = p2[j + l * ld2];
        const double *x = p1 + l * ld1;
        for (int i = 0; i < n; ++i) {
            const double t = x[i] - y;
            kj[i] += t * t;
        }
    }
    const double c = f.scale;
    const int h = f.half;
    if (f.even) {
        for (int i = 0; i < n; ++i) {
            const double s = kj[i];
            kj[i] = (s == 0.0) ? 0.0 : (c * ipow(s, h)) * std::log(s);
        }
    } else if (h == 0) {
        for (int i = 0; i < n; ++i) kj[i] = c * std::sqrt(kj[i]);
    } else {
        for (int i = 0; i < n; ++i) {
            const double s = kj[i];
            kj[i] = (c * ipow(s, h)) * std::sqrt(s);
        }
    }
}

}  // namespace

void kernel_matrix_threads(int *m, int *n1, int *ndim, double *p1, int *ld1,
                           int *n2, double *p2, int *ld2, double *k, int *ldk,
                           int nthreads) {
    const KernelForm f = kernel_form(*m, *ndim);
    if (!f.fast) {
        dmakekg_(m, n1, ndim, p1, ld1, n2, p2, ld2, k, ldk);
        return;
    }
    const int n = *n1, nb = *n2, d = *ndim;
    const long long l1 = *ld1, l2 = *ld2, lk = *ldk;
    if (n <= 0 || nb <= 0) return;
    if (lk < n || l1 < n || l2 < nb) return;
    if (nthreads < 1) nthreads = 1;
#ifdef _OPENMP
#pragma omp parallel for num_threads(nthreads) schedule(static) if (nthreads > 1)
#endif
    for (int j = 0; j < nb; ++j)
        kernel_column(f, n, d, p1, l1, p2, l2, j, k + j * lk);
}

void kernel_matrix(int *m, int *n1, int *ndim, double *p1, int *ld1, int *n2,
                   double *p2, int *ld2, double *k, int *ldk) {
    kernel_matrix_threads(m, n1, ndim, p1, ld1, n2, p2, ld2, k, ldk, 1);
}

}  // namespace vd
