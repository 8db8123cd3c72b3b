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
#include "drivers/thinplate_bodies.h"

// The transform is vd::ctsx (src/drivers/ptps_fit.cpp) with the row-by-row
// rotation.
extern "C" void dctsx_(double *t, int *ldt, int *nt, double *covar,
                       int *ldcovar, int *ncov2, int *npts, double *tu,
                       int *ldtu, int *nuniq, double *s, int *lds, double *x,
                       int *ldx, int *ncol, double *qraux, double *work) {
    vd::ctsx(false, t, ldt, nt, covar, ldcovar, ncov2, npts, tu, ldtu, nuniq,
             s, lds, x, ldx, ncol, qraux, work);
}
