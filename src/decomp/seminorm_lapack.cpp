// seminorm_lapack.cpp -- reduction of a semi-norm problem to diagonal form
// with blocked Householder transformations and divide-and-conquer singular
// value decompositions.
//
// The penalty S (ncol x ncol) is factored by dsgdc_ (pivoted Cholesky and a
// QR of the factor: P'SP = L L', L = Q_s [R_s; 0]); the columns of the
// design are put in the pivot order, and the transformed design is
// X~ = X P Q_s diag(R_s^-T, I).  Then, with nnull free columns and
// r = npts - nnull:
//   tall (npts >= ncol)  through a QR factorisation of X P itself, every
//                        later step on ncol rows (see tall_qr_first);
//   wide                 X~ formed (Q_s by dgemm in blocks of rows, the
//                        triangle by dtrsm), X~2 = Q2 [T; 0] by dgeqrf, Q2'
//                        applied by dormqr, and the lower r rows Z of the
//                        penalised columns decomposed: dgesdd of Z, or,
//                        truncating, the pivoted QR of Z' (dgeqp3, rows of
//                        the triangle dropped as dtsvdc_ drops them) and
//                        dgesdd of the kept rows, factors swapped back.
// The result has the layout of ddcom_ (see there and dzdc.cpp); the
// factorisation of the free columns is converted to dqrdc's format: with
// LAPACK's reflector H = I - tau v v' (v(1) = 1) LINPACK stores
// u = tau v, so that H = I - u u' / u(1), and qraux = u(1) = tau.
#include "decomp/seminorm_lapack.h"
#include "decomp/stepwise_qr.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

constexpr int kRows = 256;  // rows per block of the in-place products

typedef std::ptrdiff_t idx;

long long lapack_len(double w) { return static_cast<long long>(w) + 1; }

long long q_geqrf(int m, int n) {
    double a = 0.0, t = 0.0, w = 0.0;
    int info = 0;
    la::dgeqrf(m, n, &a, std::max(1, m), &t, &w, -1, &info);
    return lapack_len(w);
}

long long q_geqp3(int m, int n) {
    double a = 0.0, t = 0.0, w = 0.0;
    int jp = 0, info = 0;
    la::dgeqp3(m, n, &a, std::max(1, m), &jp, &t, &w, -1, &info);
    return lapack_len(w);
}

long long q_orgqr(int m, int n, int k) {
    double a = 0.0, t = 0.0, w = 0.0;
    int info = 0;
    la::dorgqr(m, n, k, &a, std::max(1, m), &t, &w, -1, &info);
    return lapack_len(w);
}

long long q_ormqr(int m, int n, int k) {
    double a = 0.0, t = 0.0, c = 0.0, w = 0.0;
    int info = 0;
    la::dormqr('L', 'T', m, n, k, &a, std::max(1, m), &t, &c, std::max(1, m),
               &w, -1, &info);
    return lapack_len(w);
}

long long q_gesdd(int m, int n) {
    double a = 0.0, s = 0.0, u = 0.0, vt = 0.0, w = 0.0;
    int iw = 0, info = 0;
    const int mn = std::min(m, n);
    la::dgesdd('S', m, n, &a, std::max(1, m), &s, &u, std::max(1, m), &vt,
               std::max(1, mn), &w, -1, &iw, &info);
    return lapack_len(w);
}

// Scratch of tall_svd for an m x q matrix.
long long tall_need(int m, int q, int trunc) {
    const long long qq = static_cast<long long>(q) * q;
    long long lw = std::max(trunc ? q_geqp3(m, q) : q_geqrf(m, q),
                            std::max(q_orgqr(m, q, q), q_gesdd(q, q)));
    return q + 3 * qq + static_cast<long long>(kRows) * q + lw;
}

// Singular value decomposition of the m x q matrix a (m >= q) through its
// QR factorisation; truncated as dtsvdc_ when trunc != 0 (rows of the
// pivoted triangle dropped while the sum of squares of the trailing block
// stays below tol ||a||_F^2, truncss written when one is).  On return the
// first nsv columns of a hold the left vectors, v(1..q, 1..nsv) the right
// ones and sv(1..nsv) the singular values.  Returns LAPACK's status of the
// singular value step (0 success).  iwork: 9 q.
int tall_svd(double *a, int lda, int m, int q, int trunc, double tol,
             int *nsv, double *sv, double *v, int ldv, double *truncss,
             double *work, long long lwork, int *iwork) {
    const idx qq = static_cast<idx>(q) * q;
    double *tau = work;
    double *r1 = tau + q;
    double *ur = r1 + qq;
    double *vt = ur + qq;
    double *buf = vt + qq;
    double *lw = buf + static_cast<idx>(kRows) * q;
    const long long llw = lwork - (q + 3 * qq + static_cast<idx>(kRows) * q);
    const int ilw = static_cast<int>(std::min<long long>(llw, 2147483647LL));
    int *jpvt = iwork;
    int info = 0;

    int kk = q;
    if (trunc) {
        const double theta = tol * vd::column_sum_of_squares(m, q, a, lda);
        for (int j = 0; j < q; ++j) jpvt[j] = 0;
        la::dgeqp3(m, q, a, lda, jpvt, tau, lw, ilw, &info);
        if (info != 0) return info;
        // keep rows 1..nsv: nsv is the smallest j whose trailing block
        // R(j:q, j:q) has sum of squares below theta (strictly)
        double ss = 0.0;
        for (int j = q; j >= 1; --j) {
            const double *rj = a + (j - 1) + static_cast<idx>(j - 1) * lda;
            ss += la::ddot(q - j + 1, rj, lda, rj, lda);
            if (ss < theta) {
                kk = j;
                *truncss = ss;
            }
        }
    } else {
        for (int j = 0; j < q; ++j) jpvt[j] = j + 1;
        la::dgeqrf(m, q, a, lda, tau, lw, ilw, &info);
        if (info != 0) return info;
    }
    *nsv = kk;

    // R_1: the leading kk rows of the triangle (kk x q, leading dim kk)
    for (int c = 0; c < q; ++c)
        for (int i = 0; i < kk; ++i)
            r1[i + static_cast<idx>(c) * kk] =
                i <= c ? a[i + static_cast<idx>(c) * lda] : 0.0;
    la::dorgqr(m, kk, kk, a, lda, tau, lw, ilw, &info);
    if (info != 0) return info;
    la::dgesdd('S', kk, q, r1, kk, sv, ur, kk, vt, kk, lw, ilw, iwork + q,
               &info);
    if (info != 0) return info;
    vd::right_multiply_rows(a, lda, m, kk, ur, kk, buf, kRows);
    for (int c = 0; c < kk; ++c)
        for (int i = 0; i < q; ++i)
            v[(jpvt[i] - 1) + static_cast<idx>(c) * ldv] =
                vt[c + static_cast<idx>(i) * kk];
    return 0;
}

// Scratch of the decomposition of Z (r x npen) after the transform.
long long zdecomp_need(int r, int k, int trunc) {
    if (k <= r) return tall_need(r, k, trunc);
    const long long rk = static_cast<long long>(r) * k,
                    rr = static_cast<long long>(r) * r;
    if (!trunc) return 2 * rk + rr + q_gesdd(r, k);
    return rk + rr + tall_need(k, r, 1);
}

// Scratch of tall_qr_first for an npts x ncol design (npts >= ncol).
long long qr_first_need(int n, int p, int trunc) {
    const long long pp = static_cast<long long>(p) * p;
    long long lw = std::max(q_geqrf(n, p), q_orgqr(n, p, p));
    lw = std::max(lw, std::max(q_ormqr(n, p, p), q_ormqr(p, p, p)));
    lw = std::max(lw, tall_need(p, p, trunc));
    return 2LL * p + 5 * pp + static_cast<long long>(kRows) * p + lw;
}

// The rows of Q_X1 (in x, n x p) times G (p x m) into columns 1..m of x
// and times R~2 (p x nn) into the free columns, in blocks of kRows rows.
void lift_rows(double *x, int ldx, int n, int p, int nn, int m, const double *g,
               const double *r2, double *buf, const vd::StepPoll &poll) {
    const idx lx = ldx;
    double *x2 = x + static_cast<idx>(p - nn) * lx;
    for (int i0 = 0; i0 < n; i0 += kRows) {
        if (poll) poll();
        const int b = std::min(kRows, n - i0);
        for (int j = 0; j < p; ++j)
            la::dcopy(b, x + i0 + j * lx, 1, buf + static_cast<idx>(j) * b, 1);
        if (m > 0)
            la::dgemm('N', 'N', b, m, p, 1.0, buf, b, g, p, 0.0, x + i0, ldx);
        if (nn > 0)
            la::dgemm('N', 'N', b, nn, p, 1.0, buf, b, r2, p, 0.0, x2 + i0,
                      ldx);
    }
}

// The free columns X~2 (the last nn of x) factored on the n rows, Q_2'
// carried to the m left vectors, and A12 = D A12_s over the first nnull
// rows (rt holds Q_2s' R~, rt2 its free block with the QR of R~2).
// 0, or 1 when the QR fails.
int factor_free_columns(double *x, int ldx, int n, int p, int nn, int k, int m,
                        const double *rt, double *tf, double *lw, int ilw) {
    const idx lx = ldx;
    const double *rt2 = rt + static_cast<idx>(k) * p;
    double *x2 = x + static_cast<idx>(k) * lx;
    int info = 0;
    la::dgeqrf(n, nn, x2, ldx, tf, lw, ilw, &info);
    if (info != 0) return 1;
    if (m > 0)
        la::dormqr('L', 'T', n, m, nn, x2, ldx, tf, x, ldx, lw, ilw, &info);
    for (int i = 0; i < nn; ++i) {
        const double d = (x2[i + i * lx] >= 0.0) == (rt2[i + static_cast<idx>(i) * p] >= 0.0)
                             ? 1.0
                             : -1.0;
        for (int j = 0; j < k; ++j)
            x[i + j * lx] = d * rt[i + static_cast<idx>(j) * p];
    }
    return 0;
}

// The tall reduction through a QR factorisation of the design itself.
// With X P = Q_X [R; 0] the transformed design is X~ = Q_X1 R~,
// R~ = R Q_s diag(R_s^-T, I) (ncol x ncol), so every factorisation but the
// first and the lifting of the left vectors is made on ncol rows:
//   R~2 = Q_2s [T_s; 0],  Q_2s' R~1 = [A12_s; Z_s],  Z_s = U_s S V'
// (Z_s npen x npen, truncated as dtsvdc_ would truncate Z: Z = E Z_s with
// E orthonormal, so both have the same Gram matrix, the same pivoted
// triangle and the same singular values).  Then Q_X1 is formed
// (dorgqr) and multiplied into G = Q_2s [0; U_s] and R~2 in blocks of
// rows, which gives the left vectors Q_X1 G and the free columns
// X~2 = Q_X1 R~2 on npts rows; the free columns are factored there
// (X~2 = Q_2 [T; 0], T = D T_s with D = diag(+-1)) and Q_2' carries the
// left vectors to their rows nnull+1..npts.  A12 = Q_21' X~1 = D A12_s.
// The x P (column permutation) is made by the caller.  Returns 0, 1 (the
// QR of the free columns failed), or 10 + LAPACK's status of the singular
// value step (with nsv = 0).
int tall_qr_first(double *x, int ldx, int n, int p, int nn, const double *s,
                  int lds, const double *qraux_s, int trunc, double tol,
                  int *nsv, double *sv, double *v, double *truncss,
                  double *work, long long lwork, int *iwork, const vd::StepPoll &poll) {
    const int k = p - nn;
    const idx pp = static_cast<idx>(p) * p, lx = ldx;
    double *taux = work;
    double *taus = taux + p;
    double *rt = taus + p;       // R~, then Q_2s' R~ (p x p)
    double *qm = rt + pp;        // Q_s, then the buffer of the row blocks
    double *r2 = qm + pp;        // copy of R~2 (p x nn)
    double *zs = r2 + pp;        // Z_s, then U_s (k x k)
    double *g = zs + pp;         // G (p x nsv)
    double *buf = g + pp;        // kRows x p
    double *lw = buf + static_cast<idx>(kRows) * p;
    const long long llw = lwork - (2LL * p + 5 * pp + static_cast<idx>(kRows) * p);
    const int ilw = static_cast<int>(std::min<long long>(llw, 2147483647LL));
    int info = 0;

    info = vd::qr_factor_stepwise(n, p, x, ldx, taux, poll);
    for (int c = 0; c < p; ++c)
        for (int i = 0; i < p; ++i)
            rt[i + c * static_cast<idx>(p)] = i <= c ? x[i + c * lx] : 0.0;
    if (k > 0) {
        vd::form_q(s, lds, p, k, qraux_s, qm);
        vd::right_multiply_rows(rt, p, p, p, qm, p, buf, kRows);
        la::dtrsm('R', 'U', 'T', 'N', p, k, 1.0, s, lds, rt, p);
    }
    double *rt2 = rt + static_cast<idx>(k) * p;
    for (int j = 0; j < nn; ++j)
        la::dcopy(p, rt2 + static_cast<idx>(j) * p, 1, r2 + static_cast<idx>(j) * p, 1);
    if (nn > 0) {
        la::dgeqrf(p, nn, rt2, p, taus, lw, ilw, &info);
        la::dormqr('L', 'T', p, k, nn, rt2, p, taus, rt, p, lw, ilw, &info);
    }
    for (int j = 0; j < k; ++j)
        la::dcopy(k, rt + nn + static_cast<idx>(j) * p, 1, zs + static_cast<idx>(j) * k, 1);

    int st = tall_svd(zs, k, k, k, trunc, tol, nsv, sv, v, k, truncss, lw,
                      llw, iwork);
    if (st != 0) {
        *nsv = 0;
        return 10 + st;
    }
    const int m = *nsv;

    // G = Q_2s [0; U_s]
    for (int c = 0; c < m; ++c) {
        double *gc = g + static_cast<idx>(c) * p;
        for (int i = 0; i < nn; ++i) gc[i] = 0.0;
        la::dcopy(k, zs + static_cast<idx>(c) * k, 1, gc + nn, 1);
    }
    if (nn > 0 && m > 0)
        la::dormqr('L', 'N', p, m, nn, rt2, p, taus, g, p, lw, ilw, &info);

    // Q_X1, then its rows times G (columns 1..nsv) and R~2 (the free ones)
    info = vd::qr_form_q_stepwise(n, p, p, x, ldx, taux, poll);
    lift_rows(x, ldx, n, p, nn, m, g, r2, buf, poll);
    if (nn > 0) return factor_free_columns(x, ldx, n, p, nn, k, m, rt, taux, lw, ilw);
    return 0;
}

}  // namespace

void vd::form_q(const double *a, int lda, int n, int k, const double *qraux,
                double *q) {
    const std::ptrdiff_t ld = n;
    int st = 0;
    double dum = 0.0;
    for (int j = 0; j < n; ++j) {
        double *c = q + j * ld;
        for (int i = 0; i < n; ++i) c[i] = 0.0;
        c[j] = 1.0;
        if (k > 0)
            la::dqrsl(a, lda, n, k, qraux, c, c, &dum, &dum, &dum, &dum,
                      10000, &st);
    }
}

long long vd::rotate_need(int nrow, int n, int k) {
    if (nrow <= 0 || n <= 0 || k <= 0 || k > n) return 1;
    double a = 0.0, t = 0.0, c = 0.0, w = 0.0;
    int info = 0;
    la::dormqr('R', 'N', nrow, n, k, &a, n, &t, &c, nrow, &w, -1, &info);
    return static_cast<long long>(n) * k + k + static_cast<long long>(w) + 1;
}

void vd::rotate_rows_by_q(double *c, int ldc, int nrow, int n, int k,
                          const double *a, int lda, const double *qraux,
                          double *work, long long lwork) {
    if (nrow <= 0 || n <= 0 || k <= 0 || k > n || ldc < nrow) return;
    const std::ptrdiff_t nk = static_cast<std::ptrdiff_t>(n) * k;
    double *v = work;
    double *tau = v + nk;
    double *lw = tau + k;
    for (int j = 0; j < k; ++j) {
        const double u1 = qraux[j];
        tau[j] = u1;
        double *vj = v + static_cast<std::ptrdiff_t>(j) * n;
        for (int i = 0; i < n; ++i)
            vj[i] = i > j && u1 != 0.0
                        ? a[i + static_cast<std::ptrdiff_t>(j) * lda] / u1
                        : (i == j ? 1.0 : 0.0);
    }
    const int ilw = static_cast<int>(
        std::min<long long>(lwork - nk - k, 2147483647LL));
    int info = 0;
    la::dormqr('R', 'N', nrow, n, k, v, n, tau, c, ldc, lw, ilw, &info);
}

void vd::right_multiply_rows(double *c, int ldc, int nrow, int q,
                             const double *m, int ldm, double *buf,
                             int rows_block) {
    if (nrow <= 0 || q <= 0) return;
    for (int i0 = 0; i0 < nrow; i0 += rows_block) {
        const int b = std::min(rows_block, nrow - i0);
        for (int j = 0; j < q; ++j)
            la::dcopy(b, c + i0 + static_cast<idx>(j) * ldc, 1,
                      buf + static_cast<idx>(j) * b, 1);
        la::dgemm('N', 'N', b, q, q, 1.0, buf, b, m, ldm, 0.0, c + i0, ldc);
    }
}

void vd::seminorm_lapack_need(int npts, int ncol, int nnull, int trunc,
                              long long *lwork, long long *liwork) {
    *lwork = 0;
    *liwork = 0;
    const long long n = npts, p = ncol, nn = nnull, k = p - nn;
    if (n <= 0 || p <= 0 || k <= 0 || nn < 0 || n <= nn) return;
    const int r = static_cast<int>(n - nn), kk = static_cast<int>(k);
    // the transform, then the free columns, then Z; a raised nnull
    // shrinks npen and r alike, and the LAPACK needs grow with the sizes
    long long need = p * p + static_cast<long long>(kRows) * p;
    need = std::max(need, p + std::max(q_geqrf(npts, ncol),
                                       q_ormqr(npts, ncol, std::min(ncol, npts))));
    // both reductions are covered, so that the need grows with the sizes
    // across the switch from wide (npts < ncol) to tall
    need = std::max(need, std::max(qr_first_need(std::max(npts, ncol), ncol, trunc),
                                   zdecomp_need(r, kk, trunc)));
    *lwork = need;
    *liwork = 9 * p + 9;
}

namespace {

// The free columns x2 (npts x nn) of a Householder QR in dqrdc's format:
// u = tau v below the diagonal, qraux = tau.
void to_dqrdc_format(double *x2, idx lx, int npts, int nn, const double *tf,
                     double *qraux) {
    for (int j = 0; j < nn; ++j) {
        qraux[j] = tf[j];
        double *c = x2 + static_cast<idx>(j) * lx;
        for (int i = j + 1; i < npts; ++i) c[i] *= tf[j];
    }
}

// A tall design (npts >= ncol): the QR of the whole transformed design
// first (tall_qr_first, its steps polling the host); the status of the
// decomposition.
int decompose_tall(double *x, int ldx, int npts, int ncol, int nn,
                   const double *s, int lds, double *dvec, int trunc,
                   double tol, int *nsv, double *svd, double *v,
                   double *truncss, double *work, long long lwork, int *iwork,
                   const vd::StepPoll &poll) {
    const int npen = ncol - nn;
    int info = 0;
    const int st = tall_qr_first(x, ldx, npts, ncol, nn, s, lds, dvec, trunc,
                                 tol, nsv, svd, v, truncss, work, lwork, iwork,
                                 poll);
    if (st == 0 && !trunc) *truncss = 0.0;
    if (st == 1) info = 37;
    if (st >= 10) {
        *nsv = st - 10;
        info = trunc ? 36 : 37;
    }
    if (st == 0 && nn > 0)
        to_dqrdc_format(x + static_cast<idx>(npen) * ldx, ldx, npts, nn, work,
                        dvec + npen);
    return info;
}

// X P Q_s diag(R_s^-T, I) of a wide design, Q_s formed from the factor of
// S in dvec; then the free columns' QR, Q2' applied to the penalised
// ones, in dqrdc's format.
void transform_wide(double *x, int ldx, int npts, int ncol, int nn,
                    const double *s, int lds, double *dvec, double *work,
                    long long lwork) {
    const int npen = ncol - nn;
    double *qm = work;
    double *buf = qm + static_cast<idx>(ncol) * ncol;
    double dum = 0.0;
    int st = 0;
    for (int j = 0; j < ncol; ++j) {
        double *c = qm + static_cast<idx>(j) * ncol;
        for (int i = 0; i < ncol; ++i) c[i] = 0.0;
        c[j] = 1.0;
        la::dqrsl(s, lds, ncol, npen, dvec, c, c, &dum, &dum, &dum, &dum,
                  10000, &st);
    }
    vd::right_multiply_rows(x, ldx, npts, ncol, qm, ncol, buf, kRows);
    la::dtrsm('R', 'U', 'T', 'N', npts, npen, 1.0, s, lds, x, ldx);
    if (nn <= 0) return;

    double *x2 = x + static_cast<idx>(npen) * ldx;
    double *tf = work;
    double *lw = work + nn;
    const int ilw = static_cast<int>(std::min<long long>(lwork - nn, 2147483647LL));
    la::dgeqrf(npts, nn, x2, ldx, tf, lw, ilw, &st);
    la::dormqr('L', 'T', npts, npen, nn, x2, ldx, tf, x, ldx, lw, ilw, &st);
    to_dqrdc_format(x2, ldx, npts, nn, tf, dvec + npen);
}

// The full SVD of a wide Z (r x npen, r < npen) by dgesdd: all r left
// vectors over Z, the right ones into v; the status.
int wide_full_svd(double *z, idx lx, int r, int npen, int *nsv, double *svd,
                  double *v, double *truncss, double *work, long long lwork,
                  int *iwork) {
    const idx rk = static_cast<idx>(r) * npen, rr = static_cast<idx>(r) * r;
    double *a = work;
    double *u = a + rk;
    double *vt = u + rr;
    double *lw = vt + rk;
    const int ilw = static_cast<int>(
        std::min<long long>(lwork - 2 * rk - rr, 2147483647LL));
    int st = 0;
    for (int j = 0; j < npen; ++j)
        la::dcopy(r, z + j * lx, 1, a + static_cast<idx>(j) * r, 1);
    la::dgesdd('S', r, npen, a, r, svd, u, r, vt, r, lw, ilw, iwork, &st);
    if (st != 0) {
        *nsv = st;
        return 35;
    }
    for (int c = 0; c < r; ++c) {
        la::dcopy(r, u + static_cast<idx>(c) * r, 1, z + c * lx, 1);
        la::dcopy(npen, vt + c, r, v + static_cast<idx>(c) * npen, 1);
    }
    *nsv = r;
    *truncss = 0.0;
    return 0;
}

// The truncated SVD of a wide Z through its transpose; the status.
int wide_truncated_svd(double *z, int ldx, int r, int npen, double tol,
                       int *nsv, double *svd, double *v, double *truncss,
                       double *work, long long lwork, int *iwork) {
    const idx lx = ldx;
    const idx rk = static_cast<idx>(r) * npen, rr = static_cast<idx>(r) * r;
    double *at = work;  // Z', npen x r
    double *u = at + rk;
    for (int i = 0; i < r; ++i)
        la::dcopy(npen, z + i, ldx, at + static_cast<idx>(i) * npen, 1);
    const int st = tall_svd(at, npen, npen, r, 1, tol, nsv, svd, u, r, truncss,
                            u + rr, lwork - rk - rr, iwork);
    if (st != 0) {
        *nsv = st;
        return 34;
    }
    // the left vectors of Z' are Z's right ones and vice versa
    for (int c = 0; c < *nsv; ++c) {
        la::dcopy(npen, at + static_cast<idx>(c) * npen, 1,
                  v + static_cast<idx>(c) * npen, 1);
        la::dcopy(r, u + static_cast<idx>(c) * r, 1, z + c * lx, 1);
    }
    return 0;
}

// The SVD of Z (r x npen, below the free rows of a wide design); the
// status.
int decompose_z(double *z, int ldx, int r, int npen, int trunc, double tol,
                int *nsv, double *svd, double *v, double *truncss,
                double *work, long long lwork, int *iwork) {
    if (npen <= r) {
        const int st = tall_svd(z, ldx, r, npen, trunc, tol, nsv, svd, v, npen,
                                truncss, work, lwork, iwork);
        if (st == 0 && !trunc) *truncss = 0.0;
        if (st == 0) return 0;
        *nsv = st;
        return trunc ? 36 : 37;
    }
    if (!trunc)
        return wide_full_svd(z, ldx, r, npen, nsv, svd, v, truncss, work,
                             lwork, iwork);
    return wide_truncated_svd(z, ldx, r, npen, tol, nsv, svd, v, truncss, work,
                              lwork, iwork);
}

}  // namespace

void vd::seminorm_decompose_lapack(double *x, int ldx, double *s, int lds,
                                   int npts, int ncol, int *nnull, double tau,
                                   int *nsv, double *sv, int *ipvt,
                                   double *dvec, double *truncss,
                                   double *work, long long lwork, int *iwork,
                                   long long liwork, int trunc, int *info,
                                   const Host *host) {
    *info = 0;
    const long long n = npts, p = ncol, nn0 = *nnull;
    const long long k0 = p - nn0;
    if (n <= 0 || p <= 0 || k0 <= 0 || nn0 < 0 || n <= nn0 || n > ldx ||
        lds < p || tau < 0.0) {
        *info = 1;
        return;
    }
    long long need = 0, ineed = 0;
    seminorm_lapack_need(npts, ncol, *nnull, trunc, &need, &ineed);
    if (lwork < need) {
        *info = 3;
        return;
    }
    if (liwork < ineed) {
        *info = 4;
        return;
    }

    dsgdc_(s, &lds, &ncol, nnull, dvec, ipvt, info);
    if (*info > 0) {
        *info += 10;
        return;
    }
    const int warn = *info;
    const int npen = ncol - *nnull;
    if (npen == 0) {
        *info = 5;
        return;
    }
    if (npts <= *nnull) {
        *info = 6;
        return;
    }
    const int nn = *nnull;
    const idx ls = lds;

    // X P Q_s diag(R_s^-T, I)
    int gather = 0;
    dcpmut_(x, &ldx, &npts, &ncol, ipvt, &gather);
    for (int i = 0; i < npen; ++i)
        if (s[i + i * ls] == 0.0) {
            *info = 21;
            return;
        }
    const double tol = 2.0 * machine_eps() * tau;
    double *svd = dvec + ncol;
    double *v = dvec + ncol + npen;
    for (int i = 0; i < npen; ++i) svd[i] = 0.0;
    int st = 0;
    if (npts >= ncol) {
        st = decompose_tall(x, ldx, npts, ncol, nn, s, lds, dvec, trunc, tol,
                            nsv, svd, v, truncss, work, lwork, iwork,
                            host_poll(host));
    } else {
        transform_wide(x, ldx, npts, ncol, nn, s, lds, dvec, work, lwork);
        st = decompose_z(x + nn, ldx, npts - nn, npen, trunc, tol, nsv, svd, v,
                         truncss, work, lwork, iwork);
    }
    if (st != 0) *info = st;
    la::dcopy(npen, svd, 1, sv, 1);
    if (*info > 0) return;
    if (warn == -3) *info = -3;
}
