// dmakekg_ -- the thin-plate radial semi-kernel between two point sets:
// k(i, j) = E(|pts(i,.) - bas(j,.)|), with, for order m in d dimensions,
//   d odd:  E(r) = Gamma(d/2 - m) / (2^(2m) pi^(d/2) (m-1)!) r^(2m-d)
//   d even: E(r) = (-1)^(m+d/2+1) / (2^(2m-1) pi^(d/2) (m-1)! (m-d/2)!)
//                  r^(2m-d) ln r
// and E(0) = 0.  The constants need 2m > d.
#include <cmath>

#include "util/internal.h"

namespace {

// n! in floating point; exact up to 22!, and 0 for n < 0 (which makes the
// even-dimension constant infinite, as it is for 2m <= d).
double factorial(int n) {
    if (n < 0) return 0.0;
    double f = 1.0;
    for (int i = 2; i <= n; ++i) f *= i;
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
    const double theta = std::ldexp(1.0, 2 * mm) * std::pow(pi, d * 0.5) *
                         factorial(mm - 1);
    const double p = mm - 0.5 * d;
    const bool odd = (d % 2) != 0;
    double a;
    if (odd) {
        // Gamma(d/2 - m) from Gamma(1/2) = sqrt(pi) by Gamma(x-1) = Gamma(x)/(x-1)
        double g = 1.7724538509055159;
        const int nrec = (2 * mm - d + 1) / 2;
        for (int i = 1; i <= nrec; ++i) g = -(g / (i - 0.5));
        a = g / theta;
    } else {
        const double phi = factorial(mm - d / 2);
        a = 1.0 / ((theta * 0.5) * phi);
        if (((d + 2 * mm) % 4 + 4) % 4 == 0) a = -a;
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
