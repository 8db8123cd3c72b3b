// hmat_product.h -- the kernel product at the centres by a hierarchical
// matrix: the centres ordered by a cluster tree (median splits, leaves of
// at most kLeaf points), blocks of the kernel matrix between well-separated
// clusters (min diameter <= kEta times their distance) stored as low-rank
// factors found by adaptive cross approximation, the rest as dense blocks.
// Coincident centres share one row and column (x summed over them, the
// row copied back).  Centres closer than about 1e-10 of their range but
// not coincident can spoil the cross approximation of their blocks (seen
// in 3-D at 1e-12); the fit's centres are never that close (its replicate
// rule merges points within about 2e-7 of the range).  The kernel is smooth away from r = 0, so the far
// blocks have low rank
// (about 20 to 40 terms at 1e-9 in 2-D); storage and each product are
// O(u log u) instead of O(u^2).
//
// Only the lower triangle is assembled and the upper one is its transpose,
// so the operator is exactly symmetric (Lanczos relies on it).  Blocks are
// evaluated as kernel_matrix's entries (the same values as the exact
// product's to rounding).  The cross approximation is asked for tol / 10
// per block, which gives a relative Frobenius error of K X below tol on
// the point sets tried (uniform, clustered, replicated; d = 2, 3).
//
// Products: the columns of X are shared among the threads in pairs, each
// pair one read-only product with the stored matrix; the host is polled
// between pairs.  Assembly runs on the calling thread, which polls the
// host: on a stop request the remaining blocks are filled with zeros (so
// the build ends quickly) and Interrupted is thrown.
#ifndef VANDREL_KRYLOV_HMAT_PRODUCT_H
#define VANDREL_KRYLOV_HMAT_PRODUCT_H

#include <memory>
#include <vector>

#include "krylov/product.h"

namespace vd {

class HierarchicalProduct : public KernelOperator {
public:
    static constexpr int kLeaf = 100;
    static constexpr double kEta = 3.0;
    // Builds the matrix for the u centres (u x d, leading dimension u).
    // Status 0; 31 the library failed to build it; 32 no library in this
    // build.
    static int build(int m, int d, const double *centres, int u, double tol, int nthreads,
                     const Host *host, std::unique_ptr<KernelOperator> *out);
    ~HierarchicalProduct() override;
    void apply(const double *x, int b, double *y) const override;
    long long passes() const override { return passes_; }
    // doubles stored by the matrix (low-rank factors and dense blocks)
    double stored() const { return stored_; }

    struct State;  // the library's objects

private:
    HierarchicalProduct() = default;
    std::unique_ptr<State> st_;
    int u_ = 0, nthreads_ = 1;
    const Host *host_ = nullptr;
    double stored_ = 0.0;
    mutable long long passes_ = 0;
};

}  // namespace vd

#endif  // VANDREL_KRYLOV_HMAT_PRODUCT_H
