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
//
// Method::automatic takes divide and conquer up to order kDivideMaxOrder
// and the relatively robust representations above it.  Measured on whole
// fits: divide and conquer is 15-30 % faster up to order 2000 under
// OpenBLAS (1 and 8 threads) and within 10 % of dsyevr on the reference
// BLAS up to order 1000; beyond, its 2 p^2 work array would take the fit's
// memory from about 2 n^2 to 3 n^2 doubles, so memory decides.
class SymmetricEigen final : public KernelDecomposition {
public:
    enum class Method { rrr, divide, automatic };
    static constexpr int kDivideMaxOrder = 1500;
    explicit SymmetricEigen(Method method = Method::automatic)
        : method_(method) {}
    int decompose(double *a, int lda, int p, double *sv, int *ipvt,
                  double *work, int lwork, int *order) override;

private:
    Method method_;
};

}  // namespace vd

#endif  // VANDREL_DECOMP_EIGEN_KERNEL_H
