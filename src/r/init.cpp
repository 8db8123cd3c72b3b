// init.cpp -- registration of the routines that R calls through .C and
// of the .Call entry points (vdr_predict, vdr_kernel_matrix, vdr_replicates, vdr_weights,
// vdr_tpss, the semi-norm engine's vdr_snsm, vdr_tpkm, vdr_ptpss, vdr_ptps_route, and the chunked
// reductions' vdr_qr_reduce, vdr_qr_merge, vdr_tps_reduce, vdr_tps_design; the held problem of the generalized fits'
// vdr_glm_form, vdr_glm_centres, vdr_glm_solve, vdr_glm_inverse, vdr_glm_apply, and the
// engine's generalized fit vdr_glm_fit, vdr_glm_check;
// the posterior factors at new points' vdr_post_tridiag, vdr_post_tridiag_var).
//
// Every procedure of the library is registered under its own exported name,
// so .C("dtpss_", ..., PACKAGE = "vandrel") finds it; the six value-returning
// routines are reached through their vdr_* adapters.  Dynamic lookup stays
// on, so other native code (and .C with a plain name) still finds the
// exported symbols.
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>
#include "vandrel.h"

// the matrix-free full-rank thin-plate fit (call_krylov.cpp)
extern "C" SEXP vdr_tps_krylov(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP,
                               SEXP, SEXP, SEXP, SEXP, SEXP);
extern "C" SEXP vdr_krylov_options();
extern "C" SEXP vdr_engine_choice(SEXP, SEXP, SEXP, SEXP, SEXP);
// the tiled kernel product and its logarithm (call_kernel_product.cpp)
extern "C" SEXP vdr_kernel_product(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
extern "C" SEXP vdr_fast_log(SEXP);
// hat values and posterior variances of the matrix-free fit (call_krylov_se.cpp)
extern "C" SEXP vdr_krylov_hat(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
extern "C" SEXP vdr_krylov_var(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
extern "C" SEXP vdr_krylov_values(SEXP, SEXP, SEXP, SEXP, SEXP);
// the kernel product at the centres by either backend (call_product.cpp)
extern "C" SEXP vdr_square_product(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
extern "C" SEXP vdr_hierarchical_available();
extern "C" SEXP vdr_product_choice(SEXP, SEXP, SEXP);
// the argument check of a fit's request, on sizes alone (call_request_status.cpp)
extern "C" SEXP vdr_fit_request_status(SEXP, SEXP, SEXP);

// Through void (*)(void), the generic function pointer type, so that the
// conversion to DL_FUNC is not a cast between incompatible function types.
#define CDEF(name, nargs) \
    {#name, reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&name)), nargs, nullptr}

static const R_CMethodDef c_methods[] = {
    CDEF(dset_, 4),
    CDEF(dprmut_, 4),
    CDEF(prmut_, 4),
    CDEF(dcpmut_, 6),
    CDEF(duni_, 7),
    CDEF(dmaketg_, 13),
    CDEF(dmakekg_, 10),
    CDEF(dpred_, 19),
    CDEF(dvlop_, 17),
    CDEF(drsap_, 13),
    CDEF(dpdcr_, 14),
    CDEF(ddiag_, 12),
    CDEF(dpmse_, 18),
    CDEF(dcfcr1_, 18),
    CDEF(dgcv1_, 24),
    CDEF(dcfcr_, 22),
    CDEF(dgcv_, 24),
    CDEF(dftkf_, 8),
    CDEF(dsetup_, 18),
    CDEF(dsgdc1_, 8),
    CDEF(dsgdc_, 7),
    CDEF(dcrtz_, 11),
    CDEF(dtsvdc_, 18),
    CDEF(dzdc_, 18),
    CDEF(ddcom_, 20),
    CDEF(dreps_, 14),
    CDEF(dsuy_, 9),
    CDEF(dtpss_, 26),
    CDEF(dsnsm_, 26),
    CDEF(dctsx_, 17),
    CDEF(dptpss_, 27),
    CDEF(dtpkm_, 30),
    CDEF(mktpar_, 9),
    CDEF(mkxys_, 14),
    CDEF(vdr_mkpoly, 3),
    CDEF(vdr_fact, 2),
    CDEF(vdr_dvl, 6),
    CDEF(vdr_dvmin, 12),
    CDEF(vdr_f00, 4),
    CDEF(vdr_k00, 4),
    CDEF(vdr_gcvcom, 3),
    CDEF(vdr_crit_value, 9),
    CDEF(vdr_crit_stage, 18),
    {nullptr, nullptr, 0, nullptr}
};

// the sentences of the statuses (r/call_status.cpp)
extern "C" SEXP vdr_status_message(SEXP family, SEXP code, SEXP variant, SEXP criterion);
extern "C" SEXP vdr_status_codes();
// the preparation of a model (r/call_prepare.cpp)
extern "C" SEXP vdr_prep_order(SEXP m, SEXP d, SEXP arg);
extern "C" SEXP vdr_prep_scale(SEXP scale, SEXP d);
extern "C" SEXP vdr_prep_coord(SEXP x, SEXP axis);
extern "C" SEXP vdr_prep_lambda(SEXP lambda, SEXP n, SEXP scale, SEXP m, SEXP d, SEXP arg);
extern "C" SEXP vdr_prep_full_df(SEXP df, SEXP npoly, SEXP nnull, SEXP ndistinct, SEXP cov);
extern "C" SEXP vdr_prep_df_range(SEXP df, SEXP nnull, SEXP nmax);
extern "C" SEXP vdr_prep_lambda_user(SEXP lambda, SEXP scale, SEXP m, SEXP d);
extern "C" SEXP vdr_prep_lambda_df(SEXP lambda_given, SEXP df_given, SEXP arg);
extern "C" SEXP vdr_prep_sigma2(SEXP rss, SEXP n, SEXP edf);
extern "C" SEXP vdr_prep_finite(SEXP coef, SEXP fitted, SEXP y);
extern "C" SEXP vdr_prep_edf(SEXP nnull, SEXP trace, SEXP sv, SEXP nlambda);
extern "C" SEXP vdr_prep_units(SEXP x, SEXP names, SEXP arg);

#define CALLDEF(name, nargs) \
    {#name, reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&name)), nargs}

static const R_CallMethodDef call_methods[] = {
    CALLDEF(vdr_tpss, 15),
    CALLDEF(vdr_decomp_cache, 1),
    CALLDEF(vdr_tpss_cached, 16),
    CALLDEF(vdr_tpss_multi, 14),
    CALLDEF(vdr_predict, 9),
    CALLDEF(vdr_kernel_matrix, 6),
    CALLDEF(vdr_replicates, 2),
    CALLDEF(vdr_weights, 2),
    CALLDEF(vdr_linpack, 5),
    CALLDEF(vdr_ptps_route, 4),
    CALLDEF(vdr_snsm, 16),
    CALLDEF(vdr_snsm_columns, 14),
    CALLDEF(vdr_tpkm, 14),
    CALLDEF(vdr_ptpss, 15),
    CALLDEF(vdr_fit_request_status, 3),
    CALLDEF(vdr_qr_reduce, 3),
    CALLDEF(vdr_qr_merge, 2),
    CALLDEF(vdr_tps_reduce, 6),
    CALLDEF(vdr_tps_design, 3),
    CALLDEF(vdr_glm_form, 3),
    CALLDEF(vdr_glm_solve, 4),
    CALLDEF(vdr_glm_inverse, 4),
    CALLDEF(vdr_glm_apply, 2),
    CALLDEF(vdr_glm_centres, 5),
    CALLDEF(vdr_glm_fit, 5),
    CALLDEF(vdr_glm_check, 4),
    CALLDEF(vdr_post_tridiag, 8),
    CALLDEF(vdr_post_tridiag_var, 7),
    CALLDEF(vdr_status_message, 4),
    CALLDEF(vdr_status_codes, 0),
    CALLDEF(vdr_tps_krylov, 14),
    CALLDEF(vdr_krylov_options, 0),
    CALLDEF(vdr_engine_choice, 5),
    CALLDEF(vdr_kernel_product, 6),
    CALLDEF(vdr_krylov_hat, 8),
    CALLDEF(vdr_krylov_var, 7),
    CALLDEF(vdr_krylov_values, 5),
    CALLDEF(vdr_fast_log, 1),
    CALLDEF(vdr_square_product, 7),
    CALLDEF(vdr_hierarchical_available, 0),
    CALLDEF(vdr_product_choice, 3),
    CALLDEF(vdr_prep_order, 3),
    CALLDEF(vdr_prep_scale, 2),
    CALLDEF(vdr_prep_coord, 2),
    CALLDEF(vdr_prep_lambda, 6),
    CALLDEF(vdr_prep_full_df, 5),
    CALLDEF(vdr_prep_df_range, 3),
    CALLDEF(vdr_prep_lambda_user, 4),
    CALLDEF(vdr_prep_lambda_df, 3),
    CALLDEF(vdr_prep_sigma2, 3),
    CALLDEF(vdr_prep_finite, 3),
    CALLDEF(vdr_prep_edf, 4),
    CALLDEF(vdr_prep_units, 3),
    {nullptr, nullptr, 0}
};

extern "C" void R_init_vandrel(DllInfo *dll) {
    R_registerRoutines(dll, c_methods, call_methods, nullptr, nullptr);
    R_useDynamicSymbols(dll, TRUE);
    R_forceSymbols(dll, FALSE);
}
