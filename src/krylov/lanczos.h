// lanczos.h -- independent Lanczos runs on the projected kernel B, their
// products with B made together (one pass over the kernel per step for
// every run), with full reorthogonalisation.
//
// The Krylov space of B + sigma I is that of B for every shift sigma, so
// the tridiagonal matrix T_k of one run from v serves every lambda: the
// Gauss rule of T_k (nodes its eigenvalues theta_i, weights the squared
// first components tau_i^2 of its eigenvectors) gives
//   v' f(B) v ~ |v|^2 sum_i tau_i^2 f(theta_i)
// for f(t) = 1 / (t + a), a^2 / (t + a)^2, log(1 + t / a) at O(k) per a.
// Each new Lanczos vector is orthogonalised twice against all earlier ones
// of its run (classical Gram-Schmidt, twice is enough): the basis stays
// orthonormal to rounding, the Ritz values carry no spurious copies, and
// the basis of the run from the response also gives the solution of the
// penalised system (krylov_fit.cpp).  The basis costs p k doubles per run,
// which is what the runs at these sizes can afford.  The runs' steps after
// each shared product are taken on the product's threads.
#ifndef VANDREL_KRYLOV_LANCZOS_H
#define VANDREL_KRYLOV_LANCZOS_H

#include <functional>
#include <vector>

#include "krylov/projected.h"

namespace vd {

struct LanczosRun {
    std::vector<double> v;       // p x (steps + 1) orthonormal basis
    std::vector<double> alpha;   // diagonal of T_k
    std::vector<double> beta;    // beta[j] couples steps j and j + 1
    double norm = 0.0;           // |v0|
    bool done = false;           // an invariant subspace was reached
    int steps() const { return static_cast<int>(alpha.size()); }
};

// The Gauss rule of the first k steps of run r (k <= r.steps()): nodes
// theta (clamped at 0: B is positive semi-definite) and weights w summing to
// 1.  Status of the QL iteration.
int gauss_rule(const LanczosRun &r, int k, std::vector<double> &theta,
               std::vector<double> &w);

class LanczosBlock {
public:
    explicit LanczosBlock(const ProjectedKernel &b) : b_(b) {}
    // A run from each of the nv columns of v0 (p x nv); a zero column gives
    // a run that is done at step 0.
    void start(const double *v0, int nv);
    // Every run of index in [first, last) not done is taken to `steps`
    // steps (at most p); the host polled between steps, and each_step (if
    // set) told the steps of the first run at the end of each.
    void extend(int first, int last, int steps, const Host *host,
                const std::function<void(int)> &each_step = nullptr);
    std::vector<LanczosRun> runs;

private:
    void step_one(LanczosRun &r, double *w) const;
    const ProjectedKernel &b_;
};

}  // namespace vd

#endif  // VANDREL_KRYLOV_LANCZOS_H
