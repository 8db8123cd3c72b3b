// linpack.cpp -- the LINPACK routines the engine calls, carried by the
// engine itself so that it needs none from its host: QR with and without
// column pivoting and its applications (dqrdc, dqrsl), pivoted Cholesky
// (dchdc), triangular solve and condition estimate (dtrsl, dtrco) and the
// singular value decomposition (dsvdc).  Each follows LINPACK's algorithm
// step by step -- the same reflectors and rotations in the same order, the
// same storage of qraux and of the factors, the same statuses, the inner
// products, norms, rotations and updates through the BLAS as LINPACK makes
// them -- so the reference path gives LINPACK's results to rounding.
// Indices in the comments and in the accessors below are 1-based, as in the
// algorithms' descriptions.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "linalg/linalg.h"

namespace vd {
namespace linpack {

namespace {

// Column-major access, 1-based.
struct Mat {
    double *a;
    std::ptrdiff_t ld;
    double &operator()(int i, int j) const { return a[(i - 1) + (j - 1) * ld]; }
    double *col(int i, int j) const { return &(*this)(i, j); }
};

inline double nrm2(int n, const double *x) { return n > 0 ? la::dnrm2(n, x, 1) : 0.0; }
inline double dot(int n, const double *x, const double *y) {
    return n > 0 ? la::ddot(n, x, 1, y, 1) : 0.0;
}
inline void axpy(int n, double a, const double *x, double *y) {
    if (n > 0) la::daxpy(n, a, x, 1, y, 1);
}
inline void scal(int n, double a, double *x) {
    if (n > 0) la::dscal(n, a, x, 1);
}
inline void swapv(int n, double *x, int incx, double *y, int incy) {
    if (n > 0) la::dswap(n, x, incx, y, incy);
}
inline double asum(int n, const double *x) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += std::fabs(x[i]);
    return s;
}
inline double sq(double x) { return x * x; }

// The initial and final columns of a pivoted QR (jpvt > 0, < 0) moved to
// the front and the back; returns [pl, pu], the free ones.
void qr_fixed_columns(const Mat &X, int n, int p, int *jpvt, int *pl, int *pu) {
    for (int j = 1; j <= p; ++j) {
        const bool swapj = jpvt[j - 1] > 0, negj = jpvt[j - 1] < 0;
        jpvt[j - 1] = negj ? -j : j;
        if (swapj) {
            if (j != *pl) swapv(n, X.col(1, *pl), 1, X.col(1, j), 1);
            jpvt[j - 1] = jpvt[*pl - 1];
            jpvt[*pl - 1] = j;
            ++*pl;
        }
    }
    *pu = p;
    for (int j = p; j >= 1; --j) {
        if (jpvt[j - 1] >= 0) continue;
        jpvt[j - 1] = -jpvt[j - 1];
        if (j != *pu) {
            swapv(n, X.col(1, *pu), 1, X.col(1, j), 1);
            std::swap(jpvt[*pu - 1], jpvt[j - 1]);
        }
        --*pu;
    }
}

// The free column of largest remaining norm brought to position l.
void qr_pivot(const Mat &X, int n, int l, int pu, double *qraux, double *work, int *jpvt) {
    double maxnrm = 0.0;
    int maxj = l;
    for (int j = l; j <= pu; ++j)
        if (qraux[j - 1] > maxnrm) {
            maxnrm = qraux[j - 1];
            maxj = j;
        }
    if (maxj == l) return;
    swapv(n, X.col(1, l), 1, X.col(1, maxj), 1);
    qraux[maxj - 1] = qraux[l - 1];
    work[maxj - 1] = work[l - 1];
    std::swap(jpvt[maxj - 1], jpvt[l - 1]);
}

// Reflector j of a dqrdc factorisation applied to v (n long).
void reflect(const Mat &X, int n, int j, const double *qraux, double *v) {
    const double temp = X(j, j);
    X(j, j) = qraux[j - 1];
    const double t = -dot(n - j + 1, X.col(j, j), v + j - 1) / X(j, j);
    axpy(n - j + 1, t, X.col(j, j), v + j - 1);
    X(j, j) = temp;
}

}  // namespace

void dqrdc(double *x, int ldx, int n, int p, double *qraux, int *jpvt, double *work,
           int job) {
    const Mat X{x, ldx};
    int pl = 1, pu = 0;
    if (job != 0) qr_fixed_columns(X, n, p, jpvt, &pl, &pu);
    for (int j = pl; j <= pu; ++j) {
        qraux[j - 1] = nrm2(n, X.col(1, j));
        work[j - 1] = qraux[j - 1];
    }
    const int lup = std::min(n, p);
    for (int l = 1; l <= lup; ++l) {
        if (l >= pl && l < pu) qr_pivot(X, n, l, pu, qraux, work, jpvt);
        qraux[l - 1] = 0.0;
        if (l == n) continue;
        double nrmxl = nrm2(n - l + 1, X.col(l, l));
        if (nrmxl == 0.0) continue;
        if (X(l, l) != 0.0) nrmxl = std::copysign(nrmxl, X(l, l));
        scal(n - l + 1, 1.0 / nrmxl, X.col(l, l));
        X(l, l) = 1.0 + X(l, l);
        // the reflector applied to the remaining columns, their norms
        // downdated (recomputed when the downdate has lost its accuracy)
        for (int j = l + 1; j <= p; ++j) {
            const double t = -dot(n - l + 1, X.col(l, l), X.col(l, j)) / X(l, l);
            axpy(n - l + 1, t, X.col(l, l), X.col(l, j));
            if (j < pl || j > pu || qraux[j - 1] == 0.0) continue;
            const double tt = std::max(1.0 - sq(std::fabs(X(l, j)) / qraux[j - 1]), 0.0);
            if (1.0 + 0.05 * tt * sq(qraux[j - 1] / work[j - 1]) != 1.0) {
                qraux[j - 1] *= std::sqrt(tt);
            } else {
                qraux[j - 1] = nrm2(n - l, X.col(l + 1, j));
                work[j - 1] = qraux[j - 1];
            }
        }
        qraux[l - 1] = X(l, l);
        X(l, l) = -nrmxl;
    }
}

void dqrsl(double *x, int ldx, int n, int k, double *qraux, double *y, double *qy,
           double *qty, double *b, double *rsd, double *xb, int job, int *info) {
    const Mat X{x, ldx};
    *info = 0;
    const bool cqy = job / 10000 != 0, cqty = job % 10000 != 0,
               cb = (job % 1000) / 100 != 0, cr = (job % 100) / 10 != 0, cxb = job % 10 != 0;
    const int ju = std::min(k, n - 1);
    if (ju == 0) {
        if (cqy) qy[0] = y[0];
        if (cqty) qty[0] = y[0];
        if (cxb) xb[0] = y[0];
        if (cb) {
            if (X(1, 1) == 0.0) *info = 1;
            else b[0] = y[0] / X(1, 1);
        }
        if (cr) rsd[0] = 0.0;
        return;
    }
    if (cqy && qy != y) std::copy(y, y + n, qy);
    if (cqty && qty != y) std::copy(y, y + n, qty);
    if (cqy)
        for (int j = ju; j >= 1; --j)
            if (qraux[j - 1] != 0.0) reflect(X, n, j, qraux, qy);
    if (cqty)
        for (int j = 1; j <= ju; ++j)
            if (qraux[j - 1] != 0.0) reflect(X, n, j, qraux, qty);
    if (cb) std::copy(qty, qty + k, b);
    if (cxb) std::copy(qty, qty + k, xb);
    if (cr && k < n) std::copy(qty + k, qty + n, rsd + k);
    if (cxb) std::fill(xb + k, xb + std::max(n, k), 0.0);
    if (cr) std::fill(rsd, rsd + k, 0.0);
    if (cb)
        for (int j = k; j >= 1; --j) {
            if (X(j, j) == 0.0) {
                *info = j;
                break;
            }
            b[j - 1] /= X(j, j);
            if (j > 1) axpy(j - 1, -b[j - 1], X.col(1, j), b);
        }
    if (cr || cxb)
        for (int j = ju; j >= 1; --j) {
            if (qraux[j - 1] == 0.0) continue;
            if (cr) reflect(X, n, j, qraux, rsd);
            if (cxb) reflect(X, n, j, qraux, xb);
        }
}

void dtrsl(double *t, int ldt, int n, double *b, int job, int *info) {
    const Mat T{t, ldt};
    for (int i = 1; i <= n; ++i)
        if (T(i, i) == 0.0) {
            *info = i;
            return;
        }
    *info = 0;
    const bool upper = job % 10 != 0, trans = (job % 100) / 10 != 0;
    if (!upper && !trans) {  // T x = b, T lower
        b[0] /= T(1, 1);
        for (int j = 2; j <= n; ++j) {
            axpy(n - j + 1, -b[j - 2], T.col(j, j - 1), b + j - 1);
            b[j - 1] /= T(j, j);
        }
    } else if (upper && !trans) {  // T x = b, T upper
        b[n - 1] /= T(n, n);
        for (int j = n - 1; j >= 1; --j) {
            axpy(j, -b[j], T.col(1, j + 1), b);
            b[j - 1] /= T(j, j);
        }
    } else if (!upper) {  // T' x = b, T lower
        b[n - 1] /= T(n, n);
        for (int j = n - 1; j >= 1; --j) {
            b[j - 1] -= dot(n - j, T.col(j + 1, j), b + j);
            b[j - 1] /= T(j, j);
        }
    } else {  // T' x = b, T upper
        b[0] /= T(1, 1);
        for (int j = 2; j <= n; ++j) {
            b[j - 1] -= dot(j - 1, T.col(1, j), b);
            b[j - 1] /= T(j, j);
        }
    }
}

namespace {

// dtrco's first solve, T' y = e, the signs of e chosen as the solve goes to
// make y large; z (n) gets y.
void trco_solve_transposed(const Mat &T, int n, bool lower, double *z) {
    double ek = 1.0;
    std::fill(z, z + n, 0.0);
    for (int kk = 1; kk <= n; ++kk) {
        const int k = lower ? n + 1 - kk : kk;
        if (z[k - 1] != 0.0) ek = std::copysign(ek, -z[k - 1]);
        if (std::fabs(ek - z[k - 1]) > std::fabs(T(k, k))) {
            const double s = std::fabs(T(k, k)) / std::fabs(ek - z[k - 1]);
            scal(n, s, z);
            ek *= s;
        }
        double wk = ek - z[k - 1], wkm = -ek - z[k - 1];
        double s = std::fabs(wk), sm = std::fabs(wkm);
        if (T(k, k) != 0.0) {
            wk /= T(k, k);
            wkm /= T(k, k);
        } else {
            wk = 1.0;
            wkm = 1.0;
        }
        if (kk != n) {
            const int j1 = lower ? 1 : k + 1, j2 = lower ? k - 1 : n;
            for (int j = j1; j <= j2; ++j) {
                sm += std::fabs(z[j - 1] + wkm * T(k, j));
                z[j - 1] += wk * T(k, j);
                s += std::fabs(z[j - 1]);
            }
            if (s < sm) {
                const double w = wkm - wk;
                wk = wkm;
                for (int j = j1; j <= j2; ++j) z[j - 1] += w * T(k, j);
            }
        }
        z[k - 1] = wk;
    }
    scal(n, 1.0 / asum(n, z), z);
}

}  // namespace

void dtrco(double *t, int ldt, int n, double *rcond, double *z, int job) {
    const Mat T{t, ldt};
    const bool lower = job == 0;
    double tnorm = 0.0;
    for (int j = 1; j <= n; ++j) {
        const int l = lower ? n + 1 - j : j, i1 = lower ? j : 1;
        tnorm = std::max(tnorm, asum(l, T.col(i1, j)));
    }
    trco_solve_transposed(T, n, lower, z);
    // then T z = y
    double ynorm = 1.0;
    for (int kk = 1; kk <= n; ++kk) {
        const int k = lower ? kk : n + 1 - kk;
        if (std::fabs(z[k - 1]) > std::fabs(T(k, k))) {
            const double s = std::fabs(T(k, k)) / std::fabs(z[k - 1]);
            scal(n, s, z);
            ynorm *= s;
        }
        if (T(k, k) != 0.0) z[k - 1] /= T(k, k);
        else z[k - 1] = 1.0;
        const int i1 = lower ? k + 1 : 1;
        if (kk < n) axpy(n - kk, -z[k - 1], T.col(i1, k), z + i1 - 1);
    }
    const double s = 1.0 / asum(n, z);
    scal(n, s, z);
    ynorm *= s;
    *rcond = tnorm != 0.0 ? ynorm / tnorm : 0.0;
}

namespace {

// Symmetric exchange of rows and columns k < l of the upper triangle of A.
void chdc_exchange(const Mat &A, int p, int k, int l) {
    swapv(k - 1, A.col(1, k), 1, A.col(1, l), 1);
    std::swap(A(k, k), A(l, l));
    for (int j = k + 1; j <= p; ++j) {
        if (j < l) std::swap(A(k, j), A(j, l));
        else if (j != l) std::swap(A(k, j), A(l, j));
    }
}

// The initial and final pivots of dchdc (jpvt > 0, < 0) moved to the front
// and the back; returns [pl, pu], the free ones.
void chdc_fixed(const Mat &A, int p, int *jpvt, int *pl, int *pu) {
    for (int k = 1; k <= p; ++k) {
        const bool swapk = jpvt[k - 1] > 0, negk = jpvt[k - 1] < 0;
        jpvt[k - 1] = negk ? -k : k;
        if (!swapk) continue;
        if (k != *pl) {
            chdc_exchange(A, p, *pl, k);
            jpvt[k - 1] = jpvt[*pl - 1];
            jpvt[*pl - 1] = k;
        }
        ++*pl;
    }
    *pu = p;
    for (int kb = *pl; kb <= p; ++kb) {
        const int k = p - kb + *pl;
        if (jpvt[k - 1] >= 0) continue;
        jpvt[k - 1] = -jpvt[k - 1];
        if (*pu != k) {
            chdc_exchange(A, p, k, *pu);
            std::swap(jpvt[k - 1], jpvt[*pu - 1]);
        }
        --*pu;
    }
}

}  // namespace

void dchdc(double *a, int lda, int p, double *work, int *jpvt, int job, int *info) {
    const Mat A{a, lda};
    int pl = 1, pu = 0;
    *info = p;
    if (job != 0) chdc_fixed(A, p, jpvt, &pl, &pu);
    for (int k = 1; k <= p; ++k) {
        double maxdia = A(k, k);
        int maxl = k;
        if (k >= pl && k < pu)
            for (int l = k + 1; l <= pu; ++l)
                if (A(l, l) > maxdia) {
                    maxdia = A(l, l);
                    maxl = l;
                }
        if (maxdia <= 0.0) {
            *info = k - 1;
            return;
        }
        if (k != maxl) {
            swapv(k - 1, A.col(1, k), 1, A.col(1, maxl), 1);
            A(maxl, maxl) = A(k, k);
            A(k, k) = maxdia;
            std::swap(jpvt[maxl - 1], jpvt[k - 1]);
        }
        work[k - 1] = std::sqrt(A(k, k));
        A(k, k) = work[k - 1];
        for (int j = k + 1; j <= p; ++j) {
            if (k != maxl) {
                if (j < maxl) std::swap(A(k, j), A(j, maxl));
                else if (j != maxl) std::swap(A(k, j), A(maxl, j));
            }
            A(k, j) /= work[k - 1];
            work[j - 1] = A(k, j);
            axpy(j - k, -A(k, j), work + k, A.col(k + 1, j));
        }
    }
}

namespace {

// The state of dsvdc's iteration on the bidiagonal matrix (diagonal s,
// superdiagonal e) and the vectors it rotates.
struct Svd {
    int n, p;
    double *s, *e;
    Mat U, V;
    bool wantu, wantv;
};

// Householder reduction of X to bidiagonal form: the diagonal in s, the
// superdiagonal in e, the left reflectors kept in U's columns and the right
// ones in V's when asked for.  Returns the order m of the bidiagonal
// matrix; nct, nrt the numbers of left and right reflectors.
int svd_bidiagonalize(const Mat &X, Svd &w, double *work, int nct, int nrt) {
    const int n = w.n, p = w.p;
    double *s = w.s, *e = w.e;
    const int lu = std::max(nct, nrt);
    for (int l = 1; l <= lu; ++l) {
        const int lp1 = l + 1;
        if (l <= nct) {
            s[l - 1] = nrm2(n - l + 1, X.col(l, l));
            if (s[l - 1] != 0.0) {
                if (X(l, l) != 0.0) s[l - 1] = std::copysign(s[l - 1], X(l, l));
                scal(n - l + 1, 1.0 / s[l - 1], X.col(l, l));
                X(l, l) = 1.0 + X(l, l);
            }
            s[l - 1] = -s[l - 1];
        }
        for (int j = lp1; j <= p; ++j) {
            if (l <= nct && s[l - 1] != 0.0) {
                const double t = -dot(n - l + 1, X.col(l, l), X.col(l, j)) / X(l, l);
                axpy(n - l + 1, t, X.col(l, l), X.col(l, j));
            }
            e[j - 1] = X(l, j);  // the l-th row, for the row transformation
        }
        if (w.wantu && l <= nct)
            for (int i = l; i <= n; ++i) w.U(i, l) = X(i, l);
        if (l > nrt) continue;
        e[l - 1] = nrm2(p - l, e + l);
        if (e[l - 1] != 0.0) {
            if (e[lp1 - 1] != 0.0) e[l - 1] = std::copysign(e[l - 1], e[lp1 - 1]);
            scal(p - l, 1.0 / e[l - 1], e + l);
            e[lp1 - 1] = 1.0 + e[lp1 - 1];
        }
        e[l - 1] = -e[l - 1];
        if (lp1 <= n && e[l - 1] != 0.0) {
            for (int i = lp1; i <= n; ++i) work[i - 1] = 0.0;
            for (int j = lp1; j <= p; ++j) axpy(n - l, e[j - 1], X.col(lp1, j), work + l);
            for (int j = lp1; j <= p; ++j)
                axpy(n - l, -e[j - 1] / e[lp1 - 1], work + l, X.col(lp1, j));
        }
        if (w.wantv)
            for (int i = lp1; i <= p; ++i) w.V(i, l) = e[i - 1];
    }
    const int m = std::min(p, n + 1), nctp1 = nct + 1, nrtp1 = nrt + 1;
    if (nct < p) s[nctp1 - 1] = X(nctp1, nctp1);
    if (n < m) s[m - 1] = 0.0;
    if (nrtp1 < m) e[nrtp1 - 1] = X(nrtp1, m);
    e[m - 1] = 0.0;
    return m;
}

// The left vectors (ncu columns) formed over the reflectors in U.
void svd_form_u(Svd &w, int nct, int ncu) {
    const Mat &U = w.U;
    const int n = w.n;
    for (int j = nct + 1; j <= ncu; ++j) {
        for (int i = 1; i <= n; ++i) U(i, j) = 0.0;
        U(j, j) = 1.0;
    }
    for (int l = nct; l >= 1; --l) {
        if (w.s[l - 1] == 0.0) {
            for (int i = 1; i <= n; ++i) U(i, l) = 0.0;
            U(l, l) = 1.0;
            continue;
        }
        for (int j = l + 1; j <= ncu; ++j) {
            const double t = -dot(n - l + 1, U.col(l, l), U.col(l, j)) / U(l, l);
            axpy(n - l + 1, t, U.col(l, l), U.col(l, j));
        }
        scal(n - l + 1, -1.0, U.col(l, l));
        U(l, l) = 1.0 + U(l, l);
        for (int i = 1; i < l; ++i) U(i, l) = 0.0;
    }
}

// The right vectors formed over the reflectors in V.
void svd_form_v(Svd &w, int nrt) {
    const Mat &V = w.V;
    const int p = w.p;
    for (int l = p; l >= 1; --l) {
        const int lp1 = l + 1;
        if (l <= nrt && w.e[l - 1] != 0.0)
            for (int j = lp1; j <= p; ++j) {
                const double t = -dot(p - l, V.col(lp1, l), V.col(lp1, j)) / V(lp1, l);
                axpy(p - l, t, V.col(lp1, l), V.col(lp1, j));
            }
        for (int i = 1; i <= p; ++i) V(i, l) = 0.0;
        V(l, l) = 1.0;
    }
}

inline void rot(int n, double *x, double *y, double c, double s) {
    if (n > 0) la::drot(n, x, 1, y, 1, c, s);
}

// An element of size x beside neighbours of total size test is negligible
// when adding it changes test by no more than 1e-15 of test (1e-100 guards
// a zero test).  This relative form of LINPACK's test + x == test is the
// one R's copy of the routine makes, which the reference path ran before
// the engine carried its own: with it the singular values and vectors are
// those of before to the last bit, and the test does not depend on the
// precision the sum is formed in.  (A NaN counts as negligible, as there.)
inline bool negligible(double test, double x) {
    const double ztest = test + x;
    return !(std::fabs(test - ztest) / (1.0e-100 + test) > 1.0e-15);
}

// The negligible elements of s and e: sets l and returns the case
//   1  s(m) and e(l-1) negligible, l < m: deflate s(m)
//   2  s(l) negligible, l < m: split
//   3  e(l-1) negligible, l < m, s(l..m) not: a QR step
//   4  e(m-1) negligible: convergence
// (l 1-based, as the step that follows takes it).
int svd_split(Svd &w, int m, int *lout) {
    double *s = w.s, *e = w.e;
    int l = m - 1;
    for (; l >= 1; --l) {
        const double test = std::fabs(s[l - 1]) + std::fabs(s[l]);
        if (negligible(test, std::fabs(e[l - 1]))) {
            e[l - 1] = 0.0;
            break;
        }
    }
    int kase;
    if (l == m - 1) {
        kase = 4;
    } else {
        int ls = m;
        for (; ls > l; --ls) {
            double test = 0.0;
            if (ls != m) test += std::fabs(e[ls - 1]);
            if (ls != l + 1) test += std::fabs(e[ls - 2]);
            if (negligible(test, std::fabs(s[ls - 1]))) {
                s[ls - 1] = 0.0;
                break;
            }
        }
        if (ls == l) {
            kase = 3;
        } else if (ls == m) {
            kase = 1;
        } else {
            kase = 2;
            l = ls;
        }
    }
    *lout = l + 1;
    return kase;
}

void svd_deflate(Svd &w, int l, int m) {
    double *s = w.s, *e = w.e;
    double f = e[m - 2];
    e[m - 2] = 0.0;
    for (int k = m - 1; k >= l; --k) {
        double t1 = s[k - 1], cs, sn;
        la::drotg(&t1, &f, &cs, &sn);
        s[k - 1] = t1;
        if (k != l) {
            f = -sn * e[k - 2];
            e[k - 2] = cs * e[k - 2];
        }
        if (w.wantv) rot(w.p, w.V.col(1, k), w.V.col(1, m), cs, sn);
    }
}

void svd_split_at(Svd &w, int l, int m) {
    double *s = w.s, *e = w.e;
    double f = e[l - 2];
    e[l - 2] = 0.0;
    for (int k = l; k <= m; ++k) {
        double t1 = s[k - 1], cs, sn;
        la::drotg(&t1, &f, &cs, &sn);
        s[k - 1] = t1;
        f = -sn * e[k - 1];
        e[k - 1] = cs * e[k - 1];
        if (w.wantu) rot(w.n, w.U.col(1, k), w.U.col(1, l - 1), cs, sn);
    }
}

// One implicitly shifted QR step on the block l..m, the shift from the
// trailing 2 x 2 block, the bulge chased down by rotations.
void svd_qr_step(Svd &w, int l, int m) {
    double *s = w.s, *e = w.e;
    const double scale = std::max({std::fabs(s[m - 1]), std::fabs(s[m - 2]),
                                   std::fabs(e[m - 2]), std::fabs(s[l - 1]),
                                   std::fabs(e[l - 1])});
    const double sm = s[m - 1] / scale, smm1 = s[m - 2] / scale, emm1 = e[m - 2] / scale,
                 sl = s[l - 1] / scale, el = e[l - 1] / scale;
    const double b = ((smm1 + sm) * (smm1 - sm) + emm1 * emm1) / 2.0, c = sq(sm * emm1);
    double shift = 0.0;
    if (b != 0.0 || c != 0.0) {
        shift = std::sqrt(b * b + c);
        if (b < 0.0) shift = -shift;
        shift = c / (b + shift);
    }
    double f = (sl + sm) * (sl - sm) + shift, g = sl * el, cs, sn;
    for (int k = l; k <= m - 1; ++k) {
        la::drotg(&f, &g, &cs, &sn);
        if (k != l) e[k - 2] = f;
        f = cs * s[k - 1] + sn * e[k - 1];
        e[k - 1] = cs * e[k - 1] - sn * s[k - 1];
        g = sn * s[k];
        s[k] = cs * s[k];
        if (w.wantv) rot(w.p, w.V.col(1, k), w.V.col(1, k + 1), cs, sn);
        la::drotg(&f, &g, &cs, &sn);
        s[k - 1] = f;
        f = cs * e[k - 1] + sn * s[k];
        s[k] = -sn * e[k - 1] + cs * s[k];
        g = sn * e[k];
        e[k] = cs * e[k];
        if (w.wantu && k < w.n) rot(w.n, w.U.col(1, k), w.U.col(1, k + 1), cs, sn);
    }
    e[m - 2] = f;
}

// A converged singular value made positive and moved to its place in the
// decreasing order (mm the order of the full bidiagonal matrix).
void svd_converged(Svd &w, int l, int mm) {
    double *s = w.s;
    if (s[l - 1] < 0.0) {
        s[l - 1] = -s[l - 1];
        if (w.wantv) scal(w.p, -1.0, w.V.col(1, l));
    }
    for (; l != mm && s[l - 1] < s[l]; ++l) {
        std::swap(s[l - 1], s[l]);
        if (w.wantv && l < w.p) swapv(w.p, w.V.col(1, l), 1, w.V.col(1, l + 1), 1);
        if (w.wantu && l < w.n) swapv(w.n, w.U.col(1, l), 1, w.U.col(1, l + 1), 1);
    }
}

}  // namespace

void dsvdc(double *x, int ldx, int n, int p, double *s, double *e, double *u, int ldu,
           double *v, int ldv, double *work, int job, int *info) {
    const int jobu = (job % 100) / 10, ncu = jobu > 1 ? std::min(n, p) : n;
    Svd w{n, p, s, e, Mat{u, ldu}, Mat{v, ldv}, jobu != 0, job % 10 != 0};
    *info = 0;
    if (n < 1 || p < 1) return;  // (no bidiagonal matrix to set up)
    const int nct = std::min(n - 1, p), nrt = std::max(0, std::min(p - 2, n));
    int m = svd_bidiagonalize(Mat{x, ldx}, w, work, nct, nrt);
    if (w.wantu) svd_form_u(w, nct, ncu);
    if (w.wantv) svd_form_v(w, nrt);
    const int mm = m, maxit = 30;
    int iter = 0;
    while (m > 0) {
        if (iter >= maxit) {
            *info = m;
            return;
        }
        int l = 0;
        switch (svd_split(w, m, &l)) {
        case 1: svd_deflate(w, l, m); break;
        case 2: svd_split_at(w, l, m); break;
        case 3:
            svd_qr_step(w, l, m);
            ++iter;
            break;
        default:
            svd_converged(w, l, mm);
            iter = 0;
            --m;
        }
    }
}

}  // namespace linpack
}  // namespace vd
