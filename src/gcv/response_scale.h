// response_scale.h -- what the diagonal-form fits share about the size of
// the response: an exact power-of-two scale that brings it near one, and
// the test for a response without a penalised part.
//
// GCV, lambda-hat and the trace do not change when y is multiplied by a
// constant, and multiplying by a power of two changes no digit, so the fit
// is made for y 2^-e with max |y| 2^-e in [1/2, 1): sums of squares can then
// neither overflow nor underflow, however near the ends of the
// floating-point range y lies.  Every output in the units of y is scaled
// back by 2^e, every one in the units of y^2 by 2^(2e).
#ifndef VANDREL_GCV_RESPONSE_SCALE_H
#define VANDREL_GCV_RESPONSE_SCALE_H

#include "gcv/criterion.h"

#include <cmath>

namespace vd {
namespace gcv {

// The exponent e of the largest of |y_i| and sqrt(extra) (a sum of squares
// outside the rows given), 0 when all are zero or one is not finite.
inline int response_exponent(const double *y, int n, double extra) {
    double big = 0.0;
    for (int i = 0; i < n; ++i) {
        const double a = std::fabs(y[i]);
        if (a > big) big = a;
    }
    if (extra > 0.0) {
        // sqrt(extra) may overflow in neither direction, extra itself may
        const double r = std::sqrt(extra);
        if (r > big) big = r;
    }
    if (!(big > 0.0) || !std::isfinite(big)) return 0;
    int e = 0;
    std::frexp(big, &e);
    return e;
}

// v(1..n) <- v 2^e.
inline void scale_by(double *v, long long n, int e) {
    if (e == 0) return;
    for (long long i = 0; i < n; ++i) v[i] = std::ldexp(v[i], e);
}

// A criterion value in the units of y^2, keeping the 1e20 that stands for
// "no residual degrees of freedom" as it is.
inline void scale_crit(double *v, int e) {
    if (*v != 1.0e20) *v = std::ldexp(*v, e);
}

// Is the penalised part of y (squared norm pen2, after the fit by the
// unpenalised part) rounding noise against the whole of it (squared norm
// all2)?  Rotating the n values of a y that lies in the unpenalised space
// leaves a penalised part of a fraction of n eps ||y|| (eps the unit
// roundoff; 0.25 n eps at most in thin-plate designs of 20 to 1200 points,
// with and without covariates), so one below 10 n eps ||y|| cannot be told
// from zero: the fit is then the unpenalised one, lambda at the upper
// limit.
inline bool penalised_part_vanishes(double pen2, double all2, int n) {
    if (!(all2 > 0.0)) return true;
    const double eps = std::ldexp(1.0, -53);
    const double tol = 10.0 * n * eps;
    return pen2 <= tol * tol * all2;
}

// Scale the criterion outputs of a fit made for y 2^-e back to the units of
// y: column 2 of the table (ngrid rows), the criterion values of the
// summary, the residual sum of squares at lambda-hat (rsum(3)) and the
// sums of squares left in the criterion block.
inline void unscale_criterion(const Criterion &c, int e, int ngrid,
                              int ldcrit, double *crit, double *critsum,
                              double *rsum) {
    if (e == 0) return;
    c.com->rssadd = std::ldexp(c.com->rssadd, 2 * e);
    c.com->rss = std::ldexp(c.com->rss, 2 * e);
    const long long ld = ldcrit;
    for (int j = 0; j < ngrid; ++j) scale_crit(crit + ld + j, 2 * e);
    for (int i = 3; i < 6; ++i) scale_crit(critsum + i, 2 * e);
    rsum[2] = std::ldexp(rsum[2], 2 * e);
}

// The same for the error estimates: column 3 of the table and of the
// summary.
inline void unscale_errors(int e, int ngrid, int ldcrit, double *crit,
                           double *critsum) {
    if (e == 0) return;
    const long long ld = ldcrit;
    for (int j = 0; j < ngrid; ++j) crit[2 * ld + j] = std::ldexp(crit[2 * ld + j], 2 * e);
    for (int i = 6; i < 9; ++i) critsum[i] = std::ldexp(critsum[i], 2 * e);
}

// A response without a penalised part is fitted by the unpenalised part
// alone, which is the limit lambda -> infinity: lambda-hat is put at the
// upper end of a searched range (status -2, the criterion and the residual
// sums of that end in the summary).  A fixed lambda stays as it is.
inline void upper_limit(const Criterion &c, const double *sv, const double *z,
                        int nsv, double cost, const double *lamrange,
                        double *critsum, double *rsstr, double *lamhat,
                        int *info) {
    if (lamrange[0] == lamrange[1]) return;
    const double x = lamrange[1];
    critsum[0] = x;
    critsum[3] = crit_value(c, x, sv, z, nsv, cost);
    rsstr[0] = c.com->rss;
    rsstr[1] = c.com->trdf;
    *lamhat = std::pow(10.0, x);
    *info = -2;
}

}  // namespace gcv
}  // namespace vd

#endif  // VANDREL_GCV_RESPONSE_SCALE_H
