// dvmin.cpp -- minimisation of the GCV function over an interval of
// x = log10(npts * lambda): an equally spaced grid, then a golden-section
// refinement of fixed length around the best grid point.
#include "util/internal.h"

#include <cmath>

namespace {

constexpr double kGold1 = 0.3819660112501051;  // (3 - sqrt 5) / 2
constexpr double kGold2 = 0.6180339887498949;  // (sqrt 5 - 1) / 2
constexpr int kGoldenPasses = 50;

}  // namespace

extern "C" double dvmin_(double *lamlo, double *lamhi, double *sv, double *z,
                         int *nsv, double *cost, int *ngrid, double *crit,
                         int *ldcrit, double *vmin, int *info) {
    const int ng = *ngrid;
    const long long ld = *ldcrit;
    // A table shorter than the grid (or a negative grid size) would be
    // written out of bounds: status 1, nothing written, lamlo returned.
    if (ng < 0 || (ng > 0 && ld < ng)) {
        *info = 1;
        return *lamlo;
    }
    double *xcol = crit;       // column 1: grid points
    double *vcol = crit + ld;  // column 2: criterion values

    if (*lamlo == *lamhi) {
        // Fixed smoothing parameter: one evaluation, repeated in the table.
        *info = -1;
        const double v = dvl_(lamlo, sv, z, nsv, cost);
        *vmin = v;
        for (int j = 0; j < ng; ++j) {
            xcol[j] = *lamlo;
            vcol[j] = v;
        }
        return *lamlo;
    }

    *info = 0;
    double a, b;
    if (ng >= 2) {
        const double v0 = dvl_(lamlo, sv, z, nsv, cost);
        double m = v0 + v0;
        int c = 0;
        const double h = (*lamhi - *lamlo) / static_cast<double>(ng - 1);
        for (int j = 1; j <= ng; ++j) {
            double x = static_cast<double>(j - 1) * h + *lamlo;
            xcol[j - 1] = x;
            const double v = dvl_(&x, sv, z, nsv, cost);
            vcol[j - 1] = v;
            if (m >= v) {
                c = j;
                m = v;
            }
        }
        if (c == 0) {
            // No grid value came down to twice the value at the lower limit,
            // which happens when that value is not a number (or negative).
            // Start from the smallest grid value that is a number, the later
            // point on ties, and from the first grid point when every value
            // is not a number.
            double best = HUGE_VAL;
            for (int j = 1; j <= ng; ++j) {
                if (best >= vcol[j - 1]) {
                    c = j;
                    best = vcol[j - 1];
                }
            }
            if (c == 0) c = 1;
        }
        const double xc = xcol[c - 1];
        a = xc - h;
        b = xc + h;
    } else {
        if (ng == 1) {
            double xm = (*lamlo + *lamhi) * 0.5;
            xcol[0] = xm;
            vcol[0] = dvl_(&xm, sv, z, nsv, cost);
        }
        a = *lamlo;
        b = *lamhi;
    }

    double x1 = (b - a) * kGold1 + a;
    double x2 = (b - a) * kGold2 + a;
    double f1 = dvl_(&x1, sv, z, nsv, cost);
    double f2 = dvl_(&x2, sv, z, nsv, cost);
    for (int pass = 0; pass < kGoldenPasses; ++pass) {
        if (f1 > f2) {
            a = x1;
            x1 = x2;
            f1 = f2;
            x2 = (b - a) * kGold2 + a;
            f2 = dvl_(&x2, sv, z, nsv, cost);
        } else {
            b = x2;
            x2 = x1;
            f2 = f1;
            x1 = (b - a) * kGold1 + a;
            f1 = dvl_(&x1, sv, z, nsv, cost);
        }
    }

    double xhat = (a + b) * 0.5;
    if (*lamlo >= xhat) *info = -1;
    if (xhat >= *lamhi) *info = -2;
    // The last evaluation is at the returned point, so gcvcom_ describes it.
    *vmin = dvl_(&xhat, sv, z, nsv, cost);
    return xhat;
}
