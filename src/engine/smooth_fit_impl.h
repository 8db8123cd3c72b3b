// smooth_fit_impl.h -- the engine's own side of smooth_fit.h: the options
// of the driver bodies from a request, the results' storage, and the named
// results from the bodies' summary arrays.  For src/engine/*.cpp only (the
// hosts include the interface headers).
#ifndef VANDREL_ENGINE_SMOOTH_FIT_IMPL_H
#define VANDREL_ENGINE_SMOOTH_FIT_IMPL_H

#include <new>

#include "drivers/seminorm_body.h"
#include "engine/smooth_fit.h"

namespace vd {

// The criterion block of one fit and the options of the bodies on it.
struct BodyOptions {
    gcvcom_block block{};
    SeminormOptions o;
    explicit BodyOptions(const SmoothOptions &opt);
    BodyOptions(const BodyOptions &) = delete;
    BodyOptions &operator=(const BodyOptions &) = delete;
};

// The bodies' job: hat diagonal, given limits, error estimates, truncation.
int body_job(const SmoothOptions &opt, bool truncate);

// Status 1 when the options are out of range (grid, cost, df, limits not
// finite), 0 otherwise; read before anything is allocated.
int check_options(const SmoothOptions &opt);

// 0, 7 when one of the n weights is negative or not finite, 1 when none is
// positive (the semi-norm body's statuses; w null: unweighted); npos the
// observations of positive weight.
int check_weights(int n, const double *w, int *npos);

// Whether a LINPACK workspace of need reals fits the int the LINPACK
// decomposition indexes with.
bool linpack_fits(long long need);

// The summaries the bodies write: rsum (lambda-hat, penalty, RSS, trace of
// I - A, truncation share), isum (nsv, ncol, nnull), and the arrays.
struct BodyArrays {
    double rsum[5] = {0.0, 0.0, 0.0, 0.0, 1.0};
    int isum[4] = {0, 0, 0, 0};
    int ldcrit = 1;
};

// out's arrays sized for n observations, ncoef coefficients and nsv
// singular values: fitted values from y, hat values from the reference
// values (the bodies read them there), the limits from the request.
void size_result(const SmoothOptions &opt, int n, const double *y, long long ncoef,
                 long long nsv, SmoothResult &out, BodyArrays &b);

// The named results from the summaries; nobs the observations counted.
void name_results(const BodyArrays &b, int nobs, int status, SmoothResult &out);

// run(in, out) with storage that could not be had reported as status 8
// (everything allocated is released by then); Interrupted passes through.
template <class Request, class Result>
int with_memory_status(int (*run)(const Request &, Result &), const Request &in, Result &out) {
    try {
        return run(in, out);
    } catch (const std::bad_alloc &) {
        return out.status = 8;
    }
}

}  // namespace vd

#endif  // VANDREL_ENGINE_SMOOTH_FIT_IMPL_H
