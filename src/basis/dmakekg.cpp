// dmakekg_ -- the thin-plate radial semi-kernel between two point sets:
// k(i, j) = E(|pts(i,.) - bas(j,.)|), with, for order m in d dimensions,
//   d odd:  E(r) = Gamma(d/2 - m) / (2^(2m) pi^(d/2) (m-1)!) r^(2m-d)
//   d even: E(r) = (-1)^(m+d/2+1) / (2^(2m-1) pi^(d/2) (m-1)! (m-d/2)!)
//                  r^(2m-d) ln r
// and E(0) = 0.  The constants need 2m > d.
#include <cfloat>
#include <cmath>

#include "util/internal.h"

namespace {

// n! in floating point; exact up to 22!, and 0 for n < 0 (which makes the
// even-dimension constant infinite, as it is for 2m <= d).  Beyond 170! the
// value is infinite and the product stops there.
double factorial(long long n) {
    if (n < 0) return 0.0;
    double f = 1.0;
    for (long long i = 2; i <= n && f <= DBL_MAX; ++i) f *= static_cast<double>(i);
    return f;
}

}  // namespace

extern "C" void dmakekg_(int *m, int *npts, int *ndim, double *pts,
                         int *ldpts, int *nbas, double *bas, int *ldbas,
                         double *k, int *ldk) {
    const int mm = *m, n = *npts, d = *ndim, nb = *nbas;
    const long long ldp = *ldpts, ldb = *ldbas, ld = *ldk;
    const double pi = 3.141592653589793;

    // theta = 2^(2m) pi^(d/2) (m-1)!, formed in floating point (exact for
    // every order whose integers fit in 32 bits, and meaningful beyond).
    // The integer arithmetic on m and d is 64-bit: any int order is
    // accepted, and 2^(2m) is infinite (or 0) long before the exponent
    // leaves the range of ldexp.
    const long long m2 = 2LL * mm;
    const int e2 = static_cast<int>(m2 > 4096 ? 4096 : (m2 < -4096 ? -4096 : m2));
    const double theta = std::ldexp(1.0, e2) * std::pow(pi, d * 0.5) *
                         factorial(mm - 1LL);
    const double p = mm - 0.5 * d;
    const bool odd = (d % 2) != 0;
    double a;
    if (odd) {
        // Gamma(d/2 - m) from Gamma(1/2) = sqrt(pi) by Gamma(x-1) = Gamma(x)/(x-1);
        // once the value has shrunk to zero further steps keep it there
        double g = 1.7724538509055159;
        const long long nrec = (m2 - d + 1) / 2;
        for (long long i = 1; i <= nrec && g != 0.0; ++i)
            g = -(g / (static_cast<double>(i) - 0.5));
        a = g / theta;
    } else {
        const double phi = factorial(mm - static_cast<long long>(d / 2));
        a = 1.0 / ((theta * 0.5) * phi);
        if (((d + m2) % 4 + 4) % 4 == 0) a = -a;
    }

    if (n <= 0 || nb <= 0) return;
    // Leading dimensions too small for the entries read or written.
    if (ld < n || (d > 0 && (ldp < n || ldb < nb))) return;

    for (int j = 0; j < nb; ++j) {
        double *kj = k + j * ld;
        for (int i = 0; i < n; ++i) {
            double s = 0.0;
            for (int l = 0; l < d; ++l) {
                const double diff = pts[i + l * ldp] - bas[j + l * ldb];
                s += diff * diff;
            }
            if (s == 0.0 || d <= 0) {
                kj[i] = 0.0;
            } else if (odd) {
                kj[i] = std::pow(s, p) * a;
            } else {
                kj[i] = ((std::pow(s, p) * a) * 0.5) * std::log(s);
            }
        }
    }
}
