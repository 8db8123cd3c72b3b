// dftkf_ -- project a symmetric kernel matrix onto the QR basis of T.
//
// Given the Householder factorisation T = Q R left by dqrdc (Householder
// vectors below the diagonal of t and in qraux), replace the npts x npts
// matrix K by Q' K Q.  Its lower-right block (rows and columns nt+1..npts)
// is then F2' K F2, the kernel restricted to the orthogonal complement of
// the columns of T, and rows 1..nt of the remaining columns hold F1' K F2.
//
// Rows of K are transformed first (one row at a time through work, which
// gives K Q), then every column in place (Q' K Q).  dqrsl's status is of
// no interest here: with job 1000 it only forms Q'y.
#include "util/internal.h"
#include "util/arg_guard.h"

extern "C" void dftkf_(double *t, int *ldt, int *npts, int *nt, double *qraux,
                       double *k, int *ldk, double *work) {
    const int n = *npts;
    if (n <= 0) return;
    // (a negative nt or a leading dimension below npts: nothing touched)
    if (vd::first_negative({{4, *nt}}) ||
        vd::first_short_lead({{2, *ldt, n, *nt}, {7, *ldk, n, n}}))
        return;
    const int ld = *ldk;
    int status = 0;
    for (int i = 0; i < n; ++i) {
        la::dcopy(n, k + i, ld, work, 1);
        la::dqrsl(t, *ldt, n, *nt, qraux, work, nullptr, work, nullptr,
                  nullptr, nullptr, 1000, &status);
        la::dcopy(n, work, 1, k + i, ld);
    }
    for (int j = 0; j < n; ++j) {
        double *col = k + static_cast<std::ptrdiff_t>(j) * ld;
        la::dqrsl(t, *ldt, n, *nt, qraux, col, nullptr, col, nullptr, nullptr,
                  nullptr, 1000, &status);
    }
}
