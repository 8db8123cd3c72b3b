// tridiag_kernel.h -- the projected kernel reduced to tridiagonal form.
#ifndef VANDREL_DECOMP_TRIDIAG_KERNEL_H
#define VANDREL_DECOMP_TRIDIAG_KERNEL_H

#include <vector>

#include "decomp/kernel_decomposition.h"
#include "util/host.h"

namespace vd {

// dsytrd on the lower triangle, A = Q T Q', step by step: the panels of
// dlatrd (the same BLAS calls in the same order, with a poll after each
// column) and the rank-2 nb update of the trailing matrix, one dsyr2k as
// in dsytrd or, when it is longer than update_strip_width allows (orders
// beyond about 4100), in strips of columns (a dsyr2k on the strip's
// diagonal block, one dgemm below it, then a poll), then dsytd2 on the
// last block below LAPACK's crossover.  The same outputs as dsytrd to
// rounding (identical below that order), with a p x nb panel and, for the
// strips, p x 4 nb doubles beyond the matrix.  Status 0, or that of
// dsytd2.
int reduce_tridiagonal(int p, double *a, int lda, double *d, double *e,
                       double *tau, const StepPoll &poll);

// dorgtr after reduce_tridiagonal: Q over the reflectors in a (p x p), as
// dorgqr forms it (qr_form_q_stepwise).  Status 0, or that of dorg2r.
int form_tridiagonal_q(int p, double *a, int lda, const double *tau,
                       const StepPoll &poll);

// C (m x p) <- C Q, Q from reduce_tridiagonal (dormtr('R', 'L', 'N')), by
// the blocks of 32 reflectors dormqr takes, with a poll after each block.
// work: m x min(32, p - 1) doubles at least.
void multiply_tridiagonal_q_right(int m, int p, const double *a, int lda,
                                  const double *tau, double *c, int ldc,
                                  double *work, const StepPoll &poll);

// sv from the tridiagonal form by dsterf (on copies of d and e), square
// roots in decreasing order with the rounding floor of SymmetricEigen.
// Status 0, 5 (no convergence) or 8 (no storage).
int tridiag_eigenvalues(const TridiagonalForm &form, double *sv);

// decompose(): reduce_tridiagonal on the lower triangle, Q T Q' = A, in
// place (the matrix's one p x p array, O(p) and a panel beyond it), with
// the host polled between its steps (Interrupted thrown to stop).  The fit
// stage reads the form from tridiagonal(); eigenvalues() gives sv from T by
// dsterf, with the rounding floor of SymmetricEigen (values at or below
// p eps l_1 are 0).
class TridiagonalKernel final : public KernelDecomposition {
public:
    explicit TridiagonalKernel(const Host *host = nullptr) : host_(host) {}
    int decompose(double *a, int lda, int p, double *sv, int *ipvt,
                  double *work, int lwork, int *order) override;
    const TridiagonalForm *tridiagonal() const override { return &form_; }
    int eigenvalues(double *sv) override;
    bool lower_only() const override { return true; }

private:
    const Host *host_;
    std::vector<double> d_, e_, tau_;
    TridiagonalForm form_;
};

}  // namespace vd

#endif  // VANDREL_DECOMP_TRIDIAG_KERNEL_H
