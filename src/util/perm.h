// perm.h -- in-place application of a permutation by following its cycles.
//
// The permutation vector carries the visited marks in its sign bit and is
// restored before return, so no work storage is needed.  `exch(a, b)`
// exchanges the items at 0-based positions a and b.
#ifndef VANDREL_PERM_H
#define VANDREL_PERM_H

namespace vd {

// True when perm(1..n) holds each of 1..n exactly once.  Uses the sign bits
// as marks and leaves perm as it found it.
inline bool is_permutation(int *perm, int n) {
    for (int i = 0; i < n; ++i)
        if (perm[i] < 1 || perm[i] > n) return false;
    bool ok = true;
    int i = 0;
    for (; i < n; ++i) {
        const int k = (perm[i] < 0 ? -perm[i] : perm[i]) - 1;
        if (perm[k] < 0) { ok = false; break; }
        perm[k] = -perm[k];
    }
    // restore every sign flipped so far
    for (int j = 0; j < n; ++j)
        if (perm[j] < 0) perm[j] = -perm[j];
    return ok;
}

// job == 0 gathers (x_new(i) = x_old(perm(i))), otherwise scatters
// (x_new(perm(i)) = x_old(i)).  A vector that is not a permutation of 1..n
// is left alone, and so is the data.
template <class Exch>
void apply_perm(int *perm, int n, int job, Exch exch) {
    if (n < 2 || !is_permutation(perm, n)) return;
    for (int i = 0; i < n; ++i) perm[i] = -perm[i];
    if (job == 0) {
        for (int i = 0; i < n; ++i) {
            if (perm[i] > 0) continue;
            int k = -perm[i];
            perm[i] = k;
            int p = i + 1;
            while (perm[k - 1] < 0) {
                exch(p - 1, k - 1);
                const int kk = -perm[k - 1];
                perm[k - 1] = kk;
                p = k;
                k = kk;
            }
        }
    } else {
        for (int i = 0; i < n; ++i) {
            if (perm[i] > 0) continue;
            int k = -perm[i];
            perm[i] = k;
            while (k != i + 1) {
                exch(i, k - 1);
                const int kk = -perm[k - 1];
                perm[k - 1] = kk;
                k = kk;
            }
        }
    }
}

}  // namespace vd

#endif  // VANDREL_PERM_H
