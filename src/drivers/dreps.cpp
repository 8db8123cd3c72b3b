// dreps_ -- sort design points, flag exact and near replicates, count them.
//
// The rows of pts (with the rows of covar riding along) are put into
// ascending lexicographic order of their key: the ndim coordinates followed
// by the first ncov1 covariates.  Two key entries whose difference is zero
// or not a number count as equal, so the order is decided by the first
// column where the difference has a sign.  The sort is stable: among rows
// with equal keys the one that comes first in the input heads its group.
//
// The order is found by a merge sort of row indices, using flags as the
// second buffer (its content is not needed until the flags are written),
// so the cost is O(npts log npts) comparisons and no storage beyond the
// caller's arrays.  The rows are then moved once, column by column, by
// following the cycles of the permutation.  For finite keys this gives the
// same order, flags and status as exchanging neighbours until sorted.
//
// Flags: flags(i) = 1 when sorted row i repeats row i-1 in every key
// column, or lies so close to it that the squared distance of the
// coordinates is below tol times S, the sum over coordinates of the squared
// range (tol = 200 eps).  Covariates do not enter the closeness test.
//
// Status 1: two neighbouring rows have equal coordinates but different
// compared covariates.  All outputs are still completed.
// Status 2 (npts >= 1): a negative covariate count, ldpts < npts with
// ndim >= 1, or ldcovar < npts with covariates; the rows would run past the
// arrays, and nothing is written.
#include "util/internal.h"

#include <cmath>

namespace {

struct Keys {
    const double *pts;
    std::ptrdiff_t ldpts;
    int ndim;
    const double *covar;
    std::ptrdiff_t ldcovar;
    int ncov;

    double at(std::ptrdiff_t row, int j) const {
        return j < ndim ? pts[row + j * ldpts]
                        : covar[row + (j - ndim) * ldcovar];
    }

    // Sign of the first key column whose difference has one; 0 when every
    // difference is zero or not a number.  *col receives that column.
    int compare(std::ptrdiff_t a, std::ptrdiff_t b, int *col) const {
        const int nkey = ndim + ncov;
        for (int j = 0; j < nkey; ++j) {
            const double d = at(a, j) - at(b, j);
            if (d < 0.0) { *col = j; return -1; }
            if (d > 0.0) { *col = j; return 1; }
        }
        *col = nkey;
        return 0;
    }

    bool after(std::ptrdiff_t a, std::ptrdiff_t b) const {
        int col;
        return compare(a, b, &col) > 0;
    }
};

// Stable sort of the 0-based row indices idx[0..n) by key, with buf[0..n)
// as scratch.  Short runs are sorted by insertion, then merged bottom-up;
// the result ends in idx.
void sort_rows(const Keys &key, int *idx, int *buf, std::ptrdiff_t n) {
    const std::ptrdiff_t run = 8;
    for (std::ptrdiff_t lo = 0; lo < n; lo += run) {
        const std::ptrdiff_t hi = lo + run < n ? lo + run : n;
        for (std::ptrdiff_t i = lo + 1; i < hi; ++i) {
            const int v = idx[i];
            std::ptrdiff_t j = i;
            while (j > lo && key.after(idx[j - 1], v)) {
                idx[j] = idx[j - 1];
                --j;
            }
            idx[j] = v;
        }
    }
    int *src = idx;
    int *dst = buf;
    for (std::ptrdiff_t width = run; width < n; width *= 2) {
        for (std::ptrdiff_t lo = 0; lo < n; lo += 2 * width) {
            const std::ptrdiff_t mid = lo + width < n ? lo + width : n;
            const std::ptrdiff_t hi = lo + 2 * width < n ? lo + 2 * width : n;
            std::ptrdiff_t i = lo, j = mid, o = lo;
            if (mid < hi && !key.after(src[mid - 1], src[mid])) {
                // already in order across the seam
                for (; o < hi; ++o) dst[o] = src[o];
                continue;
            }
            while (i < mid && j < hi) {
                // ties go to the left run: stability
                if (key.after(src[i], src[j])) dst[o++] = src[j++];
                else dst[o++] = src[i++];
            }
            while (i < mid) dst[o++] = src[i++];
            while (j < hi) dst[o++] = src[j++];
        }
        int *tmp = src;
        src = dst;
        dst = tmp;
    }
    if (src != idx)
        for (std::ptrdiff_t i = 0; i < n; ++i) idx[i] = src[i];
}

// Flags of exact replicates among the sorted rows: flags[i] = 1 when row i
// repeats row i - 1 in every key column.  1 when two neighbours agree in
// their coordinates but not in a compared covariate, 0 otherwise.
int flag_exact(const Keys &key, int *flags, int n) {
    int info = 0;
    flags[0] = 0;
    for (int i = 1; i < n; ++i) {
        int col = 0;
        const int s = key.compare(i - 1, i, &col);
        flags[i] = s == 0 ? 1 : 0;
        if (s != 0 && col >= key.ndim) info = 1;
    }
    return info;
}

// Spread of the design: the sum over coordinates of the squared range.
double design_spread(const double *pts, std::ptrdiff_t ldp, int n, int nd) {
    double spread = 0.0;
    for (int c = 0; c < nd; ++c) {
        const double *x = pts + c * ldp;
        double lo = x[0], hi = x[0];
        for (int i = 1; i < n; ++i) {
            if (x[i] > hi) hi = x[i];
            if (x[i] < lo) lo = x[i];
        }
        spread += (hi - lo) * (hi - lo);
    }
    return spread;
}

// Near replicates: sorted neighbours closer than tol relative to the
// spread.  With spread 0 the ratio is not a number and the test never
// fires.
void flag_near(const double *pts, std::ptrdiff_t ldp, int n, int nd, double tol,
               int *flags) {
    const double spread = design_spread(pts, ldp, n, nd);
    for (int i = 1; i < n; ++i) {
        if (flags[i] != 0) continue;
        double d = 0.0;
        for (int c = 0; c < nd; ++c) {
            const double diff = pts[i - 1 + c * ldp] - pts[i + c * ldp];
            d += diff * diff;
        }
        if (tol > std::fabs(d) / spread) flags[i] = 1;
    }
}

// The number of replicates (rows flagged), and with weights the square
// root of each group's size in wts[0..nuniq).
int count_groups(const int *flags, int n, bool weights, double *wts) {
    int g = 0, nrep = 0;
    for (int i = 0; i < n; ++i) {
        g += 1 - flags[i];
        nrep += flags[i];
        if (weights) wts[g - 1] = flags[i] * wts[g - 1] + 1.0;
    }
    if (weights)
        for (int i = 0; i < n - nrep; ++i) wts[i] = std::sqrt(wts[i]);
    return nrep;
}

}  // namespace

extern "C" void dreps_(double *pts, int *ldpts, int *npts, int *ndim,
                       double *covar, int *ldcovar, int *ncov1, int *ncov2,
                       double *wts, int *perm, int *nuniq, int *flags,
                       int *job, int *info) {
    *info = 0;
    const int n = *npts;
    const int nd = *ndim > 0 ? *ndim : 0;
    const int nc1 = *ncov1 > 0 ? *ncov1 : 0;
    const int nc2 = *ncov2 > 0 ? *ncov2 : 0;
    const bool weights = *job != 0;
    const double eps = vd::machine_eps();
    const double tol = 100.0 * (eps + eps);

    if (n > 0 && (*ncov1 < 0 || *ncov2 < 0 || (nd > 0 && *ldpts < n) ||
                  (nc1 + static_cast<long long>(nc2) > 0 && *ldcovar < n))) {
        *info = 2;
        return;
    }
    if (weights)
        for (int i = 0; i < n; ++i) wts[i] = 0.0;
    if (n <= 0) {
        *nuniq = n;
        return;
    }

    const std::ptrdiff_t ldp = *ldpts;
    const std::ptrdiff_t ldc = *ldcovar;
    const Keys key{pts, ldp, nd, covar, ldc, nc1};

    for (int i = 0; i < n; ++i) perm[i] = i;
    sort_rows(key, perm, flags, n);
    for (int i = 0; i < n; ++i) perm[i] += 1;

    // Move the rows into sorted order: every column is gathered through perm.
    int gather = 0;
    for (int j = 0; j < nd; ++j) dprmut_(pts + j * ldp, npts, perm, &gather);
    for (int j = 0; j < nc1 + nc2; ++j)
        dprmut_(covar + j * ldc, npts, perm, &gather);

    // Exact replicates, and rows whose coordinates agree while a compared
    // covariate does not; then near ones, and the groups.
    *info = flag_exact(key, flags, n);
    flag_near(pts, ldp, n, nd, tol, flags);
    *nuniq = n - count_groups(flags, n, weights, wts);
}
