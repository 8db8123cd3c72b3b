// eigen_kernel.cpp -- the projected kernel by the symmetric eigensolver.
#include "decomp/eigen_kernel.h"

#include <cmath>
#include <new>
#include <vector>

namespace {

// Eigenvalues w (ascending, as LAPACK leaves them) into sv in decreasing
// order, square-rooted, with the rounding-level ones set to zero.
void eigen_to_sv(double *w, int p) {
    for (int i = 0, j = p - 1; i < j; ++i, --j) {
        const double t = w[i];
        w[i] = w[j];
        w[j] = t;
    }
    // After the reversal w[0] is the largest eigenvalue; if it is not positive the floor is zero
    // and all of sv becomes zero.
    const double top = w[0] > 0.0 ? w[0] : 0.0;
    const double floor = static_cast<double>(p) * vd::machine_eps() * top;
    // With p = 1000 and w[0] = 4 the floor is about 4.4e-13, so 4 becomes 2 while 1e-13 becomes 0.
    for (int i = 0; i < p; ++i) w[i] = w[i] > floor ? std::sqrt(w[i]) : 0.0;
}

// LAPACK returns the optimal length as a double; one beyond the int range gives -1, which callers
// must reject, since passed on it would read as another workspace query.
int lapack_size(double v) {
    return v > 2147483647.0 ? -1 : static_cast<int>(v);
}

}  // namespace

int vd::SymmetricEigen::decompose(double *a, int lda, int p, double *sv,
                                  int * /*ipvt*/, double * /*work*/,
                                  int /*lwork*/, int *order) {
    *order = p;
    // Tested before lda, so an empty problem succeeds whatever lda is.
    if (p <= 0) return 0;
    if (lda < p) return 4;
    const std::ptrdiff_t ld = lda;
    const std::size_t pp = static_cast<std::size_t>(p);
    int info = 0;
    try {
        const bool rrr = method_ == Method::rrr ||
                         (method_ == Method::automatic && p > kDivideMaxOrder);
        if (rrr) {
            std::vector<double> z(pp * pp);
            std::vector<int> isuppz(2 * pp);
            double wq = 0.0;
            int iwq = 0, found = 0;
            // Lengths of -1 only ask for the workspace sizes; a is not touched yet.
            la::dsyevr('V', 'A', 'L', p, a, lda, 0.0, 0.0, 0, 0, 0.0, &found,
                       sv, z.data(), p, isuppz.data(), &wq, -1, &iwq, -1,
                       &info);
            if (info != 0) return 5;
            const int lw = lapack_size(wq);
            if (lw < 0) return 8;
            std::vector<double> wk(static_cast<std::size_t>(lw));
            std::vector<int> iwk(static_cast<std::size_t>(iwq));
            la::dsyevr('V', 'A', 'L', p, a, lda, 0.0, 0.0, 0, 0, 0.0, &found,
                       sv, z.data(), p, isuppz.data(), wk.data(), lw,
                       iwk.data(), iwq, &info);
            // Fewer than p eigenpairs would leave columns of z unset, and the reversed copy below
            // would spread them over a.
            if (info != 0 || found != p) return 5;
            // columns in decreasing order of the eigenvalue, over a
            for (int j = 0; j < p; ++j)
                la::dcopy(p, z.data() + static_cast<std::ptrdiff_t>(p - 1 - j) * p,
                          1, a + j * ld, 1);
        } else {
            double wq = 0.0;
            int iwq = 0;
            la::dsyevd('V', 'L', p, a, lda, sv, &wq, -1, &iwq, -1, &info);
            if (info != 0) return 5;
            const int lw = lapack_size(wq);
            if (lw < 0) return 8;
            std::vector<double> wk(static_cast<std::size_t>(lw));
            std::vector<int> iwk(static_cast<std::size_t>(iwq));
            la::dsyevd('V', 'L', p, a, lda, sv, wk.data(), lw, iwk.data(), iwq,
                       &info);
            if (info != 0) return 5;
            // Reverses the columns in place to match the reversal of sv in eigen_to_sv; for odd p
            // the middle one stays.
            for (int i = 0, j = p - 1; i < j; ++i, --j)
                la::dswap(p, a + i * ld, 1, a + j * ld, 1);
        }
    } catch (const std::bad_alloc &) {
        // Each allocation precedes the computing call, so status 8 leaves the matrix in a intact.
        return 8;
    }
    // Until here sv is still ascending although the columns of a are already in decreasing order.
    eigen_to_sv(sv, p);
    return 0;
}
