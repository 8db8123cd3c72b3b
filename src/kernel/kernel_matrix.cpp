// kernel_matrix -- the thin-plate semi-kernel between two point sets, with
// the entry E formed from s = r^2 by multiplications and at most one sqrt
// (odd d) or one log (even d); the loops other than the log run over
// contiguous rows and vectorise.
#include <algorithm>
#include <cmath>

#include "kernel/kernel.h"
#include "util/internal.h"
#include "util/parallel.h"

namespace vd {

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

// One column: kj[i] = E(|p1(i,.) - y|), y the point p2(j,.), by blocks of
// rows whose squared distances stay in a small buffer.  With s the squared
// distance, E = c s^h ln s (even d) or c s^h sqrt(s) (odd d); ln 1 = 0 gives
// the value 0 for coincident points without a branch.
void kernel_column(const KernelForm &f, int n, int d, const double *p1,
                   long long ld1, const double *p2, long long ld2, int j,
                   double *kj) {
    constexpr int B = 256;
    double sq[B];
    const double c = f.scale;
    const int h = f.half;
    for (int i0 = 0; i0 < n; i0 += B) {
        const int nr = (n - i0 < B) ? n - i0 : B;
        double *kb = kj + i0;
        {
            const double y = p2[j];
            const double *x = p1 + i0;
            for (int i = 0; i < nr; ++i) {
                const double t = x[i] - y;
                sq[i] = t * t;
            }
        }
        for (int l = 1; l < d; ++l) {
            const double y = p2[j + l * ld2];
            const double *x = p1 + l * ld1 + i0;
            for (int i = 0; i < nr; ++i) {
                const double t = x[i] - y;
                sq[i] += t * t;
            }
        }
        if (f.even) {
            for (int i = 0; i < nr; ++i) kb[i] = c * std::log(sq[i] == 0.0 ? 1.0 : sq[i]);
        } else {
            for (int i = 0; i < nr; ++i) kb[i] = c * std::sqrt(sq[i]);
        }
        for (int t = 0; t < h; ++t)
            for (int i = 0; i < nr; ++i) kb[i] *= sq[i];
    }
}

}  // namespace

void kernel_matrix_threads(int *m, int *n1, int *ndim, double *p1, int *ld1,
                           int *n2, double *p2, int *ld2, double *k, int *ldk,
                           int nthreads, const Host *host) {
    const KernelForm f = kernel_form(*m, *ndim);
    if (!f.fast) {
        check_interrupt(host);
        dmakekg_(m, n1, ndim, p1, ld1, n2, p2, ld2, k, ldk);
        return;
    }
    const int n = *n1, nb = *n2, d = *ndim;
    const long long l1 = *ld1, l2 = *ld2, lk = *ldk;
    if (n <= 0 || nb <= 0) return;
    if (lk < n || l1 < n || l2 < nb) return;
    // items of about 64k entries: a few columns, or one long one
    const long long per = std::max(1LL, 65536LL / n);
    const long long items = (nb + per - 1) / per;
    parallel_for(items, thread_count(nthreads, items), host,
                 [&](long long it, int) {
                     const long long j1 = std::min<long long>(nb, (it + 1) * per);
                     for (long long j = it * per; j < j1; ++j)
                         kernel_column(f, n, d, p1, l1, p2, l2,
                                       static_cast<int>(j), k + j * lk);
                 });
}

void kernel_matrix(int *m, int *n1, int *ndim, double *p1, int *ld1, int *n2,
                   double *p2, int *ld2, double *k, int *ldk) {
    kernel_matrix_threads(m, n1, ndim, p1, ld1, n2, p2, ld2, k, ldk, 1, nullptr);
}

}  // namespace vd
