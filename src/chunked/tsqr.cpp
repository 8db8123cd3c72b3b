// tsqr.cpp -- reductions of least-squares data to a triangle and the
// semi-norm fit on the final triangle (see tsqr.h).
#include "chunked/tsqr.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "util/internal.h"

namespace vd {
namespace chunk {

namespace {

// Upper triangle of the leading p1 x p1 block of a (ld lda) into r (ld
// p1), zeros below the diagonal.
void take_triangle(int p1, const double *a, std::ptrdiff_t lda, double *r) {
    for (int j = 0; j < p1; ++j) {
        const double *aj = a + j * lda;
        double *rj = r + static_cast<std::ptrdiff_t>(j) * p1;
        for (int i = 0; i <= j; ++i) rj[i] = aj[i];
        for (int i = j + 1; i < p1; ++i) rj[i] = 0.0;
    }
}

// The semi-kernel of order m in d dimensions (2m > d) between nr points
// (ld ldp) and nb basis points (ld ldb), into k (ld ldk).  With s = r^2,
//   d even:  E = c_e r^(2m-d) ln r = (c_e / 2) s^q ln s,        q = m - d/2,
//   d odd:   E = c_o r^(2m-d)      = c_o s^q sqrt(s),           q = m - (d+1)/2,
//   c_e = (-1)^(m + d/2 + 1) / (2^(2m-1) pi^(d/2) (m-1)! (m-d/2)!),
//   c_o = Gamma(d/2 - m) / (2^(2m) pi^(d/2) (m-1)!),
// and E(0) = 0.  The power is an integer one, by repeated products: one
// logarithm or square root per entry is all the transcendental work.
void kernel_block(int m, int d, const double *pts, std::ptrdiff_t ldp, int nr,
                  const double *bas, std::ptrdiff_t ldb, int nb, double *k,
                  std::ptrdiff_t ldk) {
    const double pi = 3.141592653589793;
    double fm1 = 1.0;  // (m-1)!
    for (int i = 2; i <= m - 1; ++i) fm1 *= i;
    const bool odd = (d % 2) != 0;
    double c;
    int q;
    if (odd) {
        q = m - (d + 1) / 2;
        c = std::tgamma(0.5 * d - m) /
            (std::ldexp(std::ldexp(1.0, m), m) * std::pow(pi, 0.5 * d) * fm1);
    } else {
        q = m - d / 2;
        double fq = 1.0;
        for (int i = 2; i <= q; ++i) fq *= i;
        c = 0.5 / (std::ldexp(std::ldexp(1.0, m), m - 1) * std::pow(pi, 0.5 * d) * fm1 * fq);
        if ((m + d / 2 + 1) % 2 != 0) c = -c;
    }
    for (int j = 0; j < nb; ++j) {
        double *kj = k + j * ldk;
        for (int i = 0; i < nr; ++i) kj[i] = 0.0;
        for (int l = 0; l < d; ++l) {
            const double b = bas[j + l * ldb];
            const double *xl = pts + l * ldp;
            for (int i = 0; i < nr; ++i) {
                const double t = xl[i] - b;
                kj[i] += t * t;
            }
        }
        for (int i = 0; i < nr; ++i) {
            const double sq = kj[i];
            if (sq == 0.0) continue;
            double pw = c;
            for (int e = 0; e < q; ++e) pw *= sq;
            kj[i] = pw * (odd ? std::sqrt(sq) : std::log(sq));
        }
    }
}

}  // namespace

Folder::Folder(int p1_, int block_) : p1(p1_), block(block_) {
    const std::size_t ldb = static_cast<std::size_t>(p1) + block;
    buf.assign(ldb * p1, 0.0);
    tau.assign(p1, 0.0);
    double q = 0.0;
    int info = 0;
    la::dgeqrf(static_cast<int>(ldb), p1, buf.data(), static_cast<int>(ldb),
               tau.data(), &q, -1, &info);
    const std::size_t lw = std::max<std::size_t>(
        static_cast<std::size_t>(q > 1.0 ? q : 1.0), p1);
    work.assign(lw, 0.0);
}

int Folder::fold(double *r, int nrows) {
    if (nrows <= 0) return ok;
    const std::ptrdiff_t ldb = ld();
    for (int j = 0; j < p1; ++j)
        la::dcopy(p1, r + static_cast<std::ptrdiff_t>(j) * p1, 1,
                  buf.data() + j * ldb, 1);
    int info = 0;
    la::dgeqrf(p1 + nrows, p1, buf.data(), static_cast<int>(ldb), tau.data(),
               work.data(), static_cast<int>(work.size()), &info);
    if (info != 0) return lapack_fail;
    take_triangle(p1, buf.data(), ldb, r);
    return ok;
}

int reduce_xy(int n, int p, const double *x, std::ptrdiff_t ldx,
              const double *y, double *r, int block, const Host *host) {
    if (n < 0 || p < 1 || ldx < n || block < 1) return bad_size;
    const int p1 = p + 1;
    try {
        Folder f(p1, block);
        const std::ptrdiff_t ldb = f.ld();
        Poller poll(host);
        for (int i0 = 0; i0 < n; i0 += block) {
            poll();
            const int nr = std::min(block, n - i0);
            double *rows = f.rows();
            for (int j = 0; j < p; ++j)
                la::dcopy(nr, x + j * ldx + i0, 1, rows + j * ldb, 1);
            la::dcopy(nr, y + i0, 1, rows + p * ldb, 1);
            const int st = f.fold(r, nr);
            if (st != ok) return st;
        }
    } catch (const std::bad_alloc &) {
        return no_memory;
    }
    return ok;
}

int merge(int p1, const double *r1, const double *r2, double *out) {
    if (p1 < 1) return bad_size;
    try {
        Folder f(p1, p1);
        const std::ptrdiff_t ldb = f.ld();
        const std::size_t len = static_cast<std::size_t>(p1) * p1;
        std::copy(r1, r1 + len, out);
        for (int j = 0; j < p1; ++j)
            la::dcopy(p1, r2 + static_cast<std::ptrdiff_t>(j) * p1, 1,
                      f.rows() + j * ldb, 1);
        return f.fold(out, p1);
    } catch (const std::bad_alloc &) {
        return no_memory;
    }
}

int tps_rows(int n, int d, int m, const double *pts, std::ptrdiff_t ldpts,
             int nb, const double *bas, std::ptrdiff_t ldbas, const double *y,
             double *r, double *out, std::ptrdiff_t ldout, int block,
             const double *rowscale, const Host *host) {
    if (n < 0 || d < 1 || m < 1 || nb < 1 || ldpts < n || ldbas < nb ||
        block < 1 || (y == nullptr && ldout < n))
        return bad_size;
    if (2LL * m <= d) return bad_basis;
    int mm = m, dd = d;
    const int npoly = mkpoly_(&mm, &dd);
    if (npoly <= 0 || nb <= npoly) return bad_basis;
    const int p1 = npoly + nb + 1;
    try {
        // With a response the rows go straight into the folder's buffer;
        // without, into the caller's array.
        Folder f(y != nullptr ? p1 : 1, y != nullptr ? block : 1);
        std::vector<int> iwork(static_cast<std::size_t>(d) + 1);
        int ldp_i = static_cast<int>(ldpts);
        int nocov = 0, one = 1, np = 0, st = 0;
        double nocovar = 0.0;
        // without a response the rows are written in blocks too, so that
        // the host is polled between them
        const int step = block;
        Poller poll(host);
        for (int i0 = 0; i0 < n; i0 += step) {
            poll();
            int nr = std::min(step, n - i0);
            double *dst = y != nullptr ? f.rows() : out + i0;
            const std::ptrdiff_t ld = y != nullptr ? f.ld() : ldout;
            int ldi = static_cast<int>(ld);
            // pts + i0 keeps the caller's leading dimension: nr rows of
            // each column are read
            double *pb = const_cast<double *>(pts + i0);
            dmaketg_(&mm, &nr, &dd, pb, &ldp_i, &nocovar, &one, &nocov, &np,
                     dst, &ldi, iwork.data(), &st);
            if (st != 0) return bad_basis;
            kernel_block(m, d, pb, ldpts, nr, bas, ldbas, nb,
                         dst + static_cast<std::ptrdiff_t>(npoly) * ld, ld);
            if (y != nullptr)
                la::dcopy(nr, y + i0, 1,
                          dst + static_cast<std::ptrdiff_t>(npoly + nb) * ld, 1);
            if (rowscale != nullptr) {
                const int nc = y != nullptr ? p1 : p1 - 1;
                for (int j = 0; j < nc; ++j) {
                    double *col = dst + static_cast<std::ptrdiff_t>(j) * ld;
                    for (int i = 0; i < nr; ++i) col[i] *= rowscale[i0 + i];
                }
            }
            if (y != nullptr) {
                st = f.fold(r, nr);
                if (st != ok) return st;
            }
        }
    } catch (const std::bad_alloc &) {
        return no_memory;
    }
    return ok;
}

}  // namespace chunk
}  // namespace vd
