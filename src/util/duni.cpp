// duni_ -- copy the rows flagged 0 into consecutive rows of a compact matrix.
// The destination may be the source itself (same leading dimension).
#include "util/internal.h"

extern "C" void duni_(double *pts, int *ldpts, int *npts, int *ndim,
                      int *flags, double *upts, int *ldupts) {
    const int n = *npts, d = *ndim;
    const long long ldp = *ldpts, ldu = *ldupts;
    if (n <= 0 || d <= 0) return;
    int kept = 0;
    for (int i = 0; i < n; ++i)
        if (flags[i] == 0) ++kept;
    // Leading dimensions too small for the rows read or written: nothing.
    if (ldp < n || ldu < kept) return;
    int c = 0;
    for (int i = 0; i < n; ++i) {
        if (flags[i] != 0) continue;
        // c <= i, so in-place compaction reads row i before it is overwritten
        for (int l = 0; l < d; ++l) upts[c + l * ldu] = pts[i + l * ldp];
        ++c;
    }
}
