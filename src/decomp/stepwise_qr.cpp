// stepwise_qr.cpp -- dgeqrf and dorgqr block by block with polls.
#include "decomp/stepwise_qr.h"

#include <algorithm>
#include <vector>

#include "util/internal.h"

namespace {

// Factors a matrix by blocked Householder QR and forms Q from stored reflectors, with a callback
// between steps. In both, an unblocked LAPACK routine handles one narrow block and apply_block
// carries its reflectors to the columns on the right. Factoring walks left to right; forming Q
// walks right to left over the reflectors and tau in the layout factoring leaves. An exception
// from the poll passes straight through, leaving the matrix partly updated.
constexpr int kStrip = 256;

// Columns c0..n-1 of the m-row block c (leading dimension ldc) <- op(H) c,
// H = I - V T V' the block of ib reflectors in v (T formed here in t, bw x
// bw), strip by strip with a poll after each; wk grows as the strips need.
void apply_block(char trans, int m, int ib, const double *v, int ldv,
                 const double *tau, double *c, int ldc, int c0, int n,
                 std::vector<double> &t, int bw, std::vector<double> &wk,
                 const vd::StepPoll &poll) {
    la::dlarft('F', 'C', m, ib, v, ldv, tau, t.data(), bw);
    const int sw = std::min(vd::update_strip_width(m, ib), n);
    if (wk.size() < static_cast<std::size_t>(sw) * bw)
        wk.resize(static_cast<std::size_t>(sw) * bw);
    // H acts from the left, so each column changes independently and the split into strips alters
    // results only by rounding; one T serves them all.
    for (; c0 < n; c0 += sw) {
        const int nc = std::min(sw, n - c0);
        la::dlarfb('L', trans, 'F', 'C', m, nc, ib, v, ldv, t.data(), bw,
                   c + static_cast<std::ptrdiff_t>(c0) * ldc, ldc, wk.data(), std::max(nc, 1));
        if (poll) poll();
    }
}

}  // namespace

int vd::update_strip_width(int rows, int k) {
    // The product is taken in double, so large sizes cannot overflow int. 20000 rows and k = 32
    // give 838 columns; 100000 rows give 167, raised to 256.
    const double w = 2147483648.0 / (4.0 * (rows > 0 ? rows : 1) * (k > 0 ? k : 1));
    return w >= 1e9 ? 1000000000 : std::max(kStrip, static_cast<int>(w));
}

int vd::qr_factor_stepwise(int m, int n, double *a, int lda, double *tau,
                           const StepPoll &poll) {
    const int k = std::min(m, n);
    if (k <= 0) return 0;
    const std::ptrdiff_t la_ = lda;
    auto A = [&](int i, int j) { return a + i + j * la_; };
    // LAPACK's block size and crossover, as dgeqrf takes them with a full
    // workspace
    const int nb = la::ilaenv(1, "DGEQRF", " ", m, n, -1, -1);
    int nx = 0;
    if (nb > 1 && nb < k) nx = std::max(0, la::ilaenv(3, "DGEQRF", " ", m, n, -1, -1));
    const int bw = std::max(nb, 1);
    std::vector<double> t(static_cast<std::size_t>(bw) * bw),
        wk(static_cast<std::size_t>(std::max(n, kStrip)) * bw);
    int i = 0, info = 0;
    if (nb >= 2 && nb < k && nx < k) {
        // With k = 300, nb = 32, nx = 128, blocks start at 0, 32, ..., 160 and the loop leaves i =
        // 192.
        for (; i < k - nx; i += nb) {
            const int ib = std::min(k - i, nb);
            la::dgeqr2(m - i, ib, A(i, i), lda, tau + i, wk.data(), &info);
            if (info != 0) return info;
            if (i + ib < n)
                apply_block('T', m - i, ib, A(i, i), lda, tau + i, A(i, 0), lda, i + ib, n,
                            t, bw, wk, poll);
        }
    }
    // Takes all n - i remaining columns, including those past k when n > m, in one call without a
    // poll.
    if (i < k) la::dgeqr2(m - i, n - i, A(i, i), lda, tau + i, wk.data(), &info);
    return info;
}

int vd::qr_form_q_stepwise(int m, int n, int k, double *a, int lda,
                           const double *tau, const StepPoll &poll) {
    const std::ptrdiff_t la_ = lda;
    auto A = [&](int i, int j) { return a + i + j * la_; };
    const int nb = la::ilaenv(1, "DORGQR", " ", m, n, k, -1);
    int kk = 0, ki = 0;
    if (nb >= 2 && nb < k) {
        const int nx = std::max(0, la::ilaenv(3, "DORGQR", " ", m, n, k, -1));
        if (nx < k) {
            // Start of the last blocked step: k = 300, nx = 128, nb = 32 give ki = 160 and kk =
            // 192.
            ki = ((k - nx - 1) / nb) * nb;
            kk = std::min(k, ki + nb);
            for (int j = kk; j < n; ++j) std::fill(A(0, j), A(kk, j), 0.0);
        }
    }
    const int bw = std::max(nb, 1);
    std::vector<double> t(static_cast<std::size_t>(bw) * bw),
        wk(static_cast<std::size_t>(std::max(n, kStrip)) * bw);
    int info = 0;
    if (kk < n) la::dorg2r(m - kk, n - kk, k - kk, A(kk, kk), lda, tau + kk, wk.data(), &info);
    if (info != 0 || kk == 0) return info;
    if (poll) poll();
    for (int i = ki; i >= 0; i -= nb) {
        const int ib = std::min(nb, k - i);
        // The update must come before dorg2r, which overwrites this block's reflectors with
        // columns of Q.
        if (i + ib < n)
            apply_block('N', m - i, ib, A(i, i), lda, tau + i, A(i, 0), lda, i + ib, n, t,
                        bw, wk, poll);
        la::dorg2r(m - i, ib, ib, A(i, i), lda, tau + i, wk.data(), &info);
        if (info != 0) return info;
        // The rows above the block still hold entries of R, which are zero in Q at this stage;
        // earlier blocks then fill them in.
        for (int j = i; j < i + ib; ++j) std::fill(A(0, j), A(i, j), 0.0);
    }
    return 0;
}

