// init.cpp -- registration of the routines that R calls through .C.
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

static const R_CMethodDef c_methods[] = {
    {"dset_", (DL_FUNC) &dset_, 4},
    {"dprmut_", (DL_FUNC) &dprmut_, 4},
    {"prmut_", (DL_FUNC) &prmut_, 4},
    {"dcpmut_", (DL_FUNC) &dcpmut_, 6},
    {"duni_", (DL_FUNC) &duni_, 7},
    {"dmaketg_", (DL_FUNC) &dmaketg_, 13},
    {"dmakekg_", (DL_FUNC) &dmakekg_, 10},
    {"dpred_", (DL_FUNC) &dpred_, 19},
    {"dvlop_", (DL_FUNC) &dvlop_, 17},
    {"drsap_", (DL_FUNC) &drsap_, 13},
    {"dpdcr_", (DL_FUNC) &dpdcr_, 14},
    {"ddiag_", (DL_FUNC) &ddiag_, 12},
    {"dpmse_", (DL_FUNC) &dpmse_, 18},
    {"dcfcr1_", (DL_FUNC) &dcfcr1_, 18},
    {"dgcv1_", (DL_FUNC) &dgcv1_, 24},
    {"dcfcr_", (DL_FUNC) &dcfcr_, 22},
    {"dgcv_", (DL_FUNC) &dgcv_, 24},
    {"dftkf_", (DL_FUNC) &dftkf_, 8},
    {"dsetup_", (DL_FUNC) &dsetup_, 18},
    {"dsgdc1_", (DL_FUNC) &dsgdc1_, 8},
    {"dsgdc_", (DL_FUNC) &dsgdc_, 7},
    {"dcrtz_", (DL_FUNC) &dcrtz_, 11},
    {"dtsvdc_", (DL_FUNC) &dtsvdc_, 18},
    {"dzdc_", (DL_FUNC) &dzdc_, 18},
    {"ddcom_", (DL_FUNC) &ddcom_, 20},
    {"dreps_", (DL_FUNC) &dreps_, 14},
    {"dsuy_", (DL_FUNC) &dsuy_, 9},
    {"dtpss_", (DL_FUNC) &dtpss_, 26},
    {"dsnsm_", (DL_FUNC) &dsnsm_, 26},
    {"dctsx_", (DL_FUNC) &dctsx_, 17},
    {"dptpss_", (DL_FUNC) &dptpss_, 27},
    {"dtpkm_", (DL_FUNC) &dtpkm_, 30},
    {"mktpar_", (DL_FUNC) &mktpar_, 9},
    {"mkxys_", (DL_FUNC) &mkxys_, 14},
    {"vdr_mkpoly", (DL_FUNC) &vdr_mkpoly, 3},
    {"vdr_fact", (DL_FUNC) &vdr_fact, 2},
    {"vdr_dvl", (DL_FUNC) &vdr_dvl, 6},
    {"vdr_dvmin", (DL_FUNC) &vdr_dvmin, 12},
    {"vdr_f00", (DL_FUNC) &vdr_f00, 4},
    {"vdr_k00", (DL_FUNC) &vdr_k00, 4},
    {"vdr_gcvcom", (DL_FUNC) &vdr_gcvcom, 3},
    {nullptr, nullptr, 0}
};

extern "C" void R_init_vandrel(DllInfo *dll) {
    R_registerRoutines(dll, c_methods, nullptr, nullptr, nullptr);
    R_useDynamicSymbols(dll, TRUE);
    R_forceSymbols(dll, FALSE);
}
