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
#include "drivers/thinplate_bodies.h"

// The body is vd::tpkm_fit (src/drivers/tpkm_fit.cpp), run here with the
// LINPACK decomposition, the shared criterion block and dmakekg_.
extern "C" void dtpkm_(double *pts, int *ldpts, int *npts, int *ndim, int *m,
                       double *covar, int *ldcovar, int *ncovar, double *bas,
                       int *ldbas, int *nbas, double *y, int *ngrid,
                       double *hatdiag, double *lamrange, double *cost,
                       double *rsum, int *isum, double *coef, double *sv,
                       double *crit, int *ldcrit, double *critsum,
                       double *work, int *lwork, int *iwork, int *liwork,
                       double *tau, int *job, int *info) {
    vd::SeminormOptions o;
    vd::tpkm_fit(o, dmakekg_, nullptr, pts, ldpts, npts, ndim, m, covar,
                 ldcovar, ncovar, bas, ldbas, nbas, y, ngrid, hatdiag,
                 lamrange, cost, rsum, isum, coef, sv, crit, ldcrit, critsum,
                 work, *lwork, iwork, *liwork, tau, job, info);
}
