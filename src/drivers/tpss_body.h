// tpss_body.h -- the thin-plate fit as one driver body whose decomposition
// of the projected kernel, criterion block and kernel builder are supplied
// by the caller.
//
// dtpss_ runs it with the pivoted Cholesky + LINPACK SVD, the shared
// criterion block and dmakekg_; the engine entry vdr_tpss with the LAPACK
// symmetric eigensolver (or the same LINPACK pair) and a block of its own.
#ifndef VANDREL_DRIVERS_TPSS_BODY_H
#define VANDREL_DRIVERS_TPSS_BODY_H

#include "gcv/criterion.h"

namespace vd {

// Semi-kernel matrix of n1 points p1 against n2 points p2 (dmakekg_'s
// argument list).
using KernelBuilder = void (*)(int *m, int *n1, int *ndim, double *p1,
                               int *ld1, int *n2, double *p2, int *ld2,
                               double *k, int *ldk);

// dsetup_ with the kernel matrix built by kfun.
void setup_design(KernelBuilder kfun, double *pts, int *ldpts, double *covar,
                  int *ldcovar, int *ndim, int *m, int *ncovar, int *npts,
                  double *wts, double *t, int *ldt, int *nt, double *qraux,
                  double *k, int *ldk, double *work, int *iwork, int *info);

// Decomposition of the projected kernel F2'KF2, a symmetric non-negative
// definite p x p matrix held in a (leading dimension lda): on return the
// columns of a hold its eigenvectors and sv the square roots of the
// eigenvalues, in decreasing order; trailing zeros of sv mark penalised
// directions with eigenvalue zero.  work (lwork doubles, at least 2p) and
// ipvt (p ints) are scratch.  *order is reported in isum(1): p on success.
// Status 0; 1 workspace too short; 2 numerically rank deficient; 3 no
// convergence (3 the LINPACK SVD, 5 the eigensolver); 4 lda < p; 8 the
// decomposition's own storage could not be
// had.
class KernelDecomposition {
public:
    virtual int decompose(double *a, int lda, int p, double *sv, int *ipvt,
                          double *work, int lwork, int *order) = 0;

protected:
    ~KernelDecomposition() = default;
};

// dsgdc1_: pivoted Cholesky factor, then the LINPACK SVD of it.
class CholeskySvd final : public KernelDecomposition {
public:
    int decompose(double *a, int lda, int p, double *sv, int *ipvt,
                  double *work, int lwork, int *order) override;
};

// What the engine asks beyond dtpss_'s arguments.  weights (npts, all
// positive, or null for none): observation weights of the residual sum of
// squares; df > 0: lambda at which the trace equals df (status 6 when df is
// not inside (nt, nt + number of positive singular values]).
struct TpssOptions {
    const double *weights = nullptr;
    double df = 0.0;
};

// The body of dtpss_ (see dtpss.cpp for arguments, job digits and
// statuses) with the three parts supplied.
void tpss_body(const Criterion &crit, KernelDecomposition &decomp,
               KernelBuilder kfun, const TpssOptions &opt, double *pts,
               int *ldpts, int *npts, int *ndim, int *m, double *covar,
               int *ldcovar, int *ncovar, double *y, int *ngrid,
               double *hatdiag, double *lamrange, double *cost, double *rsum,
               int *isum, double *coef, double *sv, double *crit_table,
               int *ldcrit, double *critsum, double *work, int *lwork,
               int *iwork, int *liwork, int *job, int *info);

}  // namespace vd

#endif  // VANDREL_DRIVERS_TPSS_BODY_H
