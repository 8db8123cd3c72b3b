// dpred_ -- evaluate a fitted thin-plate surface at new points:
//   pred = T(new) * coef_poly + newcov * coef_cov + K(new, bas) * coef_kernel.
#include "util/internal.h"

extern "C" void dpred_(double *newpts, int *ldnew, int *nnew, int *ndim,
                       int *m, double *bas, int *ldbas, int *nbas,
                       double *newcov, int *ldnewcov, int *ncov1, int *ncov2,
                       double *coef, int *ncoef, double *pred, double *work,
                       int *lwork, int *iwork, int *info) {
    *info = 0;
    const int npoly = mkpoly_(m, ndim);
    const int nn = *nnew, nb = *nbas;
    // the covariate count in 64 bits: each part may be any int here
    const long long ncov_l = static_cast<long long>(*ncov1) + *ncov2;
    if (npoly <= 0 || nb <= 0 || *m <= 0 || *ndim <= 0 ||
        2 * static_cast<long long>(*m) - *ndim <= 0 ||
        // sizes the caller's arrays must have for the products below
        nn < 0 || *ncov1 < 0 || *ncov2 < 0 || *ldnew < nn || *ldbas < nb ||
        (ncov_l > 0 && *ldnewcov < (nn > 1 ? nn : 1))) {
        *info = 1;
        return;
    }
    if (static_cast<long long>(*ncoef) != ncov_l + nb + npoly) {
        *info = 2;
        return;
    }
    const int ncov = static_cast<int>(ncov_l);  // at most ncoef
    const long long need = (static_cast<long long>(nb) + npoly) * nn;
    if (*lwork < need) {
        *info = 3;
        return;
    }
    if (nn == 0) return;

    int npo = 0, zero = 0, one = 1;
    double dummy = 0.0;
    dmaketg_(m, nnew, ndim, newpts, ldnew, &dummy, &one, &zero, &npo, work,
             nnew, iwork, info);
    if (*info != 0) {
        *info = 4;
        return;
    }
    double *kmat = work + static_cast<long long>(npoly) * nn;
    dmakekg_(m, nnew, ndim, newpts, ldnew, nbas, bas, ldbas, kmat, nnew);

    la::dgemv('N', nn, npoly, 1.0, work, nn, coef, 1, 0.0, pred, 1);
    if (ncov > 0)
        la::dgemv('N', nn, ncov, 1.0, newcov, *ldnewcov, coef + npoly, 1, 1.0,
                  pred, 1);
    la::dgemv('N', nn, nb, 1.0, kmat, nn, coef + npoly + ncov, 1, 1.0, pred,
              1);
}
