// tps_engine.h -- the full thin-plate fit with its own workspace and its
// own criterion block (plain C++; the R layer is call_tps.cpp).
#ifndef VANDREL_ENGINE_TPS_ENGINE_H
#define VANDREL_ENGINE_TPS_ENGINE_H

#include <vector>

#include "util/host.h"

namespace vd {

class DecompositionCache;

struct TpsInput {
    const double *x = nullptr;   // n x d, leading dimension n
    int n = 0, d = 0, m = 0;
    const double *covar = nullptr;  // n x ncovar
    int ncovar = 0;
    const double *y = nullptr;
    const double *weights = nullptr;  // n non-negative, or null
    const double *ftrue = nullptr;    // reference values, or null
    // a known part o of the predictor (n values, or null): the fit is that
    // of y - o (and ftrue - o), and the fitted values include o
    const double *offset = nullptr;
    int ngrid = 0;
    bool lambda_given = false;  // lamrange holds log10(n lambda) limits
    double lamrange[2] = {0.0, 0.0};
    double cost = 1.0;
    bool replicates = true, hat = true;
    double df = 0.0;   // > 0: target trace
    int criterion = 0; // 0: generalized cross-validation
    // 0: pivoted Cholesky + LINPACK SVD (the reference path); 1: reduction
    // to tridiagonal form, no eigenvectors (the fast engine); 2, 3: the
    // full symmetric eigendecomposition by dsyevd, dsyevr (for comparison)
    int decomp = 1;
    const Host *host = nullptr;  // polled between stages and in the search
    // non-null: the decomposition of the projected kernel is taken from it
    // when it holds that of the same matrix, and left in it otherwise (fits
    // of several responses at the same points with the same weights)
    DecompositionCache *cache = nullptr;
    // responses: y is n x nresp (leading dimension n); nresp > 1 needs the
    // tridiagonal decomposition, no ftrue and no cache (status 1 else)
    int nresp = 1;
    int nthreads = 1;  // threads of the stages that work response by response
};

// dtpss_'s outputs, for every observation; with several responses y,
// hatdiag, coef, crit, critsum, rsum and lamrange hold one block per
// response (n, n, nt + nuniq... as sized here, ldcrit x 3, 9, 5, 2 long)
// and status the status of each (info: the first nonzero).  The first npos rows of pts and
// covar are the observations with positive weight, sorted as the driver
// leaves them (their first nuniq rows the centres of the kernel
// coefficients); the observations with weight zero follow in their order.
struct TpsOutput {
    std::vector<double> pts, covar, y, hatdiag, coef, sv, crit, critsum,
        rsum, lamrange;
    std::vector<int> isum, status;
    // per response, the trace of the influence matrix beyond the
    // unpenalised part at lambda-hat: from the tridiagonal engine (NaN from
    // the others, whose sv give it).  isum[0] = 0 when sv holds no
    // eigenvalues (see TpssOptions::trace).
    std::vector<double> trace;
    long long ldcoef = 0;  // length of each response's coefficient block
    int npos = 0;  // observations with positive weight: the npts of the fit
    int info = 0;
};

// Status: dtpss_'s (the decomposition's under 100), and
//   6  df outside (nnull, nnull + number of positive singular values]
//   7  weights negative, not finite, or none positive; df not a number
//   8  the storage of the fit could not be allocated
//   9  the evaluation at the points of weight zero failed
// When the host asks to stop, Interrupted is thrown (between stages, and in
// the tridiagonal engine between the steps of the kernel's build, the
// reduction and the forming and products of Q; the LINPACK and full
// eigendecompositions run to their end) after everything the engine
// allocated has been released; out is then unusable.
int tps_engine(const TpsInput &in, TpsOutput &out);

}  // namespace vd

#endif  // VANDREL_ENGINE_TPS_ENGINE_H
