// posterior_cg.h -- hat values and posterior variances of a thin-plate fit
// from conjugate-gradient solves with the kernel applied matrix-free
// (krylov/projected.h): memory linear in the number of distinct points,
// times the number of right sides solved together.
//
// The problem is the one the matrix-free fit solves: observations of
// positive weight collapsed onto u distinct points (centres) with group
// weights W_g (sums of the weights scaled to mean 1), S = diag(sqrt W),
// S T = F [R; 0], B = F2' S K S F2 (p = u - nt), a = npts lambda.  In the
// weighted coordinates the influence matrix at the centres is
//   A~ = I - a F2 (B + aI)^-1 F2',
// and observation i of group g has hat value A~_gg w_i / W_g.
//
// Hat values: diag(I - A~) is estimated from Rademacher vectors v of
// length u as a times the mean of v o F2 (B + aI)^-1 F2' v (o the entrywise
// product), one solve per probe, the probes solved in blocks that share
// each kernel pass.  The estimate is unbiased; its Monte-Carlo standard
// error per centre is that of the mean over the probes.  The off-diagonal
// mass of the influence matrix, sum_j A_gj^2 - A_gg^2, sets that error:
// roughly sqrt(h (1 - h) / probes) for a hat value h, so a relative error
// of some (h probes)^-1/2; the sum over the centres is the trace with the
// much smaller error of the trace.
//
// Posterior variance at a new point x0.  The fit's posterior is that of
// its own function space (monomials and the kernels at the centres, se.R):
// f(x0) = l' f(centres) with l the weights of thin-plate interpolation at
// the centres, and var f(x0) / sigma^2 = l~' A~ l~ (l~ = S^-1 l).  It is
// found as the difference of two quantities that are each well posed:
//  - the variance v0 under the thin-plate prior over all functions:
//    adding an observation at x0 with weight 1 (the same a, the same prior)
//    makes its hat value there A00 = v0 / (v0 + 1) (the gain of one more
//    Gaussian observation), so v0 = A00 / (1 - A00) with
//    1 - A00 = a e0' Z (Z'M Z + aI)^-1 Z' e0 in the augmented problem (u + 1
//    points, M = S K S with x0's row and column, Z an orthonormal basis of
//    the complement of the augmented weighted monomials).  With P = I - QQ'
//    (Q orthonormal, the span of the augmented S T) that is a e0'x for x in
//    the range of P solving (P M P + aI) x = P e0, a system as well
//    conditioned as the fit's ((|B| + a) / a), and e0'x is a quadratic form
//    whose error is |r|^2 / a for a residual r;
//  - the part of it outside the fit's space, P(x0) / a, P the power
//    function of interpolation at x0 from the centres (the prior variance
//    of f(x0) less its interpolant; E(0) - 2 l'k0 + l'K l): it is local,
//    and is found from dense solves on the nearest 64, 128, ... centres
//    until a doubling moves it by at most 1e-7 of v0 (all of them when
//    there are at most 1024; outside the hull of the points it settles
//    more slowly, and stops at 1024).
// v0 - P(x0) / a is the exact engine's variance; at a centre P = 0.  No
// solve with B alone (the interpolation system, whose condition grows
// without bound as the points crowd) and nothing of order u^2: the
// augmented kernel is K applied by tiles plus x0's kernel row (u per point)
// and Q ((u + 1) nt per point), the local solves at most 1024^2.
#ifndef VANDREL_KRYLOV_POSTERIOR_CG_H
#define VANDREL_KRYLOV_POSTERIOR_CG_H

#include <cstdint>
#include <functional>
#include <vector>

#include "util/host.h"

namespace vd {

// Conjugate gradients for nb right sides b (n x nb) of a symmetric positive
// definite A at once, every column its own recurrence; op(v, cols, na, out)
// sets out = A v for the na columns of v (n x na, packed) whose indices
// among the nb are cols (the operator may differ by column).  x (n x nb)
// starts at 0; a column stops when |r| <= tol |b| (a zero column at once).
// Returns the steps of the slowest column; *converged false when some
// column reached maxit first.  The host is polled between steps.
using BlockOp = std::function<void(const double *v, const int *cols, int na, double *out)>;
int block_cg(const BlockOp &op, int n, int nb, const double *b, double *x, double tol,
             int maxit, const Host *host, bool *converged);

// Observations x (n x d, leading dimension n) with weights (n, or null:
// all 1; zero: no part in the fit) as the matrix-free fit takes them.
struct CgProblem {
    const double *x = nullptr;
    int n = 0, d = 0, m = 0;
    const double *weights = nullptr;
    double a = 0.0;          // npts lambda
    double cg_tol = 1e-10;   // relative residual of each solve
    int cg_max = 2000;       // steps of each solve, at most
    int block = 32;          // right sides solved together
    int nthreads = 1;
    const Host *host = nullptr;
};

// Estimated hat values of the observations (0 for those of weight zero)
// from nprobe probes drawn from seed, with their Monte-Carlo standard
// errors, and the trace (their sum) with its own.
struct HatEstimate {
    std::vector<double> hat, se;
    double trace = 0.0, se_trace = 0.0;
    int steps = 0;  // CG steps of the slowest solve
};

// var f(x0) / sigma^2 at new points.
struct PosteriorCg {
    std::vector<double> var;
    int steps = 0;
    // points whose local power function did not settle (its last doubling
    // moved the variance by more than 1e-6 of it), and the largest such move
    int unsettled = 0;
    double moved = 0.0;
};

// Statuses: 0; 1 invalid arguments (sizes, m, 2m <= d, a <= 0, nprobe < 2,
// tol, block); 2 the monomials lack rank at the distinct points; 4 a
// projected or local kernel not numerically positive definite; 5 no more
// distinct points than monomials; 7 weights negative, not finite, or none
// positive; 8 no storage; 9 a solve did not reach cg_tol in cg_max steps.
// Interrupted is thrown when the host asks to stop.
int krylov_hat(const CgProblem &pb, int nprobe, std::uint64_t seed, HatEstimate &out);
int krylov_posterior_var(const CgProblem &pb, int nnew, const double *x0, int ldx0,
                         PosteriorCg &out);

}  // namespace vd

#endif  // VANDREL_KRYLOV_POSTERIOR_CG_H
