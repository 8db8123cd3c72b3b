// dsuy_ -- responses of a replicated design: sort, pure error, collapse.
//
// The responses are put into the sorted order of dreps_ (gather through
// perm).  For each group of replicates (a row with flag 0 and the flagged
// rows that follow it) the pure-error sum of squares gathers the squared
// deviations from the group mean, and the group collapses to one response
// of the weighted problem, sum / wts(g) = sqrt(n_g) * mean.  The collapsed
// values overwrite y(1..nuniq) in sorted order; y2 is treated the same way
// when do2 is nonzero (with the same weights; it adds nothing to pesse).
//
// The groups are read from flags, with row 1 always heading the first
// group.  wts holds one weight per group, nuniq of them; when flags do not
// describe exactly nuniq groups (or nuniq is out of 1..npts) the call is
// refused: pesse is set to NaN and y, y2 are left as they came.
#include "util/internal.h"

#include <limits>

namespace {

// Sum of the group rows[first..last] in order, starting from the first.
double group_sum(const double *x, int first, int last) {
    double s = x[first];
    for (int i = first + 1; i <= last; ++i) s += x[i];
    return s;
}

// Collapse every group of x in place; the group g is read before x(g) is
// written, and g never exceeds the first row of its group.
void collapse(double *x, int n, const int *flags, const double *wts) {
    int g = 0;
    for (int first = 0; first < n;) {
        int last = first;
        while (last + 1 < n && flags[last + 1] != 0) ++last;
        x[g] = group_sum(x, first, last) / wts[g];
        ++g;
        first = last + 1;
    }
}

}  // namespace

extern "C" void dsuy_(double *y, int *npts, int *nuniq, double *y2,
                      double *wts, int *perm, int *flags, double *pesse,
                      int *do2) {
    *pesse = 0.0;
    const int n = *npts;
    if (n <= 0) return;

    int groups = 1;
    for (int i = 1; i < n; ++i)
        if (flags[i] == 0) ++groups;
    if (*nuniq < 1 || *nuniq > n || groups != *nuniq) {
        *pesse = std::numeric_limits<double>::quiet_NaN();
        return;
    }

    int gather = 0;
    dprmut_(y, npts, perm, &gather);
    if (*do2 != 0) dprmut_(y2, npts, perm, &gather);

    double pe = 0.0;
    for (int first = 0; first < n;) {
        int last = first;
        while (last + 1 < n && flags[last + 1] != 0) ++last;
        if (last > first) {
            const double mean =
                group_sum(y, first, last) / static_cast<double>(last - first + 1);
            for (int i = first; i <= last; ++i)
                pe += (y[i] - mean) * (y[i] - mean);
        }
        first = last + 1;
    }
    *pesse = pe;

    collapse(y, n, flags, wts);
    if (*do2 != 0) collapse(y2, n, flags, wts);
}
