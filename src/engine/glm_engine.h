// glm_engine.h -- the generalized fit: penalised iteratively reweighted
// least squares (Fisher scoring with step halving) on a held penalised
// weighted least-squares problem (GlmForm), and the search of its
// smoothing parameter (plain C++, no host API).
//
// The fit has eta = offset + f, f from the parameter b of the problem:
//   centres: f_i = b_idx(i) (the full thin-plate fit: b the fit at the
//            centres, the penalty b' Omega b; weights and working
//            responses are summed over the observations at each centre);
//   design:  f = X b, the penalty |b_(q+1..p)|^2 (the penalised columns
//            of X already carry the inverse factor of the penalty).
// At fixed a each IRLS step fits the working response z = eta - offset +
// (y - mu) / mu'(eta) with the working weights w = pw mu'(eta)^2 / V(mu);
// a step that raises the penalised deviance D + a pen, or leaves the
// valid range of eta or mu, is halved (at most 30 times); the iteration
// stops when the penalised deviance changes by less than epsilon relative
// (0.1 added to its size), or after maxit steps.
//
// a = n lambda wbar / lamf, n the observations of positive prior weight,
// wbar their mean prior weight and lamf the factor of the coordinates'
// scaling (lambda in the user's units).  The criteria at a converged fit:
//   GCV, scale estimated: n D / (n - cost edf)^2;
//   GCV, scale known (binomial, Poisson): UBRE, D / n + 2 cost edf / n - 1;
//   GML: Dp / (2 phi) - ls(phi) + (log|X'WX + S_a| - r log a) / 2
//        - (q / 2) log(2 pi phi),
// phi = 1 for a known scale, else the phi minimising it.  The search: unit
// steps in log10 a from three decades below the smooth end (a above the
// trace of the penalised block of X'WX at the starting weights), downhill,
// then Brent's minimiser in the bracket of the best point (or of the
// lowest interior local minimum when the best lies at the rough end); for
// GML with a canonical link the root of the criterion's derivative in
// log a instead (regula falsi).
//
// Statuses (family "vdr_glm" of the status table): family.h's (1 to 18), and
//   20  an IRLS step is numerically singular
//   21  the working weights vanished at almost every observation
//   22  step halving found no valid fitted values
//   23  the request is inconsistent (sizes, lambda, control)
// and as warnings (the fit stands; GlmResult::warnings, in order)
//   -4  the interior local minimum was taken over the rough edge
//   -11 the final IRLS did not converge in maxit iterations
//   -12 fitted probabilities numerically 0 or 1
//   -13 fitted rates numerically 0
//   -14 the criterion is smallest at the edge of the search range
#ifndef VANDREL_ENGINE_GLM_ENGINE_H
#define VANDREL_ENGINE_GLM_ENGINE_H

#include "engine/family.h"
#include "engine/glm_form.h"
#include "util/host.h"

#include <memory>
#include <string>
#include <vector>

namespace vd {

// The penalised least-squares problem of the IRLS over a held form.
class GlmProblem {
public:
    // idx: for a centres form the centre (0-based) of each of the n
    // observations; null for a design form (n its rows).  g2: the squared
    // lengths of the penalised part of the design at each centre (centres)
    // or row (design), from which the smooth end of the search is set.  q,
    // r: the dimensions of the unpenalised and penalised spaces.
    GlmProblem(GlmForm &form, const int *idx, int n, const double *g2, int q, int r);

    int nobs() const { return n_; }
    int dim() const { return form_.dim(); }
    int q() const { return q_; }
    int r() const { return r_; }
    double trace0(const double *w) const;
    void eta(const double *b, double *out) const;
    double penalty(const double *b) const;
    // Factors at the weights w (n) and solves for the working response z;
    // 0 or the order of the failing minor.
    int fit(const double *w, const double *z, double a, double *b, double *logdet,
            const Host *host);
    // The trace of the influence matrix from the factor of the last fit
    // (made at the weights w).
    double edf(const double *w, double a);
    // From the factor of the last fit at w: the trace, the leverages
    // h_i = x_i' H^-1 x_i (n), db = d b / d log a = -H^-1 a S b (dim) and
    // deta = d f / d log a (n).
    void deriv(const double *w, const double *b, double a, double *edf, double *h, double *db,
               double *deta, const Host *host);

private:
    void aggregate(const double *v, double *out) const;
    GlmForm &form_;
    std::vector<int> idx_;
    std::vector<double> g2_;
    int n_, q_, r_;
};

struct GlmRequest {
    std::string family, link;  // names (family.h); link "" the default
    int n = 0;
    const double *y = nullptr;       // n (binomial: proportions)
    const double *pw = nullptr;      // n prior weights (binomial: trials), or null: 1
    const double *offset = nullptr;  // n, or null
    int criterion = 0;               // 0 GCV (UBRE for a known scale), 1 GML
    int nlambda = 0;                 // 0 search, 1 lambda[0] fixed, 2 the range lambda[0..1]
    double lambda[2] = {0.0, 0.0};   // in the user's units
    double lamf = 1.0;               // the coordinates' factor of lambda
    double cost = 1.0;
    double epsilon = 1e-10;
    int maxit = 100;
    bool hat = false;                // the hat values of the final fit
};

struct GlmResult {
    int status = 0;
    std::vector<int> warnings;
    std::vector<double> y, pw, mustart;  // the response as fitted, its start
    std::vector<double> beta, eta, mu, w, hat;
    double a = 0.0, lambda = 0.0, loglambda = 0.0;
    double deviance = 0.0, pdev = 0.0, penalty = 0.0, null_deviance = 0.0;
    double edf = 0.0, logdet = 0.0, score = 0.0, phi = 1.0, scale = 1.0, pearson = 0.0;
    int iter = 0, nobs = 0;
    bool converged = false;
    const char *chosen = "criterion";  // "given", "criterion"
    std::vector<double> tab_loglambda, tab_score;  // the search's table (log10 n lambda)
};

// The fit; returns res.status.  Interrupted propagates.
int glm_fit(GlmProblem &prob, const GlmRequest &req, GlmResult &res, const Host *host);

// The held problem of a full thin-plate fit at its p centres (d
// dimensions, order m; the centres in the fit's scaled coordinates): the
// centres form with its penalty, and the map from the fit at the centres
// to the polynomial and kernel coefficients.
class GlmThinPlate {
public:
    // status 0, or 1 when the polynomial part is collinear or the projected
    // kernel numerically singular at the centres.
    int build(const double *centres, int p, int d, int m, int nthreads, const Host *host);
    GlmForm &form() { return *form_; }
    const std::vector<double> &g2() const { return g2_; }
    int q() const { return q_; }
    // coef = (polynomial coefficients (q), kernel coefficients (p)) of the
    // fit b at the centres: c = Omega b, the polynomial part from
    // R1 d = Q1'b - A12 Q2'c.
    void coefficients(const double *b, double *coef) const;

private:
    std::unique_ptr<GlmForm> holder_;
    GlmForm *form_ = nullptr;
    std::vector<double> qr_, qraux_, g2_, b12_;
    int p_ = 0, q_ = 0;
};

}  // namespace vd

#endif  // VANDREL_ENGINE_GLM_ENGINE_H
