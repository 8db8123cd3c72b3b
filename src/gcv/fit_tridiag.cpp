// fit_tridiag.cpp -- the fit stage of a thin-plate problem on the
// tridiagonal form of its projected kernel.
//
// With F = [F1 F2] the orthogonal factor of the monomials (and covariates)
// and F2'KF2 = Q T Q', the response in the coordinates of the problem is
// [F1'y ; Q'F2'y].  T's eigenvalues and the rotation V'(Q'F2'y) come from
// one QL iteration that applies its rotations to the vector as it makes
// them, so the criterion stage sees exactly the diagonal form of the
// eigendecomposition, sv_i^2 the eigenvalues and z = V'Q'F2'y, while no
// eigenvector is ever stored.  Every residual sum of squares is a sum of
// squares of components of the rotated response: the part outside the
// penalised components is the sum of squares of those whose eigenvalue is
// at the rounding floor (zero in a full-rank problem), never a difference.
//
// At lambda-hat (a = npts lambda-hat) the coefficients, fitted values and
// hat diagonal need only (T + a I)^-1, from its L D L' factorisation:
//   kernel coefficients  c = F [0 ; Q s],  s = (T + a I)^-1 z~,
//   fitted values        F [F1'y ; Q (z~ - a s)],
//   hat diagonal         A_ii = |F1 row i|^2 + |g_i|^2 - a g_i'(T + a I)^-1 g_i,
// g_i row i of G = F [0 ; Q].  The last term is |D^-1/2 L^-1 g_i|^2, and
// L^-1 acts on the columns of G from the left to the right, so one sweep
// over G, formed column by column over Q in the kernel's own array, gives
// every A_ii in O(n^2) with no second n^2 array.  Q is formed on a thread
// of its own (created and joined within the call: nothing outlives it, so
// a fork after the fit is safe) while this one runs the QL iteration and
// the search, which need only T; the back-transformations at lambda-hat
// then use Q itself.
#include "gcv/tridiag_fit.h"

#include <cmath>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "gcv/diag_ops.h"
#include "gcv/response_scale.h"

namespace g = vd::gcv;

namespace {

// C (p x ncol) <- op(Q) C, Q of the tridiagonal form.  Status of dormtr.
int apply_form(const vd::TridiagonalForm &tf, char trans, int ncol, double *c,
               int ldc) {
    if (tf.p <= 1) return 0;  // Q = I
    double wq = 0.0;
    int info = 0;
    la::dormtr('L', 'L', trans, tf.p, ncol, tf.a, tf.lda, tf.tau, c, ldc, &wq,
               -1, &info);
    if (info != 0) return info;
    std::vector<double> wk(static_cast<std::size_t>(wq > 1.0 ? wq : 1.0));
    la::dormtr('L', 'L', trans, tf.p, ncol, tf.a, tf.lda, tf.tau, c, ldc,
               wk.data(), static_cast<int>(wk.size()), &info);
    return info;
}

// Q of the tridiagonal form over its reflectors.  Status of dorgtr, -1
// when its workspace could not be had.
int form_q(const vd::TridiagonalForm &tf) {
    if (tf.p == 1) {
        tf.a[0] = 1.0;
        return 0;
    }
    try {
        double wq = 0.0;
        int info = 0;
        la::dorgtr('L', tf.p, tf.a, tf.lda, tf.tau, &wq, -1, &info);
        if (info != 0) return info;
        std::vector<double> wk(static_cast<std::size_t>(wq > 1.0 ? wq : 1.0));
        la::dorgtr('L', tf.p, tf.a, tf.lda, tf.tau, wk.data(),
                   static_cast<int>(wk.size()), &info);
        return info;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

// A thread that is joined whenever the scope is left.
struct Joined {
    std::thread th;
    void join() {
        if (th.joinable()) th.join();
    }
    ~Joined() { join(); }
};

// L D L' = T + a I (L unit lower bidiagonal with subdiagonal l, D = piv).
// False when a pivot is not positive: T + a I is not numerically positive
// definite.
bool factor_shifted(const vd::TridiagonalForm &tf, double a,
                    std::vector<double> &piv, std::vector<double> &l) {
    const int p = tf.p;
    piv[0] = tf.d[0] + a;
    if (!(piv[0] > 0.0) || !std::isfinite(piv[0])) return false;
    for (int i = 1; i < p; ++i) {
        l[i - 1] = tf.e[i - 1] / piv[i - 1];
        piv[i] = (tf.d[i] + a) - l[i - 1] * tf.e[i - 1];
        if (!(piv[i] > 0.0) || !std::isfinite(piv[i])) return false;
    }
    return true;
}

// b <- (L D L')^-1 b.
void solve_shifted(int p, const std::vector<double> &piv,
                   const std::vector<double> &l, double *b) {
    for (int i = 1; i < p; ++i) b[i] -= l[i - 1] * b[i - 1];
    for (int i = 0; i < p; ++i) b[i] /= piv[i];
    for (int i = p - 2; i >= 0; --i) b[i] -= l[i] * b[i + 1];
}

// sum_i (g_i - z_i s_i^2 / (a + s_i^2))^2 (as the diagonal-form errors).
double shrunk_distance(const double *gv, const double *z, const double *sv,
                       int nsv, double a) {
    double sum = 0.0;
    for (int i = 0; i < nsv; ++i) {
        const double s2 = sv[i] * sv[i];
        const double e = gv[i] - z[i] * (s2 / (a + s2));
        sum += e * e;
    }
    return sum;
}

struct Scaled {
    double *y, *f;
    int n, e;
    bool errest;
    void restore() const {
        g::scale_by(y, n, e);
        if (errest) g::scale_by(f, n, e);
    }
};

}  // namespace

void vd::fit_tps_tridiag(const Criterion &c, const TridiagonalForm &tf,
                         const StageCheck &stop, double *k, int *ldk,
                         double *y, int *nrow, int *npts, double *t, int *ldt,
                         int *nnull, double *qraux, double *sv,
                         double *hatdiag, double *lamrange, double *cost,
                         double *pesse, int *ngrid, double *rsum,
                         double *coef, double *crit, int *ldcrit,
                         double *critsum, int *job, int *info) {
    *info = 0;
    const int nr = *nrow, nn = *nnull;
    if (nr <= 0 || nr - nn <= 0 || nn <= 0 || *ldk < nr || *ldt < nr ||
        tf.p != nr - nn) {
        *info = 1;
        return;
    }
    if (*ngrid < 0 || *ngrid > *ldcrit) {
        *info = 2;
        return;
    }
    int limflag = (*job % 100) / 10;
    if (limflag != 0 && lamrange[0] > lamrange[1]) {
        *info = 4;
        return;
    }
    const int p = nr - nn;
    const std::size_t pp = static_cast<std::size_t>(p);
    const bool errest = *job / 100 != 0;
    const bool hat = *job % 10 != 0;
    const int ncol = errest ? 2 : 1;
    const std::ptrdiff_t ld = *ldk;

    // The fit is made for y 2^-e (response_scale.h).
    const int e = g::response_exponent(y, nr, *pesse);
    const Scaled sc{y, hatdiag, nr, e, errest};
    g::scale_by(y, nr, -e);
    if (errest) g::scale_by(hatdiag, nr, -e);
    const double pe = std::ldexp(*pesse, -2 * e);
    const double all2 = g::dot(nr, y, y) + pe;

    // [F1'y ; F2'y], and zt = Q'F2'y (the reference values alongside)
    g::apply_qt(t, *ldt, nr, nn, qraux, y);
    if (errest) g::apply_qt(t, *ldt, nr, nn, qraux, hatdiag);
    double rssnul = g::dot(p, y + nn, y + nn);
    std::vector<double> zt(pp * ncol), w, lam(tf.d, tf.d + p),
        sub(tf.e, tf.e + (p > 1 ? p - 1 : 0));
    std::vector<int> ord(pp);
    g::copy(p, y + nn, zt.data());
    if (errest) g::copy(p, hatdiag + nn, zt.data() + p);
    if (apply_form(tf, 'T', ncol, zt.data(), p) != 0) {
        sc.restore();
        *info = 5;
        return;
    }
    if (stop()) {
        sc.restore();
        *info = kInterrupted;
        return;
    }
    // With hat values, Q is formed (O(p^3), by the BLAS) while this thread
    // runs the QL iteration and the search (O(p^2), scalar), which need
    // only T; the back-transformations then use Q itself.
    Joined former;
    int qinfo = 0;
    bool formed = false;
    if (hat) {
        try {
            former.th = std::thread([&tf, &qinfo] { qinfo = form_q(tf); });
            formed = true;
        } catch (const std::system_error &) {
            formed = false;
        }
    }
    // eigenvalues of T and V'zt, decreasing, on the rounding floor
    w = zt;
    if (tridiag_eigen_rotate(p, lam.data(), sub.data(), w.data(), p, ncol) != 0) {
        sc.restore();
        *info = 5;
        return;
    }
    eigen_sqrt_sorted(lam.data(), p, sv, ord.data());
    double *z = y + nn;
    for (int i = 0; i < p; ++i) z[i] = w[ord[i]];
    if (errest)
        for (int i = 0; i < p; ++i) hatdiag[nn + i] = w[p + ord[i]];
    w.clear();
    w.shrink_to_fit();
    int nsv = 0;
    for (int i = 0; i < p; ++i)
        if (sv[i] * sv[i] > 0.0) nsv = i + 1;
    // the part of F2'y that no lambda fits: components on the floor
    double rssrem = 0.0;
    for (int i = nsv; i < p; ++i) rssrem += z[i] * z[i];

    const bool flat = g::penalised_part_vanishes(rssnul, all2, nr);
    if (flat) {
        for (int i = 0; i < nsv; ++i) z[i] = 0.0;
        for (int i = 0; i < p; ++i) zt[i] = 0.0;
        rssrem = 0.0;
    }
    rssrem = rssrem + pe;
    rssnul = pe + rssnul;

    double lamhat = 0.0;
    crit_stage(c, z, sv, npts, nnull, &nsv, cost, &rssrem, &rssnul, lamrange,
               ngrid, &lamhat, crit, ldcrit, critsum, rsum + 2, &limflag, info);
    if (*info > 0) {
        sc.restore();
        *info += 10;
        return;
    }
    if (flat) g::upper_limit(c, sv, z, nsv, *cost, lamrange, critsum, rsum + 2,
                             &lamhat, info);
    rsum[0] = lamhat / static_cast<double>(*npts);
    const int warning = *info;
    g::unscale_criterion(c, e, *ngrid, *ldcrit, crit, critsum, rsum);

    if (errest) {
        // mean squared error against the reference values f, in the
        // rotated coordinates ([F1'f ; V'Q'F2'f] in hatdiag)
        const double np = static_cast<double>(*npts);
        const double *gv = hatdiag + nn;
        double cst = 0.0;
        for (int i = 0; i < nn; ++i) {
            const double d = y[i] - hatdiag[i];
            cst += d * d;
        }
        for (int i = nsv; i < p; ++i) cst += gv[i] * gv[i];
        const std::ptrdiff_t lc = *ldcrit;
        for (int j = 0; j < *ngrid; ++j)
            crit[j + 2 * lc] =
                (shrunk_distance(gv, z, sv, nsv, std::pow(10.0, crit[j])) + cst) / np;
        critsum[6] =
            (shrunk_distance(gv, z, sv, nsv, std::pow(10.0, critsum[0])) + cst) / np;
        double at0 = 0.0, atinf = 0.0;
        for (int i = 0; i < nsv; ++i) {
            const double d = gv[i] - z[i];
            at0 += d * d;
            atinf += gv[i] * gv[i];
        }
        critsum[7] = (at0 + cst) / np;
        critsum[8] = (atinf + cst) / np;
        g::unscale_errors(e, *ngrid, *ldcrit, crit, critsum);
    }

    // the penalty of the fit, in the diagonal form: sum s_i^2 z_i^2 / (s_i^2 + a)^2
    double pen = 0.0;
    for (int i = 0; i < nsv; ++i) {
        const double q = sv[i] * z[i] / (sv[i] * sv[i] + lamhat);
        pen += q * q;
    }
    rsum[1] = std::ldexp(pen, 2 * e);

    // T + a I; below the rounding floor of T's spectrum (a far under
    // p eps l_1, where T may have eigenvalues of either sign at that
    // level) a is raised to it, which changes the fit by rounding only.
    std::vector<double> piv(pp), l(pp);
    double a = lamhat;
    const double floor = static_cast<double>(p) * machine_eps() * sv[0] * sv[0];
    for (int tries = 0; !factor_shifted(tf, a, piv, l); ++tries) {
        if (tries == 60) {
            sc.restore();
            *info = 5;
            return;
        }
        a = a + floor * std::ldexp(1.0, tries);
    }
    std::vector<double> s(zt.begin(), zt.begin() + p);
    solve_shifted(p, piv, l, s.data());
    // fitted part zt - a s in T's coordinates, then c~ = Q s, Q (zt - a s)
    std::vector<double> fit2(pp * 2);
    for (int i = 0; i < p; ++i) {
        fit2[i] = s[i];
        fit2[p + i] = zt[i] - a * s[i];
    }
    former.join();
    if (formed && qinfo != 0) {
        sc.restore();
        *info = qinfo < 0 ? 8 : 5;
        return;
    }
    if (formed) {
        std::vector<double> qf(fit2);
        la::dgemm('N', 'N', p, 2, p, 1.0, tf.a, tf.lda, qf.data(), p, 0.0,
                  fit2.data(), p);
    } else if (apply_form(tf, 'N', 2, fit2.data(), p) != 0) {
        sc.restore();
        *info = 5;
        return;
    }
    const double *ctil = fit2.data();
    double *cc = coef + nn;
    for (int i = 0; i < nn; ++i) cc[i] = 0.0;
    g::copy(p, ctil, cc + nn);
    g::apply_q(t, *ldt, nr, nn, qraux, cc);
    g::copy(nn, y, coef);
    // F1'K F2 c~, F1'KF2 held transposed below the diagonal
    la::dgemv('T', p, nn, -1.0, k + nn, *ldk, ctil, 1, 1.0, coef, 1);
    double rcond = 0.0;
    std::vector<double> wk(static_cast<std::size_t>(nr > nn ? nr : nn));
    la::dtrco(t, *ldt, nn, &rcond, wk.data(), 1);
    if (rcond <= 100.0 * (2.0 * machine_eps())) {
        g::scale_by(coef, static_cast<long long>(nn) + nr, e);
        sc.restore();
        *info = 21;
        return;
    }
    int tinfo = 0;
    la::dtrsl(t, *ldt, nn, coef, 1, &tinfo);
    g::scale_by(coef, static_cast<long long>(nn) + nr, e);
    if (tinfo != 0) {
        sc.restore();
        *info = 20 + tinfo;
        return;
    }

    // fitted values F [F1'y ; Q (zt - a s)]
    g::copy(p, fit2.data() + p, y + nn);
    g::apply_q(t, *ldt, nr, nn, qraux, y);
    g::scale_by(y, nr, e);

    if (hat) {
        if (stop()) {
            *info = kInterrupted;
            return;
        }
        const int oinfo = formed ? 0 : form_q(tf);
        if (oinfo != 0) {
            *info = oinfo < 0 ? 8 : 5;
            return;
        }
        // the unpenalised part: the squares of the columns F e_j, j <= nnull
        for (int i = 0; i < nr; ++i) hatdiag[i] = 0.0;
        for (int j = 0; j < nn; ++j) {
            for (int i = 0; i < nr; ++i) wk[i] = 0.0;
            wk[j] = 1.0;
            g::apply_q(t, *ldt, nr, nn, qraux, wk.data());
            for (int i = 0; i < nr; ++i) hatdiag[i] += wk[i] * wk[i];
        }
        // G = F [0 ; Q], column by column over the kernel's array, swept
        // by L^-1 from the left: |g_i|^2 and |D^-1/2 L^-1 g_i|^2 by rows
        std::vector<double> sq(static_cast<std::size_t>(nr), 0.0),
            acc(static_cast<std::size_t>(nr), 0.0);
        const double *prev = nullptr;
        for (int j = 0; j < p; ++j) {
            double *col = k + (nn + j) * ld;
            for (int i = 0; i < nn; ++i) col[i] = 0.0;
            g::apply_q(t, *ldt, nr, nn, qraux, col);
            const double lj = j > 0 ? l[j - 1] : 0.0;
            const double rp = 1.0 / piv[j];
            for (int i = 0; i < nr; ++i) {
                double v = col[i];
                sq[i] += v * v;
                if (prev) v -= lj * prev[i];
                col[i] = v;
                acc[i] += v * v * rp;
            }
            prev = col;
            if ((j & 255) == 255 && stop()) {
                *info = kInterrupted;
                return;
            }
        }
        for (int i = 0; i < nr; ++i) {
            const double h = sq[i] - a * acc[i];
            hatdiag[i] += h > 0.0 ? h : 0.0;
        }
    } else if (errest) {
        g::scale_by(hatdiag, nr, e);
    }
    if (warning != 0) *info = warning;
}
