// adapters.cpp -- .C entry points for the routines that return a value
// (plain C ABI: any native caller can use them, R through .C).
//
// .C can only see what a routine writes into its arguments, so each adapter
// calls the exported function unchanged and stores its value in `result`.
// vdr_gcvcom lets R read and set the criterion block gcvcom_.  vdr_crit_value
// and vdr_crit_stage reach the criteria of every kind through a block of
// their own: the problem's constants in, RSS and trace term of the last
// evaluation out.
#include "vandrel.h"
#include "gcv/criterion.h"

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

// ints: npts, nnull; reals: rssadd in, rss and trdf out.
void vdr_crit_value(int *kind, double *loglam, double *sv, double *z,
                    int *nsv, double *cost, int *ints, double *reals,
                    double *result) {
    gcvcom_block com = {reals[0], 0.0, 0.0, ints[0], ints[1]};
    *result = vd::crit_value(vd::Criterion{&com, *kind}, *loglam, sv, z, *nsv,
                             *cost);
    reals[1] = com.rss;
    reals[2] = com.trdf;
}

void vdr_crit_stage(int *kind, double *z, double *sv, int *npts, int *nnull,
                    int *nsv, double *cost, double *rssadd, double *rssinf,
                    double *lamrange, int *ngrid, double *lamhat, double *crit,
                    int *ldcrit, double *critsum, double *rsstr, int *limflag,
                    int *info) {
    gcvcom_block com = {0.0, 0.0, 0.0, 0, 0};
    vd::crit_stage(vd::Criterion{&com, *kind}, z, sv, npts, nnull, nsv, cost,
                   rssadd, rssinf, lamrange, ngrid, lamhat, crit, ldcrit,
                   critsum, rsstr, limflag, info);
}

void vdr_gcvcom(double *reals, int *ints, int *set) {
    if (*set != 0) {
        gcvcom_.rssadd = reals[0];
        gcvcom_.rss = reals[1];
        gcvcom_.trdf = reals[2];
        gcvcom_.npts = ints[0];
        gcvcom_.nnull = ints[1];
    } else {
        reals[0] = gcvcom_.rssadd;
        reals[1] = gcvcom_.rss;
        reals[2] = gcvcom_.trdf;
        ints[0] = gcvcom_.npts;
        ints[1] = gcvcom_.nnull;
    }
}

}  // extern "C"
