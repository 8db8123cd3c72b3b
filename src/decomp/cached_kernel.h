// cached_kernel.h -- one decomposition of the projected kernel shared by
// several fits of the same design.
//
// Surfaces fitted to several response columns observed at the same points
// (with the same weights) build the same projected kernel: its
// decomposition does not depend on the data.  A DecompositionCache holds
// what a decomposition wrote (the p x p array, sv, the pivots and the
// order); CachedDecomposition runs the decomposition it wraps on the first
// matrix and copies the held result for every later matrix it recognises as
// the same one, whatever decomposition it wraps.  A decomposition that
// stops at the tridiagonal form leaves its reflectors in the array and its
// diagonals beside it: the cache holds those too and hands out the form.
#ifndef VANDREL_DECOMP_CACHED_KERNEL_H
#define VANDREL_DECOMP_CACHED_KERNEL_H

#include <vector>

#include "decomp/kernel_decomposition.h"

namespace vd {

class DecompositionCache {
public:
    bool holds() const { return p_ > 0; }
    void clear();

private:
    friend class CachedDecomposition;
    int p_ = 0, order_ = 0;
    // the first column and the column sums of the lower triangle (what the
    // decompositions read) of the matrix decomposed: a matrix that differs
    // from it there is decomposed afresh and replaces it
    std::vector<double> key_, a_, sv_;
    std::vector<int> ipvt_;
    // the tridiagonal form's d, e and tau (empty: the decomposition wrote
    // eigenvectors)
    bool tridiag_ = false;
    std::vector<double> d_, e_, tau_;
};

class CachedDecomposition final : public KernelDecomposition {
public:
    CachedDecomposition(KernelDecomposition &inner, DecompositionCache &cache)
        : inner_(inner), cache_(cache) {}
    int decompose(double *a, int lda, int p, double *sv, int *ipvt,
                  double *work, int lwork, int *order) override;
    const TridiagonalForm *tridiagonal() const override {
        return form_.p > 0 ? &form_ : nullptr;
    }
    int eigenvalues(double *sv) override;
    bool lower_only() const override { return inner_.lower_only(); }

private:
    KernelDecomposition &inner_;
    DecompositionCache &cache_;
    TridiagonalForm form_;  // over the cache's vectors and the caller's array
};

}  // namespace vd

#endif  // VANDREL_DECOMP_CACHED_KERNEL_H
