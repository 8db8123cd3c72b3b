// product.h -- the kernel product at the centres as the Krylov engine uses
// it, with the backend chosen by the caller: the exact tiled product
// (kernel_product.h) or a hierarchical-matrix approximation
// (hmat_product.h), the latter only in builds that found the library.
#ifndef VANDREL_KRYLOV_PRODUCT_H
#define VANDREL_KRYLOV_PRODUCT_H

#include <memory>

#include "krylov/kernel_product.h"

namespace vd {

// Y = K X for the u x u kernel matrix at the centres, X and Y u x b.
class KernelOperator {
public:
    virtual ~KernelOperator() = default;
    virtual void apply(const double *x, int b, double *y) const = 0;
    virtual long long passes() const = 0;
    // tiles in single precision with double accumulation (kernel_product.h);
    // an approximate product that has no such form ignores it
    virtual void set_single(bool) {}
};

enum class ProductKind { automatic = 0, exact = 1, hierarchical = 2 };

struct ProductOptions {
    ProductKind kind = ProductKind::automatic;
    // relative error |K X - Y|_F / |K X|_F asked of an approximate product
    double tol = 1e-8;
};

// Centres from which "automatic" takes the hierarchical product (with the
// library present) in 2-D and 3-D.  Measured on 17-column products at
// tolerance 1e-8 (bench/krylov_large.R, 4 threads): in 2-D the build has
// paid for itself after 18 products at 10^4 points and after 6 at 2 x 10^4
// (a fit makes 60 to 200); in 3-D the ranks of the far blocks are much
// higher: after 80 products at 5 x 10^4 and 28 at 10^5 (then 2.1 s per
// product against 5.0 s, 4.5 GB stored).
constexpr int kHierarchicalFrom2 = 10000;
constexpr int kHierarchicalFrom3 = 100000;

// True when this build has the hierarchical product.
bool hierarchical_available();

// The backend "automatic" resolves to for u centres in d dimensions.
ProductKind resolve_product(ProductKind kind, int d, int u);

// The product at the u centres (u x d, leading dimension u), kept by the
// caller for the lifetime of the operator.  *kind receives the backend
// built.  Status 0; 1 a tolerance outside (0, 0.1); 31 the library failed
// to build the approximation; 32 the hierarchical product asked for but
// absent from this build.  Interrupted is thrown when the host asks to stop
// during a build.
int make_product(int m, int d, const double *centres, int u, const ProductOptions &opt,
                 int nthreads, const Host *host, std::unique_ptr<KernelOperator> *out,
                 ProductKind *kind);

}  // namespace vd

#endif  // VANDREL_KRYLOV_PRODUCT_H
