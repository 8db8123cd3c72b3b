// posterior_engine.h -- the posterior variance of a thin-plate fit at new
// points (its standard errors) from the tridiagonal form of its projected
// kernel, as requests and named results (plain C++; the hosts are
// src/r/call_posterior.cpp and the Python binding's post_tridiag and
// post_tridiag_var).  The mathematics is in gcv/posterior_tridiag.h.
//
// A factor is a set of named parts.  The engine says which parts a request
// gives and their sizes (posterior_parts); the host allocates them as its
// own objects (the p x p block is the largest: it is never copied) and
// binds them (posterior_bind) before the engine forms the factor.  To
// evaluate, the host hands the parts back by name (posterior_view_parts,
// posterior_view_bind) and the engine returns the variances.
#ifndef VANDREL_ENGINE_POSTERIOR_ENGINE_H
#define VANDREL_ENGINE_POSTERIOR_ENGINE_H

#include <vector>

#include "gcv/posterior_tridiag.h"
#include "util/host.h"

namespace vd {

// The fit: p centres (its distinct points, p x d), order m, the nobs
// observations of positive weight obs (nobs x d) with weights w (scaled to
// mean 1) and their ncov null-space covariates then nlin free linear terms
// cov (nobs x (ncov + nlin); null when there are none).  formq: form Q in
// the part "k" (each block of new points then rotated by one product).
struct PosteriorRequest {
    int m = 0, d = 0, p = 0;
    const double *centres = nullptr;
    int nobs = 0;
    const double *obs = nullptr, *w = nullptr;
    int ncov = 0, nlin = 0;
    const double *cov = nullptr;
    bool formq = false;
    int nthreads = 1;
    const Host *host = nullptr;
};

// One named part of a factor: nrow x ncol doubles (a vector when !matrix,
// ncol 1), or nrow integers (integer).
struct FactorPart {
    const char *name;
    int nrow, ncol;
    bool matrix, integer;
};

// The parts of a factor (a plain array: a host may hold it across its own
// error exits).
struct FactorParts {
    static constexpr int kMax = 14;
    FactorPart part[kMax];
    int count = 0;
};

// The parts of the request's factor, in order: sd, qr, qtau, k, b, diag,
// sub, ttau, s12, rg, gq, tg, shift (one value: 0, or the floor of T~'s
// eigenvalues), near (nobs integers: the 0-based centre of each
// observation).  Status 0, or 1 when the sizes cannot
// describe a factor (m, d, more null-space columns than centres, more
// linear terms than the centres beyond them); nothing else is read.
int posterior_parts(const PosteriorRequest &req, FactorParts &parts);

// Binds part `name` of out to storage of the size posterior_parts gives;
// false for a name that is not a part.
bool posterior_bind(PosteriorOut &out, const char *name, void *data);

// The factor into the parts bound in out (out.formq is set from the
// request).  Statuses of posterior_tridiag_factor (1 also for a part left
// unbound); 8 no workspace.
int posterior_factor(const PosteriorRequest &req, PosteriorOut &out);

// Reading a factor back.  f holds m, d, p, nq (the columns of the part
// "qr") and nlin (the order of "rg"); ncov is set here.  parts gets the
// double parts to bind by name, "shift" among them (one value).  Status 0,
// or 1 when the factor cannot belong to these centres and this order.
int posterior_view_parts(PosteriorTridiag &f, FactorParts &parts);
bool posterior_view_bind(PosteriorTridiag &f, const char *name, const double *data);

// var f(x0) / sigma2 at the nnew rows of newpts (nnew x d) with their
// covariates and linear terms newcov (nnew x (ncov + nlin); null when
// there are none), from a factor read back into `factor` (with a = n
// lambda, qformed and the centres set).
struct PosteriorVarRequest {
    PosteriorTridiag factor;
    int nnew = 0;
    const double *newpts = nullptr, *newcov = nullptr;
    int nthreads = 1;
    const Host *host = nullptr;
};
struct PosteriorVarResult {
    std::vector<double> var;  // nnew, empty unless the status is 0
};
// Statuses of posterior_tridiag_var (1 also for a part left unbound); 8 no
// storage.
int posterior_var(const PosteriorVarRequest &req, PosteriorVarResult &out);

}  // namespace vd

#endif  // VANDREL_ENGINE_POSTERIOR_ENGINE_H
