// family.cpp -- see family.h.
#include "engine/family.h"

#include <cfloat>
#include <cmath>

namespace vd {

namespace {

// The margin by which linkinv keeps bounded means off 0 and 1, and the floor of several slopes in
// mu_eta.
constexpr double kEps = DBL_EPSILON;
constexpr double kPi = 3.14159265358979323846;

struct Name {
    const char *name;
    GlmKind kind;
};
// Matching is by exact spelling, case included, so each accepted alias needs a row of its own.
constexpr Name kNames[] = {
    {"gaussian", GlmKind::gaussian},       {"poisson", GlmKind::poisson},
    {"binomial", GlmKind::binomial},       {"Gamma", GlmKind::gamma},
    {"gamma", GlmKind::gamma},             {"inverse.gaussian", GlmKind::inverse_gaussian},
    {"inverse_gaussian", GlmKind::inverse_gaussian},
    {"quasipoisson", GlmKind::quasipoisson}, {"quasibinomial", GlmKind::quasibinomial},
};

struct LinkName {
    const char *name;
    GlmLink link;
};
constexpr LinkName kLinks[] = {
    {"identity", GlmLink::identity}, {"log", GlmLink::log},       {"logit", GlmLink::logit},
    {"probit", GlmLink::probit},     {"cloglog", GlmLink::cloglog}, {"cauchit", GlmLink::cauchit},
    {"inverse", GlmLink::inverse},   {"sqrt", GlmLink::sqrt},     {"1/mu^2", GlmLink::inverse_square},
};

// The links each family takes, its default first.
bool takes(GlmKind k, GlmLink l, bool first_only) {
    using L = GlmLink;
    // Position matters in these lists: entry 0 is what make picks when no link is named. A list
    // that changes length needs its len in the switch changed too.
    static const L gau[] = {L::identity, L::log, L::inverse};
    static const L poi[] = {L::log, L::identity, L::sqrt};
    static const L bin[] = {L::logit, L::probit, L::cauchit, L::log, L::cloglog};
    static const L gam[] = {L::inverse, L::identity, L::log};
    static const L ig[] = {L::inverse_square, L::inverse, L::identity, L::log};
    const L *b = gau;
    int len = 3;
    switch (k) {
    case GlmKind::gaussian: b = gau; len = 3; break;
    case GlmKind::poisson:
    case GlmKind::quasipoisson: b = poi; len = 3; break;
    case GlmKind::binomial:
    case GlmKind::quasibinomial: b = bin; len = 5; break;
    case GlmKind::gamma: b = gam; len = 3; break;
    case GlmKind::inverse_gaussian: b = ig; len = 4; break;
    }
    if (first_only) return b[0] == l;
    for (int i = 0; i < len; ++i)
        if (b[i] == l) return true;
    return false;
}

// erfc keeps the small lower tail accurate, where 0.5 * (1 + erf) would cancel to 0.
double pnorm(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }
double dnorm(double x) { return std::exp(-0.5 * x * x) / std::sqrt(2.0 * kPi); }

// The normal quantile by Newton's method on the tail probability from the
// centre (the tail's distribution function is convex there, so that the
// iterates move monotonically to the root); p in (0, 1).
double qnorm(double p) {
    // Both halves are solved as a lower tail and the sign is restored at the end: p = 0.975 gives
    // t = 0.025, the first step moves x from 0 to about -1.19, the iterates settle near -1.96 and
    // 1.96 is returned.
    const bool upper = p > 0.5;
    const double t = upper ? 1.0 - p : p;  // the tail probability, <= 1/2
    if (t <= 0.0) return upper ? INFINITY : -INFINITY;
    double x = 0.0;
    for (int k = 0; k < 200; ++k) {
        const double step = (pnorm(x) - t) / dnorm(x);
        x -= step;
        // Written as a negation so that a NaN step ends the loop too.
        if (!(std::fabs(step) > 1e-15 * (1.0 + std::fabs(x)))) break;
    }
    return upper ? -x : x;
}

double pcauchy(double x) {
    // Away from the centre the tail comes straight from atan(1/x): at x = -1e10 it is about
    // 3.2e-11, which 0.5 + atan(x)/pi would get by subtracting nearly equal numbers.
    if (std::fabs(x) > 1.0) {
        const double y = std::atan(1.0 / x) / kPi;
        return x > 0 ? 1.0 - y : -y;
    }
    return 0.5 + std::atan(x) / kPi;
}

double qcauchy(double p) {
    if (p > 0.5) return 1.0 / std::tan(kPi * (1.0 - p));
    // The floating-point tangent near pi/2 is large but finite, so the centre is set to 0 exactly.
    if (p == 0.5) return 0.0;
    return -1.0 / std::tan(kPi * p);
}

double clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

int GlmFamily::make(const std::string &family, const std::string &link, GlmFamily &out) {
    bool found = false;
    for (const Name &n : kNames)
        if (family == n.name) { out.kind_ = n.kind; found = true; }
    if (!found) return 1;
    if (link.empty()) {
        // Every link is tried, but just one is first in the family's list, so exactly one
        // assignment is made.
        for (const LinkName &l : kLinks)
            if (takes(out.kind_, l.link, true)) out.link_ = l.link;
        return 0;
    }
    for (const LinkName &l : kLinks)
        if (link == l.name) {
            // A known link that the family does not take gets the same status as an unknown name.
            if (!takes(out.kind_, l.link, false)) return 2;
            out.link_ = l.link;
            return 0;
        }
    return 2;
}

// One spelling per kind, whichever alias make matched: "gamma" comes back as "Gamma".
const char *GlmFamily::name() const {
    switch (kind_) {
    case GlmKind::gaussian: return "gaussian";
    case GlmKind::poisson: return "poisson";
    case GlmKind::binomial: return "binomial";
    case GlmKind::gamma: return "Gamma";
    case GlmKind::inverse_gaussian: return "inverse.gaussian";
    case GlmKind::quasipoisson: return "quasipoisson";
    case GlmKind::quasibinomial: return "quasibinomial";
    }
    return "";
}

const char *GlmFamily::link_name() const {
    for (const LinkName &l : kLinks)
        if (l.link == link_) return l.name;
    return "";
}

// The quasi families share the variance function of their counterparts but not the fixed scale, so
// they are left out here and included in the two tests below.
bool GlmFamily::known_scale() const {
    return kind_ == GlmKind::binomial || kind_ == GlmKind::poisson;
}

bool GlmFamily::binomial_like() const {
    return kind_ == GlmKind::binomial || kind_ == GlmKind::quasibinomial;
}

bool GlmFamily::poisson_like() const {
    return kind_ == GlmKind::poisson || kind_ == GlmKind::quasipoisson;
}

// mu is not checked: under the logit link, 0 and 1 give infinite values.
double GlmFamily::linkfun(double mu) const {
    switch (link_) {
    case GlmLink::identity: return mu;
    case GlmLink::log: return std::log(mu);
    case GlmLink::logit: return std::log(mu / (1.0 - mu));
    case GlmLink::probit: return qnorm(mu);
    case GlmLink::cloglog: return std::log(-std::log(1.0 - mu));
    case GlmLink::cauchit: return qcauchy(mu);
    case GlmLink::inverse: return 1.0 / mu;
    case GlmLink::sqrt: return std::sqrt(mu);
    case GlmLink::inverse_square: return 1.0 / (mu * mu);
    }
    return mu;
}

// The log, logit, probit, cloglog and cauchit links hold the mean at least about kEps from its
// bounds. The inverse, sqrt and inverse-square links have no such guard and rely on valideta
// having passed eta.
double GlmFamily::linkinv(double eta) const {
    switch (link_) {
    case GlmLink::identity: return eta;
    case GlmLink::log: return std::fmax(std::exp(eta), kEps);
    case GlmLink::logit: {
        // beyond |eta| = 30 the odds are held at eps and 1 / eps
        const double t = eta < -30.0 ? kEps : (eta > 30.0 ? 1.0 / kEps : std::exp(eta));
        // At eta = 40, t is 1/eps = 2^52 and the quotient falls just below 1, so 1 - mu stays
        // positive.
        return t / (1.0 + t);
    }
    case GlmLink::probit: {
        // th is about 8.13, the point whose lower tail is kEps; clamping there stops pnorm from
        // rounding to 0 or 1.
        const double th = -qnorm(kEps);
        return pnorm(clamp(eta, -th, th));
    }
    case GlmLink::cloglog:
        // expm1 gives 1 - exp(-exp(eta)) without cancellation when exp(eta) is tiny; at eta = -40
        // the value, about 4e-18, is then raised to kEps.
        return std::fmax(std::fmin(-std::expm1(-std::exp(eta)), 1.0 - kEps), kEps);
    case GlmLink::cauchit: {
        const double th = -qcauchy(kEps);
        return pcauchy(clamp(eta, -th, th));
    }
    case GlmLink::inverse: return 1.0 / eta;
    case GlmLink::sqrt: return eta * eta;
    case GlmLink::inverse_square: return 1.0 / std::sqrt(eta);
    }
    return eta;
}

// The derivative of linkinv with respect to eta. The floors keep the slopes of the bounded links
// above 0, while the inverse and inverse-square links have negative slopes, so a caller cannot
// assume a sign.
double GlmFamily::mu_eta(double eta) const {
    switch (link_) {
    case GlmLink::identity: return 1.0;
    case GlmLink::log: return std::fmax(std::exp(eta), kEps);
    case GlmLink::logit: {
        // The early return also keeps exp(eta) from overflowing into infinity over infinity; the
        // cut matches the one in linkinv.
        if (eta > 30.0 || eta < -30.0) return kEps;
        const double opexp = 1.0 + std::exp(eta);
        return std::exp(eta) / (opexp * opexp);
    }
    case GlmLink::probit: return std::fmax(dnorm(eta), kEps);
    case GlmLink::cloglog: {
        // exp overflows a little above 709. With the cap the first factor stays finite and the
        // second is 0, so the product is 0 and the floor applies.
        const double e = std::fmin(eta, 700.0);
        return std::fmax(std::exp(e) * std::exp(-std::exp(e)), kEps);
    }
    case GlmLink::cauchit: return std::fmax(1.0 / (kPi * (1.0 + eta * eta)), kEps);
    case GlmLink::inverse: return -1.0 / (eta * eta);
    case GlmLink::sqrt: return 2.0 * eta;
    // The slope of eta^(-1/2): at eta = 4 the mean is 0.5 and the slope -1/16.
    case GlmLink::inverse_square: return -1.0 / (2.0 * std::pow(eta, 1.5));
    }
    return 1.0;
}

double GlmFamily::variance(double mu) const {
    switch (kind_) {
    case GlmKind::gaussian: return 1.0;
    case GlmKind::poisson:
    case GlmKind::quasipoisson: return mu;
    case GlmKind::binomial:
    case GlmKind::quasibinomial: return mu * (1.0 - mu);
    case GlmKind::gamma: return mu * mu;
    case GlmKind::inverse_gaussian: return mu * mu * mu;
    }
    return 1.0;
}

// One unusable entry fails the whole vector. The links under default have no test here, so even a
// non-finite eta passes for them.
bool GlmFamily::valideta(const double *eta, int n) const {
    for (int i = 0; i < n; ++i) {
        const double e = eta[i];
        switch (link_) {
        case GlmLink::sqrt:
        case GlmLink::inverse_square:
            if (!std::isfinite(e) || !(e > 0.0)) return false;
            break;
        case GlmLink::inverse:
            if (!std::isfinite(e) || e == 0.0) return false;
            break;
        default: break;
        }
    }
    return true;
}

// For gaussian and inverse.gaussian the means are not even read. Elsewhere the comparisons are
// strict, so a mean of exactly 0, or of 1 for a proportion, is refused.
bool GlmFamily::validmu(const double *mu, int n) const {
    if (kind_ == GlmKind::gaussian || kind_ == GlmKind::inverse_gaussian) return true;
    for (int i = 0; i < n; ++i) {
        const double m = mu[i];
        if (!std::isfinite(m) || !(m > 0.0)) return false;
        if (binomial_like() && !(m < 1.0)) return false;
    }
    return true;
}

double GlmFamily::dev_resid(double y, double mu, double wt) const {
    switch (kind_) {
    case GlmKind::gaussian: return wt * (y - mu) * (y - mu);
    case GlmKind::poisson:
    case GlmKind::quasipoisson:
        // At y = 0 the term y log(y / mu) has the limit 0 but would evaluate to NaN, so what
        // remains, 2 mu wt, is returned directly: mu = 0.5 with wt = 1 gives 1.
        return y > 0.0 ? 2.0 * wt * (y * std::log(y / mu) - (y - mu)) : 2.0 * mu * wt;
    case GlmKind::binomial:
    case GlmKind::quasibinomial: {
        // Takes 0 log 0 as 0, so y = 0 and y = 1 are allowed: y = 1, mu = 0.8, wt = 1 gives 2
        // log(1.25), about 0.446.
        auto ylogy = [](double a, double b) { return a != 0.0 ? a * std::log(a / b) : 0.0; };
        return 2.0 * wt * (ylogy(y, mu) + ylogy(1.0 - y, 1.0 - mu));
    }
    case GlmKind::gamma:
        return -2.0 * wt * (std::log(y == 0.0 ? 1.0 : y / mu) - (y - mu) / mu);
    // y is a divisor here, so it must not be 0; initialize refuses such a response for this
    // family.
    case GlmKind::inverse_gaussian: return wt * (y - mu) * (y - mu) / (y * mu * mu);
    }
    return 0.0;
}

int GlmFamily::initialize(int n, double *y, const double *pw, double *mustart) const {
    bool any = false;
    // All weights are checked before y or mustart is written, so status 18 leaves both untouched.
    // A later failure in the second loop can leave them partly filled.
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(pw[i]) || pw[i] < 0.0) return 18;
        any = any || pw[i] > 0.0;
    }
    if (!any) return 18;
    for (int i = 0; i < n; ++i) {
        // This comes before the test for finite values, so a proportion with no trials may arrive
        // as NaN. The other families need a finite y even where the weight is 0.
        if (binomial_like() && pw[i] == 0.0) y[i] = 0.0;
        const double v = y[i];
        if (!std::isfinite(v)) return 17;
        bool bad = false;
        switch (kind_) {
        case GlmKind::gaussian:
            // A gaussian fit starts from mu = y, so y itself must lie where the link is defined.
            bad = (link_ == GlmLink::log && !(v > 0.0)) || (link_ == GlmLink::inverse && v == 0.0);
            break;
        case GlmKind::poisson:
        case GlmKind::quasipoisson: bad = v < 0.0; break;
        case GlmKind::binomial:
        case GlmKind::quasibinomial: bad = v < 0.0 || v > 1.0; break;
        case GlmKind::gamma:
        case GlmKind::inverse_gaussian: bad = !(v > 0.0); break;
        }
        if (bad) return range_status();
        // The shift keeps the start strictly inside the range: with w = 10, y = 0 gives 0.5/11 and
        // y = 1 gives 10.5/11, while a Poisson count of 0 starts at 0.1, where the log is finite.
        mustart[i] = binomial_like() ? (pw[i] * v + 0.5) / (pw[i] + 1.0)
                     : poisson_like() ? v + 0.1 : v;
    }
    return 0;
}

double GlmFamily::saturated_loglik(double phi, int n, const double *y, const double *pw) const {
    double s = 0.0;
    switch (kind_) {
    case GlmKind::gamma:
        for (int i = 0; i < n; ++i) {
            // The gamma log density with shape nu and the mean set to y; the weight must be
            // positive because log(nu) and lgamma(nu) are taken. With nu = 1 and y = 1 the term is
            // -1.
            const double nu = pw[i] / phi;
            s += nu * std::log(nu) - std::log(y[i]) - nu - std::lgamma(nu);
        }
        return s;
    case GlmKind::inverse_gaussian:
        for (int i = 0; i < n; ++i) s += std::log(2.0 * kPi * phi * y[i] * y[i] * y[i] / pw[i]);
        return -0.5 * s;
    case GlmKind::gaussian:
        for (int i = 0; i < n; ++i) s += std::log(2.0 * kPi * phi / pw[i]);
        return -0.5 * s;
    // Neither y nor pw is read here: the result depends on n and phi alone.
    default: return -0.5 * n * std::log(2.0 * kPi * phi);
    }
}

}  // namespace vd
