// glm_form.h -- the penalised weighted least-squares problem of a
// generalized fit, held across the steps of its penalised IRLS and the
// evaluations of its criterion (plain C++, no R API).
//
// Two shapes of problem, both with a symmetric positive definite matrix A
// that is factored in place, A = L L' (L lower):
//   centres: the parameter is the fit at the p centres, with the penalty
//            b' Omega b (Omega p x p, symmetric positive semi-definite);
//            A = diag(w) + a Omega, right side v as given (the weights and
//            weighted working responses summed over each centre);
//   design:  the parameter b of eta = X b (X n x p, the first q columns
//            unpenalised), A = X'WX + a diag(0_q, 1_(p-q)), right side
//            X'(w .* v); X'WX is accumulated by row blocks of W^1/2 X
//            (one symmetric rank-k update per block).
// After a solve the factor stays; the diagonal of A^-1 and the leverages
// need its inverse, which replaces it in place (L^-1, still lower):
//   A^-1 = L^-T L^-1,  (A^-1)_jj = sum_k (L^-1)_kj^2,
//   h_i = x_i' A^-1 x_i = |L^-1 x_i|^2.
// generation() counts the solves, so that a caller can tell whether the
// factor it was given is still the one held.
#ifndef VANDREL_ENGINE_GLM_FORM_H
#define VANDREL_ENGINE_GLM_FORM_H

#include "util/host.h"

#include <vector>

namespace vd {

class GlmForm {
public:
    enum Kind { kCentres = 0, kDesign = 1 };
    // m: Omega (p x p) for kCentres, X (n x p) for kDesign, column-major
    // with leading dimension nrow; q: unpenalised leading columns (design).
    GlmForm(Kind kind, const double *m, int nrow, int ncol, int q);
    // A centres form that takes over omega (p x p).
    GlmForm(std::vector<double> &&omega, int p);
    // A centres form of Omega = Q diag(0, P^-1) Q' that also keeps its
    // factors (see thin_plate_penalty): the QR of the unpenalised part (qr
    // p x q, qraux) and the Cholesky factor L of P (lower, p - q square),
    // from which the penalty is evaluated without Omega's cancellation.
    GlmForm(std::vector<double> &&omega, int p, std::vector<double> &&qr,
            std::vector<double> &&qraux, int q, std::vector<double> &&chol);

    Kind kind() const { return kind_; }
    int dim() const { return p_; }
    int nobs() const { return n_; }
    unsigned long generation() const { return gen_; }

    // Factors A at the weights w (length p for centres, n for design) and
    // solves A b = rhs; logdet = log |A|.  Returns 0, or the order of the
    // leading minor that is not positive (nothing then is held).
    int solve(const double *w, const double *v, double a, double *b,
              double *logdet, const Host *host);
    // The diagonal of A^-1 (length p) from the held factor.
    void inverse_diagonal(double *d);
    // out = A^-1 v (length p) from the held factor.
    void inverse_apply(const double *v, double *out);
    // h_i = x_i' A^-1 x_i for the rows of X (design only; length n).
    void leverages(double *h, const Host *host);
    // eta = X b (design only).
    void design_apply(const double *b, double *eta) const;
    // omb = Omega b and the penalty b' Omega b (centres only).  With the
    // factors kept, b' Omega b = |L^-1 v|^2, v the trailing p - q entries
    // of Q'b, and Omega b = Q (0, L^-T L^-1 v): b near the unpenalised
    // space (a large smoothing parameter) then has a penalty accurate to
    // its own size, where b' (Omega b) carries rounding of order
    // eps |Omega| |b|^2, which a large smoothing parameter multiplies.
    double penalty(const double *b, double *omb) const;

private:
    enum State { kEmpty, kFactor, kInverse };
    void invert();

    Kind kind_;
    int n_, p_, q_;
    std::vector<double> m_;  // Omega or X
    std::vector<double> qr_, qraux_, chol_;  // Omega's factors (may be empty)
    std::vector<double> a_;  // A, its factor L or L^-1 (lower, p x p)
    State state_ = kEmpty;
    unsigned long gen_ = 0;
};

// The penalty of the full thin-plate fit at its p centres in d dimensions
// (order m), with the polynomial part and covariates Nc (p x q) given by
// the factors of their Householder QR, Nc = Q R (LINPACK's dqrdc form: qr
// p x q, qraux; no column moved):
//   A = Q' K Q,  P = A_22 = Z' K Z  (K the kernel at the centres, Z the
//   trailing p - q columns of Q), Omega = Q diag(0, P^-1) Q',
// also b12 = A_12 (q x (p - q), what the polynomial coefficients need of
// the kernel) and g2 = diag(Z P Z').  P is factored as .vd_chol_jitter
// factors it (symmetrised; when rounding leaves it singular, s 10^-k added
// to the diagonal for k = 13, ..., 4, s the largest diagonal entry).
// chol: the (jittered) Cholesky factor L of P, lower, (p - q) square.
// Returns 0, or 1 when P stays singular.
int thin_plate_penalty(const double *centres, int p, int d, int m,
                       const double *qr, int q, const double *qraux,
                       int nthreads, const Host *host, std::vector<double> &omega,
                       std::vector<double> &g2, std::vector<double> &b12,
                       std::vector<double> &chol);

}  // namespace vd

#endif  // VANDREL_ENGINE_GLM_FORM_H
