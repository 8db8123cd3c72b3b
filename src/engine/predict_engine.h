// predict_engine.h -- values and derivatives of a fitted thin-plate surface
// at new points, as one request and its result (plain C++; the hosts are
// src/r/call_predict.cpp and the Python binding's eval_surface).  The
// standard errors at new points are the posterior engine's
// (posterior_engine.h).
#ifndef VANDREL_ENGINE_PREDICT_ENGINE_H
#define VANDREL_ENGINE_PREDICT_ENGINE_H

#include <vector>

#include "util/host.h"

namespace vd {

// The surface
//   f(x) = sum_k coef[k] t_k(x) + sum_c coef[npoly + c] z_c
//          + sum_j coef[npoly + ncov + j] E(|x - centre_j|)
// of order m in d dimensions (t_k the monomials of degree < m, z the
// covariates, E the semi-kernel), at the nnew rows of newpts.
struct PredictRequest {
    int m = 0, d = 0;
    const double *newpts = nullptr;  // nnew x d, leading dimension max(nnew, 1)
    int nnew = 0;
    const double *centres = nullptr;  // nb x d, leading dimension max(nb, 1)
    int nb = 0;
    const double *coef = nullptr;  // npoly + ncov + nb
    long long ncoef = 0;
    int ncov = 0;
    const double *newcov = nullptr;  // nnew x ncov (read for deriv 0 only)
    // 0 values; 1 the d first partials; 2 the d(d+1)/2 second partials
    // d2f/dx_l dx_k, l <= k, in the order (0,0), (0,1), ..., (d-1,d-1)
    int deriv = 0;
    int nthreads = 1;
    const Host *host = nullptr;  // polled between blocks of points
};

// values: nrow x ncol, column-major (nrow = nnew; ncol 1, d or d(d+1)/2),
// empty unless the status is 0.
struct PredictResult {
    std::vector<double> values;
    int nrow = 0;
    long long ncol = 0;
};

// The number of columns of a result (1 for a deriv outside 0..2).
long long predict_columns(int d, int deriv);

// Statuses: 0 done; 1 m < 1, d < 1 or 2m <= d; 2 ncoef != npoly + ncov + nb;
// 3 nnew < 0, nb < 1 or ncov < 0 (or newcov missing with ncov > 0 and deriv
// 0); 4 deriv not 0, 1 or 2; 6 nthreads < 1; 7 the result or the workspace
// could not be allocated.  The request is checked before anything is
// allocated.  When the host asks to stop, Interrupted is thrown with out
// unusable.
int predict_engine(const PredictRequest &req, PredictResult &out);

}  // namespace vd

#endif  // VANDREL_ENGINE_PREDICT_ENGINE_H
