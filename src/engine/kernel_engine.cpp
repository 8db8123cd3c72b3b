// kernel_engine.cpp -- the kernel requests checked and passed to the
// kernel builders and the tiled product.
#include "engine/kernel_engine.h"

#include <algorithm>

#include "kernel/kernel.h"
#include "krylov/fast_log.h"
#include "krylov/kernel_product.h"

namespace vd {

int kernel_values(const KernelRequest &req, double *k, int ldk) {
    if (req.n1 < 0 || req.n2 < 0 || ldk < std::max(req.n1, 1)) return 1;
    // Tested before the pointers, so an empty point set may come with null arrays and still
    // succeeds, k untouched.
    if (req.n1 == 0 || req.n2 == 0) return 0;
    if (req.p1 == nullptr || req.p2 == nullptr || k == nullptr) return 1;
    // The builder takes its integers by non-const address, hence local copies; both counts are
    // positive here and serve directly as leading dimensions.
    int m = req.m, n1 = req.n1, n2 = req.n2, d = req.d, ld1 = n1, ld2 = n2, lk = ldk;
    kernel_matrix_threads(&m, &n1, &d, const_cast<double *>(req.p1), &ld1, &n2,
                          const_cast<double *>(req.p2), &ld2, k, &lk, req.nthreads, req.host);
    return 0;
}

int kernel_apply(const KernelRequest &req, const double *x, int ncol, double *out) {
    // With m = 2, d = 3 passes (4 > 3) and d = 4 is refused; 2LL keeps the doubling from
    // overflowing int.
    if (req.n1 < 0 || req.n2 < 0 || ncol < 0 || req.d < 1 || req.m < 1 ||
        2LL * req.m <= req.d)
        return 1;
    KernelProduct kp(req.m, req.d, req.p1, req.n1, std::max(req.n1, 1), req.p2, req.n2,
                     std::max(req.n2, 1), req.nthreads, req.host);
    kp.set_single(req.single);
    kp.apply(x, ncol, out);
    return 0;
}

int fast_log_values(long long n, const double *x, double *out) {
    // All values are checked before the first write, so a failure leaves out unchanged; the
    // negated test also catches NaN.
    for (long long i = 0; i < n; ++i)
        if (!(x[i] > 0.0 && x[i] <= 1.7976931348623157e308)) return 1;
    for (long long i = 0; i < n; ++i) out[i] = fast_log(x[i]);
    return 0;
}

}  // namespace vd
