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

}  // namespace vd

#endif  // VANDREL_GCV_TRIDIAG_FIT_H
