// smooth_fit.cpp -- what the partial, reduced-basis and semi-norm engines
// share: options, storage and the named results (smooth_fit_impl.h).
#include "engine/smooth_fit_impl.h"

#include <cmath>

#include "drivers/weights.h"

namespace vd {

BodyOptions::BodyOptions(const SmoothOptions &opt) {
    o.decomp = opt.factorization == Factorization::linpack ? kLinpack : kLapack;
    // The criterion receives the address of block and the host pointer, so both must stay alive
    // while o is in use.
    o.crit = Criterion{&block, opt.lambda.criterion == SmoothingCriterion::gml ? 1 : 0,
                       opt.host, nullptr, opt.lambda.rule == SearchRule::interior};
    // The engines build this before check_options runs, so a negative or NaN df becomes 0, meaning
    // a search.
    o.df = opt.lambda.df > 0.0 ? opt.lambda.df : 0.0;
}

int body_job(const SmoothOptions &opt, bool truncate) {
    // One decimal digit per switch: the hat diagonal with given limits makes 11, with truncation
    // 1001.
    return (opt.hat ? 1 : 0) + (opt.lambda.limits_given ? 10 : 0) + (opt.ftrue ? 100 : 0) +
           (truncate ? 1000 : 0);
}

int check_options(const SmoothOptions &opt) {
    const LambdaChoice &l = opt.lambda;
    // The limits must be finite even when limits_given is false, as size_result copies them
    // regardless.
    if (l.ngrid < 0 || !std::isfinite(l.cost) || l.cost < 0.0 || !std::isfinite(l.df) ||
        l.df < 0.0 || !std::isfinite(l.limits[0]) || !std::isfinite(l.limits[1]))
        return 1;
    return 0;
}

int check_weights(int n, const double *w, int *npos) {
    *npos = n;
    if (w == nullptr) return 0;
    WeightScale ws;
    const int st = weight_scale(n, w, &ws);
    // Status 1 of weight_scale becomes 7 and any other failure 1; npos then still holds n.
    if (st != 0) return st == 1 ? 7 : 1;
    *npos = ws.npos;
    return 0;
}

bool linpack_fits(long long need) { return need <= 2147483647LL; }

void size_result(const SmoothOptions &opt, int n, const double *y, long long ncoef,
                 long long nsv, SmoothResult &out, BodyArrays &b) {
    const std::size_t nn = static_cast<std::size_t>(n);
    b.ldcrit = opt.lambda.ngrid > 1 ? opt.lambda.ngrid : 1;
    out.coef.assign(static_cast<std::size_t>(ncoef > 0 ? ncoef : 1), 0.0);
    out.fitted.assign(y, y + nn);
    out.hat.assign(nn, 0.0);
    // The reference values enter through the array in which the hat diagonal returns.
    if (opt.ftrue) out.hat.assign(opt.ftrue, opt.ftrue + nn);
    out.sv.assign(static_cast<std::size_t>(nsv > 0 ? nsv : 1), 0.0);
    out.crit.assign(static_cast<std::size_t>(b.ldcrit) * 3, 0.0);
    out.lamrange[0] = opt.lambda.limits[0];
    out.lamrange[1] = opt.lambda.limits[1];
}

void name_results(const BodyArrays &b, int nobs, int status, SmoothResult &out) {
    out.status = status;
    out.nobs = nobs;
    out.lambda = b.rsum[0];
    out.penalty = b.rsum[1];
    out.rss = b.rsum[2];
    out.residual_df = b.rsum[3];
    out.truncation = b.rsum[4];
    out.nsv = b.isum[0];
    out.ncol = b.isum[1];
    out.nnull = b.isum[2];
    const double nl = static_cast<double>(nobs) * out.lambda;
    out.log10_nlambda = nl > 0.0 ? std::log10(nl) : -HUGE_VAL;
    double tr = out.nnull;
    // Each singular value s adds s^2 / (s^2 + n lambda) to the unpenalised dimension: nnull = 2,
    // values 3 and 1 and n lambda = 1 give 2 + 0.9 + 0.5 = 3.4. The second bound keeps an nsv
    // larger than the stored array from reading past its end.
    for (int i = 0; i < out.nsv && i < static_cast<int>(out.sv.size()); ++i) {
        const double s2 = out.sv[i] * out.sv[i];
        tr += s2 / (s2 + nl);
    }
    out.edf = tr;
}

}  // namespace vd
