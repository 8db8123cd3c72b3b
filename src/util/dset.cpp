// dset_ -- fill a strided real vector with one value.
#include "util/internal.h"

extern "C" void dset_(int *n, double *val, double *x, int *incx) {
    const int nn = *n;
    const int inc = *incx;
    // A non-positive stride would address memory before x (or one element
    // n times): nothing is written then.
    if (nn <= 0 || inc <= 0) return;
    const double v = *val;  // read once: val may be an element of x
    if (inc == 1) {
        const int r = nn % 5;
        for (int i = 0; i < r; ++i) x[i] = v;
        for (int i = r; i < nn; i += 5) {
            x[i] = v;
            x[i + 1] = v;
            x[i + 2] = v;
            x[i + 3] = v;
            x[i + 4] = v;
        }
        return;
    }
    long long ix = 0;
    for (int i = 0; i < nn; ++i, ix += inc) x[ix] = v;
}
