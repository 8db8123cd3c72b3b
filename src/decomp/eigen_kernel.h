// eigen_kernel.h -- the projected kernel decomposed by LAPACK's symmetric
// eigensolver.
#ifndef VANDREL_DECOMP_EIGEN_KERNEL_H
#define VANDREL_DECOMP_EIGEN_KERNEL_H

#include "decomp/kernel_decomposition.h"

namespace vd {

// Eigenvalues l_1 >= ... >= l_p of the symmetric matrix and its
// eigenvectors, sv_i = sqrt(l_i).  An eigenvalue at or below p eps l_1
// (eps = 2^-53), negative ones included, is not distinguishable from zero
// in a matrix whose entries carry rounding errors of eps relative to the
// largest (their spectral norm is at most p eps max|a_ij| <= p eps l_1):
// sv_i = 0, a penalised direction with eigenvalue zero.  The vectors of
// dsyevr need a second p x p array, dsyevd's divide and conquer a work
// array of 2 p^2: both are allocated here (status 8 when they cannot be).
class SymmetricEigen final : public KernelDecomposition {
public:
    enum class Method { rrr, divide };
    explicit SymmetricEigen(Method method = Method::rrr) : method_(method) {}
    int decompose(double *a, int lda, int p, double *sv, int *ipvt,
                  double *work, int lwork, int *order) override;

private:
    Method method_;
};

}  // namespace vd

#endif  // VANDREL_DECOMP_EIGEN_KERNEL_H
