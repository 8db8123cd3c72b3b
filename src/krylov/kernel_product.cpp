// kernel_product.cpp -- tiled kernel products on threads (see the header).
//
// A tile K_IJ serves all b columns: Y_I += K_IJ X_J by a register-blocked
// loop (the tile's rows in strips of a few vectors, the columns of X in
// groups, a strip-by-group block of sums held in registers over the
// tile's whole width and added to Y once), so every kernel value loaded
// serves a whole group of columns and Y is read and written once per tile
// and group.  The strip and group sizes follow the vector registers of the
// processor: AVX-512, AVX2/FMA and baseline forms are compiled and the one
// the processor runs chosen when the library first multiplies (results
// differ by rounding only).  For the square product (targets are the
// sources) only the tiles with J >= I are formed: K_JI = K_IJ' (transposed
// in a second buffer, cheap beside the kernel evaluations) adds K_JI X_I to
// rows J, which halves both the evaluations and the multiply-adds.  Rows of
// other row tiles are then written by every thread, so each thread sums
// into its own copy of Y and the copies are added in thread order: the
// product depends on the thread count at the rounding level only.
//
// Single precision: the points (less their mean, so that the differences
// keep their digits), the tiles, X and the sums within a tile are floats,
// twice as many to a vector register; each tile's sums are added to Y in
// double.  The kernel values then carry a relative error of a few units of
// 2^-24 and the product that error times |K| |X|.
#include "krylov/kernel_product.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "kernel/kernel.h"
#include "krylov/fast_log.h"
#include "util/parallel.h"

namespace vd {

namespace {

constexpr int kT = KernelProduct::kTile;

template <class T, int BYTES>
struct Vec {
    typedef T type __attribute__((vector_size(BYTES)));
};

// a (R = NV vectors of rows, NC columns, leading dimension lda) += k (R x tj,
// leading dimension kT) x (tj x NC, leading dimension ldx).
template <class T, int BYTES, int NV, int NC>
inline __attribute__((always_inline)) void micro(const T *k, int tj, const T *x,
                                                 std::ptrdiff_t ldx, double *a,
                                                 std::ptrdiff_t lda) {
    typedef typename Vec<T, BYTES>::type V;
    constexpr int W = BYTES / static_cast<int>(sizeof(T));
    V acc[NC][NV];
#pragma GCC unroll 16
    for (int c = 0; c < NC; ++c)
#pragma GCC unroll 4
        for (int v = 0; v < NV; ++v) acc[c][v] = V{};
    for (int j = 0; j < tj; ++j) {
        V kv[NV];
#pragma GCC unroll 4
        for (int v = 0; v < NV; ++v) std::memcpy(&kv[v], k + j * kT + v * W, BYTES);
#pragma GCC unroll 16
        for (int c = 0; c < NC; ++c) {
            const T xs = x[c * ldx + j];
#pragma GCC unroll 4
            for (int v = 0; v < NV; ++v) acc[c][v] += kv[v] * xs;
        }
    }
#pragma GCC unroll 16
    for (int c = 0; c < NC; ++c)
#pragma GCC unroll 4
        for (int v = 0; v < NV; ++v)
            for (int l = 0; l < W; ++l) a[c * lda + v * W + l] += acc[c][v][l];
}

// Columns [c, b) in groups of NC, then of NC / 2, ... 1; all kT rows.
template <class T, int BYTES, int NV, int NC>
inline __attribute__((always_inline)) void column_groups(const T *k, int tj, const T *x,
                                                         std::ptrdiff_t ldx, int c, int b,
                                                         double *a, std::ptrdiff_t lda) {
    constexpr int R = NV * BYTES / static_cast<int>(sizeof(T));
    static_assert(kT % R == 0, "the strips divide the tile");
    for (; c + NC <= b; c += NC)
        for (int i0 = 0; i0 < kT; i0 += R)
            micro<T, BYTES, NV, NC>(k + i0, tj, x + c * ldx, ldx, a + c * lda + i0, lda);
    if constexpr (NC > 1) column_groups<T, BYTES, NV, NC / 2>(k, tj, x, ldx, c, b, a, lda);
}

// Y_I += K_IJ X_J for a tile of kT rows: the forms of each instruction set.
template <class T>
using FullMul = void (*)(const T *, int, const T *, std::ptrdiff_t, int, double *,
                         std::ptrdiff_t);

template <class T>
void mul_base(const T *k, int tj, const T *x, std::ptrdiff_t ldx, int b, double *a,
              std::ptrdiff_t lda) {
    column_groups<T, 16, 2, 4>(k, tj, x, ldx, 0, b, a, lda);
}

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && __GNUC__ >= 12 && \
    !defined(__SANITIZE_ADDRESS__)
#define VD_DISPATCH 1
template <class T>
__attribute__((target("arch=x86-64-v3"))) void mul_v3(const T *k, int tj, const T *x,
                                                       std::ptrdiff_t ldx, int b, double *a,
                                                       std::ptrdiff_t lda) {
    column_groups<T, 32, 2, 6>(k, tj, x, ldx, 0, b, a, lda);
}
template <class T>
__attribute__((target("arch=x86-64-v4"))) void mul_v4(const T *k, int tj, const T *x,
                                                       std::ptrdiff_t ldx, int b, double *a,
                                                       std::ptrdiff_t lda) {
    column_groups<T, 64, 2, 8>(k, tj, x, ldx, 0, b, a, lda);
}
#endif

template <class T>
FullMul<T> full_mul() {
#ifdef VD_DISPATCH
    static const FullMul<T> f = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("x86-64-v4")) return FullMul<T>(mul_v4<T>);
        if (__builtin_cpu_supports("x86-64-v3")) return FullMul<T>(mul_v3<T>);
        return FullMul<T>(mul_base<T>);
    }();
    return f;
#else
    return mul_base<T>;
#endif
}

// a (ti x b, leading dimension lda) += k (ti x tj, leading dimension ti) x
// (tj x b, leading dimension ldx): a tile at the edge, plainly.
template <class T>
void mul_edge(const T *k, int ti, int tj, const T *x, std::ptrdiff_t ldx, int b, double *a,
              std::ptrdiff_t lda) {
    for (int c = 0; c < b; ++c)
        for (int j = 0; j < tj; ++j) {
            const double p = x[c * ldx + j];
            const T *kj = k + static_cast<std::ptrdiff_t>(j) * ti;
            for (int i = 0; i < ti; ++i) a[c * lda + i] += kj[i] * p;
        }
}

// On x86-64 with GCC the kernel tiles are also compiled for the AVX2/FMA
// and AVX-512 levels and the one the processor runs chosen when the library
// loads (results differ from the baseline build by rounding only).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && __GNUC__ >= 11 && \
    !defined(__SANITIZE_ADDRESS__)
#define VD_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define VD_CLONES
#endif

// The tile k (ti x tj, leading dimension ti) of E between the ti points at
// t (leading dimension ldt) and the tj at s (leading dimension lds), for a
// fast form f: as kernel_matrix's columns, with the vectorised logarithm
// (ln 1 = 0 again gives E = 0 for coincident points; in single precision
// the logarithm is that of s + the smallest normal float, E at s below it
// being under 1e-36).  TI > 0: ti is TI, a trip count known to the
// compiler so that the rows vectorise.
template <class T, int TI>
inline __attribute__((always_inline)) void kernel_body(const KernelForm &f, int d, int ti_,
                                                       int tj, const T *t,
                                                       std::ptrdiff_t ldt, const T *s,
                                                       std::ptrdiff_t lds, T *k) {
    const int ti = TI > 0 ? TI : ti_;
    T sq[kT];
    const T c = static_cast<T>(f.scale);
    const T tiny = sizeof(T) == sizeof(float) ? static_cast<T>(FLT_MIN) : T(0);
    for (int j = 0; j < tj; ++j) {
        T *kj = k + static_cast<std::ptrdiff_t>(j) * ti;
        {
            const T y = s[j];
            for (int i = 0; i < ti; ++i) {
                const T u = t[i] - y;
                sq[i] = u * u;
            }
        }
        for (int l = 1; l < d; ++l) {
            const T y = s[j + l * lds];
            const T *x = t + l * ldt;
            for (int i = 0; i < ti; ++i) {
                const T u = x[i] - y;
                sq[i] += u * u;
            }
        }
        if (f.even && sizeof(T) == sizeof(double)) {
            // s + (s == 0) is 1 for coincident points, s otherwise (no branch)
            for (int i = 0; i < ti; ++i) kj[i] = c * fast_log(sq[i] + (sq[i] == T(0)));
        } else if (f.even) {
            // s + the smallest normal: s itself unless below it, and the
            // factor s^half (half >= 1 for even d) still gives E = 0 at s = 0
            for (int i = 0; i < ti; ++i) kj[i] = c * fast_log(sq[i] + tiny);
        } else {
            for (int i = 0; i < ti; ++i) kj[i] = c * std::sqrt(sq[i]);
        }
        for (int h = 0; h < f.half; ++h)
            for (int i = 0; i < ti; ++i) kj[i] *= sq[i];
    }
}

VD_CLONES void tile_kernel_full(const KernelForm &f, int d, int tj, const double *t,
                                std::ptrdiff_t ldt, const double *s, std::ptrdiff_t lds,
                                double *k) {
    kernel_body<double, kT>(f, d, kT, tj, t, ldt, s, lds, k);
}

VD_CLONES void tile_kernel_full(const KernelForm &f, int d, int tj, const float *t,
                                std::ptrdiff_t ldt, const float *s, std::ptrdiff_t lds,
                                float *k) {
    kernel_body<float, kT>(f, d, kT, tj, t, ldt, s, lds, k);
}

// t (tj x ti) = k' for k ti x tj (leading dimensions the row counts): in
// W x W blocks (W the lanes of a 64-byte vector), each loaded as W columns
// of k and transposed in registers by log2 W rounds of butterflies (round d
// swaps the lanes with bit d set of vector i with those clear of vector i +
// d), then stored as W columns of t; the edges element by element.
template <class T>
inline __attribute__((always_inline)) void transpose_body(const T *k, int ti, int tj, T *t) {
    constexpr int W = 64 / static_cast<int>(sizeof(T));
    typedef T V __attribute__((vector_size(64)));
    typedef typename std::conditional<sizeof(T) == 8, std::int64_t, std::int32_t>::type I;
    typedef I M __attribute__((vector_size(64)));
    constexpr int R = W == 8 ? 3 : 4;  // log2 W
    M lo[R], hi[R];
    for (int e = 0; e < R; ++e)
        for (int l = 0, d = 1 << e; l < W; ++l) {
            lo[e][l] = (l & d) ? l - d + W : l;
            hi[e][l] = (l & d) ? l + W : l + d;
        }
    const int ib = ti - ti % W, jb = tj - tj % W;
    for (int j0 = 0; j0 < jb; j0 += W)
        for (int i0 = 0; i0 < ib; i0 += W) {
            V r[W];
#pragma GCC unroll 16
            for (int j = 0; j < W; ++j)
                std::memcpy(&r[j], k + i0 + static_cast<std::ptrdiff_t>(j0 + j) * ti, 64);
#pragma GCC unroll 4
            for (int e = 0; e < R; ++e) {
                const int d = 1 << e;
#pragma GCC unroll 16
                for (int i = 0; i < W; ++i) {
                    if (i & d) continue;
                    const V a = __builtin_shuffle(r[i], r[i + d], lo[e]);
                    r[i + d] = __builtin_shuffle(r[i], r[i + d], hi[e]);
                    r[i] = a;
                }
            }
#pragma GCC unroll 16
            for (int l = 0; l < W; ++l)
                std::memcpy(t + j0 + static_cast<std::ptrdiff_t>(i0 + l) * tj, &r[l], 64);
        }
    for (int j = 0; j < tj; ++j)
        for (int i = j < jb ? ib : 0; i < ti; ++i)
            t[j + static_cast<std::ptrdiff_t>(i) * tj] = k[i + static_cast<std::ptrdiff_t>(j) * ti];
}

VD_CLONES void transpose(const double *k, int ti, int tj, double *t) {
    transpose_body(k, ti, tj, t);
}

VD_CLONES void transpose(const float *k, int ti, int tj, float *t) {
    transpose_body(k, ti, tj, t);
}

// Forms whose values stay well inside the range of a float on data of
// moderate spread take the single-precision tiles; the others are formed
// in double and rounded.
bool float_form(const KernelForm &f) {
    return f.fast && f.half <= 3 && std::fabs(f.scale) > 1e-30 && std::fabs(f.scale) < 1e30;
}

// The product on tiles of T (double, or float for single precision): the
// points as T (for double the caller's), X as T.
template <class T>
struct Product {
    int m, d, nt, ns;
    const double *t64, *s64;  // the points in double
    int ldt64, lds64;
    const T *t, *s;  // the points as T
    int ldt, lds;
    KernelForm form;
    bool tfast;  // the tiles of T are formed directly

    void tile(int i0, int ti, int j0, int tj, T *kt, double *k64) const {
        if (tfast && ti == kT) {
            tile_kernel_full(form, d, tj, t + i0, ldt, s + j0, lds, kt);
        } else if (tfast) {
            kernel_body<T, 0>(form, d, ti, tj, t + i0, ldt, s + j0, lds, kt);
        } else {
            int mm = m, dd = d, a = ldt64, b = lds64, ti_ = ti, tj_ = tj;
            double *kd = sizeof(T) == sizeof(double) ? reinterpret_cast<double *>(kt) : k64;
            kernel_matrix(&mm, &ti_, &dd, const_cast<double *>(t64 + i0), &a, &tj_,
                          const_cast<double *>(s64 + j0), &b, kd, &ti_);
            if (kd != reinterpret_cast<double *>(kt))
                for (int i = 0; i < ti * tj; ++i) kt[i] = static_cast<T>(kd[i]);
        }
    }
    static void mul(const T *k, int ti, int tj, const T *x, std::ptrdiff_t ldx, int b,
                    double *a, std::ptrdiff_t lda) {
        if (ti == kT)
            full_mul<T>()(k, tj, x, ldx, b, a, lda);
        else
            mul_edge(k, ti, tj, x, ldx, b, a, lda);
    }
    void run(const T *x, int b, double *y, int nthreads, const Host *host) const;
};

template <class T>
void Product<T>::run(const T *x, int b, double *y, int nthreads, const Host *host) const {
    const bool square = t64 == s64 && nt == ns && ldt64 == lds64;
    const long long tiles = (nt + kT - 1) / kT;
    const int nth = thread_count(nthreads, tiles);
    const std::size_t tsz = static_cast<std::size_t>(kT) * kT;
    const std::ptrdiff_t lx = ns, ly = nt;
    std::vector<std::vector<T>> ktile(nth, std::vector<T>(tsz)),
        ttile(square ? nth : 0, std::vector<T>(tsz));
    std::vector<std::vector<double>> k64(tfast || sizeof(T) == sizeof(double) ? 0 : nth,
                                         std::vector<double>(tsz));
    // the square product: every thread's own Y; else row tiles are disjoint
    std::vector<std::vector<double>> ypriv(
        square ? nth : 0, std::vector<double>(static_cast<std::size_t>(nt) * b, 0.0));
    if (!square) std::fill(y, y + ly * b, 0.0);
    parallel_for(tiles, nth, host, [&](long long it, int th) {
        const int i0 = static_cast<int>(it * kT);
        const int ti = std::min(kT, nt - i0);
        T *kt = ktile[th].data();
        double *yt = square ? ypriv[th].data() : y;
        for (int j0 = square ? i0 : 0; j0 < ns; j0 += kT) {
            const int tj = std::min(kT, ns - j0);
            tile(i0, ti, j0, tj, kt, k64.empty() ? nullptr : k64[th].data());
            mul(kt, ti, tj, x + j0, lx, b, yt + i0, ly);
            if (!square || j0 == i0) continue;
            T *tt = ttile[th].data();
            transpose(kt, ti, tj, tt);
            mul(tt, tj, ti, x + i0, lx, b, yt + j0, ly);
        }
    });
    if (!square) return;
    std::fill(y, y + ly * b, 0.0);
    for (int t = 0; t < nth; ++t) {
        const double *yp = ypriv[t].data();
        for (std::ptrdiff_t i = 0; i < ly * b; ++i) y[i] += yp[i];
    }
}

// n x d points (leading dimension ld) less `origin`, as floats (leading
// dimension n).
std::vector<float> float_points(const double *p, int n, int d, int ld, const double *origin) {
    std::vector<float> f(static_cast<std::size_t>(n) * d);
    for (int c = 0; c < d; ++c)
        for (int i = 0; i < n; ++i)
            f[static_cast<std::size_t>(c) * n + i] =
                static_cast<float>(p[i + static_cast<std::ptrdiff_t>(c) * ld] - origin[c]);
    return f;
}

}  // namespace

void KernelProduct::apply(const double *x, int b, double *y) const {
    ++passes_;
    if (nt_ <= 0 || b <= 0) return;
    const KernelForm form = kernel_form(m_, d_);
    if (!single_) {
        const Product<double> p{m_, d_, nt_, ns_, t_, s_, ldt_, lds_,
                                t_, s_, ldt_, lds_, form, form.fast};
        p.run(x, b, y, nthreads_, host_);
        return;
    }
    // the sources' mean as the origin of both point sets
    std::vector<double> origin(static_cast<std::size_t>(d_), 0.0);
    for (int c = 0; c < d_; ++c) {
        for (int i = 0; i < ns_; ++i) origin[c] += s_[i + static_cast<std::ptrdiff_t>(c) * lds_];
        origin[c] /= ns_;
    }
    const bool same = t_ == s_ && nt_ == ns_ && ldt_ == lds_;
    const std::vector<float> sf = float_points(s_, ns_, d_, lds_, origin.data());
    const std::vector<float> tf =
        same ? std::vector<float>() : float_points(t_, nt_, d_, ldt_, origin.data());
    const std::vector<float> xf(x, x + static_cast<std::ptrdiff_t>(ns_) * b);
    const float *tp = same ? sf.data() : tf.data();
    const Product<float> p{m_, d_, nt_, ns_, t_, s_, ldt_, lds_,
                           tp, sf.data(), nt_, ns_, form, float_form(form)};
    p.run(xf.data(), b, y, nthreads_, host_);
}

}  // namespace vd
