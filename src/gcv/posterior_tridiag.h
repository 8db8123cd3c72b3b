// posterior_tridiag.h -- the posterior variance of a thin-plate fit at new
// points from one tridiagonal reduction of its projected kernel.
//
// Centres c_1..c_p are the distinct observation points; each observation
// joins its nearest centre, and D = diag(d_j), d_j the sum of the weights
// at centre j.  When every null-space column takes one value per centre
// the posterior precision of the observation-level problem is that of the
// centre-level one with weights D.  With T the null-space matrix at the
// centres (monomials, then covariates), D^1/2 T = F [R; 0], F = [F1 F2],
// K_d = D^1/2 K D^1/2 and kernel coefficients c = D^1/2 F2 w (so T'c = 0,
// penalty w' K~ w, K~ = F2' K_d F2 = Q T~ Q' by dsytrd), a new point x0
// with null-space row t0 and kernel row k0 has
//   var f(x0) / sigma2 = |R^-T t0|^2 + (T~^-1 u)' (T~ + a I)^-1 u,
//   u = Q' h,  h = F2' D^1/2 k0 - B' R^-T t0,  B = F1' K_d F2:
// two tridiagonal solves per point, O(p^2) with the rotations.
//
// Free linear terms L (q2 columns, one value per centre, not among the
// columns the kernel coefficients are orthogonal to) join the unpenalised
// block: with F2' D^1/2 L = G Rg (QR) and S12 = F1' D^1/2 L, the
// elimination of [theta, beta] turns the precision of w into
// K~ (K~ + a I) - (K~ G)(K~ G)', and by the Woodbury identity
//   var / sigma2 = |ga|^2 + |gb|^2 + (T~^-1 u)' (T~ + a I)^-1 u + s' C^-1 s,
//   ga = R^-T t0,  gb = Rg^-T (l0 - S12' ga),
//   u = Q' (m0 - B' ga) - T~ Gq gb,  Gq = Q'G,
//   s = Gq' (T~ + a I)^-1 u,  C = a Gq' (T~ + a I)^-1 Gq,
// C positive definite and of order q2: again no difference of large terms.
//
// When T~ has eigenvalues on the rounding floor delta = pk eps |T~| their
// directions carry neither data nor penalty; they are given the penalty
// a delta (what a jitter of the penalty does), T~ (T~ + a I) + a delta I =
// (T~ + al I)(T~ + be I) with al + be = a, al be = a delta, and
//   C = a Gq' (T~ + delta I) [(T~ + al I)(T~ + be I)]^-1 Gq,
//   s = Gq' T~ [(T~ + al I)(T~ + be I)]^-1 u.
#ifndef VANDREL_GCV_POSTERIOR_TRIDIAG_H
#define VANDREL_GCV_POSTERIOR_TRIDIAG_H

#include "util/host.h"

namespace vd {

// The factors, in storage of the caller's.  p centres (p x d, leading
// dimension p), nq = npoly + ncov null-space columns, pk = p - nq.
//   sd   (p)        square roots of the centre weights d_j
//   qr   (p x nq)   D^1/2 T by dgeqrf: R above the diagonal, reflectors of
//                   F below, their scalars in qtau (nq)
//   k    (p x p)    F' K_d F; its trailing pk x pk block (K~) holds the
//                   reflectors of Q below the subdiagonal as dsytrd leaves
//                   them, their scalars in ttau (pk - 1), or (qformed) Q
//                   itself formed over them: (4/3) pk^3 more once, and each
//                   block of new points then rotated by one matrix product
//                   in place of the blocked reflectors, about twice as fast
//   b    (nq x pk)  B = F1' K_d F2
//   diag (pk), sub (pk - 1): T~
// and with nlin free linear terms
//   s12  (nq x nlin)  S12,   rg (nlin x nlin) Rg (upper triangle),
//   gq   (pk x nlin)  Q'G,   tg (pk x nlin)   T~ Q'G.
struct PosteriorTridiag {
    int m = 0, d = 0, p = 0, nq = 0, ncov = 0, nlin = 0;
    bool qformed = false;
    double a = 0.0, shift = 0.0;
    const double *centres = nullptr, *sd = nullptr, *qr = nullptr,
                 *qtau = nullptr, *k = nullptr, *b = nullptr,
                 *diag = nullptr, *sub = nullptr, *ttau = nullptr,
                 *s12 = nullptr, *rg = nullptr, *gq = nullptr, *tg = nullptr;
};

// Forms the factors (into the arrays of out, sized as above) from nobs
// observations obs (nobs x d, leading dimension nobs) of positive weight w
// and their covariates cov (nobs x (ncov + nlin), leading dimension nobs:
// ncov in the null space, then nlin free linear terms; a centre takes
// those of its first observation).  near (nobs) gets
// the 0-based centre of each observation.  Statuses: 0; 1 bad sizes or
// m, d; 2 a centre with no weight; 3 the null-space columns (with the
// linear terms) collinear at the centres; 4 K~ not positive (the Gershgorin
// bound on T~ not positive); 5 a LAPACK failure;
// 6 a covariate or linear term that varies among the observations at a
// centre; 7 an observation at none of the centres; 8 no storage.
struct PosteriorOut {
    double *sd, *qr, *qtau, *k, *b, *diag, *sub, *ttau, *s12, *rg, *gq, *tg;
    int *near;
    double *shift;  // 0, or the floor p eps |T~| when eigenvalues lie on it
    bool formq;     // form Q in k (qformed)
};
int posterior_tridiag_factor(int m, int d, int p, const double *centres,
                             int nobs, const double *obs, const double *w,
                             int ncov, int nlin, const double *cov,
                             const PosteriorOut &out,
                             int nthreads, const Host *host);

// var f(x0) / sigma2 at nnew points x0 (nnew x d, leading dimension nnew)
// with covariates cov0 (nnew x (f.ncov + f.nlin), leading dimension nnew)
// into var,
// in blocks of points (the host polled between them).  Statuses: 0; 1 bad
// sizes; 4 C not numerically positive definite; 5 a LAPACK failure; 8 no
// storage.
int posterior_tridiag_var(const PosteriorTridiag &f, int nnew,
                          const double *x0, const double *cov0, double *var,
                          int nthreads, const Host *host);

}  // namespace vd

#endif  // VANDREL_GCV_POSTERIOR_TRIDIAG_H
