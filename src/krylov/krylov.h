// krylov.h -- the matrix-free full-rank thin-plate fit (plain C++, no host
// API): the projected kernel applied by tiled kernel products, the
// criterion estimated from Lanczos runs (one from the response, Rademacher
// probes for the trace and GML's log-determinant), the coefficients at
// lambda-hat from the run from the response continued as conjugate
// gradients.  See krylov_fit.cpp for the method.
#ifndef VANDREL_KRYLOV_KRYLOV_H
#define VANDREL_KRYLOV_KRYLOV_H

#include <cstdint>
#include <vector>

#include "krylov/product.h"
#include "util/host.h"

namespace vd {

struct KrylovRequest {
    const double *x = nullptr;  // n x d, leading dimension n
    int n = 0, d = 0, m = 0;
    const double *y = nullptr;        // n
    const double *weights = nullptr;  // n non-negative, or null
    // covariates, n x ncovar (leading dimension n): unpenalised terms
    // beside the monomials, one value per distinct point
    const double *covar = nullptr;
    int ncovar = 0;
    bool replicates = true;  // collapse (near) replicates as dreps_ finds them
    int criterion = 0;       // 0 GCV, 1 GML
    int ngrid = 80;          // rows of the criterion table
    double cost = 1.0;
    bool lambda_given = false;  // lamrange: log10(npts lambda) limits (equal: fixed)
    double lamrange[2] = {0.0, 0.0};
    double df = 0.0;  // > 0: lambda at which the estimated trace is df
    // the adaptive rule: Lanczos steps grow by 20 from `steps` until the
    // last 10 steps moved log10 lambda-hat by at most tol and the trace by
    // at most its Monte-Carlo standard error or 1e-3 of itself (at most
    // max_steps); then probes double from `probes` until the Monte-Carlo
    // standard error of log10 lambda-hat is at most tol (at most
    // max_probes)
    int probes = 16, max_probes = 128, steps = 30, max_steps = 300;
    double tol = 0.01;
    double cg_tol = 1e-10;  // relative residual of the penalised system
    int cg_max = 2000;      // steps of the run from the response, at most
    // kernel tiles in single precision (kernel_product.h) for the runs and
    // the solve, the solve then refined against double products to cg_tol
    // (precond.h); the fitted values come from double products.  On the
    // bench problems lambda-hat moves by under 0.001 decade and the trace by
    // under 0.05 % (bench/krylov.R), at half the time
    bool single = true;
    // > 0: when the run from the response has not solved the system at
    // lambda-hat, the solve is finished by conjugate gradients
    // preconditioned by the kernel at this many centres (precond.h)
    int precond = 0;
    std::uint64_t seed = 20240601u;
    // probes of the estimated hat values (posterior_cg.h), when they are
    // asked for; the fit itself does not read it
    int hat_probes = 32;
    int nthreads = 1;
    // polled for an interrupt, and told the progress of the stages
    // "lanczos" (steps of the first round), "probes" (their rounds) and
    // "solve" (the residual of the solve, on a log scale)
    const Host *host = nullptr;
    ProductOptions product;  // the kernel product: exact, hierarchical or chosen by size
};

// The outputs, named as those of the exact engine (tps_engine.h) where they
// mean the same: pts (n x d, its first nuniq rows the centres), fitted
// values y (n, the caller's order), coef (nt + nuniq), crit (ldcrit x 3),
// critsum (3 x 3), rsum (lambda, penalty, RSS, trace term, pure error),
// lamrange, the trace beyond the unpenalised part, npos; covar (n x
// ncovar, its first nuniq rows the covariates of the centres).  coef holds
// the monomials' coefficients, the covariates', then the kernel's.
struct KrylovResult {
    std::vector<double> pts, y, coef, crit, critsum, rsum, lamrange, covar;
    double trace = 0.0;
    int npos = 0, nuniq = 0, nnull = 0, info = 0;
    // the estimate: probes, Lanczos steps per probe, the Monte-Carlo
    // standard errors (jackknife over probes) of the criterion at
    // lambda-hat, of log10 lambda-hat and of the trace; the steps of the
    // solve, its relative residual |z - (B + aI) s| / |z| (by one more
    // product), and the kernel passes made in all
    int probes = 0, steps = 0, cg_steps = 0;
    double se_crit = 0.0, se_loglambda = 0.0, se_trace = 0.0, cg_residual = 0.0;
    long long products = 0;
    ProductKind product = ProductKind::exact;  // the kernel product used
    bool single = false;  // the runs and the solve on single-precision tiles
    int precond = 0;      // rank of the preconditioner used (0: none)
};

// Status: 0 (or -1, -2: lambda-hat at the lower or upper search limit);
// 1 invalid arguments (n, d, m, 2m <= d, ngrid, cost, ncovar, nthreads,
// product tolerance); 2 the monomials and covariates lack rank at the
// distinct points; 3 the QL iteration on a Lanczos matrix did not
// converge; 4 covariates that differ within a group of replicates; 5 no
// more distinct points than unpenalised terms; 6 df outside (nnull,
// nnull + p); 7 weights negative, not finite, or none positive; 8 no
// storage; 10 + the criterion stage's status; 31 the hierarchical product
// could not be built; 32 it was asked for in a build without it; 41 to 49
// an option at fault (krylov_options.h).
// Interrupted is thrown when the host asks to stop.
int krylov_fit(const KrylovRequest &in, KrylovResult &out);

}  // namespace vd

#endif  // VANDREL_KRYLOV_KRYLOV_H
