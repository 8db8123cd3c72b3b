// tridiag_kernel.h -- the projected kernel reduced to tridiagonal form.
#ifndef VANDREL_DECOMP_TRIDIAG_KERNEL_H
#define VANDREL_DECOMP_TRIDIAG_KERNEL_H

#include <vector>

#include "decomp/kernel_decomposition.h"

namespace vd {

// decompose(): dsytrd on the lower triangle, Q T Q' = A, in place (the
// matrix's one p x p array, O(p) beyond it).  The fit stage reads the form
// from tridiagonal(); eigenvalues() gives sv from T by dsterf, with the
// rounding floor of SymmetricEigen (values at or below p eps l_1 are 0).
// sv from the tridiagonal form by dsterf (on copies of d and e), square
// roots in decreasing order with the rounding floor of SymmetricEigen.
// Status 0, 5 (no convergence) or 8 (no storage).
int tridiag_eigenvalues(const TridiagonalForm &form, double *sv);

class TridiagonalKernel final : public KernelDecomposition {
public:
    int decompose(double *a, int lda, int p, double *sv, int *ipvt,
                  double *work, int lwork, int *order) override;
    const TridiagonalForm *tridiagonal() const override { return &form_; }
    int eigenvalues(double *sv) override;
    bool lower_only() const override { return true; }

private:
    std::vector<double> d_, e_, tau_;
    TridiagonalForm form_;
};

}  // namespace vd

#endif  // VANDREL_DECOMP_TRIDIAG_KERNEL_H
