// call_krylov_se.cpp -- R's doors to the hat values and posterior variances
// of a matrix-free fit by conjugate gradients (krylov/posterior_cg.h).
//   vdr_krylov_hat(x, weights, m, a, nprobe, seed, ctl, nthreads)
//     list(hat, se, trace, se.trace, steps, status)
//   vdr_krylov_var(x, weights, m, a, newx, ctl, nthreads)
//     list(var, steps, unsettled, moved, status)
//   vdr_krylov_values(newx, centres, coef, m, nthreads)
//     the surface at the rows of newx by the tiled kernel product
// x (n x d) the fit's coordinates (as the fit took them), weights NULL or
// n, a = npts lambda on those coordinates, ctl = c(cg.tol, cg.maxit, block).
#include <R.h>
#include <Rinternals.h>

#include <algorithm>
#include <cmath>

#include "engine/krylov_engine.h"
#include "r/call_args.h"
#include "r/call_guard.h"

namespace {

namespace c = vd::call;

// Shared by vdr_krylov_hat and vdr_krylov_var, which call it before they allocate anything in R.
// The sizes are read first because the checks of weights and of m depend on them. pb.host is not
// set here: each caller sets it inside guarded, where the guard exists.
void read_problem(SEXP x, SEXP weights, SEXP m, SEXP a, SEXP ctl, SEXP nthreads,
                  vd::CgProblem &pb) {
    if (TYPEOF(x) != REALSXP || !Rf_isMatrix(x) || Rf_nrows(x) < 1 || Rf_ncols(x) < 1)
        Rf_error("'x' must be a double matrix with rows and columns");
    pb.n = Rf_nrows(x);
    pb.d = Rf_ncols(x);
    pb.x = c::arg_finite_all(x, "x");
    pb.m = c::arg_any_int(m, "m");
    // Called for its check alone; vdr_krylov_values also uses the count it returns.
    c::checked_npoly(pb.m, pb.d);
    if (!Rf_isNull(weights)) {
        if (!Rf_isReal(weights) || XLENGTH(weights) != pb.n)
            Rf_error("'weights' must be NULL or a double vector of length %d", pb.n);
        // Points into R's own vector, which lives as long as the .Call it was passed to.
        pb.weights = REAL(weights);
    }
    pb.a = c::arg_real(a, "a", 0.0);
    const double *ct = c::arg_finite(ctl, "ctl", 3);
    // The comparisons are negated so that a NaN would fail them too. They must come before the
    // casts to int below.
    if (!(ct[0] > 0.0) || !(ct[1] >= 1.0 && ct[1] <= c::kMaxCount) ||
        !(ct[2] >= 1.0 && ct[2] <= 4096.0))
        Rf_error("'ctl' must hold a positive tolerance, a step limit >= 1 and a block of "
                 "1 to 4096 right sides");
    pb.cg_tol = ct[0];
    // The cast drops a fraction: a limit of 250.9 becomes 250, and the lower bound of 1 keeps the
    // result from being 0.
    pb.cg_max = static_cast<int>(ct[1]);
    pb.block = static_cast<int>(ct[2]);
    pb.nthreads = c::arg_threads(nthreads);
}

// The result is no longer protected on return, so callers store it at once in their protected
// list. The allocation can raise an R error, hence the calls through g.r.
SEXP real_vector(const std::vector<double> &v) {
    SEXP r = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(v.size())));
    std::copy(v.begin(), v.end(), REAL(r));
    UNPROTECT(1);
    return r;
}

}  // namespace

extern "C" SEXP vdr_krylov_hat(SEXP x, SEXP weights, SEXP m, SEXP a, SEXP nprobe, SEXP seed,
                               SEXP ctl, SEXP nthreads) {
    vd::CgProblem pb;
    read_problem(x, weights, m, a, ctl, nthreads, pb);
    const int np = c::arg_int(nprobe, "nprobe", 2, c::kMaxCount);
    const double sd = c::arg_real(seed, "seed", 0.0);
    // Whole numbers below 2^53 are exact in a double, so the cast to 64 bits changes nothing. A
    // seed of 3.5 is refused because its floor is 3.
    if (!(sd < 9007199254740992.0 && sd == std::floor(sd)))
        Rf_error("'seed' must be a whole number from 0 to 2^53");
    const char *names[] = {"hat", "se", "trace", "se.trace", "steps", "status", ""};
    SEXP res = PROTECT(Rf_mkNamed(VECSXP, names));
    const int st = c::guarded(8, [&](c::Guard &g) {
        pb.host = g.host();
        vd::HatEstimate out;
        const int s = vd::krylov_hat(pb, np, static_cast<std::uint64_t>(sd), out);
        // On any other status these four components stay NULL, while steps is still filled in.
        if (s == 0) {
            SET_VECTOR_ELT(res, 0, g.r([&] { return real_vector(out.hat); }));
            SET_VECTOR_ELT(res, 1, g.r([&] { return real_vector(out.se); }));
            SET_VECTOR_ELT(res, 2, g.r([&] { return Rf_ScalarReal(out.trace); }));
            SET_VECTOR_ELT(res, 3, g.r([&] { return Rf_ScalarReal(out.se_trace); }));
        }
        SET_VECTOR_ELT(res, 4, g.r([&] { return Rf_ScalarInteger(out.steps); }));
        return s;
    });
    // Set after guarded has returned, so the list carries the status whether or not the estimates
    // were stored.
    SET_VECTOR_ELT(res, 5, Rf_ScalarInteger(st));
    UNPROTECT(1);
    return res;
}

// Works as vdr_krylov_hat does, but for the rows of newx. Only var depends on status 0; the counts
// and moved are stored whenever the engine returns.
extern "C" SEXP vdr_krylov_var(SEXP x, SEXP weights, SEXP m, SEXP a, SEXP newx, SEXP ctl,
                               SEXP nthreads) {
    vd::CgProblem pb;
    read_problem(x, weights, m, a, ctl, nthreads, pb);
    if (TYPEOF(newx) != REALSXP || !Rf_isMatrix(newx) || Rf_ncols(newx) != pb.d)
        Rf_error("'newx' must be a double matrix with %d columns", pb.d);
    const int nnew = Rf_nrows(newx);
    const double *x0 = nnew > 0 ? c::arg_finite_all(newx, "newx") : nullptr;
    const char *names[] = {"var", "steps", "unsettled", "moved", "status", ""};
    SEXP res = PROTECT(Rf_mkNamed(VECSXP, names));
    const int st = c::guarded(8, [&](c::Guard &g) {
        pb.host = g.host();
        vd::PosteriorCg out;
        // With no new rows x0 is null and the leading dimension is still 1, not 0.
        const int s = vd::krylov_posterior_var(pb, nnew, x0, std::max(nnew, 1), out);
        if (s == 0) SET_VECTOR_ELT(res, 0, g.r([&] { return real_vector(out.var); }));
        SET_VECTOR_ELT(res, 1, g.r([&] { return Rf_ScalarInteger(out.steps); }));
        SET_VECTOR_ELT(res, 2, g.r([&] { return Rf_ScalarInteger(out.unsettled); }));
        SET_VECTOR_ELT(res, 3, g.r([&] { return Rf_ScalarReal(out.moved); }));
        return s;
    });
    SET_VECTOR_ELT(res, 4, Rf_ScalarInteger(st));
    UNPROTECT(1);
    return res;
}

extern "C" SEXP vdr_krylov_values(SEXP newx, SEXP centres, SEXP coef, SEXP m, SEXP nthreads) {
    if (TYPEOF(newx) != REALSXP || !Rf_isMatrix(newx) || TYPEOF(centres) != REALSXP ||
        !Rf_isMatrix(centres) || Rf_ncols(newx) != Rf_ncols(centres) || Rf_nrows(centres) < 1)
        Rf_error("'newx' and 'centres' must be double matrices with the same columns");
    const int nnew = Rf_nrows(newx), nb = Rf_nrows(centres), d = Rf_ncols(newx);
    const int mm = c::arg_any_int(m, "m");
    const int nt = c::checked_npoly(mm, d);
    const double *x0 = nnew > 0 ? c::arg_finite_all(newx, "newx") : nullptr;
    const double *cc = c::arg_finite_all(centres, "centres");
    // One coefficient per polynomial term and one per centre: with m = 2 and d = 2 there are 3
    // terms, so 100 centres need 103 values.
    const double *cf = c::arg_finite(coef, "coef", static_cast<long long>(nt) + nb);
    const int nth = c::arg_threads(nthreads);
    SEXP res = PROTECT(Rf_allocVector(REALSXP, nnew));
    const int st = c::guarded(8, [&](c::Guard &g) {
        return vd::surface_values(mm, d, nnew, x0, std::max(nnew, 1), nb, cc, cf, REAL(res),
                                  nth, g.host());
    });
    // The result is a plain vector with no slot for a status, so it travels as an attribute.
    Rf_setAttrib(res, Rf_install("status"), Rf_ScalarInteger(st));
    UNPROTECT(1);
    return res;
}
