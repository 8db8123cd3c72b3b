// tpkm_fit.cpp -- body of the reduced-basis thin-plate driver (dtpkm_; the
// model, the workspace and the statuses are described in dtpkm.cpp).
//
// The design [T | K Q2] is built in place: K (observations x basis points)
// rotated by the orthogonal factor Q of the monomials at the basis points,
// row by row with dqrsl on the LINPACK path and by one blocked application
// of the npoly reflectors (dormqr) on the LAPACK path; the monomials at the
// observations then replace K Q1.
#include "drivers/thinplate_bodies.h"

#include <algorithm>
#include <cstddef>

long long vd::tpkm_rest(const SeminormOptions &o, bool weighted, int npts,
                        int nbas, int npoly, int trunc) {
    const long long nb = nbas, n = npts, np = npoly;
    const long long wsd = (nb - np) * (nb + n - 2 * np + 2) + nb + n;
    if (o.decomp == kLinpack && !weighted) return wsd;
    long long r = nb;
    if (o.decomp == kLapack) r = std::max(r, rotate_need(npts, nbas, npoly));
    if (!weighted) r = std::max(r, seminorm_lwork(o, npts, nbas, npoly, trunc));
    return r;
}

long long vd::tpkm_liwork(const SeminormOptions &o, int npts, int nbas,
                          int npoly, int trunc) {
    const long long need = 2LL * nbas - npoly;
    if (o.decomp == kLinpack) return need;
    return std::max(need, seminorm_liwork(o, npts, nbas, npoly, trunc));
}

namespace {

// The design [T | K Q2] at the observations in xmat (npts x nbas), with
// the monomials at the basis points and their QR in tb, qraux.  iwork (at
// least 2 nbas - npoly > ndim long) holds the builder's group pointers.
// The count of monomials the builder made is returned.  K is built in
// blocks of rows with the host asked between them (Interrupted thrown).
int design_kq(vd::KernelBuilder kern, bool level3, double *pts, int *ldpts,
               int *npts, int *ndim, int *m, double *covar, int *ldcovar,
               double *bas, int *ldbas, int *nbas, int npoly, double *tb,
               double *qraux, double *xmat, double *rest, long long lrest,
               int *iwork, const vd::Host *host) {
    const int n = *npts, nb = *nbas;
    int np = 0, nocov = 0, st = 0;
    dmaketg_(m, nbas, ndim, bas, ldbas, covar, ldcovar, &nocov, &np, tb,
             nbas, iwork, &st);
    la::dqrdc(tb, nb, nb, npoly, qraux, nullptr, nullptr, 0);

    // K(observations, basis points), rotated to K Q.
    for (int i0 = 0; i0 < n; i0 += 4096) {
        int rows = std::min(4096, n - i0);
        kern(m, &rows, ndim, pts + i0, ldpts, nbas, bas, ldbas, xmat + i0, npts);
        vd::check_interrupt(host);
    }
    if (level3) {
        vd::rotate_rows_by_q(xmat, n, n, nb, npoly, tb, nb, qraux, rest, lrest);
    } else {
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            la::dcopy(nb, xmat + i, n, rest, 1);
            la::dqrsl(tb, nb, nb, npoly, qraux, rest, nullptr, rest,
                      nullptr, nullptr, nullptr, 1000, &st);
            la::dcopy(nb, rest, 1, xmat + i, n);
        }
    }
    // The monomials at the observations replace K Q1, which is not needed.
    dmaketg_(m, npts, ndim, pts, ldpts, covar, ldcovar, &nocov, &np, xmat,
             npts, iwork, &st);
    return np;
}

// Penalty: Q' Kbb Q (np reflectors) with its first npoly rows and columns
// cleared.
void penalty_qkq(vd::KernelBuilder kern, int *m, int *ndim, double *bas,
                 int *ldbas, int *nbas, int npoly, int np, double *tb,
                 double *qraux, double *smat, double *rest) {
    const int nb = *nbas;
    kern(m, nbas, ndim, bas, ldbas, nbas, bas, ldbas, smat, nbas);
    dftkf_(tb, nbas, nbas, &np, qraux, smat, nbas, rest);
    for (int j = 0; j < nb; ++j) {
        double *col = smat + j * static_cast<std::ptrdiff_t>(nb);
        if (j < npoly)
            for (int i = 0; i < nb; ++i) col[i] = 0.0;
        else
            for (int i = 0; i < npoly; ++i) col[i] = 0.0;
    }
}

// c = Q (0, w): the kernel coefficients at the basis points.
void kernel_coefficients(int nb, int npoly, const double *tb,
                         const double *qraux, double *coef, double *rest) {
    la::dcopy(nb, coef, 1, rest, 1);
    for (int i = 0; i < npoly; ++i) rest[i] = 0.0;
    int qst = 0;
    la::dqrsl(tb, nb, nb, npoly, qraux, rest, rest, nullptr, nullptr,
              nullptr, nullptr, 10000, &qst);
    la::dcopy(nb, rest, 1, coef + npoly, 1);
}

// The sizes of a reduced-basis fit as the caller passed them.
struct TpkmSizes {
    int n, d, m, nb, npoly, ldpts, ldbas, ncovar, ngrid, ldcrit, trunc;
};

// The checks of the sizes, in the order of the statuses 1, 2, 3, 4, 101
// (see dtpkm.cpp); 0 when they pass.  Lengths in floating point: exact
// below 2^53, and anything larger exceeds every int lwork anyway.
int check_sizes(const vd::SeminormOptions &o, bool weighted, const TpkmSizes &z,
                long long lwork, long long liwork, double tau) {
    if (z.n <= 0 || z.m <= 0 || z.d <= 0 || 2LL * z.m - z.d <= 0 || z.npoly <= 0 ||
        z.nb <= z.npoly || z.n <= z.npoly || z.ldpts < z.n || z.ldbas < z.nb || z.ncovar != 0)
        return 1;
    const double nbd = z.nb, nd = z.n, npd = z.npoly;
    const double wsd =
        static_cast<double>(vd::tpkm_rest(o, weighted, z.n, z.nb, z.npoly, z.trunc));
    if (static_cast<double>(lwork) < npd * (nbd + 1.0) + nbd * (nd + nbd) + wsd) return 2;
    if (liwork < vd::tpkm_liwork(o, z.n, z.nb, z.npoly, z.trunc)) return 3;
    if (z.ngrid < 0 || z.ngrid > z.ldcrit || tau < 0.0) return 4;
    if (z.n < z.nb) return 101;
    return 0;
}

}  // namespace

void vd::tpkm_fit(const SeminormOptions &o, KernelBuilder kern,
                  const double *w, double *pts, int *ldpts, int *npts,
                  int *ndim, int *m, double *covar, int *ldcovar,
                  int *ncovar, double *bas, int *ldbas, int *nbas, double *y,
                  int *ngrid, double *hatdiag, double *lamrange, double *cost,
                  double *rsum, int *isum, double *coef, double *sv,
                  double *crit, int *ldcrit, double *critsum, double *work,
                  long long lwork, int *iwork, long long liwork, double *tau,
                  int *job, int *info) {
    isum[1] = *nbas;
    const int n = *npts, nb = *nbas;
    const int npoly = (*m > 0 && *ndim > 0) ? mkpoly_(m, ndim) : 0;
    const int trunc = *job / 1000;
    const TpkmSizes z{n, *ndim, *m, nb, npoly, *ldpts, *ldbas, *ncovar, *ngrid, *ldcrit, trunc};
    *info = check_sizes(o, w != nullptr, z, lwork, liwork, *tau);
    if (*info == 101) {
        isum[0] = 0;
        isum[2] = npoly;
    }
    if (*info != 0) return;
    const bool level3 = o.decomp == kLapack;
    const long long wsd = tpkm_rest(o, w != nullptr, n, nb, npoly, trunc);

    const std::ptrdiff_t nb_p = nb, n_p = n, np_p = npoly;
    double *tb = work;
    double *qraux = tb + nb_p * np_p;
    double *xmat = qraux + np_p;
    double *smat = xmat + n_p * nb_p;
    double *rest = smat + nb_p * nb_p;
    const long long lrest = wsd;

    const int np = design_kq(kern, level3, pts, ldpts, npts, ndim, m, covar,
                             ldcovar, bas, ldbas, nbas, npoly, tb, qraux, xmat,
                             rest, lrest, iwork, o.crit.host);
    penalty_qkq(kern, m, ndim, bas, ldbas, nbas, npoly, np, tb, qraux, smat,
                rest);

    int nnull = npoly;
    if (w == nullptr)
        seminorm_fit(o, xmat, npts, y, smat, nbas, npts, nbas, &nnull,
                     hatdiag, tau, lamrange, cost, ngrid, rsum, isum, coef,
                     sv, crit, ldcrit, critsum, iwork, liwork, rest, lrest,
                     job, info);
    else
        seminorm_fit_weighted(o, w, xmat, npts, y, smat, nbas, npts, nbas,
                              &nnull, hatdiag, tau, lamrange, cost, ngrid,
                              rsum, isum, coef, sv, crit, ldcrit, critsum,
                              job, info);
    if (*info == -3 || *info > 0) return;

    kernel_coefficients(nb, npoly, tb, qraux, coef, rest);
}
