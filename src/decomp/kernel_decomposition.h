// kernel_decomposition.h -- the interface of a decomposition of the
// projected thin-plate kernel, and its LINPACK implementation.
//
// The thin-plate driver body (drivers/tpss_body.h) takes one; dtpss_ runs
// it with CholeskySvd, the engine with it or SymmetricEigen
// (decomp/eigen_kernel.h).
#ifndef VANDREL_DECOMP_KERNEL_DECOMPOSITION_H
#define VANDREL_DECOMP_KERNEL_DECOMPOSITION_H

#include "util/internal.h"
#include "util/tridiag_form.h"

namespace vd {

// Decomposition of the projected kernel F2'KF2, a symmetric non-negative
// definite p x p matrix held in a (leading dimension lda): on return the
// columns of a hold its eigenvectors and sv the square roots of the
// eigenvalues, in decreasing order; trailing zeros of sv mark penalised
// directions with eigenvalue zero.  work (lwork doubles, at least 2p) and
// ipvt (p ints) are scratch.  *order is reported in isum(1): p on success.
// Status 0; 1 workspace too short; 2 numerically rank deficient; 3 no
// convergence (3 the LINPACK SVD, 5 the eigensolver); 4 lda < p; 8 the
// decomposition's own storage could not be
// had.
//
// A decomposition may instead stop at the tridiagonal form of the matrix
// (tridiagonal() then returns it and a holds its reflectors, not vectors):
// the fit stage works on T itself, and sv stays zero until eigenvalues()
// is called, which fills it (status as decompose()) for a stage that needs
// the spectrum before the fit.
class KernelDecomposition {
public:
    virtual int decompose(double *a, int lda, int p, double *sv, int *ipvt,
                          double *work, int lwork, int *order) = 0;
    virtual const TridiagonalForm *tridiagonal() const { return nullptr; }
    virtual int eigenvalues(double * /*sv*/) { return 0; }
    // true: the decomposition and its fit stage read the lower triangle of
    // the projected kernel only (F1'KF2 transposed below the diagonal), so
    // the design stage may build no more
    virtual bool lower_only() const { return false; }

protected:
    ~KernelDecomposition() = default;
};

// dsgdc1_: pivoted Cholesky factor, then the LINPACK SVD of it.
class CholeskySvd final : public KernelDecomposition {
public:
    int decompose(double *a, int lda, int p, double *sv, int *ipvt,
                  double *work, int lwork, int *order) override;
};

}  // namespace vd

#endif  // VANDREL_DECOMP_KERNEL_DECOMPOSITION_H
