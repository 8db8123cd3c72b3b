// smooth_fit.h -- what the fits of the semi-norm family (the partial,
// reduced-basis and semi-norm fits: ptps_engine.h, basis_engine.h,
// seminorm_engine.h) share in their requests and results: the choice of
// lambda, the decomposition, and the named summaries of a fit at
// lambda-hat.  Plain C++, no host API.
#ifndef VANDREL_ENGINE_SMOOTH_FIT_H
#define VANDREL_ENGINE_SMOOTH_FIT_H

#include <vector>

#include "util/host.h"

namespace vd {

// The factorisation of the penalised problem.
enum class Factorization {
    linpack,  // pivoted Cholesky of the penalty, dqrdc/dsvdc (the reference path)
    lapack    // blocked QR and dgesdd
};

// The criterion that chooses lambda.
enum class SmoothingCriterion {
    gcv,  // generalized cross-validation
    gml   // generalized maximum likelihood
};

// Where the search over the default limits settles when the grid's lowest
// value lies at the interpolating (small lambda) edge.
enum class SearchRule {
    interior,  // at the lowest interior local minimum (status -4)
    global     // at the grid's global minimum (the exported routines' rule)
};

// The smoothing parameter and how it is chosen.  lambda is on the scale
// n lambda, n the observations of positive weight.
struct LambdaChoice {
    bool limits_given = false;  // limits hold log10(n lambda); equal: lambda fixed
    double limits[2] = {0.0, 0.0};
    int ngrid = 80;      // points of the grid search (0: golden section alone)
    double cost = 1.0;   // the criterion's cost of each degree of freedom
    double df = 0.0;     // > 0: lambda for the trace df instead of a search
    SmoothingCriterion criterion = SmoothingCriterion::gcv;
    SearchRule rule = SearchRule::interior;
};

// The options every fit of the family takes besides its data.
struct SmoothOptions {
    LambdaChoice lambda;
    Factorization factorization = Factorization::lapack;
    bool hat = true;                  // the hat diagonal at lambda-hat
    const double *ftrue = nullptr;    // n reference values: error estimates in the table
    const Host *host = nullptr;       // polled between stages and in the search
};

// A fit at lambda-hat, every result named.
struct SmoothResult {
    int status = 0;    // 0 success, < 0 a warning (the fit stands), > 0 failure
    double lambda = 0.0;          // lambda-hat
    double log10_nlambda = 0.0;   // log10(nobs lambda-hat)
    double lamrange[2] = {0.0, 0.0};  // the limits searched, log10(nobs lambda)
    double rss = 0.0;             // weighted residual sum of squares
    double penalty = 0.0;         // the roughness of the fit, beta' S beta
    double residual_df = 0.0;     // trace of I - A (the criterion's denominator)
    double truncation = 1.0;      // share of the fit that survives truncation
    double edf = 0.0;             // trace of A: nnull + the penalised part's
    int nobs = 0;                 // observations of positive weight
    int nsv = 0;                  // singular values of the penalised part (0: none computed)
    int ncol = 0;                 // columns of the (reduced) design
    int nnull = 0;                // unpenalised dimension the fit used
    std::vector<double> coef;     // coefficients (layout per kind of fit)
    std::vector<double> fitted;   // n fitted values, in the caller's order
    std::vector<double> hat;      // n hat values (zeros when not asked for)
    std::vector<double> sv;       // singular values of the penalised part
    // the criterion along the grid: max(ngrid, 1) rows of (log10(nobs
    // lambda), criterion, error estimate), column by column
    std::vector<double> crit;
    // rows lambda-hat, lambda = 0, lambda = infinity; columns log10(nobs
    // lambda), criterion, error estimate (column-major 3 x 3)
    double critsum[9] = {0.0};
};

}  // namespace vd

#endif  // VANDREL_ENGINE_SMOOTH_FIT_H
