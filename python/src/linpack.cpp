// linpack.cpp -- the LINPACK routines the engine calls (QR with and without
// column pivoting and its applications, pivoted Cholesky, triangular solve
// and condition estimate, singular value decomposition), for a host that
// does not bring them: R exports them from its own library, Python has
// none.  The QR, Cholesky and triangular routines follow the LINPACK
// algorithms step by step (the same reflectors, the same storage of qraux
// and of the factors, the same statuses), so the engine reads their
// results as it reads R's.  The singular value decomposition is LAPACK's
// (dgesvd) in LINPACK's calling convention: singular values in decreasing
// order, the vectors up to sign, the superdiagonal e zero.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

extern "C" {
double dnrm2_(const int *n, const double *x, const int *incx);
void dgesvd_(const char *jobu, const char *jobvt, const int *m, const int *n,
             double *a, const int *lda, double *s, double *u, const int *ldu,
             double *vt, const int *ldvt, double *work, const int *lwork,
             int *info, std::size_t, std::size_t);
}

namespace {

inline double nrm2(int n, const double *x) {
    const int one = 1;
    return n > 0 ? dnrm2_(&n, x, &one) : 0.0;
}
inline double dot(int n, const double *x, const double *y) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += x[i] * y[i];
    return s;
}
inline void axpy(int n, double a, const double *x, double *y) {
    for (int i = 0; i < n; ++i) y[i] += a * x[i];
}
inline void swapv(int n, double *x, int incx, double *y, int incy) {
    for (int i = 0; i < n; ++i) std::swap(x[i * incx], y[i * incy]);
}
inline double asum(int n, const double *x) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += std::fabs(x[i]);
    return s;
}

}  // namespace

extern "C" {

// Householder QR, column pivoting when job != 0 (jpvt as in LINPACK:
// > 0 initial, < 0 final, 0 free columns).  1-based indices below follow
// the algorithm's description.
void dqrdc_(double *x, const int *ldx, const int *np, const int *pp,
            double *qraux, int *jpvt, double *work, const int *job) {
    const int n = *np, p = *pp;
    const std::ptrdiff_t ld = *ldx;
    auto X = [&](int i, int j) -> double & { return x[(i - 1) + (j - 1) * ld]; };
    int pl = 1, pu = 0;
    if (*job != 0) {
        for (int j = 1; j <= p; ++j) {
            const bool swapj = jpvt[j - 1] > 0, negj = jpvt[j - 1] < 0;
            jpvt[j - 1] = negj ? -j : j;
            if (swapj) {
                if (j != pl) swapv(n, &X(1, pl), 1, &X(1, j), 1);
                jpvt[j - 1] = jpvt[pl - 1];
                jpvt[pl - 1] = j;
                ++pl;
            }
        }
        pu = p;
        for (int jj = 1; jj <= p; ++jj) {
            const int j = p - jj + 1;
            if (jpvt[j - 1] < 0) {
                jpvt[j - 1] = -jpvt[j - 1];
                if (j != pu) {
                    swapv(n, &X(1, pu), 1, &X(1, j), 1);
                    std::swap(jpvt[pu - 1], jpvt[j - 1]);
                }
                --pu;
            }
        }
        for (int j = pl; j <= pu; ++j) {
            qraux[j - 1] = nrm2(n, &X(1, j));
            work[j - 1] = qraux[j - 1];
        }
    }
    const int lup = std::min(n, p);
    for (int l = 1; l <= lup; ++l) {
        if (l >= pl && l < pu) {
            double maxnrm = 0.0;
            int maxj = l;
            for (int j = l; j <= pu; ++j)
                if (qraux[j - 1] > maxnrm) {
                    maxnrm = qraux[j - 1];
                    maxj = j;
                }
            if (maxj != l) {
                swapv(n, &X(1, l), 1, &X(1, maxj), 1);
                qraux[maxj - 1] = qraux[l - 1];
                work[maxj - 1] = work[l - 1];
                std::swap(jpvt[maxj - 1], jpvt[l - 1]);
            }
        }
        qraux[l - 1] = 0.0;
        if (l == n) continue;
        double nrmxl = nrm2(n - l + 1, &X(l, l));
        if (nrmxl == 0.0) continue;
        if (X(l, l) != 0.0) nrmxl = std::copysign(nrmxl, X(l, l));
        const double sc = 1.0 / nrmxl;
        for (int i = l; i <= n; ++i) X(i, l) *= sc;
        X(l, l) = 1.0 + X(l, l);
        for (int j = l + 1; j <= p; ++j) {
            const double t = -dot(n - l + 1, &X(l, l), &X(l, j)) / X(l, l);
            axpy(n - l + 1, t, &X(l, l), &X(l, j));
            if (j < pl || j > pu || qraux[j - 1] == 0.0) continue;
            double tt = 1.0 - std::pow(std::fabs(X(l, j)) / qraux[j - 1], 2);
            tt = std::max(tt, 0.0);
            const double t2 = tt;
            tt = 1.0 + 0.05 * tt * std::pow(qraux[j - 1] / work[j - 1], 2);
            if (tt != 1.0) {
                qraux[j - 1] *= std::sqrt(t2);
            } else {
                qraux[j - 1] = nrm2(n - l, &X(l + 1, j));
                work[j - 1] = qraux[j - 1];
            }
        }
        qraux[l - 1] = X(l, l);
        X(l, l) = -nrmxl;
    }
}

// Applications of the factorisation of dqrdc_ with k columns; job abcde:
// a Qy, b..e Q'y, then b coefficients, c residuals, d fitted values.  y,
// qy and qty may be one array.
void dqrsl_(double *x, const int *ldx, const int *np, const int *kp,
            double *qraux, double *y, double *qy, double *qty, double *b,
            double *rsd, double *xb, const int *job, int *info) {
    const int n = *np, k = *kp, jb = *job;
    const std::ptrdiff_t ld = *ldx;
    auto X = [&](int i, int j) -> double & { return x[(i - 1) + (j - 1) * ld]; };
    *info = 0;
    const bool cqy = jb / 10000 != 0, cqty = jb % 10000 != 0,
               cb = (jb % 1000) / 100 != 0, cr = (jb % 100) / 10 != 0,
               cxb = jb % 10 != 0;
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
    auto reflect = [&](int j, double *v) {
        const double temp = X(j, j);
        X(j, j) = qraux[j - 1];
        const double t = -dot(n - j + 1, &X(j, j), v + j - 1) / X(j, j);
        axpy(n - j + 1, t, &X(j, j), v + j - 1);
        X(j, j) = temp;
    };
    if (cqy)
        for (int j = ju; j >= 1; --j)
            if (qraux[j - 1] != 0.0) reflect(j, qy);
    if (cqty)
        for (int j = 1; j <= ju; ++j)
            if (qraux[j - 1] != 0.0) reflect(j, qty);
    if (cb) std::copy(qty, qty + k, b);
    if (cxb) std::copy(qty, qty + k, xb);
    if (cr && k < n) std::copy(qty + k, qty + n, rsd + k);
    if (cxb)
        for (int i = k; i < n; ++i) xb[i] = 0.0;
    if (cr)
        for (int i = 0; i < k; ++i) rsd[i] = 0.0;
    if (cb) {
        for (int j = k; j >= 1; --j) {
            if (X(j, j) == 0.0) {
                *info = j;
                break;
            }
            b[j - 1] /= X(j, j);
            if (j > 1) axpy(j - 1, -b[j - 1], &X(1, j), b);
        }
    }
    if (cr || cxb)
        for (int j = ju; j >= 1; --j) {
            if (qraux[j - 1] == 0.0) continue;
            if (cr) reflect(j, rsd);
            if (cxb) reflect(j, xb);
        }
}

// Triangular solve: job 00 T x = b (T lower), 01 T x = b (upper), 10
// T' x = b (lower), 11 T' x = b (upper).  info: the first zero diagonal.
void dtrsl_(double *t, const int *ldt, const int *np, double *b,
            const int *job, int *info) {
    const int n = *np;
    const std::ptrdiff_t ld = *ldt;
    auto T = [&](int i, int j) -> double & { return t[(i - 1) + (j - 1) * ld]; };
    for (int i = 1; i <= n; ++i)
        if (T(i, i) == 0.0) {
            *info = i;
            return;
        }
    *info = 0;
    int kase = (*job % 10 != 0) ? 2 : 1;
    if ((*job % 100) / 10 != 0) kase += 2;
    switch (kase) {
    case 1:
        b[0] /= T(1, 1);
        for (int j = 2; j <= n; ++j) {
            axpy(n - j + 1, -b[j - 2], &T(j, j - 1), b + j - 1);
            b[j - 1] /= T(j, j);
        }
        break;
    case 2:
        b[n - 1] /= T(n, n);
        for (int j = n - 1; j >= 1; --j) {
            axpy(j, -b[j], &T(1, j + 1), b);
            b[j - 1] /= T(j, j);
        }
        break;
    case 3:
        b[n - 1] /= T(n, n);
        for (int j = n - 1; j >= 1; --j) {
            b[j - 1] -= dot(n - j, &T(j + 1, j), b + j);
            b[j - 1] /= T(j, j);
        }
        break;
    default:
        b[0] /= T(1, 1);
        for (int j = 2; j <= n; ++j) {
            b[j - 1] -= dot(j - 1, &T(1, j), b);
            b[j - 1] /= T(j, j);
        }
        break;
    }
}

// Reciprocal condition estimate (1-norm) of a triangle; job 0 lower,
// otherwise upper.  z: n doubles of workspace.
void dtrco_(double *t, const int *ldt, const int *np, double *rcond,
            double *z, const int *job) {
    const int n = *np;
    const std::ptrdiff_t ld = *ldt;
    auto T = [&](int i, int j) -> double & { return t[(i - 1) + (j - 1) * ld]; };
    const bool lower = *job == 0;
    double tnorm = 0.0;
    for (int j = 1; j <= n; ++j) {
        const int l = lower ? n + 1 - j : j, i1 = lower ? j : 1;
        tnorm = std::max(tnorm, asum(l, &T(i1, j)));
    }
    // solve T' y = e, the signs of e chosen to make y large
    double ek = 1.0;
    for (int j = 0; j < n; ++j) z[j] = 0.0;
    for (int kk = 1; kk <= n; ++kk) {
        const int k = lower ? n + 1 - kk : kk;
        if (z[k - 1] != 0.0) ek = std::copysign(ek, -z[k - 1]);
        if (std::fabs(ek - z[k - 1]) > std::fabs(T(k, k))) {
            const double s = std::fabs(T(k, k)) / std::fabs(ek - z[k - 1]);
            for (int j = 0; j < n; ++j) z[j] *= s;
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
    double s = 1.0 / asum(n, z);
    for (int j = 0; j < n; ++j) z[j] *= s;
    double ynorm = 1.0;
    // solve T z = y
    for (int kk = 1; kk <= n; ++kk) {
        const int k = lower ? kk : n + 1 - kk;
        if (std::fabs(z[k - 1]) > std::fabs(T(k, k))) {
            s = std::fabs(T(k, k)) / std::fabs(z[k - 1]);
            for (int j = 0; j < n; ++j) z[j] *= s;
            ynorm *= s;
        }
        if (T(k, k) != 0.0) z[k - 1] /= T(k, k);
        else z[k - 1] = 1.0;
        const int i1 = lower ? k + 1 : 1;
        if (kk < n) axpy(n - kk, -z[k - 1], &T(i1, k), z + i1 - 1);
    }
    s = 1.0 / asum(n, z);
    for (int j = 0; j < n; ++j) z[j] *= s;
    ynorm *= s;
    *rcond = tnorm != 0.0 ? ynorm / tnorm : 0.0;
}

// Cholesky factorisation of a symmetric positive semi-definite matrix (its
// upper triangle), diagonal pivoting when job != 0 (jpvt as for dqrdc_);
// info: the number of positive pivots, the factor R' R = P' A P in the
// leading info x info block.
void dchdc_(double *a, const int *lda, const int *pp, double *work, int *jpvt,
            const int *job, int *info) {
    const int p = *pp;
    const std::ptrdiff_t ld = *lda;
    auto A = [&](int i, int j) -> double & { return a[(i - 1) + (j - 1) * ld]; };
    // symmetric exchange of rows and columns k < l of the upper triangle
    auto exch = [&](int k, int l) {
        swapv(k - 1, &A(1, k), 1, &A(1, l), 1);
        std::swap(A(k, k), A(l, l));
        for (int j = k + 1; j <= p; ++j) {
            if (j < l) std::swap(A(k, j), A(j, l));
            else if (j != l) std::swap(A(k, j), A(l, j));
        }
    };
    int pl = 1, pu = 0;
    *info = p;
    if (*job != 0) {
        for (int k = 1; k <= p; ++k) {
            const bool swapk = jpvt[k - 1] > 0, negk = jpvt[k - 1] < 0;
            jpvt[k - 1] = negk ? -k : k;
            if (swapk) {
                if (k != pl) {
                    exch(pl, k);
                    jpvt[k - 1] = jpvt[pl - 1];
                    jpvt[pl - 1] = k;
                }
                ++pl;
            }
        }
        pu = p;
        for (int kb = pl; kb <= p; ++kb) {
            const int k = p - kb + pl;
            if (jpvt[k - 1] < 0) {
                jpvt[k - 1] = -jpvt[k - 1];
                if (pu != k) {
                    exch(k, pu);
                    std::swap(jpvt[k - 1], jpvt[pu - 1]);
                }
                --pu;
            }
        }
    }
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
            swapv(k - 1, &A(1, k), 1, &A(1, maxl), 1);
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
            axpy(j - k, -A(k, j), work + k, &A(k + 1, j));
        }
    }
}

// Singular value decomposition of the n x p matrix x (destroyed); job ab:
// a = 0 no left vectors, 1 all n, >= 2 the first min(n, p); b != 0 the
// right vectors.  u may be x itself.  info: 0, or LAPACK's count of
// superdiagonals that did not converge.
void dsvdc_(double *x, const int *ldx, const int *np, const int *pp,
            double *s, double *e, double *u, const int *ldu, double *v,
            const int *ldv, double * /*work*/, const int *job, int *info) {
    const int n = *np, p = *pp, mn = std::min(n, p);
    *info = 0;
    const int ja = (*job % 100) / 10;
    const bool wantv = *job % 10 != 0;
    for (int i = 0; i < std::min(n + 1, p); ++i) s[i] = 0.0;
    for (int i = 0; i < p; ++i) e[i] = 0.0;
    if (n <= 0 || p <= 0) return;
    const std::ptrdiff_t lx = *ldx;
    std::vector<double> a(static_cast<std::size_t>(n) * p);
    for (int j = 0; j < p; ++j)
        for (int i = 0; i < n; ++i) a[i + j * static_cast<std::ptrdiff_t>(n)] = x[i + j * lx];
    const char jobu = ja == 0 ? 'N' : ja == 1 ? 'A' : 'S';
    const char jobvt = wantv ? 'A' : 'N';
    const int ucols = ja == 1 ? n : mn;
    std::vector<double> uu(ja ? static_cast<std::size_t>(n) * ucols : 1),
        vt(wantv ? static_cast<std::size_t>(p) * p : 1), sv(mn);
    int ldu2 = ja ? n : 1, ldvt = wantv ? p : 1, lwork = -1, st = 0;
    double q = 0.0;
    dgesvd_(&jobu, &jobvt, &n, &p, a.data(), &n, sv.data(), uu.data(), &ldu2,
            vt.data(), &ldvt, &q, &lwork, &st, 1, 1);
    lwork = std::max(1, static_cast<int>(q));
    std::vector<double> wk(lwork);
    dgesvd_(&jobu, &jobvt, &n, &p, a.data(), &n, sv.data(), uu.data(), &ldu2,
            vt.data(), &ldvt, wk.data(), &lwork, &st, 1, 1);
    if (st != 0) {
        *info = st > 0 ? st : mn;
        return;
    }
    for (int i = 0; i < mn; ++i) s[i] = sv[i];
    if (ja) {
        const std::ptrdiff_t lu = *ldu;
        for (int j = 0; j < ucols; ++j)
            for (int i = 0; i < n; ++i) u[i + j * lu] = uu[i + j * static_cast<std::ptrdiff_t>(n)];
    }
    if (wantv) {
        const std::ptrdiff_t lv = *ldv;
        for (int j = 0; j < p; ++j)
            for (int i = 0; i < p; ++i) v[i + j * lv] = vt[j + i * static_cast<std::ptrdiff_t>(p)];
    }
}

}  // extern "C"
