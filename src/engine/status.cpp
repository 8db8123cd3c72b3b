// status.cpp -- the table of statuses (one line each) and their lookup.
#include "engine/status.h"


namespace vd {

namespace {

// One sentence for storage the engine could not have, whatever code
// carries it (the hosts say what to make smaller).
constexpr const char *kOutOfMemory = "not enough memory for the workspace of this fit";
// Shared by statuses 134 to 137 of dsnsm_: the four codes stay distinct in the table, so a caller
// can still tell them apart by number where the sentence is the same.
constexpr const char *kSvdFailed = "the singular value decomposition failed to converge";
// Each fit reports this under two codes, dtpss_ as 204 and 213, dsnsm_ as 205 and 213; a change of
// wording here reaches all four, and the families linked to them.
constexpr const char *kEmptyRange = "the search range is empty: lower limit above upper limit";
// Serves status 214 of both dtpss_ and dsnsm_, and is kept apart from kBadGrid, which is their
// status 202: here the table that receives the criterion is at issue, there the number of points
// itself.
constexpr const char *kShortGrid =
    "invalid number of grid points: the criterion table is shorter than the grid";
// Status 1 of dtpss_ and of dptpss_. The condition 2m > d excludes, for example, m = 1 with d = 2,
// since 2 is not above 2, while m = 2 with d = 3 passes as 4 > 3.
constexpr const char *kBadArgsTpss =
    "invalid arguments: need at least one observation, m >= 1, d >= 1, 2m > d and 0 <= ngrid";
// The code for this differs by family: 3 in dtpss_ and dptpss_, but 2 in dsnsm_ and dtpkm_. A
// status number therefore means nothing without its family.
constexpr const char *kShortReal = "internal error: the real workspace is too short";
// Follows kShortReal by one in each family that uses both: 4 in dtpss_ and dptpss_, 3 in dsnsm_
// and dtpkm_. It also stands at 1003 of dptpss_, which is status 3 of dsnsm_ seen through the
// offset.
constexpr const char *kShortInt = "internal error: the integer workspace is too short";
// Status 11 of dtpss_ but status 5 of dptpss_, whose own 11 would be a different matter; the text
// is shared, the numbering is not.
constexpr const char *kBadPoly = "the polynomial part could not be built for this order and dimension";
// Status 202 of dtpss_ and of dsnsm_, raised in the search stage; the same complaint at setup is
// kGridOrTau, which covers two causes under one code.
constexpr const char *kBadGrid = "invalid number of grid points";
// One sentence for two causes, because status 4 of dsnsm_ and of dtpkm_ does not say which of the
// two arguments was refused.
constexpr const char *kGridOrTau = "invalid number of grid points or negative truncation tolerance";

using S = Stage;

// Lookups scan from the top and stop at the first line that matches family, code and variant, so a
// second line with the same three would not be reached. A line with a variant needs a plain one
// beside it, or callers that pass no variant find nothing. Shared lines (family "") must keep the
// variant empty, since status_entry asks for no other there, and code 0 must stay out as it means
// success. The functions below fill {criterion} and {1}, {2}, ...; {option} is left in the text
// they return.
constexpr StatusEntry kTable[] = {
    // shared by every family: the search's warnings, an interrupt
    {"", -1, "", S::search, "the {criterion} minimum lies at the lower edge of the search range; the chosen lambda may not minimise {criterion}"},
    {"", -2, "", S::search, "the {criterion} minimum lies at the upper edge of the search range; the chosen lambda may not minimise {criterion}"},
    {"", -3, "", S::decomposition, "the penalty has lower rank than declared: its null space was enlarged"},
    {"", -4, "", S::search, "the {criterion} criterion is lower at the interpolating (small lambda) edge of the search range than at its interior local minimum, which was chosen (duplicated observations, or replicates with almost no pure error, pull the criterion down towards interpolation)"},
    {"", 900, "", S::interrupt, "the fit was interrupted"},

    // dtpss_: the full thin-plate fit (10 + k: dsetup_, 100 + k: the
    // decomposition, 200 + k: the fit)
    {"dtpss_", 1, "", S::setup, kBadArgsTpss},
    {"dtpss_", 2, "", S::setup, "two observations have the same coordinates but different covariate values"},
    {"dtpss_", 3, "", S::setup, kShortReal},
    {"dtpss_", 4, "", S::setup, kShortInt},
    {"dtpss_", 5, "", S::setup, "too few distinct design points: the polynomial part and covariates need more distinct points than there are"},
    {"dtpss_", 11, "", S::setup, kBadPoly},
    {"dtpss_", 12, "", S::setup, "internal error: a leading dimension is shorter than the number of points"},
    {"dtpss_", 101, "", S::decomposition, "internal error: the decomposition workspace is too short"},
    {"dtpss_", 102, "", S::decomposition, "the design is degenerate: the projected kernel is numerically rank deficient (points too close together or covariates collinear with the polynomial part?)"},
    {"dtpss_", 102, "nocov", S::decomposition, "the design is degenerate: the projected kernel is numerically rank deficient (points too close together?)"},
    {"dtpss_", 103, "", S::decomposition, "the singular value decomposition of the projected kernel failed to converge"},
    {"dtpss_", 104, "", S::decomposition, "internal error: the leading dimension of the projected kernel is too small"},
    {"dtpss_", 201, "", S::search, "too few distinct design points for the polynomial part and covariates"},
    {"dtpss_", 202, "", S::search, kBadGrid},
    {"dtpss_", 203, "", S::search, "internal error: the fit workspace is too short"},
    {"dtpss_", 204, "", S::search, kEmptyRange},
    {"dtpss_", 211, "", S::search, "the kernel has no positive singular value"},
    {"dtpss_", 212, "", S::search, "the singular values of the kernel are not in order or not positive"},
    {"dtpss_", 213, "", S::search, kEmptyRange},
    {"dtpss_", 214, "", S::search, kShortGrid},
    {"dtpss_", 221, "", S::evaluation, "the polynomial part is numerically singular: covariates collinear with the polynomial terms, or too few distinct points"},
    {"dtpss_", 221, "nocov", S::evaluation, "the polynomial part is numerically singular: the points in 'x' lie (nearly) on a curve or surface on which the polynomial terms are dependent (e.g. all on one line); 'x' needs points spread over the region"},

    // vdr_tpss: the engine's full fit (dtpss_'s statuses and these)
    {"vdr_tpss", 6, "", S::search, "'df' cannot be reached: the trace of the fit lies between the number of polynomial and covariate terms and that plus the number of penalised directions the data determine; give a smaller 'df'"},
    {"vdr_tpss", 7, "", S::setup, "'weights' must be finite and non-negative with at least one positive value, and 'df' a number"},
    {"vdr_tpss", 8, "", S::memory, kOutOfMemory},
    {"vdr_tpss", 9, "", S::evaluation, "the fit could not be evaluated at the observations of weight zero"},
    {"vdr_tpss", 105, "", S::decomposition, "the symmetric eigensolver failed to converge on the projected kernel"},
    {"vdr_tpss", 108, "", S::memory, kOutOfMemory},
    {"vdr_tpss", 205, "", S::decomposition, "the eigenvalue iteration on the tridiagonal form of the projected kernel failed to converge"},
    {"vdr_tpss", 208, "", S::memory, kOutOfMemory},

    // dsnsm_: the semi-norm fit (100 + k: the decomposition, 200 + k: the
    // fit; 7, 8 and 301 the engine's)
    {"dsnsm_", 1, "", S::setup, "invalid dimensions: need observations, columns, and nnull below the number of columns and the number of observations"},
    {"dsnsm_", 2, "", S::setup, kShortReal},
    {"dsnsm_", 3, "", S::setup, kShortInt},
    {"dsnsm_", 4, "", S::setup, kGridOrTau},
    {"dsnsm_", 7, "", S::setup, "'weights' must be non-negative and finite"},
    {"dsnsm_", 8, "", S::memory, kOutOfMemory},
    {"dsnsm_", 9, "", S::setup, "the problem is too large for the workspace of a single fit on the LINPACK decomposition: use the LAPACK decomposition"},
    {"dsnsm_", 101, "", S::decomposition, "internal error: the leading dimension of the design or of the penalty is too small"},
    {"dsnsm_", 102, "", S::decomposition, "internal error: the store of the decomposition is too short"},
    {"dsnsm_", 103, "", S::decomposition, "internal error: the workspace of the decomposition is too short"},
    {"dsnsm_", 104, "", S::decomposition, "internal error: the integer workspace of the decomposition is too short"},
    {"dsnsm_", 105, "", S::decomposition, "the penalty is numerically zero: nothing is penalised (give a penalty with at least one positive eigenvalue, or fit by least squares)"},
    {"dsnsm_", 106, "", S::decomposition, "the penalty has lower rank than declared, and the unpenalised directions it leaves are as many as the observations: nothing is left to estimate the error"},
    {"dsnsm_", 111, "", S::decomposition, "the penalty has higher rank than ncol - nnull: 'nnull' is too large for this penalty"},
    {"dsnsm_", 112, "", S::decomposition, "internal error: the penalty has no columns or its leading dimension is too small"},
    {"dsnsm_", 121, "", S::decomposition, "the penalty factor is singular"},
    {"dsnsm_", 122, "", S::decomposition, "internal error: the sizes passed to the transformation of the design are out of range"},
    {"dsnsm_", 131, "", S::decomposition, "internal error: the workspace is too short for a design with more columns than residual degrees of freedom"},
    {"dsnsm_", 132, "", S::decomposition, "the truncation tolerance 'tau' is negative"},
    {"dsnsm_", 133, "", S::decomposition, "internal error: the leading dimension is too small for a design with more columns than rows"},
    {"dsnsm_", 134, "", S::decomposition, kSvdFailed},
    {"dsnsm_", 135, "", S::decomposition, kSvdFailed},
    {"dsnsm_", 136, "", S::decomposition, kSvdFailed},
    {"dsnsm_", 137, "", S::decomposition, kSvdFailed},
    {"dsnsm_", 138, "", S::decomposition, "too few observations for the unpenalised directions, or internal sizes out of range"},
    {"dsnsm_", 201, "", S::search, "internal error: the sizes passed to the fit are out of range"},
    {"dsnsm_", 202, "", S::search, kBadGrid},
    {"dsnsm_", 203, "", S::search, "internal error: the store of the decomposition is too short for the fit"},
    {"dsnsm_", 204, "", S::search, "internal error: the fit workspace is too short"},
    {"dsnsm_", 205, "", S::search, kEmptyRange},
    {"dsnsm_", 211, "", S::search, "the penalised design has no positive singular value"},
    {"dsnsm_", 212, "", S::search, "the singular values of the penalised design are not in order or not positive"},
    {"dsnsm_", 213, "", S::search, kEmptyRange},
    {"dsnsm_", 214, "", S::search, kShortGrid},
    {"dsnsm_", 221, "", S::evaluation, "the unpenalised columns of the design are numerically collinear"},
    {"dsnsm_", 222, "", S::evaluation, "the penalty factor is singular: the penalised part cannot be mapped back to coefficients"},
    {"dsnsm_", 301, "", S::search, "'df' lies outside the traces this fit can reach: above the unpenalised dimension and at most that plus the number of positive singular values; choose a smaller 'df'"},

    // dptpss_: the partial thin-plate fit (1000 + k: dsnsm_'s status k)
    {"dptpss_", 1, "", S::setup, kBadArgsTpss},
    {"dptpss_", 2, "", S::setup, "two observations have the same coordinates but different values of 'covariates'"},
    {"dptpss_", 3, "", S::setup, kShortReal},
    {"dptpss_", 4, "", S::setup, kShortInt},
    {"dptpss_", 5, "", S::setup, kBadPoly},
    {"dptpss_", 6, "", S::evaluation, "the penalty has lower rank than expected (design points nearly collinear?): the fit cannot be mapped back to kernel coefficients"},
    {"dptpss_", 8, "", S::memory, kOutOfMemory},
    {"dptpss_", 9, "", S::setup, "too many distinct points for a partial thin-plate fit on the LINPACK decomposition: its workspace exceeds the largest integer length; use the LAPACK decomposition"},
    {"dptpss_", 1001, "", S::setup, "too few distinct design points for the polynomial part and 'covariates'"},
    {"dptpss_", 1003, "", S::setup, kShortInt},

    // dtpkm_: the reduced-basis fit (dsnsm_'s statuses and these)
    {"dtpkm_", 1, "", S::setup, "invalid arguments: need more observations and more basis points than polynomial terms, and 2m > d"},
    {"dtpkm_", 2, "", S::setup, kShortReal},
    {"dtpkm_", 3, "", S::setup, kShortInt},
    {"dtpkm_", 4, "", S::setup, kGridOrTau},
    {"dtpkm_", 8, "", S::memory, kOutOfMemory},
    {"dtpkm_", 9, "", S::setup, "the problem is too large for a single fit: use fewer basis points"},
    {"dtpkm_", 101, "", S::setup, "more basis points than observations"},
    // the matrix-free full-rank fit (engine = "krylov")
    {"vdr_tps_krylov", 1, "", S::setup, "invalid arguments for engine = \"krylov\" (need m >= 1, d >= 1, 2m > d, ngrid >= 0, cost >= 0, at least one thread and covariates in a column each)"},
    {"vdr_tps_krylov", 2, "", S::decomposition, "the polynomial part and the covariates are numerically singular at the distinct points: 'x' needs points spread over the region, and the covariates must not be collinear with the polynomial terms"},
    {"vdr_tps_krylov", 2, "nocov", S::decomposition, "the polynomial part is numerically singular at the distinct points: 'x' needs points spread over the region"},
    {"vdr_tps_krylov", 4, "", S::setup, "the covariates differ between observations at one design point (or at points equal to rounding): the matrix-free engine needs one value of each covariate per distinct point; fit such covariates with the exact engine, where they enter as free linear terms"},
    // its options (krylov/krylov_options.h): {option} is the host's spelling
    {"vdr_tps_krylov", 41, "", S::setup, "{option} must be a whole number from 2 to 2147483647 (the random probes of the first round)"},
    {"vdr_tps_krylov", 42, "", S::setup, "{option} must be a whole number from the initial number of probes to 2147483647 (the probes at most)"},
    {"vdr_tps_krylov", 43, "", S::setup, "{option} must be a whole number from 10 to 2147483647 (the Lanczos steps of the first round)"},
    {"vdr_tps_krylov", 44, "", S::setup, "{option} must be a whole number from the initial number of Lanczos steps to 2147483647 (the steps at most)"},
    {"vdr_tps_krylov", 45, "", S::setup, "{option} must be a positive number (the Monte-Carlo tolerance on log10(n lambda-hat), in decades)"},
    {"vdr_tps_krylov", 46, "", S::setup, "{option} must be a positive number (the relative residual of the penalised system at which the solve stops)"},
    {"vdr_tps_krylov", 47, "", S::setup, "{option} must be a whole number from 1 to 2147483647 (the steps of the solve at most)"},
    {"vdr_tps_krylov", 48, "", S::setup, "{option} must be a whole number from 0 to 2^53 - 1 (the seed of the random probes)"},
    {"vdr_tps_krylov", 49, "", S::setup, "{option} must be a whole number from 2 to 2147483647 (the random probes of the estimated hat values)"},
    {"vdr_tps_krylov", 50, "", S::setup, "{option} must be one of \"auto\", \"exact\", \"hierarchical\" (the kernel product: chosen by size, tiled, or a hierarchical-matrix approximation)"},
    {"vdr_tps_krylov", 51, "", S::setup, "{option} must be a number in (0, 0.1), e.g. 1e-8 (the relative error of the hierarchical kernel product)"},
    {"vdr_tps_krylov", 52, "", S::setup, "{option} must be \"double\" or \"single\" (the precision of the kernel tiles of the Lanczos runs and the solve)"},
    {"vdr_tps_krylov", 53, "", S::setup, "{option} must be a whole number from 0 to 2147483647 (the centres of the solve's preconditioner; 0: none)"},
    {"vdr_tps_krylov", 3, "", S::search, "the eigenvalue iteration on a Lanczos matrix failed to converge"},
    {"vdr_tps_krylov", 5, "", S::setup, "too few distinct design points: the polynomial part needs more distinct points than it has terms"},
    {"vdr_tps_krylov", 6, "", S::search, "'df' cannot be reached: the estimated trace lies between the number of polynomial terms and that plus the number of penalised directions; give a smaller 'df'"},
    {"vdr_tps_krylov", 7, "", S::setup, "'weights' must be finite and non-negative with at least one positive value"},
    {"vdr_tps_krylov", 8, "", S::memory, kOutOfMemory},
    {"vdr_tps_krylov", 31, "", S::setup, "the hierarchical kernel product could not be built"},
    {"vdr_tps_krylov", 32, "", S::setup, "the hierarchical kernel product is not available: this build found no hierarchical-matrix library (libhmat-oss-dev) when it was configured"},

    // vdr_prepare: the checks of a model before its fit ({1}, {2}, ...: the
    // values and the host's argument names the finding gives, prepare.h)
    {"vdr_prepare", 1, "", S::setup, "'scale' must be a numeric vector of length {1}, one positive multiplier per coordinate"},
    {"vdr_prepare", 2, "", S::setup, "'scale' must be positive and finite: each coordinate is multiplied by its scale before the fit"},
    {"vdr_prepare", 3, "", S::setup, "'{1}' must be a whole number >= 1"},
    {"vdr_prepare", 4, "", S::setup, "the order m = {1} is too low for {2} dimensions: thin-plate splines need 2m > d"},
    {"vdr_prepare", 5, "", S::setup, "the order m = {1} is too high for {2} dimensions: the polynomial part would have {3} terms; use a smaller '{4}'"},
    {"vdr_prepare", 6, "", S::setup, "'{1}' must be one positive number (fixed) or two (a search range)"},
    {"vdr_prepare", 7, "", S::setup, "give either '{1}' or 'df', not both"},
    {"vdr_prepare", 8, "", S::setup, "too few distinct design points: {1}, but the polynomial part with the covariates has {2} terms and needs more distinct points than terms"},
    {"vdr_prepare", 8, "nocov", S::setup, "too few distinct design points: {1}, but the polynomial part has {2} terms and needs more distinct points than terms"},
    {"vdr_prepare", 9, "", S::setup, "'df' must be one number above {1} (the polynomial and covariate terms) and at most {2} (the distinct points)"},
    {"vdr_prepare", 9, "nocov", S::setup, "'df' must be one number above {1} (the polynomial terms) and at most {2} (the distinct points)"},
    {"vdr_prepare", 10, "", S::evaluation, "the coefficients or residuals of this fit lie beyond the floating-point range (the largest |y| is {1}): divide y by a power of two near it, such as 2^{2}, fit that, and multiply the fit's values by the same power of two"},
    {"vdr_prepare", 11, "", S::setup, "'{1}' = {2} is too large: at most {3}"},
    {"vdr_prepare", 12, "", S::setup, "'df' must be a number above {1} (the unpenalised part) and at most {2} (the distinct points or penalised directions)"},
    {"vdr_prepare", -1, "", S::setup, "coordinate{1} {2} of '{3}' lie{4} within [-180, 180] with a range {5} times smaller than that of {6}: if {7} degrees of longitude or latitude beside metres, project {8} to metres or km; otherwise the penalty, which treats a unit of every coordinate alike, barely sees {8}: give 'scale'"},
    // vdr_glm: the generalized fit (family.h, glm_engine.h); a sentence of
    // the response names the family in its variant
    {"vdr_glm", 1, "", S::setup, "the family is not one the engine fits: name gaussian, poisson, binomial, Gamma, inverse.gaussian, quasipoisson or quasibinomial"},
    {"vdr_glm", 2, "", S::setup, "the link is not one this family takes: gaussian takes identity, log, inverse; poisson and quasipoisson log, identity, sqrt; binomial and quasibinomial logit, probit, cauchit, log, cloglog; Gamma inverse, identity, log; inverse.gaussian 1/mu^2, inverse, identity, log"},
    {"vdr_glm", 10, "", S::setup, "'y' must be positive for the gaussian family with the log link, and non-zero with the inverse link, whose IRLS starts from the responses themselves; use the identity link, or another family"},
    {"vdr_glm", 11, "", S::setup, "'y' does not suit the poisson family: counts cannot be negative"},
    {"vdr_glm", 12, "", S::setup, "'y' does not suit the binomial family: proportions must lie in [0, 1] (successes at most the trials given as weights)"},
    {"vdr_glm", 13, "", S::setup, "'y' does not suit the Gamma family: its values must be positive"},
    {"vdr_glm", 14, "", S::setup, "'y' does not suit the inverse.gaussian family: its values must be positive"},
    {"vdr_glm", 15, "", S::setup, "'y' does not suit the quasipoisson family: its values cannot be negative"},
    {"vdr_glm", 16, "", S::setup, "'y' does not suit the quasibinomial family: proportions must lie in [0, 1]"},
    {"vdr_glm", 17, "", S::setup, "'y' must be finite"},
    {"vdr_glm", 18, "", S::setup, "'weights' must be finite and non-negative with at least one positive value (binomial: some trials)"},
    {"vdr_glm", 20, "", S::search, "the penalised IRLS step is numerically singular: the working weights vanish where the unpenalised part needs data, or 'lambda' is too small; give a larger 'lambda'"},
    {"vdr_glm", 21, "", S::search, "the working weights of the IRLS vanished at almost every observation: the fitted values have run to the edge of the family's range"},
    {"vdr_glm", 22, "", S::search, "the penalised IRLS cannot find valid fitted values: step halving failed; check the response against the family's range"},
    {"vdr_glm", 23, "", S::setup, "internal error: the request of the generalized fit is inconsistent (sizes, lambda, offset or control)"},
    {"vdr_glm", -11, "", S::evaluation, "the penalised IRLS did not converge in the iterations allowed (maxit); the fit is the last iterate"},
    {"vdr_glm", -12, "", S::evaluation, "fitted probabilities numerically 0 or 1 occurred: the data are (nearly) separated there; a larger 'lambda' keeps the fit away from the edge"},
    {"vdr_glm", -13, "", S::evaluation, "fitted rates numerically 0 occurred"},
    {"vdr_glm", -14, "", S::search, "the {criterion} criterion is smallest at the edge of the search range of lambda"},

    // hat values and standard errors of a matrix-free fit by solves
    {"vdr_krylov_cg", 1, "", S::setup, "invalid arguments for the solves (need m >= 1, d >= 1, 2m > d, a positive lambda, at least 2 probes, a positive tolerance)"},
    {"vdr_krylov_cg", 2, "", S::decomposition, "the polynomial part is numerically singular at the distinct points"},
    {"vdr_krylov_cg", 4, "", S::decomposition, "the projected kernel is not numerically positive definite at these points"},
    {"vdr_krylov_cg", 5, "", S::setup, "too few distinct design points: the polynomial part needs more distinct points than it has terms"},
    {"vdr_krylov_cg", 7, "", S::setup, "'weights' must be finite and non-negative with at least one positive value"},
    {"vdr_krylov_cg", 8, "", S::memory, kOutOfMemory},
    {"vdr_krylov_cg", 9, "", S::search, "the conjugate-gradient solves did not reach the tolerance (cg.tol) in their step limit; give a larger cg.tol"},
};

// Families that report another's positive statuses k as base + k.
struct Link {
    // The family the caller names. family_entry takes the first link that fits, so one line per
    // family is what the lookup expects.
    const char *family;
    // Added to the other family's status: with base 1000, status 105 of dsnsm_ becomes 1105 of
    // dptpss_. With base 0 the numbers coincide, and the family's own lines win where both have
    // one.
    int base;
    // The family whose lines are read once base is taken off. It may have links of its own, as the
    // lookup recurses, but the links must not form a circle: with bases of 0 the recursion would
    // not end.
    const char *of;
};
// An own line overrides what comes through a link. Status 101 of dtpkm_ is "more basis points than
// observations", not the leading dimension error of dsnsm_, whereas 105 of dtpkm_ has no line and
// is read from dsnsm_. A family added here also appears in status_codes without further work.
constexpr Link kLinks[] = {
    {"vdr_tpss", 0, "dtpss_"},
    {"dptpss_", 1000, "dsnsm_"},
    {"dtpkm_", 0, "dsnsm_"},
};

// An exact match on all three keys, with no fallback: the order in which variants, links and
// shared lines are tried belongs to the callers. The pointer returned leads into the static table,
// so it stays valid for the whole program and must not be freed.
const StatusEntry *own_entry(const std::string &family, int code, const std::string &variant) {
    // The integer is compared first, which spares the string comparisons on nearly all lines. The
    // family and variant are compared by content, as std::string against a C string, not by
    // address.
    for (const StatusEntry &e : kTable)
        if (e.code == code && family == e.family && variant == e.variant) return &e;
    // Not an error in itself: the callers take null as the cue to try the next place.
    return nullptr;
}

// The family's entry, its variant first, then through its link.
const StatusEntry *family_entry(const std::string &family, int code, const std::string &variant) {
    // An empty variant skips this step because the plain lookup below would be the same search
    // again.
    const StatusEntry *e = variant.empty() ? nullptr : own_entry(family, code, variant);
    // A variant without wording of its own falls back to the plain sentence: ("dtpss_", 103,
    // "nocov") gives the line of 103 with the empty variant.
    if (e == nullptr) e = own_entry(family, code, "");
    // The family's own plain line is returned before any link is followed, so it also takes
    // precedence over a line with the right variant in the linked family.
    if (e != nullptr) return e;
    // The test is code > base, not >=, since base + 0 would be the other family's success. It also
    // keeps warnings out: -1 is not above 0, so negative codes of vdr_tpss or dtpkm_ go on to the
    // shared lines. The variant is passed along, so ("vdr_tpss", 221, "nocov") reaches the "nocov"
    // line of dtpss_, and ("dptpss_", 1221) becomes 221 of dsnsm_.
    for (const Link &l : kLinks)
        if (family == l.family && code > l.base) return family_entry(l.of, code - l.base, variant);
    // The shared family "" is deliberately not tried here but in status_entry, after the recursion
    // has come back. A shared code is thus found under its own number only: 900 of dptpss_ is the
    // interrupt, while 1900 would be looked up as 900 of dsnsm_ and has no entry.
    return nullptr;
}

// Appends one key to the list of status_codes unless it is there already. The key must have an
// entry, since the result of status_entry is dereferenced without a test; the keys status_codes
// passes meet this, as they come from the table or from a link into it.
void add_code(std::vector<StatusCode> &out, const std::string &family, int code,
              const std::string &variant) {
    // A linear search, so building the list takes quadratic time in the number of entries, which
    // is small. The duplicates come from the links: dsnsm_'s status 1 arrives as 1001 of dptpss_,
    // which the table has already given.
    for (const StatusCode &c : out)
        if (c.family == family && c.code == code && c.variant == variant) return;
    // The stage is asked of the lookup and not taken from the table line at hand, so the list
    // agrees with what status_entry returns for the same key even where an own line overrides a
    // linked one.
    out.push_back({family, code, variant, status_entry(family, code, variant)->stage});
}

}  // namespace

// Gives a string literal, valid for the whole program. The names are those of the enumerators, so
// a host can show or compare them without knowing the enum's numbers.
const char *stage_name(Stage stage) {
    // There is no default case, which lets a compiler that checks switches over enums point out a
    // stage added to status.h but not here.
    switch (stage) {
    case Stage::setup: return "setup";
    case Stage::decomposition: return "decomposition";
    case Stage::search: return "search";
    case Stage::evaluation: return "evaluation";
    case Stage::memory: return "memory";
    case Stage::interrupt: return "interrupt";
    }
    // Reached only by a value that is none of the enumerators, for instance one cast from an
    // integer.
    return "";
}

// The one entrance to the lookup, used by status_message and add_code: the family with its links
// first, the shared lines last. That order lets a family give a shared number a meaning of its
// own, as vdr_prepare does with -1, which elsewhere is the warning of the lower edge.
const StatusEntry *status_entry(const std::string &family, int code, const std::string &variant) {
    // Success has no entry, so null here does not mean an unknown code; a caller that must tell
    // the two apart tests the code itself.
    if (code == 0) return nullptr;
    // An empty family asks for a shared line directly, which the next statement does.
    const StatusEntry *e = family.empty() ? nullptr : family_entry(family, code, variant);
    // The variant is dropped for the shared lines, so ("dsnsm_", -3, "nocov") still finds the rank
    // warning.
    return e != nullptr ? e : own_entry("", code, "");
}

// Returns a fresh string, so the table's text is left as it is. Placeholders other than
// {criterion} remain in it, which status_format relies on: it starts from this result and fills
// the numbered ones.
std::string status_message(const std::string &family, int code, const std::string &variant,
                           const std::string &criterion) {
    const StatusEntry *e = status_entry(family, code, variant);
    // Success and an unknown status both end here as the empty string.
    if (e == nullptr) return std::string();
    std::string s = e->message;
    // Built at the first call that gets this far and then kept; the initialisation of a local
    // static is thread-safe in C++11 and later.
    static const std::string key = "{criterion}";
    // A loop, because a sentence may name the criterion twice, as the warnings -1 and -2 do. With
    // "GML", -1 has its first key at position 4; the 11 characters become 3 and the search goes on
    // from position 7.
    for (std::size_t at = s.find(key); at != std::string::npos; at = s.find(key, at)) {
        s.replace(at, key.size(), criterion);
        // Steps over the text just put in. Without this, a criterion that itself held the key
        // would be found again and the loop would not end.
        at += criterion.size();
    }
    return s;
}

// The criterion cannot be chosen here: status_message is called with its default, so a sentence
// with {criterion} reads GCV. The stage and the sign of the code play no part; warnings and
// failures are filled alike.
std::string status_format(const std::string &family, int code, const std::string &variant,
                          const std::vector<std::string> &values) {
    // An empty string for want of an entry passes through the loops unchanged, since no key is
    // found in it.
    std::string s = status_message(family, code, variant);
    // k counts from 1 as the placeholders do and is unsigned, so the loop stops when it reaches 0
    // and does not run at all for an empty list. A placeholder numbered above values.size() stays
    // in the text, and a value without a placeholder is ignored.
    for (std::size_t k = values.size(); k >= 1; --k) {
        // The closing brace is part of the key, so {1} does not match the start of {12}. For
        // status 4 of vdr_prepare, the values "1" and "3" give "the order m = 1 is too low for 3
        // dimensions".
        const std::string key = "{" + std::to_string(k) + "}";
        // values[0] belongs to {1}, hence the shift by one; k >= 1 keeps the index in range.
        const std::string &v = values[k - 1];
        // Repeats for each occurrence, which the warning -1 of vdr_prepare needs: it names {8}
        // twice.
        for (std::size_t at = s.find(key); at != std::string::npos; at = s.find(key, at)) {
            s.replace(at, key.size(), v);
            // Continues behind the inserted value, so a value that contains its own key is not
            // expanded again and again.
            at += v.size();
        }
    }
    return s;
}

// Two passes: the lines of the table as they stand, then for each link the positive statuses of
// the other family with the base added. The condition code > 0 mirrors the test in family_entry,
// so nothing is listed that the lookup would not follow. Only one step of linking is covered; a
// chain of links would be resolved by the lookup but would be absent from this list.
std::vector<StatusCode> status_codes() {
    std::vector<StatusCode> out;
    // The own lines go first, so they keep the table's order at the head of the list, and a linked
    // status that repeats one of them is dropped by add_code.
    for (const StatusEntry &e : kTable) add_code(out, e.family, e.code, e.variant);
    // what a family reports for the one it links to, where it has no own entry
    for (const Link &l : kLinks)
        for (const StatusEntry &e : kTable)
            if (l.of == std::string(e.family) && e.code > 0)
                add_code(out, l.family, l.base + e.code, e.variant);
    // Shared codes appear once, under family "", not once per family: a host that wants to know
    // whether a family can report 900 must look there too.
    return out;
}

}  // namespace vd
