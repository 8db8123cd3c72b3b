// seminorm_fit.cpp -- the semi-norm driver body: decomposition (either
// engine), optional smoothing parameter for a target trace, GCV fit in
// diagonal form.  dsnsm_ is this body with the LINPACK decomposition and
// the shared criterion block.
//
// Workspace, with npen = ncol - nnull (on entry) and
// H = npen^2 + 2 ncol - nnull:
//   work(1..H)            decomposition store dvec
//   work(H+1..lwork)      scratch of the decomposition, then of the fit
//   iwork(1..ncol)        pivot order of the penalty factor
//   iwork(ncol+1..)       scratch of the decomposition
#include "drivers/seminorm_body.h"
#include "drivers/weights.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {

// Minimises a penalised least-squares problem in two stages: the design and penalty are reduced to
// singular values, then the smoothing parameter and coefficients are computed from these. The
// sizing functions and the fit share one workspace formula, so a change to the layout must be made
// in both. The weighted entry allocates that workspace itself, turns weights into scaled rows,
// runs the plain fit on the rows of positive weight and maps the results back. Positive statuses
// tell the stage: small ones for arguments or memory, 100 and up for the decomposition, 200 and up
// for the fit, 301 for the target trace.
constexpr long long kIntMax = 2147483647LL;

// At least one penalised column and more rows than unpenalised columns are required, so both k = p
// - nn and n - nn are at least 1 in the formulas below.
bool sizes_ok(long long n, long long p, long long nn) {
    return n > 0 && p > 0 && p - nn > 0 && nn >= 0 && n > nn;
}

}  // namespace

// Returns 0 for refused sizes, which seminorm_fit_weighted turns into status 1. The arithmetic is
// in long long because k * k can pass the int range.
long long vd::seminorm_lwork(const SeminormOptions &o, int npts, int ncol,
                             int nnull, int trunc) {
    const long long n = npts, p = ncol, nn = nnull, k = p - nn;
    if (!sizes_ok(n, p, nn)) return 0;
    // With n = 10, p = 6, nn = 2: k = 4 and h = 16 + 12 - 2 = 26, so LINPACK needs max(72, 56) =
    // 72. The second term wins only when n < p: n = 5 gives max(47, 51) = 51.
    const long long h = k * k + 2 * p - nn;
    // LINPACK: dsnsm_'s minimum, and the wide case's need of ddcom_
    if (o.decomp == kLinpack)
        return std::max(n + h + k * (n - nn) + k, h + k * k + k + n);
    long long need = 0, ineed = 0;
    seminorm_lapack_need(npts, ncol, nnull, trunc, &need, &ineed);
    return h + std::max(need, n + k);
}

long long vd::seminorm_liwork(const SeminormOptions &o, int npts, int ncol,
                              int nnull, int trunc) {
    const long long n = npts, p = ncol, nn = nnull, k = p - nn;
    if (!sizes_ok(n, p, nn)) return 0;
    if (o.decomp == kLinpack) return k + p;
    long long need = 0, ineed = 0;
    seminorm_lapack_need(npts, ncol, nnull, trunc, &need, &ineed);
    return p + ineed;
}

namespace {

// The decomposition stage of the body: the checks, then the design and
// penalty decomposed in place (dvec = work(1..ldvec), the pivots in
// iwork(1..ncol)).  Returns the status of the decomposition (0 or the
// warning -3) and sets *info > 0 when nothing can be fitted.
int decompose(const vd::SeminormOptions &o, double *x, int *ldx, double *s,
              int *lds, int *npts, int *ncol, int *nnull, double *tau,
              int *ngrid, int *ldcrit, double *truncss, int *isum,
              double *sv, int *iwork, long long liwork, double *work,
              long long lwork, int trunc, int *ldvec, int *info) {
    isum[1] = *ncol;
    *info = 0;
    const long long n = *npts, p = *ncol, nn = *nnull;
    const long long k = p - nn;
    if (!sizes_ok(n, p, nn)) {
        *info = 1;
        return 0;
    }
    const long long h = k * k + 2 * p - nn;
    const long long need =
        o.decomp == vd::kLinpack ? n + h + k * (n - nn) + k
                                 : vd::seminorm_lwork(o, *npts, *ncol, *nnull, trunc);
    if (lwork < need) {
        *info = 2;
        return 0;
    }
    if (liwork < vd::seminorm_liwork(o, *npts, *ncol, *nnull, trunc)) {
        *info = 3;
        return 0;
    }
    if (*ngrid < 0 || *ngrid > *ldcrit || *tau < 0.0) {
        *info = 4;
        return 0;
    }

    *ldvec = static_cast<int>(h);
    const long long lscr_l = lwork - *ldvec;
    int lscr = static_cast<int>(std::min(lscr_l, kIntMax));
    int npen = static_cast<int>(k);
    int nsv = 0;
    *truncss = 0.0;  // stays 0 when nothing is dropped

    int *ipvt = iwork;
    double *dvec = work;
    if (o.decomp == vd::kLinpack) {
        ddcom_(x, ldx, s, lds, npts, ncol, nnull, tau, &nsv, sv, ipvt, dvec,
               ldvec, truncss, work + *ldvec, &lscr, iwork + p, &npen,
               &trunc, info);
    } else {
        vd::seminorm_decompose_lapack(x, *ldx, s, *lds, *npts, *ncol, nnull,
                                      *tau, &nsv, sv, ipvt, dvec, truncss,
                                      work + *ldvec, lscr_l, iwork + p,
                                      liwork - p, trunc, info, o.crit.host);
    }
    isum[0] = nsv;
    isum[2] = *nnull;
    if (*info > 0) {
        *info += 100;
        return 0;
    }
    const int warn = *info;
    *info = 0;
    return warn;
}

// The fit of one response y on the decomposition (x, dvec, the pivots
// ipvt): the smoothing parameter for a target trace, then the fit in
// diagonal form; rsum[4] holds the sum of squares dropped by truncation on
// entry and the truncation's share of it on return.  Reads x, s and dvec
// only, so that every response of one design is fitted on one
// decomposition.
void fit_response(const vd::SeminormOptions &o, double *x, int *ldx,
                  double *y, double *s, int *lds, int *npts, int *ncol,
                  int *nnull, double *hatdiag, double *lamrange, double *cost,
                  int *ngrid, double *rsum, double *coef, double *crit,
                  int *ldcrit, double *critsum, int *ipvt, double *dvec,
                  int ldvec, double *scratch, long long lscr_l, int fitjob,
                  int warn, int *info) {
    int lscr = static_cast<int>(std::min(lscr_l, kIntMax));
    int nobs = o.nobs > 0 ? o.nobs : *npts;
    double pesse = o.pesse;
    if (o.df > 0.0) {
        // the trace is counted over the positive singular values the fit
        // will use
        const int np = *ncol - *nnull, r = *npts - *nnull;
        const double *svd = dvec + *ncol;
        int npos = 0;
        for (int i = 1; i <= std::min(np, r); ++i)
            if (svd[i - 1] * svd[i - 1] > 0.0) npos = i;
        double x10 = 0.0;
        if (vd::log10_for_df(svd, npos, *nnull, o.df, &x10) != 0) {
            *info = 301;
            return;
        }
        lamrange[0] = lamrange[1] = x10;
        fitjob = (fitjob / 100) * 100 + 10 + fitjob % 10;
    }

    vd::fit_snsm_diag(o.crit, x, ldx, y, s, lds, npts, &nobs, &pesse, ncol,
                      nnull, ipvt, dvec, &ldvec, hatdiag, lamrange, cost,
                      ngrid, rsum, coef, crit, ldcrit, critsum, scratch, &lscr,
                      &fitjob, info);
    if (*info > 0) {
        *info += 200;
        return;
    }
    rsum[4] = 1.0 / (rsum[4] / static_cast<double>(nobs) / rsum[0] + 1.0);
    if (warn == -3) *info = -3;
}

}  // namespace

void vd::seminorm_fit(const SeminormOptions &o, double *x, int *ldx,
                      double *y, double *s, int *lds, int *npts, int *ncol,
                      int *nnull, double *hatdiag, double *tau,
                      double *lamrange, double *cost, int *ngrid,
                      double *rsum, int *isum, double *coef, double *sv,
                      double *crit, int *ldcrit, double *critsum, int *iwork,
                      long long liwork, double *work, long long lwork,
                      int *job, int *info) {
    const int trunc = *job / 1000;
    const int fitjob = *job - 1000 * trunc;
    int ldvec = 0;
    const int warn = decompose(o, x, ldx, s, lds, npts, ncol, nnull, tau,
                               ngrid, ldcrit, rsum + 4, isum, sv, iwork,
                               liwork, work, lwork, trunc, &ldvec, info);
    if (*info > 0) return;
    fit_response(o, x, ldx, y, s, lds, npts, ncol, nnull, hatdiag, lamrange,
                 cost, ngrid, rsum, coef, crit, ldcrit, critsum, iwork, work,
                 ldvec, work + ldvec, lwork - ldvec, fitjob, warn, info);
}

void vd::seminorm_fit_columns(const SeminormOptions &o, double *x, int *ldx,
                              double *y, int nresp, const double *pesse,
                              double *s, int *lds, int *npts, int *ncol,
                              int *nnull, double *hatdiag, double *tau,
                              double *lamrange, double *cost, int *ngrid,
                              double *rsum, int *isum, double *coef,
                              double *sv, double *crit, int *ldcrit,
                              double *critsum, int *job, int *info) {
    for (int j = 0; j < nresp; ++j) info[j] = 0;
    const int trunc = *job / 1000;
    const int fitjob = *job - 1000 * trunc;
    // error estimates would need reference values per column
    if (nresp < 1 || fitjob / 100 != 0 || (fitjob % 10 != 0 && !hatdiag)) {
        for (int j = 0; j < nresp; ++j) info[j] = 1;
        isum[1] = *ncol;
        return;
    }
    const long long lw = seminorm_lwork(o, *npts, *ncol, *nnull, trunc);
    const long long liw = seminorm_liwork(o, *npts, *ncol, *nnull, trunc);
    if (lw <= 0 || liw <= 0) {
        for (int j = 0; j < nresp; ++j) info[j] = 1;
        isum[1] = *ncol;
        return;
    }
    std::vector<double> work(static_cast<std::size_t>(lw));
    std::vector<int> iwork(static_cast<std::size_t>(liw));
    int ldvec = 0, status = 0;
    double truncss = 0.0;
    const int warn = decompose(o, x, ldx, s, lds, npts, ncol, nnull, tau,
                               ngrid, ldcrit, &truncss, isum, sv, iwork.data(),
                               liw, work.data(), lw, trunc, &ldvec, &status);
    if (status > 0) {
        for (int j = 0; j < nresp; ++j) info[j] = status;
        return;
    }
    const std::size_t n = static_cast<std::size_t>(*npts), p = *ncol,
                      lc = static_cast<std::size_t>(*ldcrit) * 3;
    for (int j = 0; j < nresp; ++j) {
        check_interrupt(o.crit.host);
        SeminormOptions oj = o;
        oj.pesse = pesse ? pesse[j] : o.pesse;
        double *rj = rsum + 5 * static_cast<std::size_t>(j);
        rj[4] = truncss;
        fit_response(oj, x, ldx, y + n * j, s, lds, npts, ncol, nnull,
                     hatdiag ? hatdiag + n * j : nullptr, lamrange + 2 * j,
                     cost, ngrid, rj, coef + p * j, crit + lc * j, ldcrit,
                     critsum + 9 * static_cast<std::size_t>(j), iwork.data(),
                     work.data(), ldvec, work.data() + ldvec, lw - ldvec,
                     fitjob, warn, info + j);
    }
}

namespace {

// The rows of zero weight of a weighted problem, kept aside: x0 (nz x p,
// their design rows) and zrow (their indices), with the count of positive
// weights and the scale that brings the weights to mean 1 over them.
struct WeightedRows {
    std::vector<double> x0;
    std::vector<int> zrow;
    int npos = 0;
    double wscale = 1.0;
};

// Rows of positive weight moved up and scaled by sqrt(w), y and the
// reference values (when job asks for error estimates) with them; the
// others kept in r.  0, or the status of weights not fit for a fit.
int weigh_rows(const double *w, double *x, std::ptrdiff_t lx, double *y,
               double *hatdiag, int n, int p, int job, WeightedRows &r) {
    // weights to mean 1 over the positive ones (weights.h)
    vd::WeightScale ws;
    const int wst = vd::weight_scale(n, w, &ws);
    if (wst != 0) return wst == 1 ? 7 : 1;
    r.npos = ws.npos;
    r.wscale = ws.scale;
    const int nz = n - r.npos;
    r.x0.resize(static_cast<std::size_t>(nz) * p);
    r.zrow.reserve(nz);
    int t = 0;
    for (int i = 0; i < n; ++i) {
        if (w[i] > 0.0) {
            const double sw = std::sqrt(w[i] * r.wscale);
            for (int j = 0; j < p; ++j)
                x[t + j * lx] = sw * x[i + j * lx];
            y[t] = sw * y[i];
            if (job / 100 % 10 != 0) hatdiag[t] = sw * hatdiag[i];
            ++t;
        } else {
            const int z = static_cast<int>(r.zrow.size());
            for (int j = 0; j < p; ++j)
                r.x0[z + static_cast<std::size_t>(j) * nz] = x[i + j * lx];
            r.zrow.push_back(i);
        }
    }
    return 0;
}

// Back to the caller's rows, from the last one down (row t of the fit
// never lies below row i of the data); the rows of zero weight get the
// fitted surface and no influence.
void unweigh_rows(const double *w, const WeightedRows &r, const double *coef,
                  double *y, double *hatdiag, int n, int p, bool hat) {
    const int nz = n - r.npos;
    std::vector<double> f0(static_cast<std::size_t>(nz), 0.0);
    if (nz > 0)
        la::dgemv('N', nz, p, 1.0, r.x0.data(), nz, coef, 1, 0.0, f0.data(), 1);
    int t = r.npos - 1, z = nz - 1;
    for (int i = n - 1; i >= 0; --i) {
        if (z >= 0 && r.zrow[z] == i) {
            y[i] = f0[z];
            if (hat) hatdiag[i] = 0.0;
            --z;
        } else {
            const double sw = std::sqrt(w[i] * r.wscale);
            y[i] = y[t] / sw;
            if (hat) hatdiag[i] = hatdiag[t];
            --t;
        }
    }
}

}  // namespace

void vd::seminorm_fit_weighted(const SeminormOptions &o, const double *w,
                               double *x, int *ldx, double *y, double *s,
                               int *lds, int *npts, int *ncol, int *nnull,
                               double *hatdiag, double *tau,
                               double *lamrange, double *cost, int *ngrid,
                               double *rsum, int *isum, double *coef,
                               double *sv, double *crit, int *ldcrit,
                               double *critsum, int *job, int *info) {
    *info = 0;
    const int n = *npts, p = *ncol;
    const std::ptrdiff_t lx = *ldx;
    int trunc = *job / 1000;
    try {
        WeightedRows rows;
        rows.npos = n;
        if (w != nullptr) {
            const int st = n <= 0 || p <= 0 || lx < n
                               ? 1
                               : weigh_rows(w, x, lx, y, hatdiag, n, p, *job, rows);
            if (st != 0) {
                *info = st;
                isum[1] = *ncol;
                return;
            }
        }
        const int npos = rows.npos;
        const long long lw = seminorm_lwork(o, npos, p, *nnull, trunc);
        const long long liw = seminorm_liwork(o, npos, p, *nnull, trunc);
        if (lw <= 0 || liw <= 0) {
            *info = 1;
            isum[1] = *ncol;
            return;
        }
        std::vector<double> work(static_cast<std::size_t>(lw));
        std::vector<int> iwork(static_cast<std::size_t>(liw));
        int nfit = npos;
        seminorm_fit(o, x, ldx, y, s, lds, &nfit, ncol, nnull, hatdiag, tau,
                     lamrange, cost, ngrid, rsum, isum, coef, sv, crit,
                     ldcrit, critsum, iwork.data(), liw, work.data(), lw,
                     job, info);
        if (w == nullptr || *info > 0) return;
        unweigh_rows(w, rows, coef, y, hatdiag, n, p, *job % 10 != 0);
    } catch (const std::bad_alloc &) {
        *info = 8;
    }
}
