// dtsvdc.cpp -- truncated singular value decomposition of an n x p matrix
// (n >= p) through a Householder QR factorisation with column pivoting.
//
// X P = Q R.  The trailing rows of R whose combined sum of squares is below
// tol * ||X||_F^2 are dropped (nsv rows are kept, the first negligible one
// included); with R_1' = U_w S V_w' (R_1 the kept rows, U_w p x nsv):
//   X ~ (Q_1 V_w) S (P U_w)',
// left vectors Q_1 V_w in u, right vectors P U_w in v, S in sv.  The singular
// value step works on the p x nsv matrix R_1', never on X itself.
//
// job: <= 9 no left vectors, 10..19 all n columns of u (those beyond nsv are
// the further columns of Q), >= 20 the first nsv; job mod 10 != 0 right
// vectors.  u may be the storage of x with the same leading dimension.
//
// truncss receives the sum of squares of the trailing block R(nsv:p, nsv:p)
// when one falls below the threshold and is left alone otherwise, so that
// ||X - u diag(sv) v'||_F^2 <= truncss whenever it was written.
//
// Workspace: work(1..p) QR auxiliary vector, later dsvdc's e and a row
// buffer; work(p+1..2p) pivoting / dsvdc work; for job >= 10 additionally
// work(p+1..p+n) a column buffer and W = R_1' (p x nsv, ld p) from
// work(n+p+1).  lwork >= 2p for job <= 9, >= n + p + p*nsv for job >= 10;
// liwork >= p (iwork returns the column pivots).
//
// Status: 0 success; 1..p the status of dsvdc (convergence failure), returned
// at once.  The argument checks use negative values, which dsvdc never
// returns:
//   -1  p < 1, n < p, ldx < n, ldu < n (job >= 10) or ldv < p (job mod 10
//       != 0); nothing touched;
//   -2  lwork too short: below 2p (job <= 9) or n + 2p (job >= 10) nothing
//       is touched; for job >= 10 the exact need n + p + p*nsv is known only
//       after the truncation, so a call that passes the first test but not
//       this one returns with x factored, sv zero, iwork, nsv and (when
//       written) truncss set -- nsv then tells the caller the length needed;
//   -3  liwork < p; nothing touched.
#include "util/internal.h"

namespace {

// Move row i (1-based) of the triangle R, p elements at stride ldr, into
// column i of dst (stride 1) and clear dst(1..i-1, i).  dst may be the
// matrix holding R: row i and column i share only the diagonal element, and
// the rows still to be moved lie in columns not yet written.
void row_to_column(const double *r, int ldr, int p, int i, double *dstcol) {
    la::dcopy(p, r + (i - 1), ldr, dstcol, 1);
    for (int l = 0; l < i - 1; ++l) dstcol[l] = 0.0;
}

// Column j of Q from the first k Householder transformations (the others
// leave e_j unchanged), built in buf (n reals) and copied to dst.
void q_column(const double *x, int ldx, int n, int k, const double *qraux,
              int j, double *buf, double *dst) {
    for (int l = 0; l < n; ++l) buf[l] = 0.0;
    buf[j - 1] = 1.0;
    double dum = 0.0;
    int st = 0;
    la::dqrsl(x, ldx, n, k, qraux, buf, buf, &dum, &dum, &dum, &dum, 10000,
              &st);
    la::dcopy(n, buf, 1, dst, 1);
}

// Argument checks of dtsvdc_: -k for an unusable argument k (k its
// position in the argument list), so that they cannot be mistaken for the
// singular value routine's own statuses 1..p; 0 when all are usable.
int argument_status(int nr, int nc, int lx, bool leftv, bool rightv, int ldu,
                    int ldv, long long lw, int liwork) {
    if (nc < 1) return -4;
    if (nr < nc) return -3;
    if (lx < nr) return -2;
    if (leftv && ldu < nr) return -9;
    if (rightv && ldv < nc) return -11;
    if (lw < (leftv ? static_cast<long long>(nr) + 2LL * nc : 2LL * nc))
        return -14;
    if (liwork < nc) return -16;
    return 0;
}

// The pivoted QR of x (qraux and the pivots in iwork) and the number of
// rows of R kept: the smallest j whose trailing block R(j:p, j:p) has sum
// of squares below tol times the total sum of squares (strictly), that sum
// into truncss.
int truncated_qr(double *x, int lx, int nr, int nc, double tol, double *qraux,
                 int *iwork, double *work, double *truncss) {
    // threshold relative to the total sum of squares
    const double theta = tol * vd::column_sum_of_squares(nr, nc, x, lx);
    for (int j = 0; j < nc; ++j) iwork[j] = 0;

    la::dqrdc(x, lx, nr, nc, qraux, iwork, work, 1);

    int k = nc;
    double ss = 0.0;
    for (int j = nc; j >= 1; --j) {
        const double *rj = x + (j - 1) + static_cast<long>(j - 1) * lx;
        ss += la::ddot(nc - j + 1, rj, lx, rj, lx);
        if (ss < theta) {
            k = j;
            *truncss = ss;
        }
    }
    return k;
}

// The right singular vectors back to the caller's column order.
void unpivot(double *v, int ldv, int *p, int *iwork, int k) {
    int scatter = 1;
    for (int c = 0; c < k; ++c)
        dprmut_(v + static_cast<long>(c) * ldv, p, iwork, &scatter);
}

// The SVD of the first nsv = k rows of R (p = nc columns) with the left
// vectors formed through Q: u = Q (V_w over the first k columns), all nr
// columns of Q when allq; the status of dsvdc.
int svd_with_left(double *x, int lx, int nr, int nc, int k, int *p, bool allq,
                  bool rightv, double *sv, double *u, int lu, double *v,
                  int ldv, double *work, int *iwork) {
    double *qraux = work;
    double *buf = work + nc;
    double *w = work + nr + nc;  // W, later V_w, leading dimension p
    for (int i = 1; i <= k; ++i)
        row_to_column(x, lx, nc, i, w + static_cast<long>(i - 1) * nc);

    // Columns of Q, highest index first: column j needs only Householder
    // vectors 1..min(p, j), which sit in columns of x written later when u
    // shares x's storage.
    if (allq) {
        for (int j = nr; j > k; --j)
            q_column(x, lx, nr, j < nc ? j : nc, qraux, j, buf,
                     u + static_cast<long>(j - 1) * lu);
    }
    for (int j = k; j >= 1; --j)
        q_column(x, lx, nr, j, qraux, j, buf,
                 u + static_cast<long>(j - 1) * lu);

    double udum = 0.0;
    int info = 0;
    la::dsvdc(w, nc, nc, k, sv, work, rightv ? v : &udum, rightv ? ldv : 1,
              w, nc, work + nc, rightv ? 21 : 1, &info);
    if (info != 0) return info;

    // u(l, 1..nsv) <- u(l, 1..nsv) V_w, one row at a time through work(1..nsv)
    for (int l = 0; l < nr; ++l) {
        la::dcopy(k, u + l, lu, work, 1);
        la::dgemv('T', k, k, 1.0, w, nc, work, 1, 0.0, u + l, lu);
    }
    if (rightv) unpivot(v, ldv, p, iwork, k);
    return 0;
}

}  // namespace

extern "C" void dtsvdc_(double *x, int *ldx, int *n, int *p, double *tol,
                        int *nsv, double *sv, double *u, int *ldu, double *v,
                        int *ldv, double *truncss, double *work, int *lwork,
                        int *iwork, int *liwork, int *job, int *info) {
    *info = 0;
    const int nr = *n, nc = *p, lx = *ldx;
    const int jb = *job;
    const bool leftv = jb >= 10;
    const bool allq = jb >= 10 && jb <= 19;
    const bool rightv = jb % 10 != 0;
    const long long lw = *lwork;
    *info = argument_status(nr, nc, lx, leftv, rightv, *ldu, *ldv, lw, *liwork);
    if (*info != 0) return;

    double zero = 0.0;
    int one = 1;
    dset_(p, &zero, sv, &one);
    const int k = truncated_qr(x, lx, nr, nc, *tol, work, iwork, work + nc,
                               truncss);
    *nsv = k;

    if (!leftv) {
        // W = R_1' over the first nsv columns of x; its left singular
        // vectors are the right ones of R_1
        for (int i = 1; i <= k; ++i)
            row_to_column(x, lx, nc, i, x + static_cast<long>(i - 1) * lx);
        double vdum = 0.0;
        la::dsvdc(x, lx, nc, k, sv, work, rightv ? v : &vdum,
                  rightv ? *ldv : 1, &vdum, 1, work + nc, rightv ? 20 : 0,
                  info);
        if (*info != 0 || !rightv) return;
        unpivot(v, *ldv, p, iwork, k);
        return;
    }

    if (lw < static_cast<long long>(nr) + nc + static_cast<long long>(nc) * k) {
        *info = -14;
        return;
    }
    *info = svd_with_left(x, lx, nr, nc, k, p, allq, rightv, sv, u, *ldu, v,
                          *ldv, work, iwork);
}
