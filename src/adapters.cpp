// adapters.cpp -- .C entry points for the routines that return a value.
//
// .C can only see what a routine writes into its arguments, so each adapter
// calls the exported function unchanged and stores its value in `result`.
#include "vandrel.h"

extern "C" {

void vdr_mkpoly(int *m, int *ndim, int *result) { *result = mkpoly_(m, ndim); }

void vdr_fact(int *n, int *result) { *result = fact_(n); }

void vdr_dvl(double *loglam, double *sv, double *z, int *nsv, double *cost,
             double *result) {
    *result = dvl_(loglam, sv, z, nsv, cost);
}

void vdr_dvmin(double *lamlo, double *lamhi, double *sv, double *z, int *nsv,
               double *cost, int *ngrid, double *crit, int *ldcrit,
               double *vmin, int *info, double *result) {
    *result = dvmin_(lamlo, lamhi, sv, z, nsv, cost, ngrid, crit, ldcrit, vmin,
                     info);
}

void vdr_f00(double *xpt, int *icase, double *sqrt2pi, double *result) {
    *result = f00_(xpt, icase, sqrt2pi);
}

void vdr_k00(double *xpt, double *sigma, double *sqrt2pi, double *result) {
    *result = k00_(xpt, sigma, sqrt2pi);
}

}  // extern "C"
