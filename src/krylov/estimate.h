// estimate.h -- the criterion of a thin-plate problem estimated from the
// Gauss rules of Lanczos runs (lanczos.h).
//
// With z = F2' S y~ (the weighted, collapsed response in the penalised
// coordinates), a = npts lambda and pe the pure error:
//   RSS(a)   = pe + a^2 z'(B + aI)^-2 z         (the run from z)
//   tr(a)    = p - a tr((B + aI)^-1)            (the trace beyond nnull)
//   logdet   = tr log(I + B / a)                (GML)
// The two traces are estimated by Rademacher probes v (|v|^2 = p exactly),
// each term v' f(B) v by its run's Gauss rule.  tr(I - A) is estimated
// directly, as a tr((B + aI)^-1) with the resolvent under the rule: its
// terms lie in (0, 1] for every a, and the rule's error does not push the
// estimate towards interpolation where the run has not resolved the lower
// spectrum.  GCV is npts RSS / (npts - nnull - cost tr)^2, GML
// (pe + a z'(B + aI)^-1 z) det(I + B/a)^(1/(npts - nnull)), as the exact
// engine has them.  One probe can be left out (the jackknife of the
// Monte-Carlo standard errors).
//
// Control variates from the run from z: its Ritz pairs (u_i, theta_i) that
// have converged (residual beta_k |s_ki| at most 1e-3 theta_i) give, for
// each probe v, c_i = (u_i'v)^2 - 1, whose mean is 0 for Rademacher v
// whatever u_i (|u_i| = 1).  With u_i eigenvectors, v'Gv less
// sum_i c_i g(theta_i) (g(t) = t / (t + a)) is w'Gw, w the part of v outside
// them: the variance that the few large eigenvalues of the influence
// matrix bring (most of it when the trace is small) is gone.  The variate
// enters with the regression coefficient of the probes' v'Gv on it, found
// at each a: near 1 where the resolved eigenvalues dominate, and 0 as a
// goes to 0, where v'Gv tends to |v|^2 = p for every probe and the
// estimate keeps the exact limit p.  A fixed coefficient would not: the
// shift sum_i c_i is then a random error of the trace at the
// interpolating end, where GCV divides by npts - nnull - trace, and picks
// interpolation.  (The estimated coefficient costs a bias of order 1 /
// probes, well below the standard error.)

#ifndef VANDREL_KRYLOV_ESTIMATE_H
#define VANDREL_KRYLOV_ESTIMATE_H

#include <vector>

#include "gcv/criterion.h"
#include "krylov/lanczos.h"

namespace vd {

struct GaussRule {
    std::vector<double> theta, w;
    double norm2 = 0.0;  // |v|^2 of the run's start
};

class KrylovEstimate final : public CritEval {
public:
    // Rules of the first k steps: runs[0] from z, runs[1..] the probes.
    // Status of gauss_rule (nonzero: no convergence of the QL iteration).
    int build(const LanczosBlock &lb, int nprobe, int k);
    void set_problem(int npts, int nnull, int p, double pe, double cost, int kind) {
        npts_ = npts; nnull_ = nnull; p_ = p; pe_ = pe; cost_ = cost; kind_ = kind;
    }
    int left_out = -1;  // probe left out of the means, or -1
    int probes() const { return static_cast<int>(probe_.size()); }

    // The estimates at a: RSS, z'(B + aI)^-1 z, the trace, the log-determinant.
    void terms(double a, double *rss, double *zs, double *tr, double *logdet) const;
    // The criterion at log10(a) from the estimates; block takes RSS, trace term.
    double crit_at(double x, gcvcom_block *block) const;
    double value(const Criterion &c, double x) const override { return crit_at(x, c.com); }
    double at_zero(const Criterion &c) const override;
    double trace_at(double x) const;

private:
    void control_variates(const LanczosBlock &lb, int k);
    GaussRule z_;
    std::vector<GaussRule> probe_;
    std::vector<double> ritz_;  // converged Ritz values of the run from z
    std::vector<double> cv_;    // per probe, (u_i'v)^2 - 1 for each of them
    int npts_ = 0, nnull_ = 0, p_ = 0, kind_ = 0;
    double pe_ = 0.0, cost_ = 1.0;
};

// The minimum of f over [lo, hi]: a grid of ngrid points, then golden
// sections between the neighbours of the best one.
template <class F>
double minimise(F f, double lo, double hi, int ngrid, double *fmin);

}  // namespace vd

#include "krylov/estimate_inl.h"

#endif  // VANDREL_KRYLOV_ESTIMATE_H
