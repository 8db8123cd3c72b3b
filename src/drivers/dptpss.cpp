// dptpss_ -- partial thin-plate smoothing spline with GCV.
//
// Model for observation i at design point x_i:
//   y_i = sum_k d_k phi_k(x_i) + sum_j e_j covar(i, j)
//       + sum_j g_j covar(i, ncov1 + j) + sum_l c_l E(|x_i - u_l|) + noise,
// with phi_k the monomials of degree < m, E the order-m semi-kernel and u_l
// the distinct design points.  The first ncov1 covariates join the null
// space: c is orthogonal at the distinct points to the monomials and to
// them, so they must take one value per distinct point.  The next ncov2
// covariates are free linear terms.  Every observation enters the residual
// sum of squares; each distinct point carries one kernel function.
//
// The problem is rewritten by dctsx_ as  y = [T | Z | K Q2] theta  with the
// penalty w' Q2' Kuu Q2 w and solved by dsnsm_; c = Q2 w is formed at the
// end.  coef = (d, e, g, c), c(l) belonging to row l of pts on return, which
// is the layout dpred_ reads with pts(1..nuniq) as centres.
//
// Real workspace (nt = npoly + ncov1, ncol = nuniq + ncov2,
// ldx = max(ncol, npts)):
//   T      npts x nt         null-space columns at the observations
//   Tu     nuniq x nt        its rows at the distinct points, then their QR
//   X      ldx x ncol        K, then the transformed design
//   S      ncol x ncol       Kuu in its trailing block, then the penalty
//   qraux  nt
//   rest   the semi-norm driver's work; its first nuniq reals also serve as
//          the row buffer of the transform and for the back-transformation.
// Integer workspace: perm (npts), flags (npts), then the group pointers of
// the monomial builder (ndim) and the semi-norm driver's iwork.
//
// Status: 0, -1/-2 (lambda at a search limit); 1 bad argument (also
// negative covariate counts or leading dimensions shorter than npts);
// 2 coincident points with different null-space covariates (pts, covar
// left sorted, perm in iwork); 3 lwork below nt (npts + nuniq + 1) +
// ncol (ldx + ncol) + W, W the semi-norm driver's need (below, including
// its wide case); 4 liwork < 3 npts - nt, or (m >= 2) < 2 npts + ndim, or
// (tested first, before anything is written to iwork) < 2 npts;
// 5 monomial count mismatch; 6 the penalty had lower rank than nuniq - nt
// and the semi-norm driver enlarged the null space (coef left in
// transformed coordinates); 1000 + k the semi-norm driver's status k > 0,
// and 1001 when nuniq <= nt.  The semi-norm driver additionally needs
// liwork >= 2 npts + 2 nuniq - nt + ncov2 and reports 1003 otherwise.
#include "drivers/thinplate_bodies.h"

// The body is vd::ptpss_fit (src/drivers/ptps_fit.cpp), run here with the
// LINPACK decomposition, the shared criterion block and dmakekg_.
extern "C" void dptpss_(double *pts, int *ldpts, int *npts, int *ndim, int *m,
                        double *covar, int *ldcovar, int *ncov1, int *ncov2,
                        double *y, int *ngrid, double *hatdiag,
                        double *lamrange, double *cost, double *rsum,
                        int *isum, double *coef, double *sv, double *crit,
                        int *ldcrit, double *critsum, double *work,
                        int *lwork, int *iwork, int *liwork, int *job,
                        int *info) {
    vd::SeminormOptions o;
    vd::ptpss_fit(o, dmakekg_, nullptr, pts, ldpts, npts, ndim, m, covar,
                  ldcovar, ncov1, ncov2, y, ngrid, hatdiag, lamrange, cost,
                  rsum, isum, coef, sv, crit, ldcrit, critsum, work, *lwork,
                  iwork, *liwork, job, info);
}
