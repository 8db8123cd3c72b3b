// precond.h -- a Nystrom preconditioner for the penalised system
// (B + aI) s = z of the matrix-free fit, built from the kernel at a subset
// of the distinct points.
//
// For c = S F2 s (so T'c = 0), s'Bs is the squared seminorm of the surface
// f = sum_i c_i E(|. - x_i|).  Its projection onto the surfaces spanned by
// E at k subset points x_S plus the polynomials has coefficients Z beta,
// Z (k x r, r = k - nt) an orthonormal basis of the complement of T_S,
// A beta = Z' K_S. c with A = Z'K_SS Z (positive definite), and seminorm
// beta'A beta.  So
//   Bhat = H' A^-1 H,  H = Z' K_S. S F2  (r x p)
// is a positive semi-definite matrix of rank r with Bhat <= B (the
// projection shortens the seminorm), and with L = H' R^-1 (A = R'R),
// M = L L' + aI satisfies M <= B + aI: the eigenvalues of M^-1 (B + aI) lie
// in [1, 1 + |B - Bhat| / a].  At the lambda that the criteria choose, B's
// eigenvalues above a are those of the smooth surfaces that the subset
// resolves, so the preconditioned conjugate gradients need few steps.
// M^-1 v = (v - L (aI + L'L)^-1 L'v) / a costs 2 p r per vector.
//
// The second preconditioner comes free with the run from z: its basis V_k
// and T_k = V_k' B V_k give M^-1 = V_k (T_k + aI)^-1 V_k' + (I - V_k V_k') / a,
// exact on the invariant subspaces that the run has found.  It serves the
// refinement of a solve on single-precision tiles: the residual of the
// double system (one double product), the correction solved on the single
// products by the conjugate gradients so preconditioned, added, until the
// double residual meets the tolerance.
#ifndef VANDREL_KRYLOV_PRECOND_H
#define VANDREL_KRYLOV_PRECOND_H

#include <cstdint>
#include <vector>

#include "krylov/lanczos.h"
#include "krylov/projected.h"

namespace vd {

class Preconditioner {
public:
    virtual ~Preconditioner() = default;
    // out = M^-1 v (p each).
    virtual void apply(const double *v, double *out) const = 0;
};

class NystromPrecond : public Preconditioner {
public:
    // The subset: k of the u centres (u x d, leading dimension u) drawn
    // without replacement from a generator seeded by `seed`.  Status 0; 1
    // k <= nt, or T at the subset lacks rank, or A is not numerically
    // positive definite (then no preconditioner).
    int build(const ProjectedKernel &b, int m, int d, const double *centres, int k,
              std::uint64_t seed, int nthreads, const Host *host);
    // The shift a > 0: the Cholesky factor of aI + L'L.  Status 0 or 1.
    int set_shift(double a);
    void apply(const double *v, double *out) const override;
    int rank() const { return r_; }

private:
    int p_ = 0, r_ = 0;
    double a_ = 0.0;
    std::vector<double> l_, gram_, chol_;  // p x r, r x r, r x r
};

// The preconditioner of the first k steps of run r at the shift a > 0.
class BasisPrecond : public Preconditioner {
public:
    BasisPrecond(const LanczosRun &r, int k, int p, double a);
    void apply(const double *v, double *out) const override;

private:
    const LanczosRun &r_;
    int k_, p_;
    double a_;
    std::vector<double> piv_, l_;  // T_k + aI = L D L'
};

// Preconditioned conjugate gradients for (B + aI) s = z from s with its
// residual r = z - (B + aI) s (both p, updated in place), until |r| <= tol
// or maxit steps; returns the steps (one product with B each).
int pcg_solve(const ProjectedKernel &b, const Preconditioner &m, double a, double tol,
              int maxit, std::vector<double> &s, std::vector<double> &r, const Host *host);

// s solved on single-precision tiles (b set so) refined to |z - (B + aI) s|
// <= tol |z| in double, at most 3 rounds and maxit steps of conjugate
// gradients preconditioned by run (the run from z, its steps); b is left on
// single-precision tiles.  Returns the steps.
int refine_single(ProjectedKernel &b, const LanczosRun &run, double a,
                  const std::vector<double> &z, double tol, int maxit, std::vector<double> &s,
                  const Host *host);

}  // namespace vd

#endif  // VANDREL_KRYLOV_PRECOND_H
