// product.cpp -- the choice of the kernel product at the centres.
#include "krylov/product.h"

#include "krylov/hmat_product.h"

namespace vd {

namespace {

// Adapts KernelProduct to the operator interface, passing the centres as both row and column
// points so that the matrix is square.
class ExactOperator : public KernelOperator {
public:
    ExactOperator(int m, int d, const double *centres, int u, int nthreads, const Host *host)
        : kp_(m, d, centres, u, u, centres, u, u, nthreads, host) {}
    void apply(const double *x, int b, double *y) const override { kp_.apply(x, b, y); }
    long long passes() const override { return kp_.passes(); }
    void set_single(bool single) override { kp_.set_single(single); }

private:
    KernelProduct kp_;
};

}  // namespace

bool hierarchical_available() {
#ifdef VANDREL_HAVE_HMAT
    return true;
#else
    return false;
#endif
}

// An explicit choice passes through even when the library is absent; automatic then takes the
// exact product. With the library and d = 2, u = 9999 gives exact and 10000 hierarchical;
// dimensions other than 2 and 3 stay exact.
ProductKind resolve_product(ProductKind kind, int d, int u) {
    if (kind != ProductKind::automatic) return kind;
    const bool fast = hierarchical_available() && ((d == 2 && u >= kHierarchicalFrom2) ||
                                                   (d == 3 && u >= kHierarchicalFrom3));
    return fast ? ProductKind::hierarchical : ProductKind::exact;
}

int make_product(int m, int d, const double *centres, int u, const ProductOptions &opt,
                 int nthreads, const Host *host, std::unique_ptr<KernelOperator> *out,
                 ProductKind *kind) {
    // Written so that NaN fails too, and checked even for the exact product, which does not use
    // tol.
    if (!(opt.tol > 0.0 && opt.tol < 0.1)) return 1;
    const ProductKind k = resolve_product(opt.kind, d, u);
    if (k == ProductKind::hierarchical) {
        // A failed build returns its status before *kind is written.
        if (int st = HierarchicalProduct::build(m, d, centres, u, opt.tol, nthreads, host, out))
            return st;
    } else {
        out->reset(new ExactOperator(m, d, centres, u, nthreads, host));
    }
    *kind = k;
    return 0;
}

}  // namespace vd
