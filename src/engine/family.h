// family.h -- the exponential families (and quasi families) of the
// generalized fits with their links: the link, its inverse and derivative,
// the variance function, the deviance residuals, the checks of the
// response and the starting values (plain C++, no host API).
//
// A response of a binomial family is a proportion y in [0, 1] with the
// numbers of trials as prior weights.  The statuses of this file (family
// "vdr_glm" of the status table) are:
//   1   the family is not one of those named here
//   2   the link is not one the family takes
//   10 + k  y outside the range of the family of kind k (GlmKind's order:
//       gaussian 10, poisson 11, binomial 12, Gamma 13, inverse.gaussian
//       14, quasipoisson 15, quasibinomial 16)
//   17  y not finite
//   18  the prior weights negative, not finite or none positive
#ifndef VANDREL_ENGINE_FAMILY_H
#define VANDREL_ENGINE_FAMILY_H

#include <string>

namespace vd {

enum class GlmLink { identity, log, logit, probit, cloglog, cauchit, inverse, sqrt, inverse_square };

enum class GlmKind { gaussian, poisson, binomial, gamma, inverse_gaussian, quasipoisson,
                     quasibinomial };

class GlmFamily {
public:
    // The family of the name ("gaussian", "poisson", "binomial", "Gamma" or
    // "gamma", "inverse.gaussian" or "inverse_gaussian", "quasipoisson",
    // "quasibinomial") with the link of the name ("" the family's default;
    // "identity", "log", "logit", "probit", "cloglog", "cauchit", "inverse",
    // "sqrt", "1/mu^2").  Returns 0, or status 1 or 2.
    static int make(const std::string &family, const std::string &link, GlmFamily &out);

    GlmKind kind() const { return kind_; }
    GlmLink link() const { return link_; }
    const char *name() const;       // as R's family objects name it ("Gamma", ...)
    const char *link_name() const;  // "logit", "1/mu^2", ...
    // binomial and Poisson: the scale is 1
    bool known_scale() const;
    bool binomial_like() const;
    bool poisson_like() const;

    double linkfun(double mu) const;
    double linkinv(double eta) const;
    double mu_eta(double eta) const;
    double variance(double mu) const;
    bool valideta(const double *eta, int n) const;
    bool validmu(const double *mu, int n) const;
    double dev_resid(double y, double mu, double wt) const;

    // Checks the response and the prior weights (n of each) and gives the
    // starting values of the IRLS (binomial: (w y + 1/2) / (w + 1), y set
    // to 0 where the weight is; Poisson: y + 0.1; the others: y).
    // Returns 0, range_status(), 17 or 18.
    int initialize(int n, double *y, const double *pw, double *mustart) const;
    // The status of a response outside this family's range.
    int range_status() const { return 10 + static_cast<int>(kind_); }

    // The saturated log likelihood at scale phi over the n observations
    // given (of positive weight), for a family whose scale is estimated (a
    // quasi family: the part of the extended quasi-likelihood that depends
    // on phi, -(n/2) log(2 pi phi)).
    double saturated_loglik(double phi, int n, const double *y, const double *pw) const;

private:
    GlmKind kind_ = GlmKind::gaussian;
    GlmLink link_ = GlmLink::identity;
};

}  // namespace vd

#endif  // VANDREL_ENGINE_FAMILY_H
