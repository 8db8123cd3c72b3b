// tridiag_fit.h -- the fit stage of a thin-plate problem whose projected
// kernel is held in tridiagonal form (decomp/tridiag_kernel.h).
#ifndef VANDREL_GCV_TRIDIAG_FIT_H
#define VANDREL_GCV_TRIDIAG_FIT_H

#include "gcv/criterion.h"
#include "util/stage_check.h"
#include "util/tridiag_form.h"

namespace vd {

// fit_tps_diag's fit (same arguments, outputs, job digits and statuses)
// with F2'KF2 = Q T Q' given by tf in place of its eigenvectors: the
// rotated response z = Q'F2'y is turned by the plane rotations of T's QL
// iteration into V'z (V the eigenvectors of T, never formed), which with
// sv = sqrt(eig T) is the diagonal form the criterion stage takes
// unchanged.  Coefficients, fitted values and the hat diagonal at
// lambda-hat come from one factorisation L D L' of T + a I (a = npts
// lambda-hat); k holds F1'KF2 transposed in rows nnull+1..nrow of its
// first nnull columns (setup_design_lower), and the hat diagonal forms Q
// over the reflectors in tf.a and F [0 ; Q] over columns nnull+1..nrow.  Status 5: the QL
// iteration did not converge (nothing fitted); kInterrupted when stop()
// asked for it between stages.
void fit_tps_tridiag(const Criterion &c, const TridiagonalForm &tf,
                     const StageCheck &stop, double *k, int *ldk, double *y,
                     int *nrow, int *npts, double *t, int *ldt, int *nnull,
                     double *qraux, double *sv, double *hatdiag,
                     double *lamrange, double *cost, double *pesse,
                     int *ngrid, double *rsum, double *coef, double *crit,
                     int *ldcrit, double *critsum, int *job, int *info);

// Several responses on one tridiagonal form: r columns of y and hatdiag,
// ldy apart; per response pesse (1), lamrange (2), rsum (5), coef (ldcoef),
// crit (ldcrit x 3, ldcrit * 3 apart), critsum (9) and a status in info,
// each as fit_tps_tridiag's for that response alone.  Q'F2'y is made for
// the whole block by one application of the reflectors, the rotation into
// T's eigenvector coordinates by one QL iteration (its rotations applied to
// the block in column slices on up to nthreads threads, each slice running
// the same iteration), the search, coefficients and fitted values per
// response; the hat diagonal forms F [0 ; Q] once in the kernel's array and
// sweeps it for every response's lambda (threads over groups of
// responses).  A failure shared by all (arguments, the reflectors, the QL
// iteration, Q) is reported in every status.
struct TridiagBlock {
    int r = 1;
    long long ldy = 0, ldcoef = 0;
    double *pesse = nullptr, *lamrange = nullptr, *rsum = nullptr,
           *coef = nullptr, *crit = nullptr, *critsum = nullptr;
    int *info = nullptr;
    int nthreads = 1;
};

void fit_tps_tridiag_block(const Criterion &c, const TridiagonalForm &tf,
                           const StageCheck &stop, double *k, int *ldk,
                           double *y, int *nrow, int *npts, double *t,
                           int *ldt, int *nnull, double *qraux, double *sv,
                           double *hatdiag, double *cost, int *ngrid,
                           int *ldcrit, int *job, const TridiagBlock &b);

}  // namespace vd

#endif  // VANDREL_GCV_TRIDIAG_FIT_H
