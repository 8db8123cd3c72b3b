// tridiag_kernel.cpp -- the projected kernel by its tridiagonal form.
//
// The reduction and the forming of Q are LAPACK's blocked algorithms
// (dsytrd with dlatrd, dorgtr with dorgqr) driven from here, so that a
// poll runs between steps of a fraction of a second where the LAPACK
// routines run for minutes on a large matrix as one call.
#include "decomp/tridiag_kernel.h"
#include "decomp/stepwise_qr.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

void poll_now(const vd::StepPoll &poll) {
    if (poll) poll();
}

// dlatrd with uplo 'L': the first nb columns of the n x n matrix a reduced
// (reflectors below the subdiagonal, e and tau), and W (n x nb, ldw) such
// that the trailing matrix is updated by A - V W' - W V'.
void latrd_lower(int n, int nb, double *a, int lda, double *e, double *tau,
                 double *w, int ldw, const vd::StepPoll &poll) {
    const std::ptrdiff_t la_ = lda, lw = ldw;
    auto A = [&](int i, int j) { return a + i + j * la_; };
    auto W = [&](int i, int j) { return w + i + j * lw; };
    for (int i = 0; i < nb; ++i) {
        // A(i:n, i) updated by the earlier columns
        la::dgemv('N', n - i, i, -1.0, A(i, 0), lda, W(i, 0), ldw, 1.0, A(i, i), 1);
        la::dgemv('N', n - i, i, -1.0, W(i, 0), ldw, A(i, 0), lda, 1.0, A(i, i), 1);
        if (i < n - 1) {
            // H(i) annihilates A(i+2:n, i)
            la::dlarfg(n - i - 1, A(i + 1, i), A(std::min(i + 2, n - 1), i), 1, tau + i);
            e[i] = *A(i + 1, i);
            *A(i + 1, i) = 1.0;
            // W(i+1:n, i)
            const int r = n - i - 1;
            la::dsymv('L', r, 1.0, A(i + 1, i + 1), lda, A(i + 1, i), 1, 0.0, W(i + 1, i), 1);
            la::dgemv('T', r, i, 1.0, W(i + 1, 0), ldw, A(i + 1, i), 1, 0.0, W(0, i), 1);
            la::dgemv('N', r, i, -1.0, A(i + 1, 0), lda, W(0, i), 1, 1.0, W(i + 1, i), 1);
            la::dgemv('T', r, i, 1.0, A(i + 1, 0), lda, A(i + 1, i), 1, 0.0, W(0, i), 1);
            la::dgemv('N', r, i, -1.0, W(i + 1, 0), ldw, W(0, i), 1, 1.0, W(i + 1, i), 1);
            la::dscal(r, tau[i], W(i + 1, i), 1);
            const double alpha = -0.5 * tau[i] * la::ddot(r, W(i + 1, i), 1, A(i + 1, i), 1);
            la::daxpy(r, alpha, A(i + 1, i), 1, W(i + 1, i), 1);
        }
        poll_now(poll);
    }
}

// The lower triangle of C (n x n) <- C - V W' - W V' (V, W n x k): one
// dsyr2k when it is short, else strip by strip of columns, dsyr2k on the
// diagonal block and below it one dgemm of [V W] by [W V]' (both copied to
// pq, 4 n k doubles at least).
void syr2k_strips(int n, int k, const double *v, int ldv, const double *w,
                  int ldw, double *c, int ldc, double *pq, const vd::StepPoll &poll) {
    const std::ptrdiff_t lc = ldc, nn = n;
    const int sw = vd::update_strip_width(n, k);
    if (sw >= n) {
        la::dsyr2k('L', 'N', n, k, -1.0, v, ldv, w, ldw, 1.0, c, ldc);
        poll_now(poll);
        return;
    }
    double *pv = pq, *qw = pq + 2 * nn * k;
    for (int j = 0; j < k; ++j) {
        std::copy(v + j * static_cast<std::ptrdiff_t>(ldv), v + j * static_cast<std::ptrdiff_t>(ldv) + n,
                  pv + j * nn);
        std::copy(w + j * static_cast<std::ptrdiff_t>(ldw), w + j * static_cast<std::ptrdiff_t>(ldw) + n,
                  pv + (k + j) * nn);
    }
    std::copy(pv + k * nn, pv + 2 * k * nn, qw);
    std::copy(pv, pv + k * nn, qw + k * nn);
    for (int c0 = 0; c0 < n; c0 += sw) {
        const int nc = std::min(sw, n - c0), below = n - c0 - nc;
        double *cd = c + c0 + c0 * lc;
        la::dsyr2k('L', 'N', nc, k, -1.0, v + c0, ldv, w + c0, ldw, 1.0, cd, ldc);
        if (below > 0)
            la::dgemm('N', 'T', below, nc, 2 * k, -1.0, pv + c0 + nc, n, qw + c0, n, 1.0,
                      cd + nc, ldc);
        poll_now(poll);
    }
}

}  // namespace

int vd::reduce_tridiagonal(int p, double *a, int lda, double *d, double *e,
                           double *tau, const StepPoll &poll) {
    if (p <= 0) return 0;
    const std::ptrdiff_t la_ = lda;
    // LAPACK's block size and crossover for this order, as dsytrd takes
    // them with a full workspace
    int nb = la::ilaenv(1, "DSYTRD", "L", p, -1, -1, -1), nx = p;
    if (nb > 1 && nb < p)
        nx = std::max(nb, la::ilaenv(3, "DSYTRD", "L", p, -1, -1, -1));
    else
        nb = 1;
    int i = 0;
    if (nx < p) {
        std::vector<double> w(static_cast<std::size_t>(p) * nb),
            pq(static_cast<std::size_t>(p) * 4 * nb);
        for (; i < p - nx; i += nb) {
            double *aii = a + i + i * la_;
            latrd_lower(p - i, nb, aii, lda, e + i, tau + i, w.data(), p, poll);
            syr2k_strips(p - i - nb, nb, aii + nb, lda, w.data() + nb, p,
                         aii + nb + nb * la_, lda, pq.data(), poll);
            for (int j = i; j < i + nb; ++j) {
                a[j + 1 + j * la_] = e[j];
                d[j] = a[j + j * la_];
            }
        }
    }
    int info = 0;
    la::dsytd2('L', p - i, a + i + i * la_, lda, d + i, e + i, tau + i, &info);
    return info;
}

int vd::form_tridiagonal_q(int p, double *a, int lda, const double *tau,
                           const StepPoll &poll) {
    if (p <= 0) return 0;
    const std::ptrdiff_t la_ = lda;
    // the reflectors one column to the right; Q's first row and column e_1
    for (int j = p - 1; j >= 1; --j) {
        a[j * la_] = 0.0;
        for (int i = j + 1; i < p; ++i) a[i + j * la_] = a[i + (j - 1) * la_];
    }
    a[0] = 1.0;
    for (int i = 1; i < p; ++i) a[i] = 0.0;
    if (p == 1) return 0;
    return qr_form_q_stepwise(p - 1, p - 1, p - 1, a + 1 + la_, lda, tau, poll);
}

void vd::multiply_tridiagonal_q_right(int m, int p, const double *a, int lda,
                                      const double *tau, double *c, int ldc,
                                      double *work, const StepPoll &poll) {
    // Q = diag(1, H(1) ... H(p-1)), the reflectors below the subdiagonal
    const int k = p - 1, nb = 32;
    if (m <= 0 || k <= 0) return;
    const std::ptrdiff_t la_ = lda, lc = ldc;
    double t[nb * nb];
    for (int i = 0; i < k; i += nb) {
        const int ib = std::min(nb, k - i);
        const double *v = a + (i + 1) + i * la_;
        la::dlarft('F', 'C', k - i, ib, v, lda, tau + i, t, nb);
        la::dlarfb('R', 'N', 'F', 'C', m, k - i, ib, v, lda, t, nb, c + (i + 1) * lc, ldc,
                   work, m);
        poll_now(poll);
    }
}

int vd::TridiagonalKernel::decompose(double *a, int lda, int p, double *sv,
                                     int * /*ipvt*/, double * /*work*/,
                                     int /*lwork*/, int *order) {
    *order = p;
    form_ = TridiagonalForm{};
    if (p <= 0) return 0;
    if (lda < p) return 4;
    try {
        const std::size_t pp = static_cast<std::size_t>(p);
        d_.assign(pp, 0.0);
        e_.assign(pp, 0.0);
        tau_.assign(pp, 0.0);
        if (reduce_tridiagonal(p, a, lda, d_.data(), e_.data(), tau_.data(),
                               host_poll(host_)) != 0)
            return 5;
    } catch (const std::bad_alloc &) {
        return 8;
    }
    for (int i = 0; i < p; ++i) sv[i] = 0.0;
    form_.p = p;
    form_.d = d_.data();
    form_.e = e_.data();
    form_.tau = tau_.data();
    form_.a = a;
    form_.lda = lda;
    return 0;
}

int vd::TridiagonalKernel::eigenvalues(double *sv) {
    return tridiag_eigenvalues(form_, sv);
}

int vd::tridiag_eigenvalues(const TridiagonalForm &form, double *sv) {
    const int p = form.p;
    if (p <= 0) return 0;
    try {
        std::vector<double> d(form.d, form.d + p), e(p, 0.0);
        std::copy(form.e, form.e + (p - 1), e.begin());
        int info = 0;
        la::dsterf(p, d.data(), e.data(), &info);
        if (info != 0) return 5;
        eigen_sqrt_sorted(d.data(), p, sv, nullptr);
    } catch (const std::bad_alloc &) {
        return 8;
    }
    return 0;
}
