// ptps_fit.cpp -- body of the partial thin-plate driver (dptpss_; the
// model, the workspace and the statuses are described in dptpss.cpp) and
// the transform that rewrites it as a semi-norm problem (dctsx_, described
// in dctsx.cpp).
//
// On the LAPACK path K is rotated to K Q by one blocked application of the
// reflectors (dormqr), instead of one row at a time with dqrsl.
#include "drivers/thinplate_bodies.h"

#include <algorithm>
#include <cstddef>

namespace {

constexpr long long kIntMax = 2147483647LL;

}  // namespace

void vd::ctsx(bool level3, double *t, int *ldt, int *nt, double *covar,
              int *ldcovar, int *ncov2, int *npts, double *tu, int *ldtu,
              int *nuniq, double *s, int *lds, double *x, int *ldx, int *ncol,
              double *qraux, double *work) {
    const long long ncl = static_cast<long long>(*nuniq) + *ncov2;
    *ncol = static_cast<int>(ncl);
    const int n = *npts, nu = *nuniq, k = *nt, nz = *ncov2;
    if (n < 0 || nu < 0 || k < 0 || nz < 0 || k > nu || ncl > kIntMax)
        return;
    const int nc = static_cast<int>(ncl);
    if ((k > 0 && (*ldt < n || *ldt < 1 || *ldtu < nu || *ldtu < 1)) ||
        (nz > 0 && (*ldcovar < n || *ldcovar < 1)) || *ldx < n || *ldx < 1 ||
        *lds < nc || *lds < 1)
        return;

    const std::ptrdiff_t ldxx = *ldx, ldss = *lds;
    const int npen = nu - k;       // penalised directions
    const int nfree = k + nz;      // unpenalised columns of the new design

    if (k > 0) la::dqrdc(tu, *ldtu, nu, k, qraux, nullptr, nullptr, 0);

    // K -> K Q2 in columns nfree+1..ncol
    int status = 0;
    if (npen > 0 && level3) {
        // K Q in place, then Q2's columns moved right by ncov2, the last
        // first so that none is overwritten before it moves
        if (k > 0)
            rotate_rows_by_q(x, *ldx, n, nu, k, tu, *ldtu, qraux, work,
                             rotate_need(n, nu, k));
        if (nz > 0)
            for (int j = nu - 1; j >= k; --j)
                la::dcopy(n, x + j * ldxx, 1, x + (j + nz) * ldxx, 1);
    } else if (npen > 0) {
        // row by row: the row is read whole before any of it is written,
        // so the shift to columns nfree+1.. is safe in place
        for (int i = 0; i < n; ++i) {
            la::dcopy(nu, x + i, static_cast<int>(ldxx), work, 1);
            if (k > 0)
                la::dqrsl(tu, *ldtu, nu, k, qraux, work, nullptr, work,
                          nullptr, nullptr, nullptr, 1000, &status);
            la::dcopy(npen, work + k, 1, x + i + nfree * ldxx,
                      static_cast<int>(ldxx));
        }
    }

    // The unpenalised columns go in after the kernel rows have moved out.
    for (int j = 0; j < k; ++j)
        la::dcopy(n, t + j * static_cast<std::ptrdiff_t>(*ldt), 1,
                  x + j * ldxx, 1);
    for (int j = 0; j < nz; ++j)
        la::dcopy(n, covar + j * static_cast<std::ptrdiff_t>(*ldcovar), 1,
                  x + (k + j) * ldxx, 1);

    // Kuu -> Q' Kuu Q in its block; only the trailing Q2' Kuu Q2 is kept.
    if (k > 0 && nu > 0)
        dftkf_(tu, ldtu, nuniq, nt, qraux, s + nz + nz * ldss, lds, work);

    for (int j = 0; j < nfree; ++j) {
        double *col = s + j * ldss;
        for (int i = 0; i < nc; ++i) col[i] = 0.0;
    }
    for (int j = nfree; j < nc; ++j) {
        double *col = s + j * ldss;
        for (int i = 0; i < nfree; ++i) col[i] = 0.0;
    }
}

long long vd::ptpss_rest(const SeminormOptions &o, bool weighted, int npts,
                         int nuniq, int nt, int ncov2) {
    const double nd = npts, nud = nuniq, ntd = nt, ncd = nud + ncov2;
    if (o.decomp == kLinpack && !weighted) {
        // the semi-norm driver's need with its wide case (see dptpss.cpp)
        const double npen = nud - ntd, rres = nd - ntd - ncov2;
        return static_cast<long long>(
            nd + ncd + npen * (npen + 2.0 + (rres > npen ? rres : npen)));
    }
    long long r = std::max<long long>(nuniq, npts);
    if (o.decomp == kLapack) r = std::max(r, rotate_need(npts, nuniq, nt));
    if (!weighted)
        r = std::max(r, seminorm_lwork(o, npts, nuniq + ncov2, nt + ncov2, 0));
    return r;
}

long long vd::ptpss_liwork(const SeminormOptions &o, int npts, int nuniq,
                           int nt, int ncov2, int ndim) {
    const long long n = npts;
    // the driver's own arrays and the group pointers of the monomials,
    // then the semi-norm body's integers after the first 2 npts
    long long need = std::max(3 * n - nt, 2 * n + ndim);
    return std::max(need, 2 * n + seminorm_liwork(o, npts, nuniq + ncov2,
                                                  nt + ncov2, 0));
}

void vd::ptpss_work_bound(const SeminormOptions &o, bool weighted, int npts,
                          int npoly, long long nt, int ncov2, int ndim,
                          long long nubound, long long *lwork,
                          long long *liwork) {
    const long long n = npts;
    *lwork = 1;
    *liwork = std::max(1LL, 2LL * n);
    if (npoly <= 0 || nubound <= nt || nt + ncov2 >= kIntMax) return;
    for (long long nu = nt + 1; nu <= nubound; ++nu) {
        const long long ncol = nu + ncov2;
        const long long ldx = std::max<long long>(ncol, n);
        *lwork = std::max(*lwork,
                          nt * (n + nu + 1) + ncol * (ldx + ncol) +
                              ptpss_rest(o, weighted, npts, static_cast<int>(nu),
                                         static_cast<int>(nt), ncov2));
        *liwork = std::max(*liwork,
                           ptpss_liwork(o, npts, static_cast<int>(nu),
                                        static_cast<int>(nt), ncov2, ndim));
    }
}

namespace vd {
namespace {

// The arguments of ptpss_fit as they were passed.
struct PtpssArgs {
    const SeminormOptions &o;
    KernelBuilder kern;
    const double *w;
    double *pts;
    int *ldpts, *npts, *ndim, *m;
    double *covar;
    int *ldcovar, *ncov1, *ncov2;
    double *y;
    int *ngrid;
    double *hatdiag, *lamrange, *cost, *rsum;
    int *isum;
    double *coef, *sv, *crit;
    int *ldcrit;
    double *critsum, *work;
    long long lwork;
    int *iwork;
    long long liwork;
    int *job, *info;
};

// One run of the partial thin-plate body, stage by stage: checks, the
// distinct points, the layout of the work arrays, T and the kernel at the
// distinct points, the semi-norm form (ctsx), its fit, and the kernel
// coefficients.  A stage that fails sets *info and returns false.
class PtpssRun : PtpssArgs {
public:
    explicit PtpssRun(const PtpssArgs &a) : PtpssArgs(a) {}
    void run() {
        *info = 0;
        if (!check_args() || !find_replicates() || !lay_out_work() ||
            !build_design())
            return;
        reduce();
        if (!fit()) return;
        kernel_coefficients();
    }

private:
    bool check_args();
    bool find_replicates();
    bool lay_out_work();
    bool build_design();
    void design_m1();
    void reduce();
    bool fit();
    void kernel_coefficients();

    const bool lin = o.decomp == kLinpack && w == nullptr;
    int n = 0, d = 0, mm = 0, nc1 = 0, nc2 = 0, nt = 0, nnull = 0, ncov = 0;
    long long nnull_l = 0;
    int *perm = nullptr, *flags = nullptr;
    int nuniq = 0, one = 1;
    std::ptrdiff_t ldp = 0, ldc = 0;
    int ncol = 0, ldx = 0, nn = 0, nu = 0, ntt = 0;
    double *tmat = nullptr, *tu = nullptr, *xmat = nullptr, *smat = nullptr,
           *qraux = nullptr, *rest = nullptr;
    long long lrest = 0;
    int *giwork = nullptr;
    int sst = 0;
};

bool PtpssRun::check_args() {
    const int npoly = mkpoly_(m, ndim);
    const long long nt_l = static_cast<long long>(npoly) + *ncov1;
    nnull_l = nt_l + *ncov2;
    isum[2] = static_cast<int>(nnull_l);

    n = *npts, d = *ndim, mm = *m;
    nc1 = *ncov1, nc2 = *ncov2;
    if (n <= 0 || mm <= 0 || d <= 0 || *ngrid < 0 || *ngrid > *ldcrit ||
        2LL * mm - d <= 0 || npoly <= 0 || nc1 < 0 || nc2 < 0 ||
        nnull_l > kIntMax || *ldpts < n ||
        (nc1 + static_cast<long long>(nc2) > 0 && *ldcovar < n)) {
        *info = 1;
        return false;
    }
    nt = static_cast<int>(nt_l), nnull = static_cast<int>(nnull_l);
    ncov = nc1 + nc2;
    return true;
}

bool PtpssRun::find_replicates() {
    // perm and flags must fit before the replicate search writes them.
    if (liwork < 2LL * n) {
        *info = 4;
        return false;
    }
    perm = iwork;
    flags = iwork + n;

    double nowts = 0.0;
    int zero = 0, st = 0;
    dreps_(pts, ldpts, npts, ndim, covar, ldcovar, ncov1, ncov2, &nowts, perm,
           &nuniq, flags, &zero, &st);
    isum[3] = nuniq;
    isum[1] = static_cast<int>(nnull_l + nuniq);
    if (st != 0) {
        *info = 2;
        return false;
    }

    // Back to the caller's order; flags(i) = 0 marks the first observation
    // (in sorted order) of each distinct point.
    ldp = *ldpts, ldc = *ldcovar;
    for (int j = 0; j < d; ++j) dprmut_(pts + j * ldp, npts, perm, &one);
    for (int j = 0; j < ncov; ++j) dprmut_(covar + j * ldc, npts, perm, &one);
    prmut_(flags, npts, perm, &one);
    return true;
}

bool PtpssRun::lay_out_work() {
    // Lengths are formed in floating point: they are exact below 2^53,
    // and anything larger exceeds every int lwork anyway.
    const long long ncol_l = static_cast<long long>(nuniq) + nc2;
    const long long ldx_l = ncol_l > n ? ncol_l : n;
    const double ncd = static_cast<double>(ncol_l), ntd = nt, nd = n,
                 nud = nuniq;
    const double based = ntd * (nd + nud + 1.0) +
                         ncd * (static_cast<double>(ldx_l) + ncd);
    // The semi-norm driver's need for (npts, ncol, nnull): with npen =
    // nuniq - nt penalised columns and r = npts - nnull residual
    // dimensions it is npts + ncol + npen (npen + 2 + r) when npen <= r,
    // and npen (npen + 2 + npen) in place of the last term when the
    // reduced design is wide (npen > r, always so without replicates once
    // ncov2 >= 1), where the decomposition works on its transpose.  This
    // is at least npts, so it also holds the row buffer of nuniq reals.
    const double npen = nud - ntd, rres = nd - ntd - nc2;
    const double wsd =
        lin ? nd + ncd + npen * (npen + 2.0 + (rres > npen ? rres : npen))
            : static_cast<double>(
                  ptpss_rest(o, w != nullptr, n, nuniq, nt, nc2));
    if (ncol_l > kIntMax || static_cast<double>(lwork) < based + wsd) {
        *info = 3;
        return false;
    }
    const long long base = static_cast<long long>(based);
    if (lin ? (liwork < 3LL * n - nt || (mm >= 2 && liwork < 2LL * n + d))
            : liwork < ptpss_liwork(o, n, nuniq, nt, nc2, d)) {
        *info = 4;
        return false;
    }
    if (nuniq <= nt) {
        *info = 1001;
        return false;
    }

    ncol = static_cast<int>(ncol_l);
    ldx = static_cast<int>(ldx_l);
    nn = n, nu = nuniq, ntt = nt;
    const std::ptrdiff_t nt_p = nt, n_p = n, nu_p = nuniq, ncol_p = ncol;
    tmat = work;
    tu = tmat + n_p * nt_p;
    xmat = tu + nu_p * nt_p;
    smat = xmat + static_cast<std::ptrdiff_t>(ldx) * ncol_p;
    qraux = smat + ncol_p * ncol_p;
    rest = qraux + nt_p;
    lrest = lwork - base;
    giwork = iwork + 2 * n_p;
    return true;
}

// T at every observation and the kernel of the observations against the
// distinct points (xmat).
bool PtpssRun::build_design() {
    if (mm < 2) {
        design_m1();
        return true;
    }
    int np = 0, st = 0;
    dmaketg_(m, npts, ndim, pts, ldpts, covar, ldcovar, ncov1, &np, tmat,
             &nn, giwork, &st);
    if (st != 0) {
        *info = 5;
        return false;
    }
    duni_(pts, ldpts, npts, ndim, flags, pts, ldpts);
    // Columns 2..ndim+1 of T are the coordinates of every observation,
    // in the caller's order: they stand in for the points just
    // compacted.
    kern(m, npts, ndim, tmat + static_cast<std::ptrdiff_t>(n), &nn, &nu, pts,
         ldpts, xmat, &ldx);
    return true;
}

// m = 1, ndim = 1: T = [1 | first covariates], no coordinate column, so
// the distinct points are staged at the start of work.
void PtpssRun::design_m1() {
    duni_(pts, ldpts, npts, ndim, flags, work, &nu);
    kern(m, npts, ndim, pts, ldpts, &nu, work, &nu, xmat, &ldx);
    la::dcopy(nuniq, work, 1, pts, 1);
    double onev = 1.0;
    dset_(npts, &onev, tmat, &one);
    const std::ptrdiff_t n_p = n;
    for (int j = 0; j < nc1; ++j)
        la::dcopy(n, covar + j * ldc, 1, tmat + (1 + j) * n_p, 1);
}

// Kuu into its block of S, the rows of T at the distinct points, then the
// semi-norm form of the problem.
void PtpssRun::reduce() {
    const std::ptrdiff_t ncol_p = ncol;
    duni_(xmat, &ldx, npts, &nu, flags, smat + nc2 + nc2 * ncol_p, &ncol);
    duni_(tmat, &nn, npts, &ntt, flags, tu, &nu);

    double *zcols = nc2 > 0 ? covar + nc1 * ldc : covar;
    int ncl = 0;
    ctsx(o.decomp == kLapack, tmat, &nn, &ntt, zcols, ldcovar, ncov2, npts,
         tu, &nu, &nu, smat, &ncol, xmat, &ldx, &ncl, qraux, rest);
}

bool PtpssRun::fit() {
    double tau = 1.0;
    double lrsum[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
    int lisum[3] = {0, 0, 0};
    int lnnull = nnull;
    const long long liw = liwork - 2 * static_cast<std::ptrdiff_t>(n);
    if (w == nullptr)
        seminorm_fit(o, xmat, &ldx, y, smat, &ncol, npts, &ncol, &lnnull,
                     hatdiag, &tau, lamrange, cost, ngrid, lrsum, lisum, coef,
                     sv, crit, ldcrit, critsum, giwork, liw, rest, lrest, job,
                     &sst);
    else
        seminorm_fit_weighted(o, w, xmat, &ldx, y, smat, &ncol, npts, &ncol,
                              &lnnull, hatdiag, &tau, lamrange, cost, ngrid,
                              lrsum, lisum, coef, sv, crit, ldcrit, critsum,
                              job, &sst);

    for (int i = 0; i < 4; ++i) rsum[i] = lrsum[i];
    isum[2] = lnnull;
    isum[0] = lisum[0];
    if (sst == -3) {
        *info = 6;
        return false;
    }
    if (sst > 0) {
        *info = sst + 1000;
        return false;
    }
    return true;
}

// c = Q (0, w): the kernel coefficients at the distinct points.
void PtpssRun::kernel_coefficients() {
    double zerov = 0.0;
    dset_(&ntt, &zerov, rest, &one);
    la::dcopy(nuniq - nt, coef + nnull, 1, rest + nt, 1);
    int qst = 0;
    la::dqrsl(tu, nuniq, nuniq, nt, qraux, rest, coef + nnull, nullptr,
              nullptr, nullptr, nullptr, 10000, &qst);
    *info = sst;
}

}  // namespace

void ptpss_fit(const SeminormOptions &o, KernelBuilder kern, const double *w,
               double *pts, int *ldpts, int *npts, int *ndim, int *m,
               double *covar, int *ldcovar, int *ncov1, int *ncov2, double *y,
               int *ngrid, double *hatdiag, double *lamrange, double *cost,
               double *rsum, int *isum, double *coef, double *sv, double *crit,
               int *ldcrit, double *critsum, double *work, long long lwork,
               int *iwork, long long liwork, int *job, int *info) {
    PtpssRun({o, kern, w, pts, ldpts, npts, ndim, m, covar, ldcovar, ncov1,
              ncov2, y, ngrid, hatdiag, lamrange, cost, rsum, isum, coef, sv,
              crit, ldcrit, critsum, work, lwork, iwork, liwork, job, info})
        .run();
}

}  // namespace vd
