// dvmin.cpp -- minimisation of the GCV function over an interval of
// x = log10(npts * lambda): an equally spaced grid, then a golden-section
// refinement of fixed length around the best grid point.
//
// Towards the lower limit the fit approaches an interpolant, and there the
// criterion may fall again below the minimum that smooths the data.  With
// k exact duplicates the collapsed problem has q = npts - nnull residual
// degrees of freedom but only q - k penalised components: as lambda -> 0
// every penalised component is fitted exactly, RSS -> the pure-error sum
// of squares (0) while D -> k, so V -> 0, below any smoothing fit (GML's
// M -> 0 as well, though only like a^(k/q); see gml_limits in dvlop.cpp).
// A fit on as many basis points as distinct points is the same problem.
// Without replicates the limit npts sum (w_i z_i)^2 / (sum w_i)^2 of V at
// zero may lie below the interior minimum too.  When asked
// (Criterion::interior), a grid whose minimum lies at the lower limit, or
// level with it there to kDip, yields instead its lowest interior local
// minimum, refined within its bracket as any other.
#include "gcv/criterion.h"

#include <cmath>
#include <vector>

namespace {

constexpr double kGold1 = 0.3819660112501051;  // (3 - sqrt 5) / 2
constexpr double kGold2 = 0.6180339887498949;  // (sqrt 5 - 1) / 2
constexpr int kGoldenPasses = 50;
// A local minimum must lie below the highest value on either side of it by
// more than this relative amount: where the fit is nearly an interpolant
// the criterion is formed from ill-conditioned shifted systems and may
// wobble at rounding level, and such a wobble is no minimum.
constexpr double kDip = 1e-6;

// The grid index (0-based) of the lowest interior local minimum of the
// criterion values v[0..ng-1] (v[j-1] > v[j] < v[j+1], below the highest
// values on both sides by kDip relative; the later one on ties), -1 when
// there is none.
int interior_minimum(const double *v, int ng) {
    if (ng < 3) return -1;
    std::vector<double> right(static_cast<std::size_t>(ng));
    right[ng - 1] = v[ng - 1];
    for (int j = ng - 2; j >= 0; --j) right[j] = std::fmax(v[j], right[j + 1]);
    double left = v[0], best = HUGE_VAL;
    int pick = -1;
    for (int j = 1; j < ng - 1; ++j) {
        const double vj = v[j], rise = kDip * std::fabs(vj);
        if (vj < v[j - 1] && vj < v[j + 1] && left - vj > rise &&
            right[j + 1] - vj > rise && vj <= best) {
            best = vj;
            pick = j;
        }
        left = std::fmax(left, vj);
    }
    return pick;
}

// The criterion V on the grid of ng >= 2 points lamlo + (j - 1) h into
// the table; the 1-based index of the smallest value (the later on ties)
// among those that come down to twice the value at the lower limit, 0
// when none does.
template <class F>
int grid_values(F &V, vd::Poller &poll, const double *lamlo, double h, int ng,
                double *xcol, double *vcol) {
    const double v0 = V(lamlo);
    double m = v0 + v0;
    int best_j = 0;
    for (int j = 1; j <= ng; ++j) {
        double x = static_cast<double>(j - 1) * h + *lamlo;
        xcol[j - 1] = x;
        const double v = V(&x);
        vcol[j - 1] = v;
        poll();
        if (m >= v) {
            best_j = j;
            m = v;
        }
    }
    return best_j;
}

// No grid value came down to twice the value at the lower limit, which
// happens when that value is not a number (or negative).  Start from the
// smallest grid value that is a number, the later point on ties, and from
// the first grid point when every value is not a number.
int smallest_number(const double *vcol, int ng) {
    double best = HUGE_VAL;
    int best_j = 0;
    for (int j = 1; j <= ng; ++j) {
        if (best >= vcol[j - 1]) {
            best_j = j;
            best = vcol[j - 1];
        }
    }
    return best_j == 0 ? 1 : best_j;
}

// Golden-section passes over [a, b]; the midpoint of the last bracket.
template <class F>
double golden_section(F &V, double a, double b) {
    double x1 = (b - a) * kGold1 + a;
    double x2 = (b - a) * kGold2 + a;
    double f1 = V(&x1);
    double f2 = V(&x2);
    for (int pass = 0; pass < kGoldenPasses; ++pass) {
        if (f1 > f2) {
            a = x1;
            x1 = x2;
            f1 = f2;
            x2 = (b - a) * kGold2 + a;
            f2 = V(&x2);
        } else {
            b = x2;
            x2 = x1;
            f2 = f1;
            x1 = (b - a) * kGold1 + a;
            f1 = V(&x1);
        }
    }
    return (a + b) * 0.5;
}

}  // namespace

double vd::crit_search(const Criterion &c, double *lamlo, double *lamhi,
                       const double *sv, const double *z, int *nsv,
                       double *cost, int *ngrid, double *crit, int *ldcrit,
                       double *vmin, int *info) {
    auto V = [&](const double *x) {
        return crit_value(c, *x, sv, z, *nsv, *cost);
    };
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
    check_interrupt(c.host);
    Poller poll(c.host);

    if (*lamlo == *lamhi) {
        // Fixed smoothing parameter: one evaluation, repeated in the table.
        *info = -1;
        const double v = V(lamlo);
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
        const double h = (*lamhi - *lamlo) / static_cast<double>(ng - 1);
        int best_j = grid_values(V, poll, lamlo, h, ng, xcol, vcol);
        if (best_j == 0) best_j = smallest_number(vcol, ng);
        // the minimum at the lower limit, or on a stretch level with it (a
        // flat run of rounding-size values towards interpolation)
        const double vb = vcol[best_j - 1];
        if (c.interior && vcol[0] - vb <= kDip * std::fabs(vb)) {
            const int j = interior_minimum(vcol, ng);
            if (j >= 0) {
                best_j = j + 1;
                *info = kInteriorMinimum;
            }
        }
        const double xc = xcol[best_j - 1];
        a = xc - h;
        b = xc + h;
    } else {
        if (ng == 1) {
            double xm = (*lamlo + *lamhi) * 0.5;
            xcol[0] = xm;
            vcol[0] = V(&xm);
        }
        a = *lamlo;
        b = *lamhi;
    }

    double xhat = golden_section(V, a, b);
    if (*lamlo >= xhat) *info = -1;
    if (xhat >= *lamhi) *info = -2;
    // The last evaluation is at the returned point, so the criterion block describes it.
    *vmin = V(&xhat);
    return xhat;
}

extern "C" double dvmin_(double *lamlo, double *lamhi, double *sv, double *z,
                         int *nsv, double *cost, int *ngrid, double *crit,
                         int *ldcrit, double *vmin, int *info) {
    return vd::crit_search(vd::shared_criterion(), lamlo, lamhi, sv, z, nsv,
                           cost, ngrid, crit, ldcrit, vmin, info);
}

int vd::interior_choice(const double *v, int ng, int best) {
    if (ng < 3 || best < 0 || best >= ng) return best;
    if (v[0] - v[best] > kDip * std::fabs(v[best])) return best;
    const int j = interior_minimum(v, ng);
    return j >= 0 ? j : best;
}
