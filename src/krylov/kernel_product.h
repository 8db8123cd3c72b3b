// kernel_product.h -- the thin-plate semi-kernel applied to a block of
// vectors without storing the kernel matrix.
#ifndef VANDREL_KRYLOV_KERNEL_PRODUCT_H
#define VANDREL_KRYLOV_KERNEL_PRODUCT_H

#include "util/host.h"

namespace vd {

// Y = K X with K(i, j) = E(|t_i - s_j|) (kernel/kernel.h), t the nt target
// points (leading dimension ldt), s the ns source points (leading dimension
// lds), X ns x b (leading dimension ns), Y nt x b (leading dimension nt).
// K is formed tile by tile (kTile x kTile entries, as kernel_matrix's with
// the vectorised logarithm of krylov/fast_log.h, so the values are
// dmakekg_'s to rounding; orders without a fast form by kernel_matrix
// itself) and each tile serves all b columns at
// once: one kernel evaluation per pair whatever b is (per unordered pair
// when the targets are the sources).  Tiles of rows are shared among up to
// nthreads threads; with distinct point sets every row of Y is summed by
// one thread over the columns in a fixed order, so Y does not depend on the
// thread count (the square product: see kernel_product.cpp).  host (may be
// null) is polled; Interrupted is thrown when it asks to stop, Y then
// partly written.  With set_single(true) the tiles, X and the sums within a
// tile are single precision (kernel_product.cpp), Y still double.
class KernelProduct {
public:
    static constexpr int kTile = 64;
    KernelProduct(int m, int d, const double *targets, int nt, int ldt,
                  const double *sources, int ns, int lds, int nthreads,
                  const Host *host)
        : m_(m), d_(d), t_(targets), s_(sources), nt_(nt), ns_(ns),
          ldt_(ldt), lds_(lds), nthreads_(nthreads), host_(host) {}
    void apply(const double *x, int b, double *y) const;
    long long passes() const { return passes_; }
    void set_single(bool single) { single_ = single; }
    bool single() const { return single_; }

private:
    int m_, d_;
    const double *t_, *s_;
    int nt_, ns_, ldt_, lds_, nthreads_;
    const Host *host_;
    bool single_ = false;
    mutable long long passes_ = 0;  // products made (one per apply)
};

}  // namespace vd

#endif  // VANDREL_KRYLOV_KERNEL_PRODUCT_H
