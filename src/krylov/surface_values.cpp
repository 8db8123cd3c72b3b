// surface_values.cpp -- see surface_values.h.
#include "krylov/surface_values.h"

#include <algorithm>
#include <new>
#include <vector>

#include "krylov/kernel_product.h"
#include "util/internal.h"

namespace vd {

// Writes the kernel part of the surface into out, then adds the monomial part in blocks of rows,
// which bounds the monomial table however many points there are. The second step accumulates, so
// the order matters. Arguments are checked before any allocation.
int surface_values(int m, int d, int nnew, const double *newpts, int ldnew, int nb,
                   const double *centres, const double *coef, double *out, int nthreads,
                   const Host *host) {
    int mm = m, dd = d;
    // The thin-plate penalty needs 2m > d: for d = 3, m = 1 is refused and m = 2 passes.
    if (m < 1 || d < 1 || 2LL * m <= d || nnew < 0 || nb < 1 || ldnew < std::max(nnew, 1) ||
        nthreads < 1)
        return 1;
    const int nt = mkpoly_(&mm, &dd);
    if (nt <= 0) return 1;
    if (nnew == 0) return 0;
    try {
        KernelProduct kp(m, d, newpts, nnew, ldnew, centres, nb, nb, nthreads, host);
        kp.apply(coef + nt, 1, out);
        constexpr int kRows = 4096;
        std::vector<double> t(static_cast<std::size_t>(kRows) * nt);
        std::vector<int> iw(static_cast<std::size_t>(d));
        int npoly = 0, ncov = 0, ldc = 1, info = 0, ldx = ldnew;
        double cdummy = 0.0;
        // For nnew = 10000 the blocks hold 4096, 4096 and 1808 rows.
        for (int i0 = 0; i0 < nnew; i0 += kRows) {
            int k = std::min(kRows, nnew - i0), ldt = k;
            dmaketg_(&mm, &k, &dd, const_cast<double *>(newpts + i0), &ldx, &cdummy, &ldc,
                     &ncov, &npoly, t.data(), &ldt, iw.data(), &info);
            // Beta = 1 keeps the kernel sum already in out.
            la::dgemv('N', k, nt, 1.0, t.data(), ldt, coef, 1, 1.0, out + i0, 1);
        }
    } catch (const std::bad_alloc &) {
        return 8;
    }
    return 0;
}

}  // namespace vd
