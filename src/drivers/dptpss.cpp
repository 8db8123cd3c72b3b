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
#include "util/internal.h"

#include <cstddef>

namespace {

constexpr long long kIntMax = 2147483647LL;

}  // namespace

extern "C" void dptpss_(double *pts, int *ldpts, int *npts, int *ndim, int *m,
                        double *covar, int *ldcovar, int *ncov1, int *ncov2,
                        double *y, int *ngrid, double *hatdiag,
                        double *lamrange, double *cost, double *rsum,
                        int *isum, double *coef, double *sv, double *crit,
                        int *ldcrit, double *critsum, double *work,
                        int *lwork, int *iwork, int *liwork, int *job,
                        int *info) {
    *info = 0;
    const int npoly = mkpoly_(m, ndim);
    const long long nt_l = static_cast<long long>(npoly) + *ncov1;
    const long long nnull_l = nt_l + *ncov2;
    isum[2] = static_cast<int>(nnull_l);

    const int n = *npts, d = *ndim, mm = *m;
    const int nc1 = *ncov1, nc2 = *ncov2;
    if (n <= 0 || mm <= 0 || d <= 0 || *ngrid < 0 || *ngrid > *ldcrit ||
        2LL * mm - d <= 0 || npoly <= 0 || nc1 < 0 || nc2 < 0 ||
        nnull_l > kIntMax || *ldpts < n ||
        (nc1 + static_cast<long long>(nc2) > 0 && *ldcovar < n)) {
        *info = 1;
        return;
    }
    const int nt = static_cast<int>(nt_l), nnull = static_cast<int>(nnull_l);
    const int ncov = nc1 + nc2;

    // perm and flags must fit before the replicate search writes them.
    if (*liwork < 2LL * n) {
        *info = 4;
        return;
    }
    int *perm = iwork;
    int *flags = iwork + n;

    double nowts = 0.0;
    int nuniq = 0, zero = 0, one = 1, st = 0;
    dreps_(pts, ldpts, npts, ndim, covar, ldcovar, ncov1, ncov2, &nowts, perm,
           &nuniq, flags, &zero, &st);
    isum[3] = nuniq;
    isum[1] = static_cast<int>(nnull_l + nuniq);
    if (st != 0) {
        *info = 2;
        return;
    }

    // Back to the caller's order; flags(i) = 0 marks the first observation
    // (in sorted order) of each distinct point.
    const std::ptrdiff_t ldp = *ldpts, ldc = *ldcovar;
    for (int j = 0; j < d; ++j) dprmut_(pts + j * ldp, npts, perm, &one);
    for (int j = 0; j < ncov; ++j) dprmut_(covar + j * ldc, npts, perm, &one);
    prmut_(flags, npts, perm, &one);

    // Lengths are formed in floating point: they are exact below 2^53,
    // and anything larger exceeds every int lwork anyway.
    const long long ncol_l = static_cast<long long>(nuniq) + nc2;
    const long long ldx_l = ncol_l > n ? ncol_l : n;
    const double ncd = static_cast<double>(ncol_l), ntd = nt, nd = n,
                 nud = nuniq;
    const double based = ntd * (nd + nud + 1.0) +
                         ncd * (static_cast<double>(ldx_l) + ncd);
    // The semi-norm driver's need for (npts, ncol, nnull): with npen =
    // nuniq - nt penalised columns and r = npts - nnull residual
    // dimensions it is npts + ncol + npen (npen + 2 + r) when npen <= r,
    // and npen (npen + 2 + npen) in place of the last term when the
    // reduced design is wide (npen > r, always so without replicates once
    // ncov2 >= 1), where the decomposition works on its transpose.  This
    // is at least npts, so it also holds the row buffer of nuniq reals.
    const double npen = nud - ntd, rres = nd - ntd - nc2;
    const double wsd = nd + ncd + npen * (npen + 2.0 + (rres > npen ? rres : npen));
    if (ncol_l > kIntMax || static_cast<double>(*lwork) < based + wsd) {
        *info = 3;
        return;
    }
    const long long base = static_cast<long long>(based);
    if (static_cast<long long>(*liwork) < 3LL * n - nt ||
        (mm >= 2 && static_cast<long long>(*liwork) < 2LL * n + d)) {
        *info = 4;
        return;
    }
    if (nuniq <= nt) {
        *info = 1001;
        return;
    }

    int ncol = static_cast<int>(ncol_l);
    int ldx = static_cast<int>(ldx_l);
    int nn = n, nu = nuniq, ntt = nt;
    const std::ptrdiff_t nt_p = nt, n_p = n, nu_p = nuniq, ncol_p = ncol;
    double *tmat = work;
    double *tu = tmat + n_p * nt_p;
    double *xmat = tu + nu_p * nt_p;
    double *smat = xmat + static_cast<std::ptrdiff_t>(ldx) * ncol_p;
    double *qraux = smat + ncol_p * ncol_p;
    double *rest = qraux + nt_p;
    int lrest = static_cast<int>(*lwork - base);

    int *giwork = iwork + 2 * n_p;
    if (mm >= 2) {
        int np = 0;
        dmaketg_(m, npts, ndim, pts, ldpts, covar, ldcovar, ncov1, &np, tmat,
                 &nn, giwork, &st);
        if (st != 0) {
            *info = 5;
            return;
        }
        duni_(pts, ldpts, npts, ndim, flags, pts, ldpts);
        // Columns 2..ndim+1 of T are the coordinates of every observation,
        // in the caller's order: they stand in for the points just
        // compacted.
        dmakekg_(m, npts, ndim, tmat + n_p, &nn, &nu, pts, ldpts, xmat, &ldx);
    } else {
        // m = 1, ndim = 1: T = [1 | first covariates], no coordinate column,
        // so the distinct points are staged at the start of work.
        duni_(pts, ldpts, npts, ndim, flags, work, &nu);
        dmakekg_(m, npts, ndim, pts, ldpts, &nu, work, &nu, xmat, &ldx);
        la::dcopy(nuniq, work, 1, pts, 1);
        double onev = 1.0;
        dset_(npts, &onev, tmat, &one);
        for (int j = 0; j < nc1; ++j)
            la::dcopy(n, covar + j * ldc, 1, tmat + (1 + j) * n_p, 1);
    }

    // Kuu into its block of S, and the rows of T at the distinct points.
    duni_(xmat, &ldx, npts, &nu, flags, smat + nc2 + nc2 * ncol_p, &ncol);
    duni_(tmat, &nn, npts, &ntt, flags, tu, &nu);

    double *zcols = nc2 > 0 ? covar + nc1 * ldc : covar;
    int ncl = 0;
    dctsx_(tmat, &nn, &ntt, zcols, ldcovar, ncov2, npts, tu, &nu, &nu, smat,
           &ncol, xmat, &ldx, &ncl, qraux, rest);

    double tau = 1.0;
    double lrsum[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
    int lisum[3] = {0, 0, 0};
    int lnnull = nnull;
    int liw = static_cast<int>(*liwork - 2 * n_p);
    int sst = 0;
    dsnsm_(xmat, &ldx, y, smat, &ncol, npts, &ncol, &lnnull, hatdiag, &tau,
           lamrange, cost, ngrid, lrsum, lisum, coef, sv, crit, ldcrit,
           critsum, giwork, &liw, rest, &lrest, job, &sst);

    for (int i = 0; i < 4; ++i) rsum[i] = lrsum[i];
    isum[2] = lnnull;
    isum[0] = lisum[0];
    if (sst == -3) {
        *info = 6;
        return;
    }
    if (sst > 0) {
        *info = sst + 1000;
        return;
    }

    // c = Q (0, w): the kernel coefficients at the distinct points.
    double zerov = 0.0;
    dset_(&ntt, &zerov, rest, &one);
    la::dcopy(nuniq - nt, coef + nnull, 1, rest + nt, 1);
    int qst = 0;
    la::dqrsl(tu, nuniq, nuniq, nt, qraux, rest, coef + nnull, nullptr,
              nullptr, nullptr, nullptr, 10000, &qst);
    *info = sst;
}
