// dctsx_ -- rewrite a partial thin-plate problem as a semi-norm problem.
//
// The model at the npts observations is  y = T d + Z e + K c  with the
// kernel coefficients c constrained by Tu' c = 0 (Tu: the rows of T at the
// nuniq distinct points) and penalised by c' Kuu c.  With Tu = Q R
// (Householder, no pivoting) and Q = [Q1 Q2], every admissible c is Q2 w,
// so the problem becomes  y = [T | Z | K Q2] (d, e, w)  with the penalty
// w' (Q2' Kuu Q2) w  and no constraint left.
//
// On entry columns 1..nuniq of x hold K (observations x distinct points)
// and rows/columns ncov2+1..ncov2+nuniq of s hold Kuu.  On return
//   x = [T | Z | K Q2]            (npts x ncol, ncol = nuniq + ncov2)
//   s = diag(0, Q2' Kuu Q2)       (ncol x ncol, zero in its first nt+ncov2
//                                  rows and columns)
// and tu, qraux hold the factorisation of Tu, which maps w back to
// c = Q (0, w).
//
// Each row of K is copied out whole, rotated by the nt reflections and
// written back to the trailing columns, so the transform runs in place in
// x with one row of scratch.  There is no status: dimensions for which the
// copies would leave the caller's arrays (nt outside 0..nuniq, negative
// counts, leading dimensions shorter than the rows they hold) make the
// routine return after setting ncol, with nothing else written.
#include "util/internal.h"

#include <cstddef>

extern "C" void dctsx_(double *t, int *ldt, int *nt, double *covar,
                       int *ldcovar, int *ncov2, int *npts, double *tu,
                       int *ldtu, int *nuniq, double *s, int *lds, double *x,
                       int *ldx, int *ncol, double *qraux, double *work) {
    const long long ncl = static_cast<long long>(*nuniq) + *ncov2;
    *ncol = static_cast<int>(ncl);
    const int n = *npts, nu = *nuniq, k = *nt, nz = *ncov2;
    if (n < 0 || nu < 0 || k < 0 || nz < 0 || k > nu || ncl > 2147483647LL)
        return;
    const int nc = static_cast<int>(ncl);
    if ((k > 0 && (*ldt < n || *ldt < 1 || *ldtu < nu || *ldtu < 1)) ||
        (nz > 0 && (*ldcovar < n || *ldcovar < 1)) || *ldx < n || *ldx < 1 ||
        *lds < nc || *lds < 1)
        return;

    const std::ptrdiff_t ldxx = *ldx, ldss = *lds;
    const int npen = nu - k;       // penalised directions
    const int nfree = k + nz;      // unpenalised columns of the new design

    if (k > 0) la::dqrdc(tu, *ldtu, nu, k, qraux, nullptr, nullptr, 0);

    // K -> K Q2, row by row: the row is read whole before any of it is
    // written, so the shift to columns nfree+1.. is safe in place.
    int status = 0;
    if (npen > 0) {
        for (int i = 0; i < n; ++i) {
            la::dcopy(nu, x + i, static_cast<int>(ldxx), work, 1);
            if (k > 0)
                la::dqrsl(tu, *ldtu, nu, k, qraux, work, nullptr, work,
                          nullptr, nullptr, nullptr, 1000, &status);
            la::dcopy(npen, work + k, 1, x + i + nfree * ldxx,
                      static_cast<int>(ldxx));
        }
    }

    // The unpenalised columns go in after the kernel rows have moved out.
    for (int j = 0; j < k; ++j)
        la::dcopy(n, t + j * static_cast<std::ptrdiff_t>(*ldt), 1,
                  x + j * ldxx, 1);
    for (int j = 0; j < nz; ++j)
        la::dcopy(n, covar + j * static_cast<std::ptrdiff_t>(*ldcovar), 1,
                  x + (k + j) * ldxx, 1);

    // Kuu -> Q' Kuu Q in its block; only the trailing Q2' Kuu Q2 is kept.
    if (k > 0 && nu > 0)
        dftkf_(tu, ldtu, nuniq, nt, qraux, s + nz + nz * ldss, lds, work);

    for (int j = 0; j < nfree; ++j) {
        double *col = s + j * ldss;
        for (int i = 0; i < nc; ++i) col[i] = 0.0;
    }
    for (int j = nfree; j < nc; ++j) {
        double *col = s + j * ldss;
        for (int i = 0; i < nfree; ++i) col[i] = 0.0;
    }
}
