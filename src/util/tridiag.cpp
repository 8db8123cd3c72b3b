// tridiag.cpp -- eigenvalues of a symmetric tridiagonal matrix, and the
// rotation of vectors into its eigenvector coordinates.
#include "util/tridiag_form.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "util/internal.h"

namespace {

// sqrt(f^2 + g^2) without spurious overflow or underflow: the plain formula
// inside the range where the squares are safe, hypot outside it.
inline double norm2(double f, double g) {
    const double af = std::fabs(f), ag = std::fabs(g);
    const double big = af > ag ? af : ag;
    if (big < 1e150 && big > 1e-150) return std::sqrt(f * f + g * g);
    return std::hypot(f, g);
}

}  // namespace

void vd::eigen_sqrt_sorted(const double *lam, int p, double *sv, int *order) {
    std::vector<int> idx(static_cast<std::size_t>(p));
    std::iota(idx.begin(), idx.end(), 0);
    std::stable_sort(idx.begin(), idx.end(),
                     [lam](int a, int b) { return lam[a] > lam[b]; });
    const double top = p > 0 && lam[idx[0]] > 0.0 ? lam[idx[0]] : 0.0;
    const double floor = static_cast<double>(p) * machine_eps() * top;
    for (int i = 0; i < p; ++i) {
        const double l = lam[idx[i]];
        sv[i] = l > floor ? std::sqrt(l) : 0.0;
        if (order) order[i] = idx[i];
    }
}

namespace {

// The implicit QL iteration with the Wilkinson shift of the leading 2 x 2
// block, chasing the bulge from the bottom of the unreduced block up; a
// subdiagonal entry below eps (|d_m| + |d_m+1|) splits the matrix.  Each
// rotation G in the plane (i, i+1) turns the eigenvector matrix V into
// V G, and the rows of x, which hold V'x0, into G' (V'x0): the same
// update applied to the rows of x.
// The QL iteration of tridiag_eigen_rotate, each plane rotation (i, c, s)
// handed to rot as it is made, poll (when not empty) called before each
// sweep.
template <class Rot>
int ql_rotate(int p, double *d, double *e, Rot rot, const std::function<void()> &poll) {
    if (p <= 1) return 0;
    const double eps = vd::machine_eps();
    std::vector<double> ev(static_cast<std::size_t>(p), 0.0);
    std::copy(e, e + (p - 1), ev.begin());
    double *ee = ev.data();
    // An entry below eps |T| is the rounding of the reduction that made T
    // (backward stable in norm): setting it to zero changes no eigenvalue
    // by more than that reduction already may, and keeps the iteration from
    // chasing entries far below the matrix's own rounding level.
    double tnorm = 0.0;
    for (int i = 0; i < p; ++i) {
        const double r = std::fabs(d[i]) + (i > 0 ? std::fabs(ee[i - 1]) : 0.0) +
                         std::fabs(ee[i]);
        if (r > tnorm) tnorm = r;
    }
    const double small = eps * tnorm;
    // iterations in all, as many as 30 for every eigenvalue
    long long budget = 30LL * p;
    for (int l = 0; l < p; ++l) {
        for (;;) {
            int m = l;
            for (; m < p - 1; ++m) {
                const double dd = std::fabs(d[m]) + std::fabs(d[m + 1]);
                const double em = std::fabs(ee[m]);
                if (em <= eps * dd || em <= small) {
                    ee[m] = 0.0;
                    break;
                }
            }
            if (m == l) break;
            if (poll) poll();
            if (--budget < 0) {
                std::copy(ev.begin(), ev.begin() + (p - 1), e);
                return l + 1;
            }
            double g = (d[l + 1] - d[l]) / (2.0 * ee[l]);
            double r = norm2(g, 1.0);
            g = d[m] - d[l] + ee[l] / (g + std::copysign(r, g));
            double s = 1.0, c = 1.0, shift = 0.0;
            bool split = false;
            for (int i = m - 1; i >= l; --i) {
                const double f = s * ee[i], b = c * ee[i];
                r = norm2(f, g);
                ee[i + 1] = r;
                if (r == 0.0) {
                    // the rotation would be undefined: T splits here
                    d[i + 1] -= shift;
                    ee[m] = 0.0;
                    split = true;
                    break;
                }
                const double ir = 1.0 / r;
                s = f * ir;
                c = g * ir;
                g = d[i + 1] - shift;
                r = (d[i] - g) * s + 2.0 * c * b;
                shift = s * r;
                d[i + 1] = g + shift;
                g = c * r - b;
                rot(i, c, s);
            }
            if (split) continue;
            d[l] -= shift;
            ee[l] = g;
            ee[m] = 0.0;
        }
    }
    std::copy(ev.begin(), ev.begin() + (p - 1), e);
    return 0;
}


}  // namespace

int vd::tridiag_eigen_rotate(int p, double *d, double *e, double *x, int ldx,
                             int ncol, const std::function<void()> &poll) {
    const std::ptrdiff_t ld = ldx;
    return ql_rotate(p, d, e, [=](int i, double c, double s) {
        for (int k = 0; k < ncol; ++k) {
            double *xc = x + k * ld;
            const double t = xc[i + 1];
            xc[i + 1] = s * xc[i] + c * t;
            xc[i] = c * xc[i] - s * t;
        }
    }, poll);
}

int vd::tridiag_eigen_rotate_rows(int p, double *d, double *e, double *x,
                                  int ncol, const std::function<void()> &poll) {
    const std::ptrdiff_t nc = ncol;
    return ql_rotate(p, d, e, [=](int i, double c, double s) {
        double *__restrict a = x + i * nc;
        double *__restrict b = a + nc;
        std::ptrdiff_t k = 0;
        // four at a time, in a form the compiler turns into vector code
        for (; k + 4 <= nc; k += 4) {
            const double u0 = a[k], u1 = a[k + 1], u2 = a[k + 2], u3 = a[k + 3];
            const double t0 = b[k], t1 = b[k + 1], t2 = b[k + 2], t3 = b[k + 3];
            b[k] = s * u0 + c * t0;
            b[k + 1] = s * u1 + c * t1;
            b[k + 2] = s * u2 + c * t2;
            b[k + 3] = s * u3 + c * t3;
            a[k] = c * u0 - s * t0;
            a[k + 1] = c * u1 - s * t1;
            a[k + 2] = c * u2 - s * t2;
            a[k + 3] = c * u3 - s * t3;
        }
        for (; k < nc; ++k) {
            const double u = a[k], t = b[k];
            b[k] = s * u + c * t;
            a[k] = c * u - s * t;
        }
    }, poll);
}
