// dtpss_ -- thin-plate smoothing spline with the smoothing parameter chosen
// by generalized cross-validation.
//
// Fits f = sum_k d_k phi_k + sum_j e_j covar_j + sum_g c_g E(|x - u_g|) to
// the observations y, minimising RSS + npts lambda J_m(f) (J_m the
// thin-plate roughness of order m in ndim dimensions, 2m > ndim), with
// lambda at the minimum of the GCV criterion.
//
// Replicates (ones digit of job): the points are sorted, exact and near
// replicates found, and the problem is solved on the nuniq unique points
// with row weights sqrt(n_g) and collapsed responses sqrt(n_g) * mean; the
// pure-error sum of squares enters both sums of squares of the criterion,
// so the criterion, the trace and lambda are those of the full data.
// Fitted values (and the hat diagonal, divided by n_g) are expanded back
// to every observation in the caller's order.  pts and covar come back
// sorted, their first nuniq rows the unique points that the kernel
// coefficients belong to.
//
// job digits: ones, replicates; tens, hat diagonal into hatdiag; hundreds,
// use lamrange as given (else default limits are written into it);
// thousands and up, error estimates against reference values passed in
// hatdiag.  With replicates handled, the reference values are sorted and
// collapsed with y whenever error estimates are asked for, whatever the
// tens digit: the estimates are then (1/npts) sum_i (yhat_i - fbar_g(i))^2,
// fbar_g the mean reference value of the group of observation i, which is
// the mean squared error over all observations when the reference values
// agree within each group (as values of a function at the points do).
//
// Work layout, u = nuniq: weights (u), T (nt u, leading dimension u), K
// (u^2), qraux (nt), then the scratch of the later stages.  iwork: perm
// (npts), flags (npts), then the group pointers of T (ndim) and later the
// Cholesky pivots (u - nt), which share one region.
//
// Status, first failing check wins:
//   1  npts <= 0, m <= 0, ndim <= 0, ncovar < 0, ngrid < 0, ngrid > ldcrit,
//      2m <= ndim, no valid monomial count (or nt beyond the integer
//      range, isum(3) then -1), ldpts < npts, or ncovar > 0 with
//      ldcovar < npts
//   3, 4  lwork < npts or liwork < 2 npts, tested before replicate
//      detection, which writes that much (only isum(3) written then)
//   2  equal coordinates with different covariates
//   3  lwork < (nt + nuniq + 2) nuniq + npts
//   4  liwork < 2 npts + max(ndim, nuniq - nt)
//   5  nuniq <= nt: too few distinct points for the unpenalised part,
//      found before any decomposition (isum(2..4) written)
//   10 + status of dsetup_, 100 + status of dsgdc1_, 200 + status of the
//   fit; -1, -2 lambda at the lower or upper search limit.
//
// The body, tpss_body, runs with any decomposition of the projected kernel
// (its statuses then follow the 100), criterion block and kernel builder;
// it adds observation weights (group weights the sums of their rows',
// responses the weighted means, pure error the weighted sum of squares)
// and a target trace (status 6 when out of reach), which dtpss_ does not
// use.
#include "drivers/tpss_body.h"
#include "gcv/response_scale.h"
#include "gcv/tridiag_fit.h"

#include <cmath>
#include <vector>

namespace {

inline int digit_nonzero(int job, int div) { return (job / div) % 10 != 0; }

// Weight of sorted row i: perm (1-based) maps sorted rows to input rows.
inline double weight_of(const double *w, const int *perm, bool sorted,
                        long long i) {
    return sorted ? w[perm[i] - 1] : w[i];
}

// Responses whose size lies near either end of the floating-point range
// (largest |y_i| beyond 2^400 or below 2^-400): their replicate sums of
// squares, formed before the fit brings y near one, would overflow or
// underflow.  Such a response is fitted as y 2^-e and its outputs scaled
// back (response_scale.h): the fit is the same, and a criterion value
// beyond the range comes back as an infinity, as it does without
// replicates.  Other responses are left as they are (e = 0).
constexpr int kExtremeExponent = 400;

int extreme_exponent(const double *y, int n) {
    const int e = vd::gcv::response_exponent(y, n, 0.0);
    return e > kExtremeExponent || e < -kExtremeExponent ? e : 0;
}

// Responses of a weighted problem.  With groups (sorted, flags from
// dreps_): the group weight W_g is the sum of its observation weights, the
// group response sqrt(W_g) times the weighted mean and the pure-error sum
// of squares sum w_i (y_i - ybar_g)^2; wts(g) becomes sqrt(W_g).  Without,
// every row is its own group.  y2, when do2, collapses the same way.
double weighted_collapse(double *y, double *y2, bool do2, int n,
                         const double *w, int *perm, const int *flags,
                         bool sorted, double *wts) {
    if (sorted) {
        int gather = 0;
        int nn = n;
        dprmut_(y, &nn, perm, &gather);
        if (do2) dprmut_(y2, &nn, perm, &gather);
    }
    double pe = 0.0;
    int g = 0;
    for (int first = 0; first < n;) {
        int last = first;
        if (sorted)
            while (last + 1 < n && flags[last + 1] != 0) ++last;
        double sw = 0.0, swy = 0.0, swy2 = 0.0;
        for (int i = first; i <= last; ++i) {
            const double wi = weight_of(w, perm, sorted, i);
            sw += wi;
            swy += wi * y[i];
            if (do2) swy2 += wi * y2[i];
        }
        const double mean = swy / sw;
        for (int i = first; i <= last; ++i) {
            const double r = y[i] - mean;
            pe += weight_of(w, perm, sorted, i) * r * r;
        }
        wts[g] = std::sqrt(sw);
        y[g] = swy / wts[g];
        if (do2) y2[g] = swy2 / wts[g];
        ++g;
        first = last + 1;
    }
    return pe;
}

}  // namespace

namespace vd {
namespace {

// The arguments of tpss_body as they were passed.
struct TpssArgs {
    const Criterion &crit;
    KernelDecomposition &decomp;
    KernelBuilder kfun;
    const TpssOptions &opt;
    double *pts;
    int *ldpts, *npts, *ndim, *m;
    double *covar;
    int *ldcovar, *ncovar;
    double *y;
    int *ngrid;
    double *hatdiag, *lamrange, *cost, *rsum;
    int *isum;
    double *coef, *sv, *crit_table;
    int *ldcrit;
    double *critsum, *work;
    int *lwork, *iwork, *liwork, *job, *info;
};

// One run of the body, stage by stage: checks, replicates, the layout of
// the work arrays, the responses on the unique points, the design, the
// decomposition of the projected kernel, lambda from a target trace, the
// fit, and the results back at every observation.  A stage that fails
// sets the status and returns false.
class TpssRun : TpssArgs {
public:
    explicit TpssRun(const TpssArgs &a) : TpssArgs(a) {}
    void run();

private:
    // a failure shared by every response
    void fail(int st) {
        *info = st;
        if (opt.status)
            for (int j = 0; j < nresp; ++j) opt.status[j] = st;
    }
    bool check_args();
    bool find_replicates();
    bool lay_out_work();
    bool prepare_responses();
    bool build_design();
    bool decompose();
    bool lambda_from_df();
    void collapse_replicates();
    bool fit();
    void results();
    void expand_response(double *yr, double *hr, double *cr);
    void unscale_response(int r, int e, double *yr, double *hr, double *cr);

    const int nresp = opt.nresp;
    int nt = 0, n = 0, jfit = 0;
    bool reps = false, hat = false, errest = false, weighted = false;
    const double *w = nullptr;
    int nuniq = 0;
    double pesse = 0.0;
    int *perm = nullptr, *flags = nullptr;
    long long u = 0, nsv = 0;
    double *wts = nullptr, *tmat = nullptr, *kmat = nullptr, *qraux = nullptr,
           *rest = nullptr;
    int lrest = 0, ldu = 0;
    int *ipvt = nullptr;
    std::ptrdiff_t ldy = 0;
    std::vector<double> pes;
    std::vector<int> yexp, fst;
    const TridiagonalForm *tform = nullptr;
};

void TpssRun::run() {
    *info = 0;
    if (!check_args() || !find_replicates() || !lay_out_work() ||
        !prepare_responses() || !build_design() || !decompose() ||
        !lambda_from_df())
        return;
    collapse_replicates();
    if (!fit()) return;
    results();
}

bool TpssRun::check_args() {
    if (nresp < 1 || (nresp > 1 && !opt.status)) {
        fail(1);
        return false;
    }
    const int npoly = mkpoly_(m, ndim);
    const long long ntl = static_cast<long long>(npoly) + *ncovar;
    const bool nt_fits = ntl <= 2147483647LL && ntl >= -2147483647LL;
    nt = nt_fits ? static_cast<int>(ntl) : -1;
    isum[2] = nt;
    const int jb = *job;
    reps = digit_nonzero(jb, 1);
    hat = digit_nonzero(jb, 10);
    errest = jb / 1000 != 0;
    w = opt.weights;
    weighted = w != nullptr;
    jfit = jb / 10;

    n = *npts;
    if (n <= 0 || *m <= 0 || *ndim <= 0 || *ncovar < 0 || *ngrid < 0 ||
        *ngrid > *ldcrit || 2 * static_cast<long long>(*m) - *ndim <= 0 ||
        npoly <= 0 || !nt_fits || *ldpts < n || (*ncovar > 0 && *ldcovar < n)) {
        fail(1);
        return false;
    }
    return true;
}

bool TpssRun::find_replicates() {
    nuniq = n;
    pesse = 0.0;
    perm = iwork;
    flags = iwork + n;
    if (reps) {
        if (*lwork < n) {
            fail(3);
            return false;
        }
        if (*liwork < 2 * static_cast<long long>(n)) {
            fail(4);
            return false;
        }
        int wjob = 1, ncov2 = 0, status = 0;
        dreps_(pts, ldpts, npts, ndim, covar, ldcovar, ncovar, &ncov2, work,
               perm, &nuniq, flags, &wjob, &status);
        if (status != 0) {
            fail(2);
            return false;
        }
        duni_(pts, ldpts, npts, ndim, flags, pts, ldpts);
        if (*ncovar > 0) duni_(covar, ldcovar, npts, ncovar, flags, covar, ldcovar);
    }
    isum[3] = nuniq;
    isum[1] = nt + nuniq;
    return true;
}

bool TpssRun::lay_out_work() {
    u = nuniq;
    nsv = u - nt;
    const long long need = (nt + u + 2) * u + n;
    if (*lwork < need) {
        fail(3);
        return false;
    }
    const long long ineed = 2LL * n + (nsv > *ndim ? nsv : *ndim);
    if (*liwork < ineed) {
        fail(4);
        return false;
    }
    if (nsv <= 0) {
        fail(5);
        return false;
    }

    wts = work;
    tmat = work + u;
    kmat = work + (nt + 1) * u;
    qraux = kmat + u * u;
    const long long off = (nt + 1 + u) * u + nt;
    rest = work + off;
    lrest = static_cast<int>(*lwork - off);
    ipvt = iwork + 2LL * n;
    return true;
}

// Weighted rows: the weights of the problem on the unique points are
// known (and the responses collapsed) before the design is built.
// Response j's y and hatdiag start ldy apart.
bool TpssRun::prepare_responses() {
    ldy = opt.ldy > 0 ? static_cast<std::ptrdiff_t>(opt.ldy) : n;
    if (nresp > 1 && (opt.ldcoef < nt + u || ldy < n)) {
        fail(3);
        return false;
    }
    pes.assign(static_cast<std::size_t>(nresp), 0.0);
    yexp.assign(static_cast<std::size_t>(nresp), 0);
    if (reps || weighted)
        for (int j = 0; j < nresp; ++j) {
            yexp[j] = extreme_exponent(y + j * ldy, n);
            gcv::scale_by(y + j * ldy, n, -yexp[j]);
            if (errest) gcv::scale_by(hatdiag + j * ldy, n, -yexp[j]);
        }
    if (weighted) {
        for (int j = 0; j < nresp; ++j)
            pes[j] = weighted_collapse(y + j * ldy, hatdiag + j * ldy,
                                       hat || errest, n, w, perm, flags, reps,
                                       wts);
    } else if (!reps) {
        wts[0] = 0.0;
    }
    return true;
}

bool TpssRun::build_design() {
    ldu = nuniq;
    int ntout = 0;
    int status = 0;
    // the kernel's build asks the host between its blocks of columns
    const Host stage_host{opt.stop.stop, opt.stop.data};
    if (decomp.lower_only())
        setup_design_lower(kfun, pts, ldpts, covar, ldcovar, ndim, m, ncovar,
                           &nuniq, wts, tmat, &ldu, &ntout, qraux, kmat, &ldu,
                           ipvt, &status, opt.nthreads, &stage_host);
    else
        setup_design(kfun, pts, ldpts, covar, ldcovar, ndim, m, ncovar, &nuniq,
                     wts, tmat, &ldu, &ntout, qraux, kmat, &ldu, rest, ipvt,
                     &status);
    if (status != 0) {
        fail(status + 10);
        return false;
    }
    return true;
}

bool TpssRun::decompose() {
    if (opt.stop()) {
        fail(kInterrupted);
        return false;
    }
    int order = 0;
    const int status =
        decomp.decompose(kmat + nt + nt * u, ldu, static_cast<int>(nsv), sv,
                         ipvt, rest, lrest, &order);
    isum[0] = order;
    if (status > 0) {
        fail(status + 100);
        return false;
    }
    if (opt.stop()) {
        fail(kInterrupted);
        return false;
    }
    tform = decomp.tridiagonal();
    return true;
}

// lambda from the target trace, then a fit at that fixed value
bool TpssRun::lambda_from_df() {
    if (!(opt.df > 0.0)) return true;
    const int status = decomp.eigenvalues(sv);
    if (status > 0) {
        fail(status + 100);
        return false;
    }
    int npos = 0;
    for (long long i = 0; i < nsv; ++i)
        if (sv[i] > 0.0) npos = static_cast<int>(i + 1);
    double x = 0.0;
    if (log10_for_df(sv, npos, nt, opt.df, &x) != 0) {
        fail(6);
        return false;
    }
    for (int j = 0; j < nresp; ++j) {
        lamrange[2 * j] = x;
        lamrange[2 * j + 1] = x;
    }
    jfit = (jfit / 100) * 100 + 10 + jfit % 10;
    return true;
}

// Unweighted replicates: the responses (and reference values) collapse to
// their group means now; the pure error goes into rsum(5).
void TpssRun::collapse_replicates() {
    if (reps && !weighted) {
        int do2 = (hat || errest) ? 1 : 0;
        for (int r = 0; r < nresp; ++r)
            dsuy_(y + r * ldy, npts, &nuniq, hatdiag + r * ldy, wts, perm,
                  flags, &pes[r], &do2);
    }
    for (int r = 0; r < nresp; ++r) rsum[5 * r + 4] = pes[r];
    pesse = pes[0];
}

bool TpssRun::fit() {
    int ntt = nt;
    fst.assign(static_cast<std::size_t>(nresp), 0);
    if (tform) {
        TridiagBlock b;
        b.r = nresp;
        b.ldy = ldy;
        b.ldcoef = nresp > 1 ? opt.ldcoef : nt + u;
        b.pesse = pes.data();
        b.lamrange = lamrange;
        b.rsum = rsum;
        b.coef = coef;
        b.crit = crit_table;
        b.critsum = critsum;
        b.info = fst.data();
        b.nthreads = opt.nthreads;
        b.trace = opt.trace;
        int nsvw = 0;
        b.nsv = &nsvw;
        fit_tps_tridiag_block(crit, *tform, opt.stop, kmat, &ldu, y, &nuniq,
                              npts, tmat, &ldu, &ntt, qraux, sv, hatdiag, cost,
                              ngrid, ldcrit, &jfit, b);
        // sv then holds T's eigenvalues only when the fit stage or the
        // df target made them
        if (nsvw == 0 && !(opt.df > 0.0)) isum[0] = 0;
    } else if (nresp > 1) {
        fail(1);
        return false;
    } else {
        fit_tps_diag(crit, kmat, &ldu, y, &nuniq, npts, tmat, &ldu, &ntt, qraux,
                     sv, hatdiag, lamrange, cost, &pesse, ngrid, rsum, coef,
                     crit_table, ldcrit, critsum, rest, &lrest, &jfit, &fst[0],
                     true);  // a decomposition keeps every eigenvector
    }
    return true;
}

void TpssRun::results() {
    for (int r = 0; r < nresp; ++r)
        if (fst[r] == kInterrupted) {
            fail(kInterrupted);
            return;
        }
    *info = 0;
    for (int r = 0; r < nresp; ++r) {
        int st = fst[r];
        if (st > 0) {
            st += 200;
            if (opt.status) opt.status[r] = st;
            if (*info <= 0) *info = st;
            continue;
        }
        if (opt.status) opt.status[r] = st;
        if (*info == 0) *info = st;
        double *yr = y + r * ldy, *hr = hatdiag + r * ldy;
        double *cr = coef + r * (nresp > 1 ? opt.ldcoef : 0);
        expand_response(yr, hr, cr);
        if (reps) {
            int scatter = 1;
            dprmut_(yr, npts, perm, &scatter);
            if (hat) dprmut_(hr, npts, perm, &scatter);
        }
        if (const int e = yexp[r]) unscale_response(r, e, yr, hr, cr);
    }
}

// From the unique points back to every observation (still sorted).
void TpssRun::expand_response(double *yr, double *hr, double *cr) {
    if (weighted) {
        // Kernel coefficients of the surface, then every row's fitted
        // value and influence A_ii = w_i H_gg / W_g from its group's.
        for (long long g = 0; g < u; ++g) cr[nt + g] *= wts[g];
        long long g = u - 1;
        for (long long i = n - 1; i >= 0; --i) {
            yr[i] = yr[g] / wts[g];
            if (hat)
                hr[i] = hr[g] * (weight_of(w, perm, reps, i) /
                                 (wts[g] * wts[g]));
            if (!reps || flags[i] == 0) --g;
        }
    } else if (nuniq != n) {
        // Kernel coefficients of the weighted problem times the weights
        // give those of the unweighted surface: W K W c = W (K (W c)).
        for (long long g = 0; g < u; ++g) cr[nt + g] *= wts[g];
        // Spread the group values back over the rows, last row first;
        // g never exceeds i, so this is safe in place.
        long long g = u - 1;
        for (long long i = n - 1; i >= 0; --i) {
            yr[i] = yr[g] / wts[g];
            if (hat) hr[i] = hr[g] / (wts[g] * wts[g]);
            if (flags[i] == 0) --g;
        }
    }
}

// Back to the units of y (the values, coefficients, reference values) and
// of y^2 (penalty, residual and pure-error sums of squares, criterion and
// error columns).
void TpssRun::unscale_response(int r, int e, double *yr, double *hr,
                               double *cr) {
    gcv::scale_by(yr, n, e);
    if (errest && !hat) gcv::scale_by(hr, n, e);
    gcv::scale_by(cr, nt + u, e);
    double *rs = rsum + 5 * r;
    double *ct = crit_table + static_cast<std::ptrdiff_t>(r) * 3 * *ldcrit;
    double *cs = critsum + 9 * r;
    gcv::unscale_criterion(crit, e, *ngrid, *ldcrit, ct, cs, rs);  // and rs[2]
    if (errest) gcv::unscale_errors(e, *ngrid, *ldcrit, ct, cs);
    rs[1] = std::ldexp(rs[1], 2 * e);  // the penalty
    rs[4] = std::ldexp(rs[4], 2 * e);  // the pure error
}

}  // namespace

void tpss_body(const Criterion &crit, KernelDecomposition &decomp,
               KernelBuilder kfun, const TpssOptions &opt, double *pts,
               int *ldpts, int *npts, int *ndim, int *m, double *covar,
               int *ldcovar, int *ncovar, double *y, int *ngrid,
               double *hatdiag, double *lamrange, double *cost, double *rsum,
               int *isum, double *coef, double *sv, double *crit_table,
               int *ldcrit, double *critsum, double *work, int *lwork,
               int *iwork, int *liwork, int *job, int *info) {
    TpssRun({crit, decomp, kfun, opt, pts, ldpts, npts, ndim, m, covar,
             ldcovar, ncovar, y, ngrid, hatdiag, lamrange, cost, rsum, isum,
             coef, sv, crit_table, ldcrit, critsum, work, lwork, iwork, liwork,
             job, info})
        .run();
}

}  // namespace vd

extern "C" void dtpss_(double *pts, int *ldpts, int *npts, int *ndim, int *m,
                       double *covar, int *ldcovar, int *ncovar, double *y,
                       int *ngrid, double *hatdiag, double *lamrange,
                       double *cost, double *rsum, int *isum, double *coef,
                       double *sv, double *crit, int *ldcrit, double *critsum,
                       double *work, int *lwork, int *iwork, int *liwork,
                       int *job, int *info) {
    vd::CholeskySvd decomp;
    vd::tpss_body(vd::shared_criterion(), decomp, dmakekg_, vd::TpssOptions{},
                  pts, ldpts, npts, ndim, m, covar, ldcovar, ncovar, y, ngrid,
                  hatdiag, lamrange, cost, rsum, isum, coef, sv, crit, ldcrit,
                  critsum, work, lwork, iwork, liwork, job,
                  info);
}
