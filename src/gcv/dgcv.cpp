// dgcv.cpp -- GCV fit of a semi-norm problem reduced to diagonal form by
// ddcom_: rotate the response, choose lambda, optional error estimates,
// coefficients in the caller's column order, fitted values, optional hat
// diagonal.
//
// With npen = ncol - nnull the decomposition is read from
//   x(1..nnull, 1..npen)          A12 = Q1' (penalised columns)
//   x(nnull+1..npts, 1..nsv)      left singular vectors u
//   x(1..npts, npen+1..ncol)      QR factorisation of the free columns
//   dvec                          qraux of s, qraux of the free columns,
//                                 singular values, right vectors (ld npen)
// nsv is the number of leading positive singular values among the first
// min(npen, npts - nnull).
//
// job: ones digit hat diagonal into hatdiag; tens digit lamrange supplied;
// job / 100 error estimates against the reference values in hatdiag.
//
// Status: 0, -1, -2 success (lambda inside, at the lower, at the upper
// limit); 1 npts <= 0, ncol <= 0, npen <= 0, nnull < 0, npts <= nnull,
// ldx < npts or lds < ncol; 2 ngrid < 0 or ngrid > ldcrit;
// 3 ldvec < npen^2 + 2 ncol - nnull; 4 lwork < npen + npts; 5 limits
// supplied with lamrange(1) > lamrange(2) (1..5: nothing written);
// 10 + k criterion stage status k (y rotated); 20 + k coefficient status k
// (criterion outputs, rsum(1..4) and error estimates written).
#include "gcv/diag_steps.h"

#include <cmath>

namespace g = vd::gcv;

namespace {

// The checks of the arguments, in the order of the statuses 1..5 (see the
// head of this file); 0 when they pass.
int check_sizes(int n, int p, int nn, int ldx, int lds, int ngrid, int ldcrit, int ldvec,
                int lwork, int job, const double *lamrange) {
    // ncol - nnull in 64 bits until the checks have bounded both
    const long long k = static_cast<long long>(p) - nn;
    if (n <= 0 || p <= 0 || k <= 0 || nn < 0 || n <= nn || ldx < n || lds < p) return 1;
    if (ngrid < 0 || ngrid > ldcrit) return 2;
    if (ldvec < k * k + 2LL * p - nn) return 3;
    if (lwork < k + n) return 4;
    if ((job % 100) / 10 != 0 && lamrange[0] > lamrange[1]) return 5;
    return 0;
}

}  // namespace

void vd::fit_snsm_diag(const Criterion &c, double *x, int *ldx, double *y,
                       double *s, int *lds, int *npts, int *nobs, double *pesse,
                       int *ncol, int *nnull,
                       int *ipvt, double *dvec, int *ldvec, double *hatdiag,
                       double *lamrange, double *cost, int *ngrid,
                       double *rsum, double *coef, double *crit, int *ldcrit,
                       double *critsum, double *work, int *lwork, int *job,
                       int *info) {
    *info = check_sizes(*npts, *ncol, *nnull, *ldx, *lds, *ngrid, *ldcrit, *ldvec, *lwork,
                        *job, lamrange);
    if (*info != 0) return;
    const int n = *npts, p = *ncol, nn = *nnull;
    int npen = p - nn;
    int limflag = (*job % 100) / 10;
    const int r = n - nn;
    int nsv = g::effective_rank(dvec + p, npen < r ? npen : r);

    const long lx = *ldx;
    double *t = x + static_cast<long>(npen) * lx;  // free columns
    double *qraux = dvec + npen;
    double *u = x + nn;
    double *z = y + nn;
    int nrowu = r;
    const bool errest = *job / 100 != 0;

    // The fit is made for y 2^-e (response_scale.h); pesse and the
    // reference values go with it.
    const g::ScaledResponse sr(y, n, hatdiag, errest, *pesse);

    // The remainder outside the span of u: zero when u is square (nsv = r,
    // the wide designs), otherwise rssnul - ||z||^2 with its rounding
    // clamped at zero (see drsap.cpp).  The left vectors beyond nsv are not
    // kept by every decomposition (a truncated one drops them), so their
    // components are not available to sum directly.
    double rssnul = 0.0, rssrem = 0.0;
    drsap_(t, ldx, npts, nnull, qraux, u, ldx, &nrowu, &nsv, y, &rssnul,
           &rssrem, work);
    // Nothing to smooth: the penalised part of y is rounding noise.  What
    // lies outside the rows given (a reduced design) adds to every
    // residual sum of squares.
    const bool flat = g::penalised_part_vanishes(rssnul, sr.all2(), n);
    sr.remainders(flat, z, nsv, &rssrem, &rssnul);

    double lamhat = 0.0;
    crit_stage(c, z, dvec + p, nobs, nnull, &nsv, cost, &rssrem, &rssnul,
               lamrange, ngrid, &lamhat, crit, ldcrit, critsum, rsum + 2,
               &limflag, info);
    if (sr.failed(info, 10)) return;
    const int warn = sr.searched(c, flat, dvec + p, z, nsv, cost, lamrange, ngrid,
                                 ldcrit, crit, critsum, rsum, &lamhat, *nobs, info);
    const int e = sr.e();

    if (errest) {
        dpmse_(t, ldx, npts, nobs, nnull, qraux, dvec + p, &nsv, u, ldx, y, z,
               ngrid, hatdiag, crit, ldcrit, critsum, work);
        g::unscale_errors(e, *ngrid, *ldcrit, crit, critsum);
    }

    int ldv = npen;
    dcfcr_(t, ldx, nnull, s, lds, ncol, &npen, dvec, ipvt, x, ldx, dvec + p,
           &nsv, dvec + p + npen, &ldv, &lamhat, y, z, coef, rsum + 1, work,
           info);
    g::scale_by(coef, p, e);
    rsum[1] = std::ldexp(rsum[1], 2 * e);
    if (sr.failed(info, 20)) return;

    sr.fitted(t, ldx, npts, nnull, qraux, dvec + p, &nsv, u, ldx, &lamhat, z,
              work, *job);
    if (warn != 0) *info = warn;
}

extern "C" void dgcv_(double *x, int *ldx, double *y, double *s, int *lds,
                      int *npts, int *ncol, int *nnull, int *ipvt,
                      double *dvec, int *ldvec, double *hatdiag,
                      double *lamrange, double *cost, int *ngrid,
                      double *rsum, double *coef, double *crit, int *ldcrit,
                      double *critsum, double *work, int *lwork, int *job,
                      int *info) {
    double none = 0.0;
    vd::fit_snsm_diag(vd::shared_criterion(), x, ldx, y, s, lds, npts, npts,
                      &none, ncol, nnull, ipvt, dvec, ldvec, hatdiag, lamrange, cost, ngrid,
                      rsum, coef, crit, ldcrit, critsum, work, lwork, job,
                      info);
}
