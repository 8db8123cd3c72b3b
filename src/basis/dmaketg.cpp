// dmaketg_ -- the thin-plate null-space matrix T: the monomials of total
// degree < m in the ndim coordinates, followed by the caller's covariates.
//
// Column order: 1, x1..xd, then for each degree e = 2..m-1 the monomials of
// degree e in descending lexicographic order of their exponents (x1 first).
// Each degree-e column is x_j times a degree-(e-1) column whose lowest
// variable is j or later; iwork(j) remembers where that group starts.
#include "util/internal.h"

extern "C" void dmaketg_(int *m, int *npts, int *ndim, double *pts,
                         int *ldpts, double *covar, int *ldcovar,
                         int *ncovar, int *npoly, double *t, int *ldt,
                         int *iwork, int *info) {
    *info = 0;
    const int n = *npts, d = *ndim, mm = *m, nc = *ncovar;
    const long long ld = *ldt, ldp = *ldpts, ldc = *ldcovar;
    *npoly = mkpoly_(m, ndim);
    // T has npoly + ncovar columns: with no valid monomial count (m <= 0,
    // ndim < 0, or a count beyond the integer range) or a negative ncovar
    // not even the columns built first would fit, so nothing is written.
    if (*npoly <= 0 || nc < 0) {
        *info = 1;
        return;
    }
    // Dimensions that would make the copies below leave the arrays.
    if (n < 0 || d < 0 || ld < n || ld < 1 ||
        (d > 0 && *npoly >= 2 && ldp < n) || (nc > 0 && ldc < n)) {
        *info = 2;
        return;
    }
    const int np = *npoly;
    double one = 1.0;
    int inc = 1;
    dset_(npts, &one, t, &inc);
    int c = 1;
    if (np >= 2) {
        for (int j = 0; j < d; ++j) {
            iwork[j] = j + 2;
            if (n > 0) la::dcopy(n, pts + j * ldp, 1, t + (j + 1) * ld, 1);
        }
        c = d + 1;
        for (int e = 2; e <= mm - 1; ++e) {
            for (int j = 0; j < d; ++j) {
                const int s = iwork[j];
                iwork[j] = c + 1;
                const int z = iwork[0];
                for (int q = s; q <= z - 1; ++q) {
                    if (c >= np) {  // never build more columns than counted
                        *info = 1;
                        return;
                    }
                    ++c;
                    const double *xj = pts + j * ldp;
                    const double *tq = t + (q - 1) * ld;
                    double *tc = t + (c - 1) * ld;
                    for (int i = 0; i < n; ++i) tc[i] = xj[i] * tq[i];
                }
            }
        }
    }
    if (c != np) {
        *info = 1;
        return;
    }
    for (int i = 0; i < nc; ++i)
        if (n > 0) la::dcopy(n, covar + i * ldc, 1, t + (c + i) * ld, 1);
}
