// kernel_engine.h -- the thin-plate semi-kernel between two point sets, as
// a matrix or applied to a block of vectors, and the logarithm of the
// matrix-free products (plain C++; the hosts' doors for comparisons and
// for the fits that form kernel rows themselves).
#ifndef VANDREL_ENGINE_KERNEL_ENGINE_H
#define VANDREL_ENGINE_KERNEL_ENGINE_H

#include "util/host.h"

namespace vd {

// K(i, j) = E(|p1_i - p2_j|), E the semi-kernel of order m in d
// dimensions; p1 is n1 x d and p2 n2 x d, leading dimensions max(n1, 1)
// and max(n2, 1).  The same array as p1 and p2 (n1 = n2) is the symmetric
// kernel of one point set.
struct KernelRequest {
    int m = 0, d = 0;
    const double *p1 = nullptr;
    int n1 = 0;
    const double *p2 = nullptr;
    int n2 = 0;
    int nthreads = 1;  // asked for; at most the hardware's are used
    const Host *host = nullptr;  // polled on the way (Interrupted thrown)
    bool single = false;  // kernel_apply: single-precision tiles, double sums
};

// K into k (n1 x n2 within leading dimension ldk), dmakekg_'s values for
// every m and d it accepts (entries with coincident points exactly 0).
// Status 0; 1 a negative count or ldk < max(n1, 1): nothing written.
int kernel_values(const KernelRequest &req, double *k, int ldk);

// out (n1 x ncol, leading dimension max(n1, 1)) = K x, x n2 x ncol (leading
// dimension max(n2, 1)), the kernel formed tile by tile and never stored
// (krylov's product).  Status 0; 1 a negative count, m < 1 or 2m <= d:
// nothing written.
int kernel_apply(const KernelRequest &req, const double *x, int ncol, double *out);

// The branch-free logarithm of the products' tiles at n positive finite
// values (within about 1 ulp of log).  Status 0; 1 a value not positive or
// not finite: nothing written.
int fast_log_values(long long n, const double *x, double *out);

}  // namespace vd

#endif  // VANDREL_ENGINE_KERNEL_ENGINE_H
