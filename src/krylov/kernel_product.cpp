// kernel_product.cpp -- tiled kernel products on threads (see the header).
//
// A tile K_IJ serves all b columns: Y_I += K_IJ X_J by a loop that takes
// two columns of the tile and four columns of X at once (two loads of K
// and four accumulator streams per eight multiply-adds, contiguous in the
// rows so that it vectorises).  For the square product (targets are the
// sources) only the tiles with J >= I are formed: K_JI = K_IJ' (transposed
// in a second buffer, cheap beside the kernel evaluations) adds
// K_JI X_I to rows J, which halves both the evaluations and the
// multiply-adds.  Rows of other row tiles are then written by every
// thread, so each thread sums into its own copy of Y and the copies are
// added in thread order: the product depends on the thread count at the
// rounding level only.
#include "krylov/kernel_product.h"

#include <algorithm>
#include <vector>

#include "kernel/kernel.h"
#include "util/parallel.h"

namespace vd {

namespace {

// a (ti x b, leading dimension lda) += k (ti x tj, leading dimension ti) x
// (tj x b, leading dimension ldx); TI > 0: ti is TI (a full tile, whose
// trip count lets the compiler vectorise the rows without a remainder).
template <int TI>
inline __attribute__((always_inline)) void axpy_body(const double *k, int ti_, int tj,
                                                     const double *x, std::ptrdiff_t ldx,
                                                     int b, double *a, std::ptrdiff_t lda) {
    const int ti = TI > 0 ? TI : ti_;
    int c = 0;
    for (; c + 4 <= b; c += 4) {
        double *a0 = a + c * lda, *a1 = a0 + lda, *a2 = a1 + lda, *a3 = a2 + lda;
        const double *x0 = x + c * ldx, *x1 = x0 + ldx, *x2 = x1 + ldx, *x3 = x2 + ldx;
        int j = 0;
        for (; j + 2 <= tj; j += 2) {
            const double *k0 = k + static_cast<std::ptrdiff_t>(j) * ti, *k1 = k0 + ti;
            const double p0 = x0[j], p1 = x1[j], p2 = x2[j], p3 = x3[j];
            const double q0 = x0[j + 1], q1 = x1[j + 1], q2 = x2[j + 1], q3 = x3[j + 1];
#pragma GCC ivdep
            for (int i = 0; i < ti; ++i) {
                const double u = k0[i], v = k1[i];
                a0[i] += u * p0 + v * q0;
                a1[i] += u * p1 + v * q1;
                a2[i] += u * p2 + v * q2;
                a3[i] += u * p3 + v * q3;
            }
        }
        for (; j < tj; ++j) {
            const double *k0 = k + static_cast<std::ptrdiff_t>(j) * ti;
            const double p0 = x0[j], p1 = x1[j], p2 = x2[j], p3 = x3[j];
#pragma GCC ivdep
            for (int i = 0; i < ti; ++i) {
                a0[i] += k0[i] * p0;
                a1[i] += k0[i] * p1;
                a2[i] += k0[i] * p2;
                a3[i] += k0[i] * p3;
            }
        }
    }
    for (; c < b; ++c) {
        double *a0 = a + c * lda;
        const double *x0 = x + c * ldx;
        for (int j = 0; j < tj; ++j) {
            const double *k0 = k + static_cast<std::ptrdiff_t>(j) * ti;
            const double p0 = x0[j];
#pragma GCC ivdep
            for (int i = 0; i < ti; ++i) a0[i] += k0[i] * p0;
        }
    }
}

// On x86-64 with GCC the multiply-adds are also compiled for the AVX2/FMA
// level and the one the processor runs chosen when the library loads
// (results differ from the baseline build by rounding only).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && __GNUC__ >= 11 && \
    !defined(__SANITIZE_ADDRESS__)
#define VD_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define VD_CLONES
#endif

VD_CLONES void tile_axpy_full(const double *k, int tj, const double *x, std::ptrdiff_t ldx,
                              int b, double *a, std::ptrdiff_t lda) {
    axpy_body<KernelProduct::kTile>(k, KernelProduct::kTile, tj, x, ldx, b, a, lda);
}

VD_CLONES void tile_axpy_part(const double *k, int ti, int tj, const double *x,
                              std::ptrdiff_t ldx, int b, double *a, std::ptrdiff_t lda) {
    axpy_body<0>(k, ti, tj, x, ldx, b, a, lda);
}

void tile_axpy(const double *k, int ti, int tj, const double *x, std::ptrdiff_t ldx,
               int b, double *a, std::ptrdiff_t lda) {
    if (ti == KernelProduct::kTile)
        tile_axpy_full(k, tj, x, ldx, b, a, lda);
    else
        tile_axpy_part(k, ti, tj, x, ldx, b, a, lda);
}

}  // namespace

void KernelProduct::apply(const double *x, int b, double *y) const {
    ++passes_;
    if (nt_ <= 0 || b <= 0) return;
    const bool square = t_ == s_ && nt_ == ns_ && ldt_ == lds_;
    const long long tiles = (nt_ + kTile - 1) / kTile;
    const int nth = thread_count(nthreads_, tiles);
    const std::size_t tsz = static_cast<std::size_t>(kTile) * kTile;
    const std::ptrdiff_t lx = ns_, ly = nt_;
    std::vector<std::vector<double>> ktile(nth, std::vector<double>(tsz)),
        ttile(square ? nth : 0, std::vector<double>(tsz));
    // the square product: every thread's own Y; else row tiles are disjoint
    std::vector<std::vector<double>> ypriv(
        square ? nth : 0, std::vector<double>(static_cast<std::size_t>(nt_) * b, 0.0));
    if (!square) std::fill(y, y + ly * b, 0.0);
    parallel_for(tiles, nth, host_, [&](long long it, int th) {
        const int i0 = static_cast<int>(it * kTile);
        int ti = std::min(kTile, nt_ - i0);
        double *kt = ktile[th].data();
        double *yt = square ? ypriv[th].data() : y;
        int mm = m_, dd = d_, ldt = ldt_, lds = lds_;
        for (int j0 = square ? i0 : 0; j0 < ns_; j0 += kTile) {
            int tj = std::min(kTile, ns_ - j0);
            kernel_matrix(&mm, &ti, &dd, const_cast<double *>(t_ + i0), &ldt, &tj,
                          const_cast<double *>(s_ + j0), &lds, kt, &ti);
            tile_axpy(kt, ti, tj, x + j0, lx, b, yt + i0, ly);
            if (!square || j0 == i0) continue;
            double *tt = ttile[th].data();
            for (int j = 0; j < tj; ++j)
                for (int i = 0; i < ti; ++i) tt[j + i * tj] = kt[i + j * ti];
            tile_axpy(tt, tj, ti, x + i0, lx, b, yt + j0, ly);
        }
    });
    if (!square) return;
    std::fill(y, y + ly * b, 0.0);
    for (int t = 0; t < nth; ++t) {
        const double *yp = ypriv[t].data();
        for (std::ptrdiff_t i = 0; i < ly * b; ++i) y[i] += yp[i];
    }
}

}  // namespace vd
