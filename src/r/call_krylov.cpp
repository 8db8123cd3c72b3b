// call_krylov.cpp -- R's door to the matrix-free thin-plate fit (.Call
// vdr_tps_krylov).
//
// Checks what R passes, runs vd::krylov_fit inside vd::call::guarded
// (call_guard.h) and returns its outputs as a named list with the
// components of vdr_tpss's (pts, y, coef, crit, critsum, rsum, isum,
// lamrange, trace, sv empty, npts, info) and `krylov`, the figures of the
// estimate.  ctl: the options' values in the engine's order (NaN where R
// had no number), checked by the engine (krylov_options.h); progress: NULL
// or an R function(stage, fraction), called with the engine's reports.
// Also the engine's option table (vdr_krylov_options) and its automatic
// choice of engine (vdr_engine_choice).
#include <R.h>
#include <Rinternals.h>

#include <algorithm>
#include <cmath>

#include "engine/krylov_engine.h"
#include "r/call_args.h"
#include "r/call_guard.h"

namespace {

SEXP real_copy(const std::vector<double> &v, int nrow, int ncol) {
    SEXP r = PROTECT(ncol > 0 ? Rf_allocMatrix(REALSXP, nrow, ncol)
                              : Rf_allocVector(REALSXP, nrow));
    std::copy(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(nrow) * std::max(ncol, 1),
              REAL(r));
    UNPROTECT(1);
    return r;
}

SEXP figures(const vd::KrylovResult &o) {
    const char *nm[] = {"probes", "steps", "se.crit", "se.loglambda", "se.edf",
                        "cg.steps", "cg.residual", "products", "product", "precision", "precond", ""};
    SEXP r = PROTECT(Rf_mkNamed(VECSXP, nm));
    SET_VECTOR_ELT(r, 0, Rf_ScalarInteger(o.probes));
    SET_VECTOR_ELT(r, 1, Rf_ScalarInteger(o.steps));
    SET_VECTOR_ELT(r, 2, Rf_ScalarReal(o.se_crit));
    SET_VECTOR_ELT(r, 3, Rf_ScalarReal(o.se_loglambda));
    SET_VECTOR_ELT(r, 4, Rf_ScalarReal(o.se_trace));
    SET_VECTOR_ELT(r, 5, Rf_ScalarInteger(o.cg_steps));
    SET_VECTOR_ELT(r, 6, Rf_ScalarReal(o.cg_residual));
    SET_VECTOR_ELT(r, 7, Rf_ScalarReal(static_cast<double>(o.products)));
    const bool fast = o.product == vd::ProductKind::hierarchical;
    SET_VECTOR_ELT(r, 8, Rf_mkString(fast ? "hierarchical" : "exact"));
    SET_VECTOR_ELT(r, 9, Rf_mkString(o.single ? "single" : "double"));
    SET_VECTOR_ELT(r, 10, Rf_ScalarInteger(o.precond));
    UNPROTECT(1);
    return r;
}

// The host of one fit: the guard's interrupt poll, and the R function fn
// (when not NULL) for the progress reports, called through the guard so
// that an R error or interrupt in it unwinds the engine.
struct RProgress {
    vd::call::Guard &g;
    SEXP fn;
    vd::Host host;
    RProgress(vd::call::Guard &guard, SEXP f) : g(guard), fn(f) {
        host.ctx = this;
        host.interrupted = [](void *ctx) {
            return vd::host_interrupted(static_cast<RProgress *>(ctx)->g.host());
        };
        if (!Rf_isNull(fn)) host.progress = &RProgress::report;
    }
    static void report(void *ctx, const char *stage, double fraction) {
        RProgress *p = static_cast<RProgress *>(ctx);
        p->g.r([&] {
            SEXP call = PROTECT(Rf_lang3(p->fn, Rf_mkString(stage), Rf_ScalarReal(fraction)));
            Rf_eval(call, R_GlobalEnv);
            UNPROTECT(1);
            return R_NilValue;
        });
    }
};

void read_covar(SEXP covar, vd::KrylovRequest &in) {
    if (Rf_isNull(covar)) return;
    if (TYPEOF(covar) != REALSXP || !Rf_isMatrix(covar) || Rf_nrows(covar) != in.n)
        Rf_error("vdr_tps_krylov: 'covar' must be NULL or a double matrix with a row per observation");
    in.ncovar = Rf_ncols(covar);
    in.covar = vd::call::arg_finite(covar, "covar", static_cast<long long>(in.n) * in.ncovar);
}

// The outputs of a fit that stands into res (see the top).
void fit_outputs(vd::call::Guard &g, const vd::KrylovRequest &in, const vd::KrylovResult &out,
                 SEXP res) {
    const int ldcrit = in.ngrid > 0 ? in.ngrid : 1;
    SET_VECTOR_ELT(res, 0, g.r([&] { return real_copy(out.pts, in.n, in.d); }));
    SET_VECTOR_ELT(res, 1, g.r([&] { return real_copy(out.y, in.n, 0); }));
    SET_VECTOR_ELT(res, 2, g.r([&] {
        return real_copy(out.coef, static_cast<int>(out.coef.size()), 0);
    }));
    SET_VECTOR_ELT(res, 3, g.r([&] { return real_copy(out.crit, ldcrit, 3); }));
    SET_VECTOR_ELT(res, 4, g.r([&] { return real_copy(out.critsum, 3, 3); }));
    SET_VECTOR_ELT(res, 5, g.r([&] { return real_copy(out.rsum, 5, 0); }));
    SET_VECTOR_ELT(res, 6, g.r([&] { return real_copy(out.lamrange, 2, 0); }));
    SET_VECTOR_ELT(res, 7, g.r([&] { return Rf_ScalarReal(out.trace); }));
    SET_VECTOR_ELT(res, 12, g.r([&] { return figures(out); }));
    if (in.ncovar > 0)
        SET_VECTOR_ELT(res, 13, g.r([&] { return real_copy(out.covar, in.n, in.ncovar); }));
}

}  // namespace

extern "C" SEXP vdr_tps_krylov(SEXP x, SEXP y, SEXP m, SEXP covar, SEXP weights, SEXP ngrid,
                               SEXP lamrange, SEXP cost, SEXP replicates, SEXP df,
                               SEXP criterion, SEXP ctl, SEXP nthreads, SEXP progress) {
    namespace c = vd::call;
    if (TYPEOF(x) != REALSXP || !Rf_isMatrix(x))
        Rf_error("vdr_tps_krylov: 'x' must be a double matrix");
    vd::KrylovRequest in;
    in.n = Rf_nrows(x);
    in.d = Rf_ncols(x);
    if (in.n < 1 || in.d < 1) Rf_error("vdr_tps_krylov: 'x' has no rows or no columns");
    in.x = c::arg_finite(x, "x", static_cast<long long>(in.n) * in.d);
    in.y = c::arg_finite(y, "y", in.n);
    in.m = c::arg_any_int(m, "m");
    c::checked_npoly(in.m, in.d);
    if (!Rf_isNull(weights)) {
        if (!Rf_isReal(weights) || XLENGTH(weights) != in.n)
            Rf_error("vdr_tps_krylov: 'weights' must be NULL or a double vector of length %d",
                     in.n);
        in.weights = REAL(weights);
    }
    in.ngrid = c::arg_int(ngrid, "ngrid", 0, c::kMaxGrid);
    in.lambda_given = c::arg_limits(lamrange, in.lamrange);
    in.cost = c::arg_real(cost, "cost", 0.0);
    in.replicates = c::arg_int(replicates, "replicates", 0, 1) != 0;
    in.df = Rf_isNull(df) ? 0.0 : c::arg_real(df, "df", 0.0);
    in.criterion = c::arg_int(criterion, "criterion", 0, 1);
    read_covar(covar, in);
    if (!Rf_isReal(ctl) || XLENGTH(ctl) != vd::kKrylovOptions)
        Rf_error("vdr_tps_krylov: 'ctl' must be a double vector of length %d", vd::kKrylovOptions);
    const double *cv = REAL(ctl);
    in.nthreads = c::arg_int(nthreads, "nthreads", 1, 1024);
    if (!Rf_isNull(progress) && !Rf_isFunction(progress))
        Rf_error("vdr_tps_krylov: 'progress' must be NULL or a function");

    const char *names[] = {"pts", "y", "coef", "crit", "critsum", "rsum", "lamrange",
                           "trace", "isum", "sv", "npts", "info", "krylov", "covar", ""};
    SEXP res = PROTECT(Rf_mkNamed(VECSXP, names));
    const int info = c::guarded(8, [&](c::Guard &g) {
        RProgress host(g, progress);
        in.host = &host.host;
        vd::KrylovResult out;
        if ((out.info = vd::set_krylov_options(cv, in)) == 0) vd::krylov_fit(in, out);
        if (out.info <= 0) fit_outputs(g, in, out, res);
        const int is[4] = {0, out.nnull + out.nuniq, out.nnull, out.nuniq};
        SET_VECTOR_ELT(res, 8, g.r([&] {
            SEXP v = Rf_allocVector(INTSXP, 4);
            std::copy(is, is + 4, INTEGER(v));
            return v;
        }));
        SET_VECTOR_ELT(res, 9, g.r([&] { return Rf_allocVector(REALSXP, 0); }));
        const int npos = out.npos;
        SET_VECTOR_ELT(res, 10, g.r([&] { return Rf_ScalarInteger(npos); }));
        return out.info;
    });
    SET_VECTOR_ELT(res, 11, Rf_ScalarInteger(info));
    UNPROTECT(1);
    return res;
}

// The options of the matrix-free fit: list(name, default, status), in the
// order vdr_tps_krylov takes their values.
extern "C" SEXP vdr_krylov_options() {
    const vd::KrylovOption *o = vd::krylov_options();
    const char *names[] = {"name", "default", "status", "choices", ""};
    SEXP res = PROTECT(Rf_mkNamed(VECSXP, names));
    SEXP nm = PROTECT(Rf_allocVector(STRSXP, vd::kKrylovOptions));
    SEXP dv = PROTECT(Rf_allocVector(REALSXP, vd::kKrylovOptions));
    SEXP st = PROTECT(Rf_allocVector(INTSXP, vd::kKrylovOptions));
    SEXP ch = PROTECT(Rf_allocVector(STRSXP, vd::kKrylovOptions));
    for (int i = 0; i < vd::kKrylovOptions; ++i) {
        SET_STRING_ELT(nm, i, Rf_mkChar(o[i].name));
        REAL(dv)[i] = o[i].value;
        INTEGER(st)[i] = o[i].status;
        SET_STRING_ELT(ch, i, o[i].choices ? Rf_mkChar(o[i].choices) : NA_STRING);
    }
    SET_VECTOR_ELT(res, 0, nm);
    SET_VECTOR_ELT(res, 1, dv);
    SET_VECTOR_ELT(res, 2, st);
    SET_VECTOR_ELT(res, 3, ch);
    UNPROTECT(5);
    return res;
}

// The engine the full fit runs when the caller names none
// (engine_choice.h): list(engine ("tridiagonal" or "krylov"), reason,
// exact.bytes, memory).  needs: the bits of what only the exact engine
// does; above NA: the engine's threshold; memory 0: what the system has
// available.
extern "C" SEXP vdr_engine_choice(SEXP nuniq, SEXP nnull, SEXP above, SEXP memory,
                                  SEXP needs) {
    namespace c = vd::call;
    vd::EngineAsk ask;
    ask.nuniq = c::arg_real(nuniq, "nuniq", 0.0);
    ask.nnull = c::arg_int(nnull, "nnull", 0, 1 << 30);
    if (!(Rf_isReal(above) && XLENGTH(above) == 1 && ISNAN(REAL(above)[0])))
        ask.above = c::arg_real(above, "above", 0.0);
    ask.memory = c::arg_real(memory, "memory", 0.0);
    ask.needs = static_cast<unsigned>(c::arg_int(needs, "needs", 0, 15));
    const vd::EngineChoice ch = vd::choose_engine(ask);
    const char *names[] = {"engine", "reason", "exact.bytes", "memory", ""};
    SEXP res = PROTECT(Rf_mkNamed(VECSXP, names));
    SET_VECTOR_ELT(res, 0, Rf_mkString(ch.engine == vd::EngineKind::krylov ? "krylov"
                                                                          : "tridiagonal"));
    SET_VECTOR_ELT(res, 1, Rf_mkString(ch.reason.c_str()));
    SET_VECTOR_ELT(res, 2, Rf_ScalarReal(ch.exact_bytes));
    SET_VECTOR_ELT(res, 3, Rf_ScalarReal(ch.memory));
    UNPROTECT(1);
    return res;
}
