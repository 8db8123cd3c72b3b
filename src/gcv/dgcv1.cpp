// dgcv1.cpp -- GCV fit of a thin-plate problem in diagonal form: rotate the
// response, choose lambda, then coefficients, fitted values and, on request,
// the hat diagonal and error estimates against reference values.
#include "gcv/diag_steps.h"

#include <cmath>

namespace g = vd::gcv;

// k (ldk x nrow): rows 1..nnull of columns nnull+1..nrow hold Q1'K Q2, rows
// and columns nnull+1..nrow the singular vectors u.  job: ones digit hat
// diagonal, tens digit limits supplied in lamrange, hundreds and up error
// estimates against the reference values in hatdiag.
//
// info: 1 sizes (nrow <= nnull, nnull <= 0, or a leading dimension of t or k
// below nrow); 2 ngrid < 0 or ngrid > ldcrit; 3 work shorter than
// nnull + npts or than the nrow + nsv the fit uses; 4 supplied limits in
// decreasing order; 1x the criterion stage, 2x the coefficient stage; -1/-2
// the minimum lies at the lower/upper limit.  A failed check (1-4) writes
// nothing.
namespace {

// The checks of the arguments, in the order of the statuses 1..4 (above),
// and the number nsv of singular values the fit uses; 0 when they pass.
int check_sizes(int nr, int nn, int ldk, int ldt, int ngrid, int ldcrit, int lwork,
                int npts, int job, const double *lamrange, const double *sv, int *nsv) {
    if (nr <= 0 || nn <= 0 || nr - nn <= 0 || ldk < nr || ldt < nr) return 1;
    if (ngrid < 0 || ngrid > ldcrit) return 2;
    *nsv = g::effective_rank(sv, nr - nn);
    const long long need = static_cast<long long>(nr) + *nsv;
    if (lwork < static_cast<long long>(nn) + npts || lwork < need) return 3;
    if ((job % 100) / 10 != 0 && lamrange[0] > lamrange[1]) return 4;
    return 0;
}

}  // namespace

void vd::fit_tps_diag(const Criterion &c, double *k, int *ldk, double *y,
                      int *nrow, int *npts, double *t, int *ldt, int *nnull,
                      double *qraux, double *sv, double *hatdiag,
                      double *lamrange, double *cost, double *pesse,
                      int *ngrid, double *rsum, double *coef, double *crit,
                      int *ldcrit, double *critsum, double *work, int *lwork,
                      int *job, int *info, bool all_vectors) {
    int nsv = 0;
    *info = check_sizes(*nrow, *nnull, *ldk, *ldt, *ngrid, *ldcrit, *lwork, *npts, *job,
                        lamrange, sv, &nsv);
    if (*info != 0) return;
    const int nr = *nrow, nn = *nnull;
    int limflag = (*job % 100) / 10;

    const long long ld = *ldk;
    double *u = k + nn + nn * ld;   // k(nnull+1, nnull+1)
    double *k12 = k + nn * ld;      // k(1, nnull+1)
    double *z = y + nn;
    int nrowu = nr - nn;
    const bool errest = *job / 100 != 0;

    // The fit is made for y 2^-e (response_scale.h); pesse and the
    // reference values go with it.
    const g::ScaledResponse sr(y, nr, hatdiag, errest, *pesse);

    // With every eigenvector of the projected kernel at hand (all_vectors)
    // and trailing singular values zero, the components of Q2'y along the
    // vectors of those zeros are the remainder outside the span of the
    // first nsv: the rotation takes all nrowu columns and the remainder is
    // the sum of their squares, non-negative and free of the cancellation
    // in rssnul - ||z||^2 (which drsap_ otherwise clamps at zero).
    // Positions beyond nnull + nsv are read by no later step.  dgcv1_
    // reads only the first nsv columns of u, as its callers may fill no
    // more.
    double rssnul = 0.0, rssrem = 0.0;
    int nrot = all_vectors && nsv > 0 && nsv < nrowu ? nrowu : nsv;
    drsap_(t, ldt, nrow, nnull, qraux, u, ldk, &nrowu, &nrot, y, &rssnul,
           &rssrem, work);
    if (nrot > nsv) rssrem = g::dot(nrot - nsv, z + nsv, z + nsv);
    // Nothing to smooth: the penalised part of y is rounding noise.
    // Replicated observations add their pure-error sum of squares to every
    // residual sum of squares.
    const bool flat = g::penalised_part_vanishes(rssnul, sr.all2(), nr);
    sr.remainders(flat, z, nsv, &rssrem, &rssnul);

    double lamhat = 0.0;
    crit_stage(c, z, sv, npts, nnull, &nsv, cost, &rssrem, &rssnul, lamrange, ngrid,
           &lamhat, crit, ldcrit, critsum, rsum + 2, &limflag, info);
    if (sr.failed(info, 10)) return;
    const int warning = sr.searched(c, flat, sv, z, nsv, cost, lamrange, ngrid,
                                    ldcrit, crit, critsum, rsum, &lamhat, *npts,
                                    info);
    const int e = sr.e();

    if (errest) {
        dpmse_(t, ldt, nrow, npts, nnull, qraux, sv, &nsv, u, ldk, y, z,
               ngrid, hatdiag, crit, ldcrit, critsum, work);
        g::unscale_errors(e, *ngrid, *ldcrit, crit, critsum);
    }

    dcfcr1_(t, ldt, nnull, qraux, u, ldk, k12, ldk, nrow, sv, &nsv, &lamhat,
            y, z, coef, rsum + 1, work, info);
    g::scale_by(coef, static_cast<long long>(nn) + nr, e);
    rsum[1] = std::ldexp(rsum[1], 2 * e);
    if (sr.failed(info, 20)) return;

    sr.fitted(t, ldt, nrow, nnull, qraux, sv, &nsv, u, ldk, &lamhat, z, work,
              *job);
    if (warning != 0) *info = warning;
}

extern "C" void dgcv1_(double *k, int *ldk, double *y, int *nrow, int *npts,
                       double *t, int *ldt, int *nnull, double *qraux,
                       double *sv, double *hatdiag, double *lamrange,
                       double *cost, double *pesse, int *ngrid, double *rsum,
                       double *coef, double *crit, int *ldcrit,
                       double *critsum, double *work, int *lwork, int *job,
                       int *info) {
    vd::fit_tps_diag(vd::shared_criterion(), k, ldk, y, nrow, npts, t, ldt,
                     nnull, qraux, sv, hatdiag, lamrange, cost, pesse, ngrid,
                     rsum, coef, crit, ldcrit, critsum, work, lwork, job, info,
                     false);
}
