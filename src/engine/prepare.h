// prepare.h -- the preparation of a thin-plate model before its fit, once
// for every host: the checks of its arguments (order, relative scales,
// lambda, df, distinct points), the coordinate transform, lambda's units,
// the residual variance, the check of the fit's coefficients against the
// floating-point range and the warning of coordinates in degrees beside
// metres (plain C++, no host API).
//
// A finding is a Problem: a status of the family "vdr_prepare" (0: none)
// with the values its sentence names; status_format (status.h) gives the
// sentence.  Where a sentence names one of the host's arguments, the host
// passes that name (R's 'm' and 'lambda' are Python's 'order' and 'lam').
#ifndef VANDREL_ENGINE_PREPARE_H
#define VANDREL_ENGINE_PREPARE_H

#include <string>
#include <vector>

namespace vd {

// Codes of the family "vdr_prepare"; kUnits is a warning (negative).
enum PrepareCode {
    kPrepScaleLength = 1,  // scale: not d numbers
    kPrepScaleValue = 2,   // scale: not positive and finite
    kPrepOrderWhole = 3,   // m: not a whole number >= 1
    kPrepOrderLow = 4,     // 2m <= d
    kPrepOrderHigh = 5,    // the polynomial part has more terms than an int holds
    kPrepLambda = 6,       // lambda: not one or two positive finite numbers
    kPrepLambdaDf = 7,     // lambda and df both given
    kPrepDistinct = 8,     // no more distinct points than unpenalised terms
    kPrepDf = 9,           // df outside (nnull, distinct points]
    kPrepOverflow = 10,    // coefficients, fitted values or residuals not finite
    kPrepOrderBig = 11,    // m beyond the largest int
    kPrepDfRange = 12,     // df outside (nnull, nmax] of a semi-norm fit
    kPrepUnits = -1        // degrees beside metres
};

struct Problem {
    int code = 0;
    std::vector<std::string> values;  // {1}, {2}, ... of the sentence
    std::string variant;              // "" or "nocov" (a fit without covariates)
    std::string message() const;      // the sentence, "" for code 0
};

// The smallest order with 2m > d + 1: the cubic spline in 1-D, the usual
// thin plate in 2-D, a continuous, differentiable surface in general.
int default_order(int d);

// m (a double as the host holds it; NaN: none given, the default) checked
// for d dimensions into *m_out.  arg: the host's name of the order.
Problem check_order(double m, int d, const std::string &arg, int *m_out);

// The relative scales of the coordinates: len values for d coordinates.
// *unit is set when every scale is 1 (the fit then has none).
Problem check_scale(const double *scale, long long len, int d, bool *unit);

// Coordinates centred and divided by one power of two for every axis
// (after multiplication by the relative scales axis, or null): the fit
// does not change under translation and a common scaling, but the
// polynomial part and the kernel of raw coordinates far from the origin
// or of extreme size are numerically singular; a power of two keeps the
// division exact.  x and xs n x d, column-major (xs may not alias x).
struct CoordTransform {
    std::vector<double> centre;
    double scale = 1.0;
};
void coord_transform(const double *x, int n, int d, const double *axis, CoordTransform &tr,
                     double *xs);

// lambda (nlam values, one fixed or two search limits, in the user's
// units) checked and turned into the log10(n lambda) limits of the fit in
// the coordinates of tr (n the observations of positive weight); lambda
// scales as s^(2m - d) with a common scaling s of the coordinates.
Problem lambda_limits(const double *lambda, int nlam, int n, double scale, int m, int d,
                      const std::string &arg, double limits[2]);

// lambda of the fit in transformed coordinates in the user's units.
double lambda_user(double lambda_fit, double scale, int m, int d);

// The distinct points among the n rows of x (n x d, column-major) by the
// replicate rule of every fit (dreps_: equal coordinates, or squared
// distance below 200 eps times the sum of the squared ranges); -1 when the
// rule fails.
int distinct_points(const double *x, int n, int d);

// The equivalent degrees of freedom: nnull plus the trace beyond the
// unpenalised part, the engine's trace when finite, else from the nsv
// singular values sv at n lambda (sum of sv^2 / (sv^2 + n lambda), summed
// in long double).
double equivalent_df(int nnull, double trace, const double *sv, int nsv, double nlambda);

// df (NaN: none given) against the unpenalised terms nnull (npoly of them
// polynomial) and the distinct points ndistinct of a full fit: first the
// count of distinct points, then the range of df.  covariates: nnull
// counts covariates too (the wording says so).
Problem check_full_df(double df, int npoly, int nnull, int ndistinct, bool covariates);

// df (NaN: none given) of a fit with nnull unpenalised terms and at most
// nmax degrees of freedom (distinct points, basis points or penalised
// directions).
Problem check_df_range(double df, int nnull, int nmax);

// Both lambda and df given.
Problem check_lambda_df(bool lambda_given, bool df_given, const std::string &arg);

// sigma^2 = RSS / (n - edf), NaN where the fit leaves no residual degrees
// of freedom (n - edf at most 1e-8 n) or the ratio is not finite.
double residual_variance(double rss, double n, double edf);

// The coefficients (ncoef), fitted values and residuals y - fitted (n) of
// a fit of finite y must be finite: for y near the largest double the
// kernel coefficients, of the size of the residuals over n lambda, may lie
// beyond the floating-point range.  The sentence names the largest |y|
// and a power of two to divide by.
Problem check_finite_fit(const double *coef, long long ncoef, const double *fitted,
                         const double *y, long long n);

// Coordinates whose values all lie within [-180, 180] beside others
// beyond, with ranges at least ratio apart: degrees of longitude or
// latitude beside metres, which the isotropic penalty barely sees.
// names: one per coordinate; arg: the host's name of the coordinates.
Problem check_units(const double *x, int n, int d, const std::vector<std::string> &names,
                    const std::string &arg, double ratio = 100.0);

}  // namespace vd

#endif  // VANDREL_ENGINE_PREPARE_H
