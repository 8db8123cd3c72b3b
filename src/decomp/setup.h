// setup.h -- the thin-plate design stage (dsetup_) with the kernel builder
// supplied by the caller.
#ifndef VANDREL_DECOMP_SETUP_H
#define VANDREL_DECOMP_SETUP_H

#include "util/host.h"
#include "util/internal.h"
#include "util/kernel_builder.h"

namespace vd {

// The first step of both design stages: nt = mkpoly_(m, ndim) + ncovar,
// the sizes checked and T built by dmaketg_ (statuses as dsetup_'s: 1, 2,
// or dmaketg_'s).
void design_columns(double *pts, int *ldpts, double *covar, int *ldcovar,
                    int *ndim, int *m, int *ncovar, int *npts, double *t,
                    int *ldt, int *nt, int *ldk, int *iwork, int *info);

// dsetup_ with the kernel matrix built by kfun.
void setup_design(KernelBuilder kfun, double *pts, int *ldpts, double *covar,
                  int *ldcovar, int *ndim, int *m, int *ncovar, int *npts,
                  double *wts, double *t, int *ldt, int *nt, double *qraux,
                  double *k, int *ldk, double *work, int *iwork, int *info);

// The same design with the kernel built, weighted and projected in its
// lower triangle only (setup_lower.cpp: level-3 products; the upper
// triangle of k is not touched).  F1'KF2 is then held transposed, in rows
// nt+1..npts of columns 1..nt.  The kernel's columns are built and
// weighted on up to nthreads threads (kfun must allow calls at once),
// with the host polled between blocks of columns (Interrupted thrown).
void setup_design_lower(KernelBuilder kfun, double *pts, int *ldpts,
                        double *covar, int *ldcovar, int *ndim, int *m,
                        int *ncovar, int *npts, double *wts, double *t,
                        int *ldt, int *nt, double *qraux, double *k, int *ldk,
                        int *iwork, int *info, int nthreads = 1,
                        const Host *host = nullptr);

}  // namespace vd

#endif  // VANDREL_DECOMP_SETUP_H
