// mkpoly_ -- number of monomials of total degree < m in ndim variables,
// C(m + ndim - 1, ndim): the dimension of the thin-plate null space.
#include <climits>

#include "util/internal.h"

extern "C" int mkpoly_(int *m, int *ndim) {
    const long long mm = *m, d = *ndim;
    if (mm <= 0 || d < 0) return 0;
    const long long nn = mm + d - 1;
    const long long k = (mm - 1 < d) ? mm - 1 : d;
    if (k <= 0) return 1;
    // After step i, c = C(nn - k + i, i); since k <= nn - k these increase
    // with i, so an intermediate overflow means the count itself overflows.
    long long c = 1;
    for (long long i = 1; i <= k; ++i) {
        c = c * (nn - k + i) / i;
        if (c > INT_MAX) return -1;
    }
    return static_cast<int>(c);
}
