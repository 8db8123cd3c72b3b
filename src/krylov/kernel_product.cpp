// kernel_product.cpp -- tiled kernel products on threads (see the header).
#include "krylov/kernel_product.h"

#include <algorithm>
#include <vector>

#include "kernel/kernel.h"
#include "util/parallel.h"

namespace vd {

void KernelProduct::apply(const double *x, int b, double *y) const {
    ++passes_;
    if (nt_ <= 0 || b <= 0) return;
    const long long tiles = (nt_ + kTile - 1) / kTile;
    const int nth = thread_count(nthreads_, tiles);
    const std::size_t tsz = static_cast<std::size_t>(kTile) * kTile;
    const std::size_t asz = static_cast<std::size_t>(kTile) * b;
    std::vector<std::vector<double>> ktile(nth, std::vector<double>(tsz)),
        acc(nth, std::vector<double>(asz));
    const std::ptrdiff_t lx = ns_, ly = nt_;
    parallel_for(tiles, nth, host_, [&](long long it, int th) {
        const int i0 = static_cast<int>(it * kTile);
        int ti = std::min(kTile, nt_ - i0);
        double *kt = ktile[th].data(), *ac = acc[th].data();
        std::fill(ac, ac + static_cast<std::size_t>(ti) * b, 0.0);
        int mm = m_, dd = d_, ldt = ldt_, lds = lds_;
        for (int j0 = 0; j0 < ns_; j0 += kTile) {
            int tj = std::min(kTile, ns_ - j0);
            kernel_matrix(&mm, &ti, &dd, const_cast<double *>(t_ + i0), &ldt, &tj,
                          const_cast<double *>(s_ + j0), &lds, kt, &ti);
            for (int c = 0; c < b; ++c) {
                const double *xc = x + c * lx + j0;
                double *a = ac + static_cast<std::ptrdiff_t>(c) * ti;
                for (int j = 0; j < tj; ++j) {
                    const double xj = xc[j];
                    const double *kc = kt + static_cast<std::ptrdiff_t>(j) * ti;
                    for (int i = 0; i < ti; ++i) a[i] += kc[i] * xj;
                }
            }
        }
        for (int c = 0; c < b; ++c)
            std::copy(ac + static_cast<std::ptrdiff_t>(c) * ti,
                      ac + static_cast<std::ptrdiff_t>(c + 1) * ti, y + c * ly + i0);
    });
}

}  // namespace vd
