// eval_surface -- a fitted thin-plate surface, its gradient or its second
// partials at new points, point by point without forming the kernel matrix.
//
// With r = |x - c|, delta = x - c and E = a phi(r):
//   dE/dx_l          = a psi(r) delta_l,                 psi = phi'(r)/r
//   d2E/dx_l dx_k    = a (chi(r) delta_l delta_k + psi(r) [l = k]),
//                                                        chi = psi'(r)/r
// and for q = 2m - d
//   d odd:  phi = r^q,       psi = q r^(q-2),
//           chi = q (q-2) r^(q-4)
//   d even: phi = r^q ln r,  psi = r^(q-2) (q ln r + 1),
//           chi = r^(q-4) ((q-2)(q ln r + 1) + q).
// psi delta vanishes at r = 0 for q >= 2 and chi delta delta, psi for q >= 3
// (odd d) or q >= 4 (even d): the value 0 is used there.  For q <= 2 (q = 2,
// r^2 ln r: psi ~ 2 ln r; q = 1, r: chi ~ -1/r^3) the second partials have
// no value at a centre with a nonzero coefficient: they are NaN at such a
// point, finite everywhere else.  Powers of r come from s = r^2 by
// multiplication and one sqrt (odd d) or one log (even d).
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "kernel/kernel.h"
#include "util/internal.h"
#include "util/parallel.h"

namespace vd {

namespace {

constexpr int kCentreBlock = 256;  // centres per pass over a point
constexpr int kPointBlock = 64;    // points per unit of parallel work

inline double ipow(double s, int n) {
    double r = 1.0;
    while (n > 0) {
        if (n & 1) r *= s;
        n >>= 1;
        if (n) s *= s;
    }
    return r;
}

// Exponent vectors of the monomials of degree < m in d variables, in the
// order of dmaketg_: degree by degree, descending lexicographic order.
void monomial_exponents(int m, int d, std::vector<int> &ex) {
    std::vector<int> e(d, 0);
    for (int deg = 0; deg < m; ++deg) {
        // first vector of this degree: (deg, 0, ..., 0); the next one in
        // descending order moves one unit from the last nonzero place
        // before the end to its right neighbour and collects the tail.
        std::fill(e.begin(), e.end(), 0);
        e[0] = deg;
        for (;;) {
            ex.insert(ex.end(), e.begin(), e.end());
            if (d == 1) break;
            int p = d - 2;
            while (p >= 0 && e[p] == 0) --p;
            if (p < 0) break;
            const int tail = e[d - 1];
            e[d - 1] = 0;
            --e[p];
            e[p + 1] = tail + 1;
        }
    }
}

// The multi-indices of the output columns: nout vectors of length d.
std::vector<int> derivative_indices(int d, int deriv) {
    std::vector<int> al;
    if (deriv == 0) {
        al.assign(d, 0);
    } else if (deriv == 1) {
        for (int l = 0; l < d; ++l)
            for (int v = 0; v < d; ++v) al.push_back(v == l ? 1 : 0);
    } else {
        for (int l = 0; l < d; ++l)
            for (int k = l; k < d; ++k)
                for (int v = 0; v < d; ++v)
                    al.push_back((v == l ? 1 : 0) + (v == k ? 1 : 0));
    }
    return al;
}

struct Problem {
    KernelForm f;
    int m, d, nb, ncov, npoly, deriv, nout;
    const double *pts, *cen, *cov, *coef;
    long long ldp, ldc, ldz, ldo;
    const int *ex;     // npoly x d exponents
    const int *alpha;  // nout x d derivative multi-indices
    double *out;
};

// Per-thread scratch: coordinate differences, squared distances, the two
// weights per centre, the powers of the point's coordinates, accumulators,
// the point itself.
struct Scratch {
    double *delta, *s, *w, *u, *pw, *acc, *x;
    static long long size(int d, int m, int nout) {
        return (static_cast<long long>(d) + 3) * kCentreBlock +
               static_cast<long long>(d) * m + nout + d;
    }
    Scratch(double *base, int d, int m, int nout) {
        delta = base;
        s = delta + static_cast<long long>(d) * kCentreBlock;
        w = s + kCentreBlock;
        u = w + kCentreBlock;
        pw = u + kCentreBlock;
        acc = pw + static_cast<long long>(d) * m;
        x = acc + nout;
    }
};

// The polynomial part of output column o at the point whose powers are pw.
double poly_term(const Problem &P, const double *pw, int o) {
    const int *al = P.alpha + static_cast<long long>(o) * P.d;
    double sum = 0.0;
    for (int t = 0; t < P.npoly; ++t) {
        const int *e = P.ex + static_cast<long long>(t) * P.d;
        double v = P.coef[t];
        for (int l = 0; l < P.d && v != 0.0; ++l) {
            const int el = e[l], a = al[l];
            if (el < a) {
                v = 0.0;
            } else {
                for (int z = 0; z < a; ++z) v *= el - z;
                v *= pw[static_cast<long long>(l) * P.m + (el - a)];
            }
        }
        sum += v;
    }
    return sum;
}

// The differences x - centre (delta, by coordinate) and the squared
// distances s over one block of centres.
void squared_distances(const Problem &P, const Scratch &S, int j0, int nc) {
    double *s = S.s;
    for (int jj = 0; jj < nc; ++jj) s[jj] = 0.0;
    for (int l = 0; l < P.d; ++l) {
        double *dl = S.delta + static_cast<long long>(l) * kCentreBlock;
        const double *bl = P.cen + j0 + l * P.ldc;
        const double x = S.x[l];
        for (int jj = 0; jj < nc; ++jj) {
            const double t = x - bl[jj];
            dl[jj] = t;
            s[jj] += t * t;
        }
    }
}

// The value: sum_j c_j E(s_j) into acc(1).
void value_sum(const Problem &P, const Scratch &S, const double *c, int nc) {
    const int h = P.f.half;
    const double *s = S.s;
    double *w = S.w;
    // w = s^h ln s (even d) or s^h sqrt(s) (odd d); ln 1 = 0 gives the
    // value 0 at a centre without a branch
    if (P.f.even) {
        for (int jj = 0; jj < nc; ++jj) w[jj] = std::log(s[jj] == 0.0 ? 1.0 : s[jj]);
    } else {
        for (int jj = 0; jj < nc; ++jj) w[jj] = std::sqrt(s[jj]);
    }
    for (int t = 0; t < h; ++t)
        for (int jj = 0; jj < nc; ++jj) w[jj] *= s[jj];
    // four interleaved partial sums, combined in a fixed order
    double p0 = 0.0, p1 = 0.0, p2 = 0.0, p3 = 0.0;
    int jj = 0;
    for (; jj + 4 <= nc; jj += 4) {
        p0 += c[jj] * w[jj];
        p1 += c[jj + 1] * w[jj + 1];
        p2 += c[jj + 2] * w[jj + 2];
        p3 += c[jj + 3] * w[jj + 3];
    }
    for (; jj < nc; ++jj) p0 += c[jj] * w[jj];
    S.acc[0] += (p0 + p1) + (p2 + p3);
}

// psi (w) and, for second derivatives, chi (u), times the coefficient;
// for odd d both without their common factor q.  At a centre: the limit
// 0, or NaN where the second partials have none (which then carries to
// every column of the point, the differences there being 0).
void derivative_weights(const Problem &P, const Scratch &S, const double *c,
                        int nc) {
    const int q = P.f.q, h = P.f.half;
    const double *s = S.s;
    double *w = S.w, *u = S.u;
    const bool no_limit = P.deriv == 2 && q <= 2;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto at_centre = [&](int jj) {
        w[jj] = no_limit && c[jj] != 0.0 ? nan : 0.0;
        u[jj] = w[jj];
    };
    if (P.f.even) {
        const double hq = 0.5 * q;
        for (int jj = 0; jj < nc; ++jj) {
            const double sj = s[jj];
            if (sj == 0.0) {
                at_centre(jj);
                continue;
            }
            const double g = hq * std::log(sj) + 1.0;  // q ln r + 1
            const double p = ipow(sj, h - 1);          // r^(q-2)
            w[jj] = c[jj] * (p * g);
            if (P.deriv == 2) u[jj] = c[jj] * ((p / sj) * ((q - 2) * g + q));
        }
        return;
    }
    for (int jj = 0; jj < nc; ++jj) {
        const double sj = s[jj];
        if (sj == 0.0) {
            at_centre(jj);
            continue;
        }
        const double r = std::sqrt(sj);
        // r^(q-2) = s^((q-1)/2) / r
        const double p = (h >= 1) ? ipow(sj, h - 1) * r : 1.0 / r;
        w[jj] = c[jj] * p;
        if (P.deriv == 2) u[jj] = c[jj] * ((q - 2) * (p / sj));
    }
}

// The gradient: sum_j w_j delta_lj into acc(l).
void gradient_sums(const Problem &P, const Scratch &S, int nc) {
    const double *w = S.w;
    for (int l = 0; l < P.d; ++l) {
        const double *dl = S.delta + static_cast<long long>(l) * kCentreBlock;
        double al = S.acc[l];
        for (int jj = 0; jj < nc; ++jj) al += w[jj] * dl[jj];
        S.acc[l] = al;
    }
}

// The second partials, upper triangle by rows: sum_j u_j delta_lj delta_kj
// (+ w_j on the diagonal) into acc.
void hessian_sums(const Problem &P, const Scratch &S, int nc) {
    const int d = P.d;
    const double *w = S.w, *u = S.u;
    int o = 0;
    for (int l = 0; l < d; ++l) {
        const double *dl = S.delta + static_cast<long long>(l) * kCentreBlock;
        for (int k = l; k < d; ++k, ++o) {
            const double *dk = S.delta + static_cast<long long>(k) * kCentreBlock;
            double ao = S.acc[o];
            if (k == l) {
                for (int jj = 0; jj < nc; ++jj) ao += u[jj] * dl[jj] * dk[jj] + w[jj];
            } else {
                for (int jj = 0; jj < nc; ++jj) ao += u[jj] * dl[jj] * dk[jj];
            }
            S.acc[o] = ao;
        }
    }
}

// The kernel sums of one point over one block of centres, added to acc in
// the order of the centres.
void kernel_block(const Problem &P, const Scratch &S, int j0, int nc) {
    const double *c = P.coef + P.npoly + P.ncov + j0;
    squared_distances(P, S, j0, nc);
    if (P.deriv == 0) {
        value_sum(P, S, c, nc);
        return;
    }
    derivative_weights(P, S, c, nc);
    if (P.deriv == 1)
        gradient_sums(P, S, nc);
    else
        hessian_sums(P, S, nc);
}

void eval_point(const Problem &P, const Scratch &S, long long i) {
    const int d = P.d, m = P.m;
    for (int l = 0; l < d; ++l) {
        const double x = P.pts[i + l * P.ldp];
        double *pl = S.pw + static_cast<long long>(l) * m;
        pl[0] = 1.0;
        for (int k = 1; k < m; ++k) pl[k] = pl[k - 1] * x;
        S.x[l] = x;
    }
    for (int o = 0; o < P.nout; ++o) S.acc[o] = 0.0;
    for (int j0 = 0; j0 < P.nb; j0 += kCentreBlock)
        kernel_block(P, S, j0, std::min(kCentreBlock, P.nb - j0));
    const double kf = (P.deriv == 0) ? P.f.scale
                      : (P.f.even ? P.f.a : P.f.a * P.f.q);
    for (int o = 0; o < P.nout; ++o) {
        double v = poly_term(P, S.pw, o);
        if (P.deriv == 0)
            for (int t = 0; t < P.ncov; ++t)
                v += P.cov[i + t * P.ldz] * P.coef[P.npoly + t];
        P.out[i + o * P.ldo] = v + kf * S.acc[o];
    }
}

// Coefficients near the top of the floating-point range (those of a fit to
// responses near 1e308) overflow in the sums over the centres although the
// surface itself lies within the range.  Beyond 2^kLargeExponent they are
// evaluated as coef 2^-e, e the exponent of the largest, and the results
// scaled back by 2^e: a power of two changes no digit, and the coefficients
// that fall below the normal range then are 2^-120 of the largest or less.
constexpr int kLargeExponent = 900;

int large_exponent(const double *coef, int n) {
    double big = 0.0;
    for (int i = 0; i < n; ++i) big = std::max(big, std::fabs(coef[i]));
    if (!(big > 0.0) || !std::isfinite(big)) return 0;
    int e = 0;
    std::frexp(big, &e);
    return e > kLargeExponent ? e : 0;
}

}  // namespace

long long surface_columns(int d, int deriv) {
    if (deriv == 0) return 1;
    if (deriv == 1) return d;
    return static_cast<long long>(d) * (d + 1) / 2;
}

int eval_surface_check(int m, int d, int nnew, int ldnew, int nb, int ldc, int ncov,
                       int ldcov, long long ncoef, int deriv, int nthreads, int ldout) {
    int mm = m, dd = d;
    const int npoly = (m >= 1 && d >= 1) ? mkpoly_(&mm, &dd) : 0;
    const KernelForm f = kernel_form(m, d);
    if (npoly <= 0 || 2LL * m - d <= 0 || !f.fast) return 1;
    if (ncov < 0 || nb < 1 || nnew < 0) return 3;
    if (ncoef != static_cast<long long>(npoly) + ncov + nb) return 2;
    if (ldnew < nnew || ldc < nb || ldout < nnew || (deriv == 0 && ncov > 0 && ldcov < nnew))
        return 3;
    if (deriv < 0 || deriv > 2) return 4;
    if (nthreads < 1) return 6;
    return 0;
}

int eval_surface(int m, int d, int nnew, const double *newpts, int ldnew,
                 int nb, const double *centres, int ldc, int ncov,
                 const double *newcov, int ldcov, const double *coef,
                 int ncoef, int deriv, int nthreads, double *out, int ldout,
                 const Host *host) {
    const int bad = eval_surface_check(m, d, nnew, ldnew, nb, ldc, ncov, ldcov, ncoef, deriv,
                                       nthreads, ldout);
    if (bad != 0) return bad;
    if (nnew == 0) return 0;
    int mm = m, dd = d;
    const int npoly = mkpoly_(&mm, &dd);
    const KernelForm f = kernel_form(m, d);
    const long long nout = surface_columns(d, deriv);
    const long long nblocks = (static_cast<long long>(nnew) + kPointBlock - 1) / kPointBlock;
    const int nt = thread_count(nthreads, nblocks);
    std::vector<int> ex, alpha;
    std::vector<double> work, scaled;
    const long long per = Scratch::size(d, m, static_cast<int>(nout));
    const int e = large_exponent(coef, ncoef);
    try {
        ex.reserve(static_cast<size_t>(npoly) * d);
        monomial_exponents(m, d, ex);
        alpha = derivative_indices(d, deriv);
        work.assign(static_cast<size_t>(per * nt), 0.0);
        if (e != 0) scaled.assign(coef, coef + ncoef);
    } catch (const std::bad_alloc &) {
        return 7;
    }
    for (double &c : scaled) c = std::ldexp(c, -e);
    const double *cf = e != 0 ? scaled.data() : coef;
    if (static_cast<long long>(ex.size()) != static_cast<long long>(npoly) * d) return 1;

    // the covariate coefficients sit between the polynomial and the kernel
    // ones whatever deriv is; their values are read only for deriv 0
    const Problem P{f, m, d, nb, ncov, npoly, deriv, static_cast<int>(nout),
                    newpts, centres, newcov, cf, ldnew, ldc, ldcov, ldout,
                    ex.data(), alpha.data(), out};
    double *base = work.data();
    parallel_for(nblocks, nt, host, [&](long long b, int tid) {
        const Scratch S(base + tid * per, d, m, static_cast<int>(nout));
        const long long i1 = std::min<long long>(nnew, (b + 1) * kPointBlock);
        for (long long i = b * kPointBlock; i < i1; ++i) eval_point(P, S, i);
    });
    if (e != 0)
        for (long long o = 0; o < nout; ++o)
            for (long long i = 0; i < nnew; ++i) out[i + o * ldout] = std::ldexp(out[i + o * ldout], e);
    return 0;
}

}  // namespace vd
