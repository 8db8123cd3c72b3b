// dcrtz.cpp -- carry the penalty factorisation of dsgdc_ over to the design:
// X becomes X P Q D, so that the penalty on the new coefficients is the sum
// of squares of the first npen of them.
//
// Columns are first put in the pivot order; then each row x_i is replaced by
// D' Q' x_i = (R^-1 (Q' x_i)(1..npen), (Q' x_i)(npen+1..ncol)).
//
// Status: 0 success; 1 R has an exactly zero diagonal element (rows before
// the offending one are transformed, the others only permuted); 2 sizes out
// of range: npts < 0, ncol < 1, npen < 0, npen > ncol, ldx < npts or
// lds < ncol (nothing touched).
#include "util/internal.h"

extern "C" void dcrtz_(double *x, int *ldx, int *npts, int *ncol, int *npen,
                       double *s, int *lds, double *qraux, int *ipvt,
                       double *work, int *info) {
    *info = 0;
    const int n = *npts, p = *ncol, k = *npen, ld = *ldx;
    if (n < 0 || p < 1 || k < 0 || k > p || ld < n || *lds < p) {
        *info = 2;
        return;
    }

    int gather = 0;
    dcpmut_(x, ldx, npts, ncol, ipvt, &gather);
    if (k == 0) return;  // Q = I and no triangle: the rows stay as they are

    double dum = 0.0;
    for (int i = 0; i < n; ++i) {
        la::dcopy(p, x + i, ld, work, 1);
        int st = 0;
        la::dqrsl(s, *lds, p, k, qraux, work, &dum, work, &dum, &dum, &dum,
                  1000, &st);
        la::dtrsl(s, *lds, k, work, 1, info);
        if (*info != 0) {
            *info = 1;
            return;
        }
        la::dcopy(p, work, 1, x + i, ld);
    }
}
