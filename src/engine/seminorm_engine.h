// seminorm_engine.h -- penalised least squares with a semi-norm penalty,
// request and result (plain C++; the R layer is call_seminorm.cpp):
//   minimise  sum_i w_i (y_i - x_i' beta)^2 + nobs lambda beta' S beta
// over beta, lambda chosen by the criterion, nobs the observations of
// positive weight (weights scaled to mean 1 over them, drivers/weights.h).
#ifndef VANDREL_ENGINE_SEMINORM_ENGINE_H
#define VANDREL_ENGINE_SEMINORM_ENGINE_H

#include <vector>

#include "engine/smooth_fit.h"

namespace vd {

struct SeminormRequest {
    const double *x = nullptr;  // the design, n x p, leading dimension n
    int n = 0, p = 0;
    const double *y = nullptr;  // the response: n values, or n x nresp
    int nresp = 1;              // responses (> 1: seminorm_columns_engine)
    const double *s = nullptr;  // the penalty, p x p, symmetric semi-definite
    int nnull = 0;              // dimension of the penalty's null space (declared)
    const double *weights = nullptr;  // n non-negative weights, or null
    // the decomposition of the penalised block may drop its directions whose
    // singular values fall below tau times the largest
    bool truncate = false;
    double tau = 1.0;
    // a problem reduced to its triangle: the criterion counts nobs
    // observations (0: n) and adds pesse[j], the residual sum of squares of
    // response j outside the range of the design (null: none)
    int nobs = 0;
    const double *pesse = nullptr;
    // several responses: 2 x nresp limits of their searches (null: those
    // of the options for every response)
    const double *limits_each = nullptr;
    SmoothOptions options;
};

// coef: p coefficients in the columns of x.  nnull may come back raised
// above the request's (status -3, the penalty had lower rank).
struct SeminormResult : SmoothResult {};

// Status: dsnsm_'s (1 sizes, 4 ngrid or tau, 100 + k the decomposition,
// 200 + k the fit, -3 the null space enlarged), 7 a weight negative or not
// finite (1 when none is positive), 8 out of memory, 9 the LINPACK
// workspace beyond the largest int, 301 df out of reach.  Every argument
// is checked before anything is allocated.  Interrupted is thrown when the
// host asks to stop, after everything allocated has been released.
int seminorm_engine(const SeminormRequest &in, SeminormResult &out);

// Several responses (in.nresp columns of y) on one decomposition of the
// design: one result per response; no weights and no reference values.
int seminorm_columns_engine(const SeminormRequest &in, std::vector<SeminormResult> &out);

}  // namespace vd

#endif  // VANDREL_ENGINE_SEMINORM_ENGINE_H
