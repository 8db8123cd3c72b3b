// dsetup_ -- thin-plate design at a set of points, reduced by the QR of T.
//
// Builds T (monomials of degree < m, then the covariates) and the
// semi-kernel matrix K of the points against themselves, applies the row
// weights (T <- W T, K <- W K W with W = diag(wts); wts(1) = 0 means no
// weighting), factors T = Q R by Householder QR without pivoting and
// replaces K by Q' K Q.
//
// Status: 0, or 1 when the columns of T cannot be built as counted: the
// monomial columns do not match mkpoly_(m, ndim) (passed up from dmaketg_;
// K is then untouched), or there is no valid count at all (mkpoly_ <= 0
// for this m and ndim, or ncovar < 0), in which case nothing but nt is
// written, since T would have more columns than nt; 2 when a leading
// dimension is smaller than npts (ldt, ldpts, ldcovar as dmaketg_ tests
// them, and ldk here), before anything but nt is written.
#include "decomp/setup.h"

void vd::design_columns(double *pts, int *ldpts, double *covar, int *ldcovar,
                        int *ndim, int *m, int *ncovar, int *npts, double *t,
                        int *ldt, int *nt, int *ldk, int *iwork, int *info) {
    *info = 0;
    const int npoly_count = mkpoly_(m, ndim);
    *nt = npoly_count + *ncovar;
    if (npoly_count <= 0 || *ncovar < 0) {
        *info = 1;
        return;
    }
    if (*ldk < *npts || *ldk < 1 || (*ndim > 0 && *ldpts < *npts)) {
        *info = 2;
        return;
    }
    int npoly = 0;
    dmaketg_(m, npts, ndim, pts, ldpts, covar, ldcovar, ncovar, &npoly, t, ldt,
             iwork, info);
}

void vd::setup_design(KernelBuilder kfun, double *pts, int *ldpts,
                      double *covar, int *ldcovar, int *ndim, int *m,
                      int *ncovar, int *npts, double *wts, double *t, int *ldt,
                      int *nt, double *qraux, double *k, int *ldk,
                      double *work, int *iwork, int *info) {
    design_columns(pts, ldpts, covar, ldcovar, ndim, m, ncovar, npts, t, ldt,
                   nt, ldk, iwork, info);
    if (*info != 0) return;
    kfun(m, npts, ndim, pts, ldpts, npts, pts, ldpts, k, ldk);

    const int n = *npts;
    const int ncol = *nt;
    const std::ptrdiff_t ldtt = *ldt;
    const std::ptrdiff_t ldkk = *ldk;
    // A weight that is not a number counts as weighting requested.
    if (n > 0 && !(wts[0] == 0.0)) {
        for (int i = 0; i < n; ++i) {
            const double w = wts[i];
            for (int c = 0; c < ncol; ++c) t[i + c * ldtt] *= w;
            for (int j = 0; j < n; ++j)
                k[i + j * ldkk] = (k[i + j * ldkk] * w) * wts[j];
        }
    }

    la::dqrdc(t, *ldt, n, ncol, qraux, nullptr, nullptr, 0);
    dftkf_(t, ldt, npts, nt, qraux, k, ldk, work);
}

extern "C" void dsetup_(double *pts, int *ldpts, double *covar, int *ldcovar,
                        int *ndim, int *m, int *ncovar, int *npts, double *wts,
                        double *t, int *ldt, int *nt, double *qraux, double *k,
                        int *ldk, double *work, int *iwork, int *info) {
    vd::setup_design(dmakekg_, pts, ldpts, covar, ldcovar, ndim, m, ncovar,
                     npts, wts, t, ldt, nt, qraux, k, ldk, work, iwork, info);
}
