// dcpmut_ -- permute the columns of a matrix in place.
#include "util/internal.h"
#include "util/perm.h"

extern "C" void dcpmut_(double *x, int *ldx, int *nrow, int *ncol, int *perm,
                        int *job) {
    const long long ld = *ldx < 0 ? 0 : *ldx;
    const int nr = *nrow;
    // Columns longer than the leading dimension would run into (and, for
    // the last column, past) the next one: such a call moves nothing.
    if (nr > ld) return;
    vd::apply_perm(perm, *ncol, *job, [x, ld, nr](int a, int b) {
        if (nr > 0) la::dswap(nr, x + a * ld, 1, x + b * ld, 1);
    });
}
