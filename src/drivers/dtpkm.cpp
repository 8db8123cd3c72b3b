// dtpkm_ -- thin-plate smoothing with the kernels on a chosen set of basis
// points, smoothing parameter by GCV.
//
// The fitted function is
//   f(x) = sum_k d_k phi_k(x) + sum_j c_j E(|x - b_j|),
// phi_k the npoly monomials of degree < m, E the order-m semi-kernel and b_j
// the nbas rows of bas.  The kernel coefficients obey sum_j c_j phi_k(b_j) = 0
// and are penalised by c' Kbb c; all npts observations enter the residual
// sum of squares.  With TB = Q R (Householder, no pivoting) the monomials at
// the basis points and Q = [Q1 Q2], c = Q2 w turns this into the semi-norm
// problem
//   X = [T | K Q2]  (npts x nbas),   S = diag(0, Q2' Kbb Q2),  nnull = npoly,
// which dsnsm_ solves; coef = (d, c) on return, c in the order of the rows
// of bas, the layout dpred_ reads with bas as centres.
//
// Real workspace, in this order:
//   TB     nbas x npoly      then its QR factorisation
//   qraux  npoly
//   X      npts x nbas       K, then K Q, then the design
//   S      nbas x nbas       Kbb, then the penalty
//   rest   W = (nbas - npoly)(nbas + npts - 2 npoly + 2) + nbas + npts,
//          the semi-norm driver's minimum; its first nbas reals also serve
//          as the row buffer and for the back-transformation.
// lwork >= npoly (nbas + 1) + nbas (npts + nbas) + W.
//
// Every size is checked before anything is built, with the semi-norm
// driver's codes for the same conditions, so that a failed check writes
// nothing but isum(2) = nbas (and isum(1), isum(3) for 101):
//   1    npts <= npoly, m <= 0, ndim <= 0, 2m <= ndim, nbas <= npoly,
//        ldpts < npts, ldbas < nbas, or ncovar != 0 (this driver has no
//        covariate terms);
//   2    lwork too small;      3  liwork < 2 nbas - npoly;
//   4    ngrid < 0, ngrid > ldcrit or tau < 0;
//   101  npts < nbas.
// Otherwise info is the semi-norm driver's status.  After -3 coef(1..nbas)
// is left in the transformed coordinates; after a positive status coef is
// as the driver left it.
#include "util/internal.h"

#include <cstddef>

extern "C" void dtpkm_(double *pts, int *ldpts, int *npts, int *ndim, int *m,
                       double *covar, int *ldcovar, int *ncovar, double *bas,
                       int *ldbas, int *nbas, double *y, int *ngrid,
                       double *hatdiag, double *lamrange, double *cost,
                       double *rsum, int *isum, double *coef, double *sv,
                       double *crit, int *ldcrit, double *critsum,
                       double *work, int *lwork, int *iwork, int *liwork,
                       double *tau, int *job, int *info) {
    *info = 0;
    isum[1] = *nbas;
    const int n = *npts, d = *ndim, mm = *m, nb = *nbas;
    const int npoly = (mm > 0 && d > 0) ? mkpoly_(m, ndim) : 0;
    if (n <= 0 || mm <= 0 || d <= 0 || 2LL * mm - d <= 0 || npoly <= 0 ||
        nb <= npoly || n <= npoly || *ldpts < n || *ldbas < nb ||
        *ncovar != 0) {
        *info = 1;
        return;
    }

    // Lengths in floating point: exact below 2^53, and anything larger
    // exceeds every int lwork anyway.
    const double nbd = nb, nd = n, npd = npoly;
    const double wsd = (nbd - npd) * (nbd + nd - 2.0 * npd + 2.0) + nbd + nd;
    const double based = npd * (nbd + 1.0) + nbd * (nd + nbd);
    if (static_cast<double>(*lwork) < based + wsd) {
        *info = 2;
        return;
    }
    if (static_cast<long long>(*liwork) < 2LL * nb - npoly) {
        *info = 3;
        return;
    }
    if (*ngrid < 0 || *ngrid > *ldcrit || *tau < 0.0) {
        *info = 4;
        return;
    }
    if (n < nb) {
        isum[0] = 0;
        isum[2] = npoly;
        *info = 101;
        return;
    }

    const std::ptrdiff_t nb_p = nb, n_p = n, np_p = npoly;
    double *tb = work;
    double *qraux = tb + nb_p * np_p;
    double *xmat = qraux + np_p;
    double *smat = xmat + n_p * nb_p;
    double *rest = smat + nb_p * nb_p;
    int lrest = static_cast<int>(wsd);

    // Monomials at the basis points and their QR factorisation; iwork (at
    // least 2 nbas - npoly > ndim long) holds the builder's group pointers.
    int np = 0, nocov = 0, st = 0;
    dmaketg_(m, nbas, ndim, bas, ldbas, covar, ldcovar, &nocov, &np, tb,
             nbas, iwork, &st);
    la::dqrdc(tb, nb, nb, npoly, qraux, nullptr, nullptr, 0);

    // K(observations, basis points), rotated row by row to K Q.
    dmakekg_(m, npts, ndim, pts, ldpts, nbas, bas, ldbas, xmat, npts);
    for (std::ptrdiff_t i = 0; i < n_p; ++i) {
        la::dcopy(nb, xmat + i, n, rest, 1);
        la::dqrsl(tb, nb, nb, npoly, qraux, rest, nullptr, rest, nullptr,
                  nullptr, nullptr, 1000, &st);
        la::dcopy(nb, rest, 1, xmat + i, n);
    }
    // The monomials at the observations replace K Q1, which is not needed.
    dmaketg_(m, npts, ndim, pts, ldpts, covar, ldcovar, &nocov, &np, xmat,
             npts, iwork, &st);

    // Penalty: Q' Kbb Q with its first npoly rows and columns cleared.
    dmakekg_(m, nbas, ndim, bas, ldbas, nbas, bas, ldbas, smat, nbas);
    dftkf_(tb, nbas, nbas, &np, qraux, smat, nbas, rest);
    for (int j = 0; j < nb; ++j) {
        double *col = smat + j * nb_p;
        if (j < npoly)
            for (int i = 0; i < nb; ++i) col[i] = 0.0;
        else
            for (int i = 0; i < npoly; ++i) col[i] = 0.0;
    }

    int nnull = npoly;
    dsnsm_(xmat, npts, y, smat, nbas, npts, nbas, &nnull, hatdiag, tau,
           lamrange, cost, ngrid, rsum, isum, coef, sv, crit, ldcrit, critsum,
           iwork, liwork, rest, &lrest, job, info);
    if (*info == -3 || *info > 0) return;

    // c = Q (0, w).
    la::dcopy(nb, coef, 1, rest, 1);
    for (int i = 0; i < npoly; ++i) rest[i] = 0.0;
    int qst = 0;
    la::dqrsl(tb, nb, nb, npoly, qraux, rest, rest, nullptr, nullptr,
              nullptr, nullptr, 10000, &qst);
    la::dcopy(nb, rest, 1, coef + npoly, 1);
}
