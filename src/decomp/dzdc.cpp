// dzdc.cpp -- diagonalise a transformed semi-norm design X~ = [X1 X2]
// (X1: the npen penalised columns, X2: the nnull = ncol - npen free ones).
//
// X2 = Q2 [T; 0] (Householder QR, no pivoting); Q2' X1 = [A12; Z] with A12
// nnull rows and Z r = npts - nnull rows; Z = U S V', full (dsvdc) or
// truncated (dtsvdc_).  When Z is wide (npen > r) its transpose is
// decomposed and the factors swapped back, so both shapes leave
//   x(1..nnull, 1..npen)           A12
//   x(nnull+1..npts, 1..nsv)       U
//   x(1..npts, npen+1..ncol)       dqrdc factorisation of X2
//   v(1..npen, 1..nsv)             V,   sv(1..nsv)   S (decreasing)
// In the wide case rows npts+1..ncol of x's first nsv columns hold
// leftovers, which is why ldx >= ncol is needed there.
//
// Status: 0 success; 1 lwork < npen^2 + npen + npts; 2 tau < 0;
// 3 wide and ncol > ldx (x already projected); 4, 5 wide, truncated / full
// decomposition failed; 6, 7 tall, truncated / full decomposition failed
// (4..7: nsv holds the routine's status); 8 sizes out of range: npen < 1,
// npen > ncol, npts <= nnull, ldx < npts or ldv < npen (nothing touched).
#include "util/internal.h"

namespace {

// Free columns: QR, then Q2' applied to every penalised column.
void project_free(double *x, int lx, int n, int k, int nnull, double *qraux) {
    double *x2 = x + static_cast<long>(k) * lx;
    if (nnull <= 0) return;
    int jdum = 0;
    double wdum = 0.0;
    la::dqrdc(x2, lx, n, nnull, qraux, &jdum, &wdum, 0);
    double dum = 0.0;
    for (int j = 0; j < k; ++j) {
        double *c = x + static_cast<long>(j) * lx;
        int st = 0;
        la::dqrsl(x2, lx, n, nnull, qraux, c, &dum, c, &dum, &dum, &dum,
                  1000, &st);
    }
}

// The SVD of Z (rows x cols, in place at z), full by dsvdc or truncated by
// dtsvdc_; 0, or the routine's status.
int decompose_z(double *z, int *ldx, int rows, int cols, double tol, int trunc,
                double *sv, int *nsv, double *v, int *ldv, double *truncss,
                double *work, int *lwork, int *iwork, int *liwork) {
    int st = 0;
    if (trunc == 0) {
        la::dsvdc(z, *ldx, rows, cols, sv, work + rows, z, *ldx, v, *ldv, work,
                  21, &st);
        if (st != 0) return st;
        *nsv = cols;
        *truncss = 0.0;
        return 0;
    }
    int job = 21;
    dtsvdc_(z, ldx, &rows, &cols, &tol, nsv, sv, z, ldx, v, ldv, truncss,
            work, lwork, iwork, liwork, &job, &st);
    return st;
}

}  // namespace

extern "C" void dzdc_(double *x, int *ldx, int *npts, int *ncol, int *npen,
                      double *tau, double *qraux, double *sv, int *nsv,
                      double *v, int *ldv, double *truncss, double *work,
                      int *lwork, int *iwork, int *liwork, int *trunc,
                      int *info) {
    *info = 0;
    const double eps = vd::machine_eps();
    double tol = 2.0 * eps * *tau;
    const int n = *npts, p = *ncol, k = *npen, lx = *ldx;

    if (*lwork < static_cast<long long>(k) * k + k + n) {
        *info = 1;
        return;
    }
    if (*tau < 0.0) {
        *info = 2;
        return;
    }
    // nnull and r in 64 bits until the checks have bounded them
    const long long nnull_l = static_cast<long long>(p) - k;
    const long long r_l = static_cast<long long>(n) - nnull_l;
    if (k < 1 || k > p || r_l < 1 || lx < n || *ldv < k) {
        *info = 8;
        return;
    }
    const int nnull = static_cast<int>(nnull_l);
    const int r = static_cast<int>(r_l);

    project_free(x, lx, n, k, nnull, qraux);

    double *z = x + nnull;  // Z (r x npen), or Z' (npen x r) once transposed
    if (k <= r) {
        const int st = decompose_z(z, ldx, r, k, tol, *trunc, sv, nsv, v, ldv,
                                   truncss, work, lwork, iwork, liwork);
        if (st != 0) {
            *nsv = st;
            *info = *trunc == 0 ? 7 : 6;
        }
        return;
    }

    // wide: Z' needs npen rows below row nnull
    if (p > lx) {
        *info = 3;
        return;
    }
    for (int i = 0; i < r; ++i)
        la::dcopy(k, z + i, lx, work + static_cast<long>(i) * k, 1);
    for (int i = 0; i < r; ++i)
        la::dcopy(k, work + static_cast<long>(i) * k, 1,
                  z + static_cast<long>(i) * lx, 1);
    const int st = decompose_z(z, ldx, k, r, tol, *trunc, sv, nsv, v, ldv,
                               truncss, work, lwork, iwork, liwork);
    if (st != 0) {
        *nsv = st;
        *info = *trunc == 0 ? 5 : 4;
        return;
    }

    // the left vectors of Z' are Z's right ones and vice versa
    for (int j = 0; j < *nsv; ++j)
        la::dswap(k, z + static_cast<long>(j) * lx, 1,
                  v + static_cast<long>(j) * *ldv, 1);
}
