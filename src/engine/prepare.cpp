// prepare.cpp -- the checks, transforms and summaries of prepare.h.
#include "engine/prepare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "engine/status.h"
#include "vandrel.h"

namespace vd {

namespace {

constexpr const char *kFamily = "vdr_prepare";

std::string fmt(const char *f, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

// check_order calls this only once m is known to fit an int, so the digits fit the buffer of fmt.
std::string whole(double v) { return fmt("%.0f", v); }

Problem problem(int code, std::vector<std::string> values, const char *variant = "") {
    Problem p;
    p.code = code;
    p.values = std::move(values);
    p.variant = variant;
    return p;
}

// A ratio of at least 100, rounded to two significant digits, written as
// R's format() writes it: fixed notation unless the scientific one is
// shorter.
std::string two_digits(double v) {
    // log10 below needs a positive finite value; anything else is printed as it is.
    if (!(v > 0.0) || !std::isfinite(v)) return fmt("%g", v);
    const double e = std::floor(std::log10(v));
    const double p = std::pow(10.0, e - 1.0);
    // p is the unit of the second digit: 1234 has e = 3 and p = 100, so 12.34 rounds to 12 and v
    // becomes 1200.
    v = std::round(v / p) * p;
    const std::string fixed = fmt("%.0f", v);
    const double lead = v / std::pow(10.0, e);
    // The tolerance absorbs the rounding of the division by a power of ten, so that 100000 is
    // written 1e+05 and not 1.0e+05.
    const bool one = std::fabs(lead - std::round(lead)) < 1e-9;
    std::string sci = fmt(one ? "%.0e" : "%.1e", v);
    // A tie goes to fixed notation: 1200 beats 1.2e+03, while 99000000 loses to 9.9e+07. A huge
    // value cut short by the buffer of fmt is still longer than its scientific form, so the cut
    // text is never returned.
    return fixed.size() <= sci.size() ? fixed : sci;
}

std::string quoted(const std::vector<std::string> &names, const std::vector<bool> &take) {
    std::string s;
    for (std::size_t j = 0; j < names.size(); ++j) {
        if (!take[j]) continue;
        if (!s.empty()) s += ", ";
        s += "'" + names[j] + "'";
    }
    return s;
}

double column_range(const double *c, int n) {
    if (n < 1) return 0.0;
    const auto mm = std::minmax_element(c, c + n);
    return *mm.second - *mm.first;
}

}  // namespace

std::string Problem::message() const {
    return code == 0 ? std::string() : status_format(kFamily, code, variant, values);
}

// Integer division gives 2 for d = 1 and 2, and 3 for d = 3 and 4.
int default_order(int d) { return (d + 1) / 2 + 1; }

Problem check_order(double m, int d, const std::string &arg, int *m_out) {
    // NaN means that no order was given, so it must be caught before the finiteness test, which
    // would refuse it.
    if (std::isnan(m)) {
        *m_out = default_order(d);
        return {};
    }
    if (!std::isfinite(m) || m != std::round(m) || m < 1.0)
        return problem(kPrepOrderWhole, {arg});
    // Converting a double beyond the int range is undefined, so this comes before the cast at the
    // end.
    if (m > std::numeric_limits<int>::max())
        return problem(kPrepOrderBig,
                       {arg, fmt("%g", m), std::to_string(std::numeric_limits<int>::max())});
    if (2.0 * m <= d) return problem(kPrepOrderLow, {whole(m), std::to_string(d)});
    // C(m + d - 1, d) terms in the polynomial part
    double terms = 1.0;
    // After step i the product is C(m - 1 + i, i); for m = 3, d = 2 it runs 3, then 3 * 4 / 2 = 6.
    // In double it can pass the int limit without wrapping, and the rounding below removes what
    // the divisions leave.
    for (int i = 1; i <= d; ++i) terms = terms * (m - 1.0 + i) / i;
    terms = std::round(terms);
    if (terms > std::numeric_limits<int>::max())
        return problem(kPrepOrderHigh, {whole(m), std::to_string(d), fmt("%.3g", terms), arg});
    *m_out = static_cast<int>(m);
    return {};
}

Problem check_scale(const double *scale, long long len, int d, bool *unit) {
    if (len != d) return problem(kPrepScaleLength, {std::to_string(d)});
    bool all_one = true;
    for (long long j = 0; j < len; ++j) {
        // A refusal returns before *unit is written, so the caller may read it only when the code
        // is 0.
        if (!std::isfinite(scale[j]) || !(scale[j] > 0.0)) return problem(kPrepScaleValue, {});
        all_one = all_one && scale[j] == 1.0;
    }
    *unit = all_one;
    return {};
}

void coord_transform(const double *x, int n, int d, const double *axis, CoordTransform &tr,
                     double *xs) {
    const std::ptrdiff_t nn = n;
    tr.centre.assign(d, 0.0);
    double ext = 0.0;
    bool finite = true;
    for (int j = 0; j < d; ++j) {
        const double *c = x + j * nn;
        double *o = xs + j * nn;
        // xs holds the coordinates after the relative scales until the last loop, because the
        // common divisor needs the ranges of all columns. The centre is therefore in those units
        // too: a new point must be multiplied by axis before the centre is subtracted.
        for (std::ptrdiff_t i = 0; i < nn; ++i) o[i] = axis ? c[i] * axis[j] : c[i];
        // the mean as a long double sum, as R's colMeans forms it: lambda,
        // a minimiser of a flat criterion, moves with the last bits of the
        // centred coordinates
        long double s = 0.0L;
        for (std::ptrdiff_t i = 0; i < nn; ++i) s += o[i];
        s /= n;
        tr.centre[j] = static_cast<double>(s);
        const double r = column_range(o, n);
        // std::max(ext, r) keeps ext when r is NaN, so a NaN range has to be remembered
        // separately.
        if (std::isnan(r)) finite = false;
        ext = std::max(ext, r);
    }
    // The divisor lies between ext / 2 and ext, which brings the widest range to between 1 and 2:
    // ext = 10 gives log2(5) = 2.32, rounded up to 3, so 8 and a range of 1.25. Points that all
    // coincide have ext = 0 and keep a divisor of 1.
    tr.scale = finite && std::isfinite(ext) && ext > 0.0
                   ? std::pow(2.0, std::ceil(std::log2(ext / 2.0)))
                   : 1.0;
    for (int j = 0; j < d; ++j)
        for (std::ptrdiff_t i = 0; i < nn; ++i)
            xs[i + j * nn] = (xs[i + j * nn] - tr.centre[j]) / tr.scale;
}

Problem lambda_limits(const double *lambda, int nlam, int n, double scale, int m, int d,
                      const std::string &arg, double limits[2]) {
    if (nlam < 1 || nlam > 2) return problem(kPrepLambda, {arg});
    for (int i = 0; i < nlam; ++i)
        if (!std::isfinite(lambda[i]) || !(lambda[i] > 0.0)) return problem(kPrepLambda, {arg});
    // Two limits may come in either order; a single lambda gives two equal limits, which fixes it.
    const double lo = nlam == 1 ? lambda[0] : std::min(lambda[0], lambda[1]);
    const double hi = nlam == 1 ? lambda[0] : std::max(lambda[0], lambda[1]);
    // Dividing by scale^(2m - d) becomes a subtraction in logarithms, undone by lambda_user. With
    // n = 100, lambda = 0.01, scale = 8 and m = d = 2, the limit is log10(1) - 2 * 0.903 = -1.806.
    const double shift = static_cast<double>(2 * m - d) * std::log10(scale);
    limits[0] = std::log10(n * lo) - shift;
    limits[1] = std::log10(n * hi) - shift;
    return {};
}

double lambda_user(double lambda_fit, double scale, int m, int d) {
    // A fitted lambda of 0.001 with scale 8 and m = d = 2 becomes 0.001 * 64 = 0.064. lambda_fit
    // is lambda itself, not n lambda.
    return lambda_fit * std::pow(scale, 2 * m - d);
}

int distinct_points(const double *x, int n, int d) {
    if (n < 1) return 0;
    // dreps_ takes writable arrays, so it works on a copy and the caller's x stays as it is.
    std::vector<double> p(x, x + static_cast<std::ptrdiff_t>(n) * d);
    std::vector<int> perm(n), flags(n);
    double c = 0.0, dummy = 0.0;
    // With nc and ncov2 at 0 the points are compared by coordinates alone; c and dummy only fill
    // argument places.
    int ldc = 1, nc = 0, ncov2 = 0, job = 0, nuniq = n, status = 0, nn = n, dd = d;
    dreps_(p.data(), &nn, &nn, &dd, &c, &ldc, &nc, &ncov2, &dummy, perm.data(), &nuniq,
           flags.data(), &job, &status);
    return status != 0 ? -1 : nuniq;
}

double equivalent_df(int nnull, double trace, const double *sv, int nsv, double nlambda) {
    if (std::isfinite(trace)) return nnull + trace;
    long double s = 0.0L;
    for (int i = 0; i < nsv; ++i) {
        // Each direction counts for a share between 0 and 1: sv = 3 at n lambda = 1 adds 9 / 10 =
        // 0.9. nlambda must be positive where a singular value may be 0, or the term is 0 / 0.
        const double s2 = sv[i] * sv[i];
        s += s2 / (s2 + nlambda);
    }
    return nnull + static_cast<double>(s);
}

Problem check_full_df(double df, int npoly, int nnull, int ndistinct, bool covariates) {
    const char *v = covariates ? "" : "nocov";
    // Tested before df is looked at, so a fit with too few distinct points is refused even when no
    // df was given.
    if (ndistinct <= nnull)
        return problem(kPrepDistinct, {std::to_string(ndistinct), std::to_string(nnull)}, v);
    if (std::isnan(df)) return {};
    // The lower end is open and the upper one closed: with nnull = 3 and 20 distinct points, 3 is
    // refused while 3.5 and 20 pass.
    if (!std::isfinite(df) || df <= nnull || df > ndistinct)
        return problem(kPrepDf, {std::to_string(nnull), std::to_string(ndistinct)}, v);
    (void)npoly;
    return {};
}

Problem check_df_range(double df, int nnull, int nmax) {
    if (std::isnan(df) || (std::isfinite(df) && df > nnull && df <= nmax)) return {};
    return problem(kPrepDfRange, {std::to_string(nnull), std::to_string(nmax)});
}

Problem check_lambda_df(bool lambda_given, bool df_given, const std::string &arg) {
    return lambda_given && df_given ? problem(kPrepLambdaDf, {arg}) : Problem{};
}

double residual_variance(double rss, double n, double edf) {
    const double s = rss / (n - edf);
    // Written as a negated comparison so that a NaN edf also ends in NaN. For n = 100 the residual
    // degrees of freedom must exceed 1e-6.
    if (!(n - edf > 1e-8 * n) || !std::isfinite(s)) return std::numeric_limits<double>::quiet_NaN();
    return s;
}

Problem check_finite_fit(const double *coef, long long ncoef, const double *fitted,
                         const double *y, long long n) {
    double big = 0.0;
    bool ok = true;
    for (long long i = 0; i < n; ++i) {
        if (!std::isfinite(y[i])) return {};  // such a y is the host's to refuse
        big = std::max(big, std::fabs(y[i]));
        // The difference is tested on its own because it can overflow when both terms are finite,
        // as with y = 1.5e308 and a fitted value of -1.5e308.
        ok = ok && std::isfinite(fitted[i]) && std::isfinite(y[i] - fitted[i]);
    }
    for (long long i = 0; i < ncoef; ++i) ok = ok && std::isfinite(coef[i]);
    if (ok) return {};
    // Dividing by 2^k brings a large |y| to between 1 and 2: for 1e300, log2 is 996.6, so k = 996
    // and the quotient is about 1.5.
    const int k = std::max(1, static_cast<int>(std::ceil(std::log2(big))) - 1);
    return problem(kPrepOverflow, {fmt("%.3g", big), std::to_string(k)});
}

Problem check_units(const double *x, int n, int d, const std::vector<std::string> &names,
                    const std::string &arg, double ratio) {
    if (d < 2 || n < 1 || names.size() != static_cast<std::size_t>(d)) return {};
    std::vector<bool> deg(d), big(d);
    double degmax = 0.0, bigmin = std::numeric_limits<double>::infinity();
    int ndeg = 0, nbig = 0;
    for (int j = 0; j < d; ++j) {
        const double *c = x + static_cast<std::ptrdiff_t>(j) * n;
        const double r = column_range(c, n);
        double top = 0.0;
        for (int i = 0; i < n; ++i) top = std::max(top, std::fabs(c[i]));
        // A constant column has range 0 and joins neither group, since it would make the ratio
        // below meaningless.
        deg[j] = r > 0.0 && top <= 180.0;
        big[j] = r > 0.0 && top > 180.0;
        if (deg[j]) { ++ndeg; degmax = std::max(degmax, r); }
        if (big[j]) { ++nbig; bigmin = std::min(bigmin, r); }
    }
    // The widest degree-like range is set against the narrowest of the others, so the warning
    // needs every such pair to be ratio apart. A longitude range of 10 beside an easting range of
    // 50000 gives 5000, well past the default of 100.
    if (ndeg == 0 || nbig == 0 || bigmin < ratio * degmax) return {};
    const bool many = ndeg > 1;
    // The order of the values is fixed by the numbered places in the sentence; the short strings
    // switch its grammar between one and several columns.
    return problem(kPrepUnits, {many ? "s" : "", quoted(names, deg), arg, many ? "" : "s",
                                two_digits(bigmin / degmax), quoted(names, big),
                                many ? "they are" : "it is", many ? "them" : "it"});
}

}  // namespace vd
