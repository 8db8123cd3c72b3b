// glm_engine.cpp -- see glm_engine.h.
#include "engine/glm_engine.h"

#include "linalg/linalg.h"
#include "vandrel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <stdexcept>

namespace vd {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.14159265358979323846;

// The argument is long long so that a product of two ints can be widened before the
// multiplication, as GlmThinPlate::build does with j * p; an int product would already have
// overflowed when it got here.
inline std::size_t sz(long long v) { return static_cast<std::size_t>(v); }

// A failure of the fit: its status.
struct Failure {
    // The solver's failure is 20, too few usable observations is 21, and a step that stays invalid
    // after the halvings is 22. glm_fit catches the struct and copies the code into the result's
    // status.
    int code;
};

// Brent's minimiser of f on [ax, bx] (golden sections and parabolic
// interpolation) to the tolerance eps^1/2 |x| + tol / 3; a value of f that
// is not finite counts as the largest double.
template <class F>
double brent_min(F &&f, double ax, double bx, double tol) {
    // The golden section fraction, about 0.382: on [0, 1] the first point is 0.382, and a later
    // section goes that share of the way into the longer side of the bracket.
    const double c = (3.0 - std::sqrt(5.0)) * 0.5;
    const double eps = std::sqrt(DBL_EPSILON);
    auto fv_of = [&](double x) {
        const double v = f(x);
        // A NaN would make the comparisons below false and leave the bracket updates without
        // meaning; a huge finite value just pushes the search away from x.
        return std::isfinite(v) ? v : DBL_MAX;
    };
    double a = ax, b = bx;
    double v = a + c * (b - a), w = v, x = v;
    // With e at zero the first pass skips the parabola, leaves p, q and r at zero and so falls
    // into the golden section, which is needed while x, v and w are the same point.
    double d = 0.0, e = 0.0;
    double fx = fv_of(x), fv = fx, fw = fx;
    const double tol3 = tol / 3.0;
    for (;;) {
        const double xm = (a + b) * 0.5;
        const double tol1 = eps * std::fabs(x) + tol3;
        const double t2 = tol1 * 2.0;
        // Stops once the farther end of the bracket is within 2 tol1 of x, since |x - xm| + (b -
        // a) / 2 is that distance.
        if (std::fabs(x - xm) <= t2 - (b - a) * 0.5) break;
        double p = 0.0, q = 0.0, r = 0.0;
        if (std::fabs(e) > tol1) {  // a parabola through x, v and w
            r = (x - w) * (fx - fv);
            q = (x - v) * (fx - fw);
            p = (x - v) * q - (x - w) * r;
            q = (q - r) * 2.0;
            // The sign of the step is moved into p, so that q is not negative and the tests
            // against a - x and b - x can be multiplied through by q instead of dividing by it.
            if (q > 0.0) p = -p; else q = -q;
            // r now holds the step before last. The parabola is accepted just when its step is
            // under half of that, which forces the steps to shrink and keeps the search from
            // cycling.
            r = e;
            e = d;
        }
        double u;
        // Also true when p and q are both zero, so the division in the other branch has a nonzero
        // q.
        if (std::fabs(p) >= std::fabs(q * 0.5 * r) || p <= q * (a - x) || p >= q * (b - x)) {
            e = x < xm ? b - x : a - x;  // a golden section
            d = c * e;
        } else {
            d = p / q;  // the parabola's minimum, kept off the ends
            u = x + d;
            if (u - a < t2 || b - u < t2) d = x >= xm ? -tol1 : tol1;
        }
        // The new point is kept at least tol1 from x: closer values of f would differ by little
        // more than rounding.
        if (std::fabs(d) >= tol1) u = x + d;
        else u = d > 0.0 ? x + tol1 : x - tol1;
        const double fu = fv_of(u);
        // x is the best point so far, w the second best and v the one w replaced. On a tie the new
        // point wins, and the old x becomes an end of the bracket.
        if (fu <= fx) {
            if (u < x) b = x; else a = x;
            v = w; w = x; x = u;
            fv = fw; fw = fx; fx = fu;
        } else {
            if (u < x) a = u; else b = u;
            // The tests for equal points cover the first passes, when w or v still coincides with
            // a better point and must be replaced whatever fu is.
            if (fu <= fw || w == x) {
                v = w; fv = fw;
                w = u; fw = fu;
            } else if (fu <= fv || v == x || v == w) {
                v = u; fv = fu;
            }
        }
    }
    return x;
}

// One converged (or stopped) IRLS at a.
struct Irls {
    // w holds the weights at the final mu for all the observations, unfiltered; wfit holds the
    // weights behind the factor that the problem still has, with unusable ones set to zero. Code
    // that reads that factor has to use wfit.
    std::vector<double> beta, eta, mu, w, wfit;
    // pdev is dev + a * pen at beta. edf stays NaN when irls was not asked for it, so a score that
    // needs it comes out NaN rather than wrong.
    double a = 0.0, dev = 0.0, pdev = 0.0, pen = 0.0, logdet = kNaN, edf = kNaN;
    int iter = 0;
    bool converged = false;
};

// phi is the scale the score was evaluated with; it is NaN for the criterion that divides by the
// squared residual degrees of freedom, which needs no scale.
struct Score {
    double score, phi;
};

// A row of the search's table.
struct Row {
    double la, score;
};

struct Search {
    // Here and in Row, la is log10 of a, the multiplier of the penalty inside the solver, and not
    // log10 of the caller's lambda; choose_a and summarise convert between them.
    double la = 0.0;
    // edge says that the search ran out at the rough end without a minimum; interior says that a
    // local minimum was preferred to a lower or level score at that end.
    bool edge = false, interior = false;
};

// Fits the model at a given a and searches for the best a. It refers to y, pw and mustart inside
// the result, so those vectors must stay in place while it lives. A fit leaves its factor in the
// problem, and the trace and derivatives are read from that factor, so they have to be asked for
// before the next fit.
class Fitter {
public:
    Fitter(GlmProblem &prob, const GlmFamily &fam, const GlmResult &res, const double *off,
           const GlmRequest &req, const Host *host)
        : prob_(prob), fam_(fam), y_(res.y), pw_(res.pw), mustart_(res.mustart),
          n_(req.n), gml_(req.criterion == 1), known_(fam.known_scale()), cost_(req.cost),
          maxit_(req.maxit), host_(host) {
        // A missing offset becomes a vector of zeros, so the loops below can add and subtract it
        // without a test.
        off_.assign(sz(n_), 0.0);
        if (off) std::copy(off, off + n_, off_.begin());
        pos_.resize(sz(n_));
        for (int i = 0; i < n_; ++i) {
            // Observations of zero weight keep their place in the vectors but are left out of the
            // deviance, of nobs_ and of the compact copies given to the saturated likelihood.
            pos_[sz(i)] = pw_[sz(i)] > 0.0;
            if (pos_[sz(i)]) {
                ypos_.push_back(y_[sz(i)]);
                pwpos_.push_back(pw_[sz(i)]);
            }
        }
        nobs_ = static_cast<int>(ypos_.size());
    }

    int nobs() const { return nobs_; }
    const std::vector<char> &pos() const { return pos_; }
    const std::vector<double> &off() const { return off_; }
    std::vector<Row> &table() { return tab_; }

    Irls irls(double a, const std::vector<double> *start, bool want_edf, bool exact, double eps);
    Score score(const Irls &f) const;
    Search search(double start, double hi, double eps);
    Search search_grad(double start, double hi, double eps);

private:
    // Finiteness is tested first, and over all n observations, including those of zero weight; one
    // invalid prediction rejects the whole step.
    bool valid(const std::vector<double> &eta, const std::vector<double> &mu) const {
        for (int i = 0; i < n_; ++i)
            if (!std::isfinite(eta[sz(i)]) || !std::isfinite(mu[sz(i)])) return false;
        return fam_.valideta(eta.data(), n_) && fam_.validmu(mu.data(), n_);
    }
    double deviance(const std::vector<double> &mu) const {
        double s = 0.0;
        for (int i = 0; i < n_; ++i)
            if (pos_[sz(i)]) s += fam_.dev_resid(y_[sz(i)], mu[sz(i)], pw_[sz(i)]);
        return s;
    }
    void predictor(const std::vector<double> &b, std::vector<double> &eta,
                   std::vector<double> &mu) const {
        prob_.eta(b.data(), eta.data());
        for (int i = 0; i < n_; ++i) {
            eta[sz(i)] += off_[sz(i)];
            mu[sz(i)] = fam_.linkinv(eta[sz(i)]);
        }
    }
    // An invalid prediction scores infinity, which irls treats as a step that went too far and
    // halves.
    double pdev_of(const std::vector<double> &eta, const std::vector<double> &mu,
                   const std::vector<double> &b, double a) const {
        return valid(eta, mu) ? deviance(mu) + a * prob_.penalty(b.data()) : kInf;
    }
    // The working weights and responses at (eta, mu), zero where they are
    // not usable; the count of usable observations.
    int working(const std::vector<double> &eta, const std::vector<double> &mu,
                std::vector<double> &w, std::vector<double> &z) const;
    double evg(double la, double eps, double *score, double *edf);

    GlmProblem &prob_;
    const GlmFamily &fam_;
    const std::vector<double> &y_, &pw_, &mustart_;
    std::vector<double> off_, ypos_, pwpos_;
    std::vector<char> pos_;
    int n_, nobs_ = 0;
    bool gml_, known_;
    double cost_;
    int maxit_;
    const Host *host_;
    // search and evg append a row per point they evaluate, in the order visited, so it has to be
    // sorted before neighbouring rows mean anything.
    std::vector<Row> tab_;
    // the warm start of the derivative search
    std::vector<double> gbeta_, gdb_;
    // The log10 a at which gbeta_ and gdb_ were found; the three are updated together, since the
    // extrapolation in evg starts from this point.
    double glprev_ = 0.0;
};

int Fitter::working(const std::vector<double> &eta, const std::vector<double> &mu,
                    std::vector<double> &w, std::vector<double> &z) const {
    int nok = 0;
    for (int i = 0; i < n_; ++i) {
        const std::size_t k = sz(i);
        // With a log link and V(mu) = mu, at mu = 2, y = 3, weight 1 and no offset: me = 2, wi = 4
        // / 2 = 2 and zi = 0.693 + 1 / 2 = 1.193. The offset is taken off zi because the solver
        // fits the part of eta without it, and predictor adds it back.
        const double me = fam_.mu_eta(eta[k]);
        double wi = pw_[k] * me * me / fam_.variance(mu[k]);
        double zi = eta[k] - off_[k] + (y_[k] - mu[k]) / me;
        if (pos_[k] && std::isfinite(wi) && wi > 0.0 && std::isfinite(zi)) {
            ++nok;
        } else {
            // The response is zeroed along with the weight because 0 times a NaN or infinite
            // response is NaN, and would spoil the weighted sums that the solver gets.
            wi = 0.0;
            zi = 0.0;
        }
        w[k] = wi;
        z[k] = zi;
    }
    return nok;
}

// Iteratively reweighted least squares with step halving on the penalised deviance. A null, empty
// or unusable start means the family's starting values. With exact set, the factor, trace and
// determinant are renewed at the converged weights; otherwise they belong to the last step, whose
// weights were taken just before beta moved.
Irls Fitter::irls(double a, const std::vector<double> *start, bool want_edf, bool exact,
                  double eps) {
    const int n = n_, p = prob_.dim();
    Irls f;
    f.a = a;
    std::vector<double> beta, eta(sz(n)), mu(sz(n)), bnew(sz(p)), enew(sz(n)), mnew(sz(n)),
        w(sz(n)), z(sz(n));
    double old = kInf;
    auto from_start = [&] {
        // The empty beta marks that there is no earlier step to halve towards, and the infinite
        // old keeps the first step from passing as converged.
        beta.clear();
        mu = mustart_;
        for (int i = 0; i < n; ++i) eta[sz(i)] = fam_.linkfun(mu[sz(i)]);
        old = kInf;
    };
    if (start == nullptr || start->empty()) {
        from_start();
    } else {
        beta = *start;
        predictor(beta, eta, mu);
        old = pdev_of(eta, mu, beta, a);
        // A warm start that predicts values outside the family's range is dropped without an
        // error.
        if (!std::isfinite(old)) from_start();
    }
    double logdet = kNaN;
    int iter = 1;
    for (; iter <= maxit_; ++iter) {
        check_interrupt(host_);
        // More usable observations than q are required before the solve; since they are a subset
        // of those with positive weight, this also makes n - q in score at least 1.
        if (working(eta, mu, w, z) <= prob_.q()) throw Failure{21};
        if (prob_.fit(w.data(), z.data(), a, bnew.data(), &logdet, host_) != 0) throw Failure{20};
        predictor(bnew, enew, mnew);
        double nw = pdev_of(enew, mnew, bnew, a);
        // The first step from the family's starting values is taken as it is, even when its
        // penalised deviance is infinite; from then on there is a beta to step back to.
        if (!beta.empty()) {
            // The slack of 1e-12 keeps rounding from triggering halvings near convergence. After
            // 30 halvings about 1e-9 of the step is left; a finite value that is still higher is
            // then accepted, and a value that is not finite ends the fit with code 22.
            for (int k = 0; (!std::isfinite(nw) || nw > old * (1 + 1e-12) + 1e-12) && k < 30; ++k) {
                for (int j = 0; j < p; ++j) bnew[sz(j)] = (bnew[sz(j)] + beta[sz(j)]) / 2;
                predictor(bnew, enew, mnew);
                nw = pdev_of(enew, mnew, bnew, a);
            }
            if (!std::isfinite(nw)) throw Failure{22};
        }
        beta = bnew;
        eta = enew;
        mu = mnew;
        // The 0.1 keeps the ratio meaningful when the penalised deviance is near zero: a move from
        // 10.05 to 10 gives 0.05 / 10.1, about 0.005.
        const bool done = std::isfinite(old) && std::fabs(nw - old) / (std::fabs(nw) + 0.1) < eps;
        old = nw;
        if (done) {
            f.converged = true;
            break;
        }
    }
    // When the loop runs out, iter is maxit_ + 1, so it is capped to the number of steps taken.
    f.iter = std::min(iter, maxit_);
    f.wfit = w;
    // the trace from the last step's factor, which is still held
    if (want_edf && !exact) f.edf = prob_.edf(w.data(), a);
    f.dev = deviance(mu);
    if (exact) {
        // the trace and determinant at the weights of the converged fit
        working(eta, mu, w, z);
        // The solution in bnew is thrown away: this solve is made for its factor and determinant,
        // and beta, eta and mu stay those of the converged step.
        if (prob_.fit(w.data(), z.data(), a, bnew.data(), &logdet, host_) != 0) throw Failure{20};
        if (want_edf) f.edf = prob_.edf(w.data(), a);
        f.wfit = w;
    }
    f.w.resize(sz(n));
    for (int i = 0; i < n; ++i) {
        const double me = fam_.mu_eta(eta[sz(i)]);
        f.w[sz(i)] = pw_[sz(i)] * me * me / fam_.variance(mu[sz(i)]);
    }
    f.logdet = logdet;
    f.pdev = old;
    f.pen = prob_.penalty(beta.data());
    f.beta = std::move(beta);
    f.eta = std::move(eta);
    f.mu = std::move(mu);
    return f;
}

// Works from f and the family alone, without a solve. With gml_ the scale is profiled out or fixed
// at 1; otherwise the score depends on dev and edf, so f must come from an irls that was asked for
// the trace.
Score Fitter::score(const Irls &f) const {
    const int n = nobs_, q = prob_.q(), r = prob_.r();
    if (gml_) {
        // The determinant contains a factor a for each of the r penalised directions; taking r log
        // a off leaves a value that can be compared between different a.
        const double lsa = r * std::log(f.a);
        auto crit = [&](double phi) {
            return f.pdev / (2 * phi) - fam_.saturated_loglik(phi, n, ypos_.data(), pwpos_.data()) +
                   (f.logdet - lsa) / 2 - q / 2.0 * std::log(2 * kPi * phi);
        };
        double phi = 1.0;
        if (known_) {
            phi = 1.0;
        } else if (fam_.kind() == GlmKind::gamma) {
            // With this family the saturated likelihood is not a simple function of phi, so phi is
            // found numerically on the log scale, within a factor e^5 of the simple estimate. The
            // two floors keep the logarithm finite.
            const double p0 = std::max(f.pdev / std::max(n - q, 1), 1e-300);
            const double l0 = std::log(p0);
            phi = std::exp(brent_min([&](double l) { return crit(std::exp(l)); }, l0 - 5, l0 + 5,
                                     1e-10));
        } else {
            // the saturated part is -(n/2) log(2 pi phi) + const
            phi = f.pdev / (n - q);
        }
        return {crit(phi), phi};
    }
    // With n = 100, dev = 110, edf = 5 and cost 1 this is 1.1 + 0.1 - 1 = 0.2.
    if (known_) return {f.dev / n + 2 * cost_ * f.edf / n - 1, 1.0};
    // A cost above 1 makes each degree of freedom count for more and so favours smoother fits.
    // With n = 100, dev = 81, edf = 10 and cost 1, den is 90 and the score 8100 / 8100 = 1.
    const double den = n - cost_ * f.edf;
    return {n * f.dev / (den * den), kNaN};
}

// The position (in the table sorted by log a) of the lowest interior local
// minimum when the smallest score lies at the rough end, or level with it
// there to a part in 1e6; -1 otherwise (the rule of the Gaussian search).
int interior_minimum(const std::vector<Row> &tab) {
    const int ng = static_cast<int>(tab.size());
    const double dip = 1e-6;
    if (ng < 3) return -1;
    double lo = kInf;
    for (const Row &r : tab) lo = std::min(lo, r.score);
    // The first row is the smallest a. If its score is not finite or lies clearly above the lowest
    // one, the ordinary minimum is used.
    if (!std::isfinite(tab[0].score) || tab[0].score - lo > dip * std::fabs(lo)) return -1;
    std::vector<double> left(sz(ng)), right(sz(ng));
    // left[i] is the highest score in rows 0 to i, and right[i] the highest from row i on. For
    // scores 1.0, 1.4, 1.2, 1.5 the row of 1.2 has 1.4 on its left and 1.5 on its right, so it
    // counts as a real dip and its position 2 is returned.
    for (int i = 0; i < ng; ++i)
        left[sz(i)] = i == 0 ? tab[0].score : std::max(left[sz(i - 1)], tab[sz(i)].score);
    for (int i = ng - 1; i >= 0; --i)
        right[sz(i)] = i == ng - 1 ? tab[sz(i)].score
                                   : std::max(right[sz(i + 1)], tab[sz(i)].score);
    int best = -1;
    for (int j = 1; j < ng - 1; ++j) {
        const double v = tab[sz(j)].score;
        const bool ok = v < tab[sz(j - 1)].score && v < tab[sz(j + 1)].score &&
                        left[sz(j - 1)] - v > dip * std::fabs(v) &&
                        right[sz(j + 1)] - v > dip * std::fabs(v);
        // Equal minima go to the later row, which is the smoother fit.
        if (ok && (best < 0 || v <= tab[sz(best)].score)) best = j;
    }
    return best;
}

void sort_table(std::vector<Row> &tab) {
    std::stable_sort(tab.begin(), tab.end(), [](const Row &a, const Row &b) { return a.la < b.la; });
}

// Walks from start in steps of one decade until the score stops falling, then refines the best
// point with brent_min. The walk goes towards smaller a when the first step that way does not
// raise the score, and otherwise towards larger a, up to hi.
Search Fitter::search(double start, double hi, double eps) {
    const bool want = !gml_;
    std::vector<double> beta;
    // The walk just needs to bracket the minimum, so its fits may stop earlier than those of the
    // refinement.
    const double coarse = std::max(eps, 1e-7);
    struct Ev {
        double score, edf;
    };
    auto ev = [&](double la, double e) {
        // The previous point's coefficients start this fit. At the first point beta is empty, so
        // that fit begins from the family's starting values.
        Irls f = irls(std::pow(10.0, la), &beta, want, false, e);
        beta = f.beta;
        double sc = score(f).score;
        // Infinity keeps the comparisons and the choice of the smallest row well defined where a
        // NaN would not.
        if (!std::isfinite(sc)) sc = kInf;
        tab_.push_back({la, sc});
        return Ev{sc, f.edf};
    };
    start = std::min(start, hi);
    const Ev f0 = ev(start, coarse);
    double la = start - 1;
    Ev f1 = ev(la, coarse);
    bool rough = false;
    if (f1.score <= f0.score) {
        int rise = 0;
        double best = f1.score;
        for (;;) {
            // The walk gives up when the trace exceeds 98% of the observations, which is close to
            // interpolation, or after some 25 decades. The trace is there just for the criteria
            // that use it.
            if ((want && f1.edf > 0.98 * nobs_) || la < start - 25) {
                rough = true;
                break;
            }
            la -= 1;
            f1 = ev(la, coarse);
            if (f1.score < best) {
                best = f1.score;
                rise = 0;
            } else if (++rise >= 2) {
                break;
            }
        }
    } else {
        la = start;
        double best = f0.score;
        while (la + 1 <= hi) {
            la += 1;
            f1 = ev(la, coarse);
            if (f1.score < best) best = f1.score; else break;
        }
    }
    sort_table(tab_);
    // An inner minimum is looked for just when the walk ran out at the rough end, where the score
    // may fall again as the fit approaches the data.
    int k = rough ? interior_minimum(tab_) : -1;
    const bool interior = k >= 0;
    double lo, up;
    if (interior) {
        // The neighbours exist because interior_minimum returns neither the first nor the last
        // row.
        lo = tab_[sz(k - 1)].la;
        up = tab_[sz(k + 1)].la;
    } else {
        k = 0;
        for (int i = 1; i < static_cast<int>(tab_.size()); ++i)
            if (tab_[sz(i)].score < tab_[sz(k)].score) k = i;
        // One decade to each side of the best row, clipped to the range already walked.
        lo = std::max(tab_[sz(k)].la - 1, tab_.front().la);
        up = std::min(tab_[sz(k)].la + 1, tab_.back().la);
    }
    const double bl = tab_[sz(k)].la, vb = tab_[sz(k)].score, lmin = tab_.front().la;
    const double m = brent_min([&](double l) { return ev(l, eps).score; }, lo, up, 5e-4);
    const double objective = ev(m, eps).score;
    Search s;
    // The refined point is used if it is no worse than the best row; brent_min can settle in
    // another dip of the bracket, and then the row is kept.
    s.la = objective <= vb ? m : bl;
    s.interior = interior;
    // brent_min approaches an end of its bracket without landing on it, hence the margin of 0.01.
    s.edge = !interior && rough && s.la <= lmin + 1e-2;
    return s;
}

// One point of the derivative search: the converged fit at log10 a = la
// (from the previous fit moved along d beta / d log a), its criterion and
// trace, and the derivative of the criterion in log10 a by the envelope
// theorem, a pen / (2 phi) + (p - edf + sum_i w'_i h_i) / 2 - r / 2 per
// unit of log a.
double Fitter::evg(double la, double eps, double *score_out, double *edf_out) {
    const int n = n_, p = prob_.dim();
    // Predicts beta along the tangent. gdb_ is per unit of natural log a and la is in decades,
    // hence log(10): going from la = 2 to 1 adds -2.303 times gdb_.
    std::vector<double> b0 = gbeta_;
    if (!gbeta_.empty() && !gdb_.empty())
        for (int j = 0; j < p; ++j) b0[sz(j)] += gdb_[sz(j)] * (la - glprev_) * std::log(10.0);
    Irls f = irls(std::pow(10.0, la), &b0, false, false, eps);
    std::vector<double> h(sz(n)), db(sz(p)), deta(sz(n));
    double edf = 0.0;
    // Reads the factor that irls has just left in the problem, so no other fit may come between.
    // It supplies the trace too, which is why irls was not asked for it.
    prob_.deriv(f.wfit.data(), f.beta.data(), f.a, &edf, h.data(), db.data(), deta.data(), host_);
    f.edf = edf;
    const Score sc = score(f);
    auto wf = [&](int i, double e) {
        const double me = fam_.mu_eta(e);
        return pw_[sz(i)] * me * me / fam_.variance(fam_.linkinv(e));
    };
    double sw = 0.0;
    for (int i = 0; i < n; ++i) {
        if (!pos_[sz(i)]) continue;
        // A central difference for dw / d eta, with a step that grows with |eta| but not below
        // 1e-5: 1e-5 at eta = 0.5, 2e-4 at eta = -20.
        const double e = f.eta[sz(i)], step = 1e-5 * std::max(1.0, std::fabs(e));
        const double dwde = (wf(i, e + step) - wf(i, e - step)) / (2 * step);
        // deta is d eta / d log a, so the product of the first two is the change of the weight per
        // unit of log a.
        sw += dwde * deta[sz(i)] * h[sz(i)];
    }
    const double g = f.a * f.pen / (2 * sc.phi) + (prob_.q() + prob_.r() - edf + sw) / 2 -
                     prob_.r() / 2.0;
    gbeta_ = std::move(f.beta);
    gdb_ = std::move(db);
    glprev_ = la;
    tab_.push_back({la, sc.score});
    *score_out = sc.score;
    *edf_out = edf;
    // The derivative was per unit of natural log a; the search works in decades.
    return g * std::log(10.0);
}

// The step of the derivative search: two decades, or the secant's estimate
// of the root (one to four decades) once two derivatives are known.
double grad_step(double l1, double g1, bool have0, double l0, double g0) {
    if (!have0 || !std::isfinite(g0) || !std::isfinite(g1) || g1 == g0) return 2.0;
    // The distance from l1 to the zero of the line through both points. For (3, 8) and then (1, 4)
    // it is 4 * 2 / 4 = 2, and the step is 1.5 * 2 = 3 decades; the extra half makes it likely
    // that the step passes the root and brackets it.
    const double s = std::fabs(g1 * (l1 - l0) / (g1 - g0));
    // A derivative that does not increase with la gives a line whose zero lies on the wrong side,
    // so the default step is used.
    if (!std::isfinite(s) || (g1 - g0) * (l1 - l0) <= 0) return 2.0;
    return std::min(std::max(1.5 * s, 1.0), 4.0);
}

// Looks for the zero of the criterion's derivative in log10 a: steps out from start until the sign
// changes, then closes in on the root. It relies on evg, whose warm start is carried from point to
// point.
Search Fitter::search_grad(double start, double hi, double eps) {
    const double coarse = std::max(eps, 1e-6), fine = std::max(eps, 1e-8);
    // Emptying the warm start makes the first fit begin from the family's starting values,
    // whatever was searched before.
    gbeta_.clear();
    gdb_.clear();
    double sc = 0.0, edf = 0.0;
    start = std::min(start, hi);
    const double g0 = evg(start, coarse, &sc, &edf);
    Search s;
    double lo, glo, up, gup, lp = 0.0, gp = 0.0;
    bool have = false;
    // A positive derivative means the criterion rises with a, so the minimum lies at smaller a,
    // and lo moves down until its derivative is negative.
    if (g0 > 0) {
        lo = start;
        glo = g0;
        for (;;) {
            up = lo;
            gup = glo;
            lo = lo - grad_step(up, gup, have, lp, gp);
            lp = up; gp = gup; have = true;
            glo = evg(lo, coarse, &sc, &edf);
            if (glo < 0) break;
            // No change of sign before the fit nearly interpolates or some 25 decades have passed:
            // the last point is returned as the rough edge.
            if (edf > 0.98 * nobs_ || lo < start - 25) {
                s.la = lo;
                s.edge = true;
                return s;
            }
        }
    } else {
        up = start;
        gup = g0;
        for (;;) {
            lo = up;
            glo = gup;
            // The criterion is still not rising at the smooth end, so that end is the answer; edge
            // stays false here.
            if (up >= hi) {
                s.la = lo;
                return s;
            }
            up = std::min(up + grad_step(lo, glo, have, lp, gp), hi);
            lp = lo; gp = glo; have = true;
            gup = evg(up, coarse, &sc, &edf);
            if (gup > 0) break;
        }
    }
    // the root by regula falsi with the Illinois modification, stopped when
    // two successive estimates agree to 1e-3
    double a1 = lo, g1 = glo, a2 = up, g2 = gup, prev = kInf, cc = (lo + up) / 2;
    int side = 0;
    for (int k = 0; k < 40; ++k) {
        // The zero of the chord: with (1, -2) and (3, 2) it is (2 + 6) / 4 = 2.
        cc = (a1 * g2 - a2 * g1) / (g2 - g1);
        if (!std::isfinite(cc)) cc = (a1 + a2) / 2;
        const double gc = evg(cc, fine, &sc, &edf);
        if (std::fabs(cc - prev) < 1e-3 || gc == 0 || a2 - a1 < 1e-3) break;
        prev = cc;
        if (gc > 0) {
            a2 = cc; g2 = gc;
            // The upper end has moved twice running, so the stored derivative of the lower end is
            // halved, which pulls the next estimate towards it. Without this one end could stay
            // fixed and convergence would be slow.
            if (side == 1) g1 /= 2;
            side = 1;
        } else {
            a1 = cc; g1 = gc;
            if (side == -1) g2 /= 2;
            side = -1;
        }
    }
    s.la = cc;
    return s;
}

// TRUE when the working weights are the observed information (a canonical
// link: |d mu / d eta| = V(mu)), checked at the starting values.
bool canonical(const GlmFamily &fam, const std::vector<double> &mu, const std::vector<char> &pos) {
    for (std::size_t i = 0; i < mu.size(); ++i) {
        if (!pos[i]) continue;
        const double v = fam.variance(mu[i]);
        // Written as a negated <= so that a NaN counts as not canonical.
        if (!(std::fabs(std::fabs(fam.mu_eta(fam.linkfun(mu[i]))) - v) <= 1e-8 * v + 1e-300))
            return false;
    }
    return true;
}

// The deviance of the model of the intercept alone (and the offset) over
// the observations of positive weight: at the weighted mean without an
// offset, else by Fisher scoring as a glm of the intercept does it; NaN
// when that finds no valid fit.
double null_deviance(const GlmFamily &fam, const std::vector<double> &y,
                     const std::vector<double> &pw, const std::vector<double> &off,
                     const std::vector<char> &pos) {
    // Compact copies of the observations of positive weight, so the loops below need no test of
    // pos.
    std::vector<double> yy, ww, oo;
    for (std::size_t i = 0; i < y.size(); ++i)
        if (pos[i]) { yy.push_back(y[i]); ww.push_back(pw[i]); oo.push_back(off[i]); }
    const int n = static_cast<int>(yy.size());
    auto dev = [&](const std::vector<double> &mu) {
        double s = 0.0;
        for (int i = 0; i < n; ++i) s += fam.dev_resid(yy[sz(i)], mu[sz(i)], ww[sz(i)]);
        return s;
    };
    if (std::all_of(oo.begin(), oo.end(), [](double o) { return o == 0.0; })) {
        // For responses 1 and 3 with weights 1 and 3 the fitted mean is 10 / 4 = 2.5.
        double s = 0.0, sw = 0.0;
        for (int i = 0; i < n; ++i) { s += ww[sz(i)] * yy[sz(i)]; sw += ww[sz(i)]; }
        return dev(std::vector<double>(sz(n), s / sw));
    }
    // The starting values are made from the copy ys, so yy keeps the responses the deviance is
    // taken over.
    std::vector<double> mu(sz(n)), eta(sz(n)), ys = yy;
    if (fam.initialize(n, ys.data(), ww.data(), mu.data()) != 0) return kNaN;
    for (int i = 0; i < n; ++i) eta[sz(i)] = fam.linkfun(mu[sz(i)]);
    // Besides returning the deviance it overwrites eta and mu, which ok and the next scoring step
    // then read; so at has to be called before ok.
    auto at = [&](double b) {
        for (int i = 0; i < n; ++i) {
            eta[sz(i)] = b + oo[sz(i)];
            mu[sz(i)] = fam.linkinv(eta[sz(i)]);
        }
        return dev(mu);
    };
    auto ok = [&] { return fam.valideta(eta.data(), n) && fam.validmu(mu.data(), n); };
    // bold stays NaN until a step has been accepted. An invalid first step therefore returns NaN
    // at once, as there is no good intercept to halve towards.
    double devold = dev(mu), b = 0.0, bold = kNaN;
    for (int iter = 0; iter < 25; ++iter) {
        double swz = 0.0, sw = 0.0;
        for (int i = 0; i < n; ++i) {
            const double me = fam.mu_eta(eta[sz(i)]);
            // A zero slope carries no information on the intercept and would divide by zero in the
            // working response.
            if (me == 0.0) continue;
            const double w = ww[sz(i)] * me * me / fam.variance(mu[sz(i)]);
            swz += w * (eta[sz(i)] - oo[sz(i)] + (yy[sz(i)] - mu[sz(i)]) / me);
            sw += w;
        }
        if (!(sw > 0.0)) return kNaN;
        b = swz / sw;
        double d = at(b);
        for (int k = 0; !(std::isfinite(d) && ok()); ++k) {
            if (std::isnan(bold) || k >= 25) return kNaN;
            b = (b + bold) / 2;
            d = at(b);
        }
        if (std::fabs(d - devold) / (0.1 + std::fabs(d)) < 1e-8) return d;
        devold = d;
        bold = b;
    }
    // After 25 steps without convergence the last deviance is returned as it stands.
    return devold;
}

// Fletcher's scale estimate: the Pearson estimate over 1 + the mean of
// V'(mu) (y - mu) / V(mu).
double fletcher(const GlmFamily &fam, const std::vector<double> &y, const std::vector<double> &mu,
                const std::vector<char> &pos, double pearson) {
    double s = 0.0;
    int n = 0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        if (!pos[i]) continue;
        // The step of the numerical derivative is relative to mu, with a floor that keeps it from
        // being zero: 2e-6 at mu = 2 and 1e-14 at mu = 0.
        const double h = 1e-6 * std::max(std::fabs(mu[i]), 1e-8);
        const double dv = (fam.variance(mu[i] + h) - fam.variance(mu[i] - h)) / (2 * h);
        s += dv * (y[i] - mu[i]) / fam.variance(mu[i]);
        ++n;
    }
    s /= n;
    // A mean of 0.25 turns a Pearson estimate of 2.5 into 2. At -1 or below the divisor would be
    // zero or negative, so the plain Pearson estimate is returned, as it is when the mean is not
    // finite.
    return std::isfinite(s) && s > -1 ? pearson / (1 + s) : pearson;
}

// True makes glm_fit return status 23. The positive quantities are tested as !(x > 0), so that NaN
// fails too. nlambda selects the mode: 0 searches freely, 1 takes the given lambda, 2 searches
// between two.
bool bad_request(const GlmProblem &prob, const GlmRequest &req) {
    if (req.n < 1 || req.n != prob.nobs() || req.y == nullptr) return true;
    if (req.criterion < 0 || req.criterion > 1 || req.nlambda < 0 || req.nlambda > 2) return true;
    for (int k = 0; k < req.nlambda; ++k)
        if (!std::isfinite(req.lambda[k]) || !(req.lambda[k] > 0)) return true;
    if (!(std::isfinite(req.lamf) && req.lamf > 0) || !(std::isfinite(req.cost) && req.cost > 0))
        return true;
    if (!(std::isfinite(req.epsilon) && req.epsilon > 0) || req.maxit < 1) return true;
    if (req.offset)
        for (int i = 0; i < req.n; ++i)
            if (!std::isfinite(req.offset[i])) return true;
    return false;
}

// The warnings of the final fit at the edge of the family's range.
void edge_warnings(const GlmFamily &fam, const std::vector<double> &mu,
                   const std::vector<char> &pos, std::vector<int> &warnings) {
    // About 2.2e-15: fitted values this close to 0 or 1 are equal to the limit for practical
    // purposes.
    const double eps = 10 * DBL_EPSILON;
    bool b01 = false, r0 = false;
    for (std::size_t i = 0; i < mu.size(); ++i) {
        if (!pos[i]) continue;
        b01 = b01 || mu[i] < eps || mu[i] > 1 - eps;
        r0 = r0 || mu[i] < eps;
    }
    if (fam.binomial_like() && b01) warnings.push_back(-12);
    if (fam.poisson_like() && r0) warnings.push_back(-13);
}

// The smooth end of the search: log10 of a well above the trace of the
// penalised block's cross-product at the starting weights.
double smooth_end(GlmProblem &prob, const GlmFamily &fam, const GlmResult &res,
                  const std::vector<char> &pos) {
    std::vector<double> w0(res.pw.size(), 0.0);
    for (std::size_t i = 0; i < w0.size(); ++i) {
        if (!pos[i]) continue;
        const double mu = res.mustart[i], me = fam.mu_eta(fam.linkfun(mu));
        w0[i] = res.pw[i] * me * me / fam.variance(mu);
    }
    // A trace of 50 gives log10(50000) = 4.70. choose_a starts the search 3 below this, which is
    // log10 of the trace itself, here 1.70.
    return std::log10(1e3 * prob.trace0(w0.data()));
}

// log10 a of the final fit: given, the minimum of the criterion over a
// range (each point from the family's starting values), or the search's;
// edge when it lies at an end of the range searched.
double choose_a(Fitter &ft, GlmProblem &prob, const GlmFamily &fam, const GlmRequest &req,
                GlmResult &res, double wbar, bool *edge) {
    const int np = ft.nobs();
    // From the caller's lambda to log10 a: 100 observations, lambda 0.01, mean weight 2 and lamf 1
    // give a = 2 and la = 0.301. summarise applies the inverse, so the two have to change
    // together.
    auto la_of = [&](double lam) { return std::log10(np * lam * wbar / req.lamf); };
    const bool gml = req.criterion == 1;
    *edge = false;
    res.chosen = "criterion";
    if (req.nlambda == 1) {
        res.chosen = "given";
        return la_of(req.lambda[0]);
    }
    if (req.nlambda == 2) {
        const double l0 = la_of(std::min(req.lambda[0], req.lambda[1]));
        const double l1 = la_of(std::max(req.lambda[0], req.lambda[1]));
        // A null start makes each value independent of the path the minimiser took. These points
        // are not entered in the table, since search and evg are what fill it.
        const double la = brent_min([&](double l) {
            return ft.score(ft.irls(std::pow(10.0, l), nullptr, !gml, false, req.epsilon)).score;
        }, l0, l1, 1e-4);
        *edge = la - l0 < 1e-3 || l1 - la < 1e-3;
        return la;
    }
    const double hi = smooth_end(prob, fam, res, ft.pos());
    // The derivative search differentiates beta with the working weights as the second derivatives
    // of the deviance, which holds for a canonical link; in other cases the search by values is
    // used.
    const Search s = gml && canonical(fam, res.mustart, ft.pos())
                         ? ft.search_grad(hi - 3, hi, req.epsilon)
                         : ft.search(hi - 3, hi, req.epsilon);
    *edge = s.edge;
    if (s.interior) res.warnings.push_back(-4);
    return s.la;
}

// The hat values w_i x_i' H^-1 x_i of the final fit, from its factor.
void hat_values(GlmProblem &prob, Irls &f, std::vector<double> &hat, const Host *host) {
    // Must run right after the final fit, while its factor is held, and with f.wfit, the weights
    // that factor was made from.
    const int n = prob.nobs();
    std::vector<double> h(sz(n)), db(sz(prob.dim())), deta(sz(n));
    double edf = 0.0;
    prob.deriv(f.wfit.data(), f.beta.data(), f.a, &edf, h.data(), db.data(), deta.data(), host);
    hat.resize(sz(n));
    // deriv returns h without the weight, so it is multiplied in here; a zero weight gives exactly
    // 0 even if h is not finite.
    for (int i = 0; i < n; ++i) hat[sz(i)] = f.wfit[sz(i)] == 0.0 ? 0.0 : f.wfit[sz(i)] * h[sz(i)];
}

// The summaries of the final fit f into res.
void summarise(Fitter &ft, const GlmFamily &fam, const GlmRequest &req, Irls &f, const Score &sc,
               double wbar, GlmResult &res) {
    // Reads f.mu and f.edf before moving the vectors of f into the result; f must not be used for
    // its vectors afterwards.
    const std::vector<char> &pos = ft.pos();
    const int np = ft.nobs();
    double pearson = 0.0;
    for (std::size_t i = 0; i < pos.size(); ++i)
        if (pos[i]) {
            const double r = res.y[i] - f.mu[i];
            pearson += res.pw[i] * r * r / fam.variance(f.mu[i]);
        }
    res.pearson = pearson;
    // The Pearson estimate divides by the observations less the trace, so f must carry its edf; a
    // family of known scale reports 1.
    res.scale = fam.known_scale() ? 1.0 : fletcher(fam, res.y, f.mu, pos, pearson / (np - f.edf));
    res.null_deviance = null_deviance(fam, res.y, res.pw, ft.off(), pos);
    res.nobs = np;
    res.a = f.a;
    res.lambda = f.a * req.lamf / (np * wbar);
    // This equals log10 a + log10(lamf / wbar), the same shift that the table's rows get below, so
    // the chosen value and the table share one scale.
    res.loglambda = std::log10(np * res.lambda);
    res.deviance = f.dev;
    res.pdev = f.pdev;
    res.penalty = f.pen;
    res.edf = f.edf;
    res.logdet = f.logdet;
    res.score = sc.score;
    res.phi = sc.phi;
    res.iter = f.iter;
    res.converged = f.converged;
    res.beta = std::move(f.beta);
    res.eta = std::move(f.eta);
    res.mu = std::move(f.mu);
    res.w = std::move(f.w);
    std::vector<Row> &tab = ft.table();
    // The rows were added in the order the search visited them; the result lists them by
    // increasing a.
    sort_table(tab);
    const double shift = std::log10(req.lamf / wbar);
    for (const Row &r : tab) {
        res.tab_loglambda.push_back(r.la + shift);
        res.tab_score.push_back(r.score);
    }
}

void fit_body(GlmProblem &prob, const GlmFamily &fam, const GlmRequest &req, GlmResult &res,
              const Host *host) {
    Fitter ft(prob, fam, res, req.offset, req, host);
    double wsum = 0.0;
    // The mean weight is taken over the observations of positive weight, to match the count it is
    // multiplied by in the conversions of lambda.
    for (int i = 0; i < req.n; ++i)
        if (ft.pos()[sz(i)]) wsum += res.pw[sz(i)];
    const double wbar = wsum / ft.nobs();
    bool edge = false;
    const double la = choose_a(ft, prob, fam, req, res, wbar, &edge);
    // the final fit starts from the family's starting values, so that its
    // iterations are counted and maxit bounds them
    Irls f = ft.irls(std::pow(10.0, la), nullptr, true, true, req.epsilon);
    // Comes straight after the final fit because it reads the factor that fit left in the problem.
    if (req.hat) hat_values(prob, f, res.hat, host);
    const Score sc = ft.score(f);
    if (!f.converged) res.warnings.push_back(-11);
    edge_warnings(fam, f.mu, ft.pos(), res.warnings);
    if (edge) res.warnings.push_back(-14);
    summarise(ft, fam, req, f, sc, wbar, res);
}

}  // namespace

// In the centres form idx gives the centre of each observation, so n may differ from the number of
// centres; otherwise n has to equal the form's number of rows. Bad sizes or indices throw
// std::invalid_argument.
GlmProblem::GlmProblem(GlmForm &form, const int *idx, int n, const double *g2, int q, int r)
    : form_(form), n_(n), q_(q), r_(r) {
    const bool centres = form.kind() == GlmForm::kCentres;
    if (q < 0 || r < 0 || n < 1 || (!centres && n != form.nobs()) || (centres && idx == nullptr))
        throw std::invalid_argument("GlmProblem: inconsistent sizes");
    if (centres) {
        idx_.assign(idx, idx + n);
        for (int k : idx_)
            if (k < 0 || k >= form.dim()) throw std::invalid_argument("GlmProblem: centre out of range");
    }
    // g2 must hold one value per centre in the centres form and one per observation otherwise; its
    // length cannot be checked here.
    g2_.assign(g2, g2 + (centres ? form.dim() : n));
}

// Sums a value per observation into its centre: indices 0, 2, 0 with values 1, 5, 2 and three
// centres give 3, 0, 5. It needs idx_, which is filled in the centres form alone.
void GlmProblem::aggregate(const double *v, double *out) const {
    std::fill(out, out + form_.dim(), 0.0);
    for (int i = 0; i < n_; ++i) out[idx_[sz(i)]] += v[i];
}

double GlmProblem::trace0(const double *w) const {
    double s = 0.0;
    if (form_.kind() == GlmForm::kCentres) {
        std::vector<double> wc(sz(form_.dim()));
        aggregate(w, wc.data());
        for (int j = 0; j < form_.dim(); ++j) s += wc[sz(j)] * g2_[sz(j)];
    } else {
        for (int i = 0; i < n_; ++i) s += w[i] * g2_[sz(i)];
    }
    return s;
}

// Without the offset, which Fitter::predictor adds. In the centres form the coefficients are the
// values at the centres, so they are just looked up.
void GlmProblem::eta(const double *b, double *out) const {
    if (form_.kind() == GlmForm::kCentres) {
        for (int i = 0; i < n_; ++i) out[i] = b[idx_[sz(i)]];
    } else {
        form_.design_apply(b, out);
    }
}

// The design form leaves the first q_ coefficients unpenalised: b = (5, 1, 2) with q_ = 1 gives 1
// + 4 = 5. In the centres form the product of the penalty matrix and b is a by-product that is not
// needed here.
double GlmProblem::penalty(const double *b) const {
    if (form_.kind() == GlmForm::kCentres) {
        std::vector<double> omb(sz(form_.dim()));
        return form_.penalty(b, omb.data());
    }
    double s = 0.0;
    for (int j = q_; j < form_.dim(); ++j) s += b[j] * b[j];
    return s;
}

// In the centres form the least squares problem depends on the observations through the sums of w
// and of w z at each centre, so the system has the size of the centres. The factor stays in form_
// for edf and deriv; a nonzero return is a failure.
int GlmProblem::fit(const double *w, const double *z, double a, double *b, double *logdet,
                    const Host *host) {
    if (form_.kind() == GlmForm::kDesign) return form_.solve(w, z, a, b, logdet, host);
    const int p = form_.dim();
    std::vector<double> wc(sz(p)), wz(sz(n_)), v(sz(p));
    aggregate(w, wc.data());
    for (int i = 0; i < n_; ++i) wz[sz(i)] = w[i] * z[i];
    aggregate(wz.data(), v.data());
    return form_.solve(wc.data(), v.data(), a, b, logdet, host);
}

// Needs the factor of a fit made with the same w and a. With H = X'WX + a S, the trace of H^-1
// X'WX is p - a tr(H^-1 S), which the design form uses: p = 10, a = 2 and a penalised diagonal sum
// of 3 give 4. In the centres form X'WX is diagonal and is summed directly.
double GlmProblem::edf(const double *w, double a) {
    const int p = form_.dim();
    std::vector<double> d(sz(p));
    form_.inverse_diagonal(d.data());
    double s = 0.0;
    if (form_.kind() == GlmForm::kCentres) {
        std::vector<double> wc(sz(p));
        aggregate(w, wc.data());
        for (int j = 0; j < p; ++j) s += wc[sz(j)] * d[sz(j)];
        return s;
    }
    for (int j = q_; j < p; ++j) s += d[sz(j)];
    return p - a * s;
}

// Differentiating the penalised equations gives d beta / d log a = -H^-1 (a S b); deta is the same
// change in the predictor. Like edf, it reads the factor of the last fit, so w and a must be those
// of that fit.
void GlmProblem::deriv(const double *w, const double *b, double a, double *edf, double *h,
                       double *db, double *deta, const Host *host) {
    const int p = form_.dim();
    std::vector<double> sb(sz(p), 0.0), d(sz(p));
    if (form_.kind() == GlmForm::kCentres) {
        // Called for the product it writes into sb; its return value is not needed.
        form_.penalty(b, sb.data());
        for (double &v : sb) v *= a;
    } else {
        for (int j = q_; j < p; ++j) sb[sz(j)] = a * b[j];
    }
    form_.inverse_diagonal(d.data());
    form_.inverse_apply(sb.data(), db);
    for (int j = 0; j < p; ++j) db[j] = -db[j];
    if (form_.kind() == GlmForm::kCentres) {
        std::vector<double> wc(sz(p));
        aggregate(w, wc.data());
        double s = 0.0;
        for (int j = 0; j < p; ++j) s += wc[sz(j)] * d[sz(j)];
        *edf = s;
        for (int i = 0; i < n_; ++i) {
            // A row of the design picks out one centre here, so x_i' H^-1 x_i is that centre's
            // diagonal element.
            h[i] = d[sz(idx_[sz(i)])];
            deta[i] = db[idx_[sz(i)]];
        }
        return;
    }
    double s = 0.0;
    for (int j = q_; j < p; ++j) s += d[sz(j)];
    *edf = p - a * s;
    form_.leverages(h, host);
    form_.design_apply(db, deta);
}

int glm_fit(GlmProblem &prob, const GlmRequest &req, GlmResult &res, const Host *host) {
    // Clears what an earlier fit left in res, warnings and table included.
    res = GlmResult();
    GlmFamily fam;
    res.status = GlmFamily::make(req.family, req.link, fam);
    if (res.status != 0) return res.status;
    if (bad_request(prob, req)) return res.status = 23;
    const int n = req.n;
    res.y.assign(req.y, req.y + n);
    res.pw.assign(sz(n), 1.0);
    if (req.pw) std::copy(req.pw, req.pw + n, res.pw.begin());
    res.mustart.assign(sz(n), 0.0);
    // Works on the copies in res, so the caller's arrays are left as they were.
    res.status = fam.initialize(n, res.y.data(), res.pw.data(), res.mustart.data());
    if (res.status != 0) return res.status;
    try {
        fit_body(prob, fam, req, res, host);
    } catch (const Failure &e) {
        // After a failure y and pw are kept and the rest is reset, so that no half-filled summary
        // is returned. They are moved out first because the reset would destroy them. Exceptions
        // of other types pass through to the caller.
        std::vector<double> y = std::move(res.y), pw = std::move(res.pw);
        res = GlmResult();
        res.y = std::move(y);
        res.pw = std::move(pw);
        res.status = e.code;
    }
    return res.status;
}

// Returns 0 on success and 1 when the centres are too few or the polynomial part is rank
// deficient; form_ and coefficients are usable after a 0.
int GlmThinPlate::build(const double *centres, int p, int d, int m, int nthreads,
                        const Host *host) {
    int mm = m, pp = p, dd = d, ld = std::max(p, 1), nc = 0, ldc = 1, npoly = 0, info = 0;
    const int q = mkpoly_(&mm, &dd);
    // More centres than polynomial columns are needed, or no penalised direction would be left.
    if (q < 1 || p <= q) return 1;
    std::vector<double> t(sz(static_cast<long long>(p) * q));
    std::vector<int> iw(sz(d));
    // No covariates are passed (nc is 0), so a single dummy with leading dimension 1 fills their
    // place.
    double dummy = 0.0;
    dmaketg_(&mm, &pp, &dd, const_cast<double *>(centres), &ld, &dummy, &ldc, &nc, &npoly,
             t.data(), &ld, iw.data(), &info);
    if (info != 0) return 1;
    // the Householder QR of the polynomial part (no column moved)
    qraux_.assign(sz(q), 0.0);
    std::vector<int> jpvt(sz(q), 0);
    std::vector<double> work(sz(q));
    la::dqrdc(t.data(), p, p, q, qraux_.data(), jpvt.data(), work.data(), 0);
    double rmax = 0.0;
    for (int j = 0; j < q; ++j) rmax = std::max(rmax, std::fabs(t[sz(static_cast<long long>(j) * p + j)]));
    // The diagonal of R shows dependent columns: an element not above 1e-7 of the largest means
    // that the centres do not determine the polynomial. The negated test also rejects NaN.
    for (int j = 0; j < q; ++j)
        if (!(std::fabs(t[sz(static_cast<long long>(j) * p + j)]) > 1e-7 * rmax)) return 1;
    std::vector<double> om, ch;
    if (thin_plate_penalty(centres, p, d, m, t.data(), q, qraux_.data(), nthreads, host, om, g2_,
                           b12_, ch) != 0)
        return 1;
    // Copied before t is moved into the form below, because coefficients needs the decomposition
    // later.
    qr_ = t;
    p_ = p;
    q_ = q;
    holder_ = std::make_unique<GlmForm>(std::move(om), p, std::move(t),
                                        std::vector<double>(qraux_), q, std::move(ch));
    // A plain pointer into holder_: another build replaces the object and ends the old pointer's
    // use.
    form_ = holder_.get();
    return 0;
}

// Turns the values b at the centres into q polynomial coefficients followed by p radial ones, so
// coef needs room for q + p. It uses the decomposition and b12_ that build stored.
void GlmThinPlate::coefficients(const double *b, double *coef) const {
    const int p = p_, q = q_;
    double *cf = coef + q;
    form_->penalty(b, cf);  // c = Omega b
    // Q'c (its trailing part gamma) and Q'b (its leading part)
    std::vector<double> qc(sz(p)), qb(sz(p)), dummy(1);
    int info = 0;
    // Job 1000 asks dqrsl for Q'y alone, so the other outputs are not touched and a dummy of one
    // element can stand for them.
    la::dqrsl(qr_.data(), p, p, q, qraux_.data(), cf, dummy.data(), qc.data(), dummy.data(),
              dummy.data(), dummy.data(), 1000, &info);
    la::dqrsl(qr_.data(), p, p, q, qraux_.data(), b, dummy.data(), qb.data(), dummy.data(),
              dummy.data(), dummy.data(), 1000, &info);
    const int r = p - q;
    // The right-hand side is the leading part of Q'b less B12 times gamma, with b12_ stored by
    // columns as q by r. The triangular solve then overwrites it with the polynomial coefficients.
    for (int i = 0; i < q; ++i) {
        double s = qb[sz(i)];
        for (int j = 0; j < r; ++j) s -= b12_[sz(static_cast<long long>(j) * q + i)] * qc[sz(q + j)];
        coef[i] = s;
    }
    // R1 d = that (R1 upper, in the leading q x q block of qr)
    la::dtrsv('U', 'N', 'N', q, qr_.data(), p, coef, 1);
}

}  // namespace vd
