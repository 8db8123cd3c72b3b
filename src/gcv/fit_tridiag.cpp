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
// Without hat values or error estimates, and when T has no eigenvalue on
// the rounding floor (Sturm counts), the search needs no eigenvalues: each
// trial lambda factors T + a I once (ShiftedEval), which gives the residual
// sum of squares, the trace and GML's determinant in O(p), and bisection
// finds the two extreme eigenvalues that set the default limits.  The QL
// pass, O(p^2) and sequential, is then skipped; sv is left as the
// decomposition wrote it and the trace is reported in its place.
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
// then use Q itself.  The host is polled from this thread between the
// steps of every long sweep (the thread forming Q stops at its next step
// when this one leaves early, and is waited for with the host polled).
#include "gcv/tridiag_fit.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "decomp/tridiag_kernel.h"
#include "gcv/diag_ops.h"
#include "gcv/response_scale.h"
#include "util/parallel.h"

namespace g = vd::gcv;

namespace {

// Columns of C taken by one call of apply_form or one product by Q: about
// 2^28 flops, so that the host is polled every tenth of a second or so
// (columns are transformed independently: the split changes rounding only).
int column_step(int p, int ncol) {
    const double per = 2.0 * static_cast<double>(p) * p;
    const double fit = std::floor(268435456.0 / per);
    return fit >= ncol ? (ncol > 0 ? ncol : 1) : (fit < 1.0 ? 1 : static_cast<int>(fit));
}

// C (p x ncol) <- op(Q) C, Q of the tridiagonal form, a few columns at a
// time with a poll between.  Status of dormtr.
int apply_form(const vd::TridiagonalForm &tf, char trans, int ncol, double *c,
               int ldc, const vd::StepPoll &poll) {
    if (tf.p <= 1 || ncol <= 0) return 0;  // Q = I
    const int step = column_step(tf.p, ncol);
    double wq = 0.0;
    int info = 0;
    la::dormtr('L', 'L', trans, tf.p, step, tf.a, tf.lda, tf.tau, c, ldc, &wq,
               -1, &info);
    if (info != 0) return info;
    std::vector<double> wk(static_cast<std::size_t>(wq > 1.0 ? wq : 1.0));
    for (int c0 = 0; c0 < ncol && info == 0; c0 += step) {
        la::dormtr('L', 'L', trans, tf.p, std::min(step, ncol - c0), tf.a, tf.lda,
                   tf.tau, c + static_cast<std::ptrdiff_t>(c0) * ldc, ldc, wk.data(),
                   static_cast<int>(wk.size()), &info);
        if (poll) poll();
    }
    return info;
}

// C (p x ncol, leading dimension p) <- Q C with Q formed in the kernel's
// array, in column blocks with a poll between.
void multiply_formed(const vd::TridiagonalForm &tf, int ncol, double *c,
                     const vd::StepPoll &poll) {
    const int p = tf.p, step = column_step(p, ncol);
    std::vector<double> qc(static_cast<std::size_t>(p) * step);
    for (int c0 = 0; c0 < ncol; c0 += step) {
        const int w = std::min(step, ncol - c0);
        double *cb = c + static_cast<std::ptrdiff_t>(c0) * p;
        std::copy(cb, cb + static_cast<std::ptrdiff_t>(p) * w, qc.begin());
        la::dgemm('N', 'N', p, w, p, 1.0, tf.a, tf.lda, qc.data(), p, 0.0, cb, p);
        if (poll) poll();
    }
}

// Q of the tridiagonal form over its reflectors.  Status of
// form_tridiagonal_q, -1 when its workspace could not be had.
int form_q(const vd::TridiagonalForm &tf, const vd::StepPoll &poll) {
    try {
        return vd::form_tridiagonal_q(tf.p, tf.a, tf.lda, tf.tau, poll);
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

// A thread forming Q, stopped at its next step (a strip of a block
// update) and joined whenever the scope is left early.
struct Former {
    std::thread th;
    std::atomic<bool> quit{false}, done{false};
    int info = 0;
    void start(const vd::TridiagonalForm &tf) {
        th = std::thread([this, &tf] {
            try {
                info = form_q(tf, [this] {
                    if (quit.load(std::memory_order_relaxed)) throw vd::Interrupted();
                });
            } catch (const vd::Interrupted &) {
                info = -2;
            } catch (const std::bad_alloc &) {
                info = -1;
            }
            done.store(true);
        });
    }
    // Waits for Q with the host polled; false when it asked to stop.
    bool wait(const vd::Host *host) {
        if (!th.joinable()) return true;
        vd::Poller poller(host);
        while (!done.load()) {
            if (poller.stop_requested()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        th.join();
        return true;
    }
    ~Former() {
        quit.store(true);
        if (th.joinable()) th.join();
    }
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

// x <- V'x over columns c0..c1-1 of x (leading dimension p), by rows
// (tridiag_eigen_rotate_rows) through a transposed copy.
int rotate_slice(int p, double *d, double *e, double *x, int c0, int c1,
                 const std::function<void()> &poll) {
    const int m = c1 - c0;
    const std::size_t pp = static_cast<std::size_t>(p);
    std::vector<double> xr(pp * m);
    for (int k = 0; k < m; ++k) {
        const double *xc = x + (c0 + k) * pp;
        for (std::size_t i = 0; i < pp; ++i) xr[i * m + k] = xc[i];
    }
    const int st = vd::tridiag_eigen_rotate_rows(p, d, e, xr.data(), m, poll);
    for (int k = 0; k < m; ++k) {
        double *xc = x + (c0 + k) * pp;
        for (std::size_t i = 0; i < pp; ++i) xc[i] = xr[i * m + k];
    }
    return st;
}

// x <- V'x for the p x w block x (leading dimension p), lam and sub T's
// diagonals (lam left holding the eigenvalues): one QL iteration, or, on
// several threads, the same iteration run by each on a slice of the
// columns (its rotations do not depend on x, so every slice sees the same
// ones and every copy of T the same eigenvalues).  The calling thread's
// slice polls the host between sweeps, the others stop when it is told to
// (Interrupted thrown once all are joined).  Status of
// tridiag_eigen_rotate, -1 when storage could not be had.
int rotate_block(int p, std::vector<double> &lam, std::vector<double> &sub,
                 double *x, int w, int nthreads, const vd::StepPoll &poll) {
    if (w == 1) return vd::tridiag_eigen_rotate(p, lam.data(), sub.data(), x, p, 1, poll);
    // a slice of fewer than 8 columns costs the iteration itself more
    // than the columns it saves
    int ns = nthreads < w / 8 ? nthreads : w / 8;
    ns = ns < 1 ? 1 : vd::thread_count(ns, ns);
    std::vector<int> st(static_cast<std::size_t>(ns), 0);
    const std::vector<double> d0(lam), e0(sub);
    std::atomic<bool> halt{false};
    vd::parallel_for(ns, ns, nullptr, [&](long long sl, int) {
        const int c0 = static_cast<int>(w * sl / ns),
                  c1 = static_cast<int>(w * (sl + 1) / ns);
        const std::function<void()> ask = [&, sl] {
            if (sl == 0 && poll) {
                try {
                    poll();
                } catch (const vd::Interrupted &) {
                    halt.store(true);
                }
            }
            if (halt.load(std::memory_order_relaxed)) throw vd::Interrupted();
        };
        try {
            if (sl == 0) {
                st[0] = rotate_slice(p, lam.data(), sub.data(), x, c0, c1, ask);
            } else {
                std::vector<double> d(d0), e(e0);
                st[sl] = rotate_slice(p, d.data(), e.data(), x, c0, c1, ask);
            }
        } catch (const std::bad_alloc &) {
            st[sl] = -1;
        } catch (const vd::Interrupted &) {
        }
    });
    if (halt.load()) throw vd::Interrupted();
    for (int v : st)
        if (v != 0) return v;
    return 0;
}

// Number of eigenvalues of T (diagonal d, subdiagonal e) below x: the
// negative pivots of T - x I (a zero pivot taken as a tiny negative one).
int sturm_count(int p, const double *d, const double *e, double x) {
    const double tiny = std::numeric_limits<double>::min();
    int n = 0;
    double q = d[0] - x;
    for (int i = 0;;) {
        if (q == 0.0) q = -tiny;
        if (q < 0.0) ++n;
        if (++i == p) break;
        q = (d[i] - x) - e[i - 1] * (e[i - 1] / q);
    }
    return n;
}

// The largest eigenvalue of T, and (when none lies at or below the
// rounding floor p eps top) the smallest, by bisection on the counts:
// each as accurate as the counts, which are those of a matrix within
// rounding of T.  False when T has an eigenvalue on the floor.
bool extreme_eigenvalues(int p, const double *d, const double *e,
                         double *top, double *bottom) {
    double lo = d[0], hi = d[0];
    for (int i = 0; i < p; ++i) {
        const double r = (i > 0 ? std::fabs(e[i - 1]) : 0.0) +
                         (i < p - 1 ? std::fabs(e[i]) : 0.0);
        lo = std::min(lo, d[i] - r);
        hi = std::max(hi, d[i] + r);
    }
    const double eps = vd::machine_eps();
    auto bisect = [&](double a, double b, int k) {
        // the k-th smallest eigenvalue (1-based) in (a, b]
        for (int it = 0; it < 256; ++it) {
            const double mid = 0.5 * (a + b);
            if (!(mid > a && mid < b)) break;
            if (b - a <= 2.0 * eps * std::max(std::fabs(a), std::fabs(b))) break;
            if (sturm_count(p, d, e, mid) >= k) b = mid; else a = mid;
        }
        return b;
    };
    *top = bisect(lo, hi, p);
    if (!(*top > 0.0)) return false;
    const double floor = static_cast<double>(p) * eps * *top;
    if (sturm_count(p, d, e, floor) != 0) return false;
    *bottom = bisect(floor, *top, 1);
    return *bottom > floor;
}

// The criterion on T itself: for a = npts lambda, one factorisation
// L D L' of T + a I with z~ = Q'F2'y gives s = (T + a I)^-1 z~ and
//   RSS      = rssadd + a^2 |s|^2,
//   z~' a (T + a I)^-1 z~ = a z~'s        (GML's quadratic form),
//   log det((T + a I) / a) = sum_k log(D_k / a),
// and the trace sum_i l_i / (l_i + a) = sum_k (1 - a [(T + a I)^-1]_kk),
// the diagonal of the inverse from the pivots of the factorisations from
// the top (D) and from the bottom (E): 1 / [(T + a I)^-1]_kk = g_k =
// D_k - e_k^2 / E_k+1.  Each summand is 1 - a / g_k while a <= g_k / 2,
// else (g_k - a) / g_k with g_k - a formed without a, so that neither end
// of the search loses it to cancellation.  The same numbers as the
// diagonal form's sums over T's eigenvalues, in O(p) per evaluation.
class ShiftedEval final : public vd::CritEval {
public:
    ShiftedEval(const vd::TridiagonalForm &tf, const double *z, double cost)
        : p_(tf.p), d_(tf.d), e_(tf.e), z_(z), cost_(cost),
          dp_(static_cast<std::size_t>(tf.p)), da_(dp_), q_(dp_), s_(dp_) {}

    mutable double trace = 0.0;  // at the last evaluation

    double value(const vd::Criterion &c, double x) const override {
        gcvcom_block &com = *c.com;
        const double a = std::pow(10.0, x);
        double ss = 0.0, zs = 0.0, tr = 0.0, logdet = 0.0;
        if (!evaluate(a, &ss, &zs, &tr, &logdet)) {
            com.rss = HUGE_VAL;
            com.trdf = 0.0;
            return 1.0e20;
        }
        trace = tr;
        const double r = com.rssadd + a * a * ss;
        const double d = static_cast<double>(static_cast<long long>(com.npts) - com.nnull) -
                         cost_ * tr;
        com.rss = r;
        com.trdf = d;
        if (c.kind == 1) {
            const long long q = static_cast<long long>(com.npts) - com.nnull;
            const double quad = com.rssadd + a * zs;
            if (q <= 0 || !(quad >= 0.0)) return 1.0e20;
            if (quad == 0.0) return 0.0;
            return std::exp(std::log(quad) + logdet / static_cast<double>(q));
        }
        if (d > 0.0) return static_cast<double>(com.npts) * r / (d * d);
        return 1.0e20;
    }

    // T itself: GCV's limit npts |T^-1 z~|^2 / tr(T^-1)^2 (the diagonal
    // form's with weights l_min / l_i), GML's (z~'T^-1 z~) det(T)^(1/q)
    double at_zero(const vd::Criterion &c) const override {
        double ss = 0.0, zs = 0.0, tinv = 0.0, logdet = 0.0;
        if (!evaluate(0.0, &ss, &zs, &tinv, &logdet)) return HUGE_VAL;
        if (c.kind == 1) {
            const long long q = static_cast<long long>(c.com->npts) - c.com->nnull;
            return zs == 0.0 ? 0.0
                             : std::exp(std::log(zs) + logdet / static_cast<double>(q));
        }
        return static_cast<double>(c.com->npts) * ss / (tinv * tinv);
    }

private:
    // s = (T + a I)^-1 z~: |s|^2, z~'s, the trace (for a = 0: tr(T^-1)) and
    // sum log(D_k / a) (for a = 0: log det T).  False on a pivot that is not
    // positive.
    bool evaluate(double a, double *ss, double *zs, double *tr, double *logdet) const {
        const int p = p_;
        double *dp = dp_.data(), *da = da_.data(), *q = q_.data(), *s = s_.data();
        da[0] = d_[0];
        dp[0] = d_[0] + a;
        s[0] = z_[0];
        if (!(dp[0] > 0.0)) return false;
        for (int i = 1; i < p; ++i) {
            const double l = e_[i - 1] / dp[i - 1];
            da[i] = d_[i] - l * e_[i - 1];
            dp[i] = da[i] + a;
            if (!(dp[i] > 0.0) || !std::isfinite(dp[i])) return false;
            s[i] = z_[i] - l * s[i - 1];
        }
        s[p - 1] /= dp[p - 1];
        for (int i = p - 2; i >= 0; --i) s[i] = s[i] / dp[i] - (e_[i] / dp[i]) * s[i + 1];
        // e_k^2 / E_k+1, E the pivots from the bottom
        q[p - 1] = 0.0;
        double em = d_[p - 1] + a;
        for (int i = p - 2; i >= 0; --i) {
            if (!(em > 0.0)) return false;
            q[i] = e_[i] * (e_[i] / em);
            em = (d_[i] + a) - q[i];
        }
        double s2 = 0.0, zsum = 0.0, t = 0.0, ld = 0.0;
        for (int k = 0; k < p; ++k) {
            s2 += s[k] * s[k];
            zsum += z_[k] * s[k];
            const double g = dp[k] - q[k];
            if (!(g > 0.0)) return false;
            if (a == 0.0) {
                t += 1.0 / g;
                ld += std::log(dp[k]);
            } else {
                const double u = a <= 0.5 * g ? 1.0 - a / g : (da[k] - q[k]) / g;
                t += u < 0.0 ? 0.0 : (u > 1.0 ? 1.0 : u);
                ld += std::log1p(da[k] / a);
            }
        }
        *ss = s2;
        *zs = zsum;
        *tr = t;
        *logdet = ld;
        return true;
    }

    int p_;
    const double *d_, *e_, *z_;
    double cost_;
    mutable std::vector<double> dp_, da_, q_, s_;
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
    TridiagBlock b;
    b.r = 1;
    b.ldy = *nrow;
    b.ldcoef = static_cast<long long>(*nrow) + (*nnull > 0 ? *nnull : 0);
    b.pesse = pesse;
    b.lamrange = lamrange;
    b.rsum = rsum;
    b.coef = coef;
    b.crit = crit;
    b.critsum = critsum;
    b.info = info;
    fit_tps_tridiag_block(c, tf, stop, k, ldk, y, nrow, npts, t, ldt, nnull,
                          qraux, sv, hatdiag, cost, ngrid, ldcrit, job, b);
}

namespace vd {
namespace {

// The arguments of fit_tps_tridiag_block as they were passed.
struct TridiagArgs {
    const Criterion &c;
    const TridiagonalForm &tf;
    const StageCheck &stop;
    double *k;
    int *ldk;
    double *y;
    int *nrow, *npts;
    double *t;
    int *ldt, *nnull;
    double *qraux, *sv, *hatdiag, *cost;
    int *ngrid, *ldcrit, *job;
    const TridiagBlock &b;
};

// One run of the block fit, stage by stage: checks, the scaling of the
// responses, their rotation to [F1'y ; Q'F2'y], T's eigenvalues (or the
// extreme two), the search per response with T + a I factored at its
// lambda-hat, the back-transformation by Q, the coefficients and fitted
// values, and the hat diagonal.  A stage that fails sets the statuses
// (restoring the scale of the responses it leaves unfitted) and returns
// false.
class TridiagRun : TridiagArgs {
public:
    explicit TridiagRun(const TridiagArgs &a) : TridiagArgs(a) {}
    void run();

private:
    void fail_all(int st) {
        for (int j = 0; j < r; ++j) b.info[j] = st;
    }
    double *yj(int j) const { return y + j * ldy; }
    double *hj(int j) const { return hatdiag + j * ldy; }
    bool check_args();
    void scale_responses();
    void restore(int j);
    void restore_all(int st);
    bool rotate_responses();
    void start_forming_q();
    bool eigenvalues();
    void search(int j, const Criterion &cj);
    void search_on_t(int j, const Criterion &cj);
    void search_diagonal(int j, const Criterion &cj);
    bool searched(int j, const Criterion &ce, const Criterion &cj, bool flat,
                  const double *z, int nz, double *lamhat, int st);
    void error_estimates(int j, const double *z, double *crit, double *critsum);
    bool shifted_fit(int j, double a, bool raise);
    bool search_all();
    bool search_threads(int nsearch);
    bool back_transform();
    void coefficients();
    void coefficients_of(int j, bool singular);
    bool hat_values(const std::vector<int> &todo);
    std::vector<double> unpenalised_hat();
    bool hat_one(int jr, const std::vector<double> &h0);
    bool hat_groups(const std::vector<int> &todo, const std::vector<double> &h0);
    void sweep_group(const std::vector<int> &todo, int q0, int m, int tid,
                     const std::vector<double> &sq, const std::vector<double> &h0,
                     double *prev, std::atomic<bool> &halt);

    const int r = b.r;
    int nr = 0, nn = 0, p = 0, limflag0 = 0, nsv = 0;
    std::size_t pp = 0;
    bool errest = false, hat = false, formed = false, eigenfree = false;
    std::ptrdiff_t ld = 0, ldy = 0, lcr = 0;
    double np = 0.0, top = 0.0, bottom = 0.0, floor = 0.0;
    std::vector<int> ex, ord, warning;
    std::vector<double> pe, all2, rssnul, zt, wv, lam, sub, piv, lv, av, fit2;
    std::vector<char> live;
    StepPoll poll;
    Former former;
};

void TridiagRun::run() {
    fail_all(0);
    if (!check_args()) return;
    scale_responses();
    if (!rotate_responses() || !eigenvalues() || !search_all() || !back_transform())
        return;
    coefficients();
    std::vector<int> todo;
    for (int j = 0; j < r; ++j)
        if (live[j] == 2) todo.push_back(j);
    // a hat diagonal left unfinished reports no warnings
    if (hat && !todo.empty() && !hat_values(todo)) return;
    for (int j = 0; j < r; ++j)
        if (b.info[j] == 0 && warning[j] != 0) b.info[j] = warning[j];
}

bool TridiagRun::check_args() {
    nr = *nrow;
    nn = *nnull;
    if (r < 1 || nr <= 0 || nr - nn <= 0 || nn <= 0 || *ldk < nr || *ldt < nr ||
        tf.p != nr - nn || b.ldy < nr || b.ldcoef < static_cast<long long>(nn) + nr) {
        fail_all(1);
        return false;
    }
    if (*ngrid < 0 || *ngrid > *ldcrit) {
        fail_all(2);
        return false;
    }
    limflag0 = (*job % 100) / 10;
    for (int j = 0; j < r; ++j)
        if (limflag0 != 0 && b.lamrange[2 * j] > b.lamrange[2 * j + 1]) {
            fail_all(4);
            return false;
        }
    p = nr - nn;
    pp = static_cast<std::size_t>(p);
    errest = *job / 100 != 0;
    hat = *job % 10 != 0;
    ld = *ldk;
    ldy = static_cast<std::ptrdiff_t>(b.ldy);
    lcr = static_cast<std::ptrdiff_t>(*ldcrit) * 3;
    return true;
}

// Each fit is made for y 2^-e (response_scale.h), e its own.
void TridiagRun::scale_responses() {
    const std::size_t nresp = static_cast<std::size_t>(r);
    ex.assign(nresp, 0);
    pe.assign(nresp, 0.0);
    all2 = rssnul = pe;
    live.assign(nresp, 1);
    for (int j = 0; j < r; ++j) {
        ex[j] = g::response_exponent(yj(j), nr, b.pesse[j]);
        g::scale_by(yj(j), nr, -ex[j]);
        if (errest) g::scale_by(hj(j), nr, -ex[j]);
        pe[j] = std::ldexp(b.pesse[j], -2 * ex[j]);
        all2[j] = g::dot(nr, yj(j), yj(j)) + pe[j];
    }
}

void TridiagRun::restore(int j) {
    if (!live[j]) return;
    live[j] = 0;
    g::scale_by(yj(j), nr, ex[j]);
    if (errest) g::scale_by(hj(j), nr, ex[j]);
}

void TridiagRun::restore_all(int st) {
    for (int j = 0; j < r; ++j) {
        if (live[j]) b.info[j] = st;
        restore(j);
    }
}

// [F1'y ; F2'y], and zt = Q'F2'y (the block: response j in column j, its
// reference values in r + j).
bool TridiagRun::rotate_responses() {
    const int w = errest ? 2 * r : r;
    zt.assign(pp * w, 0.0);
    lam.assign(tf.d, tf.d + p);
    sub.assign(tf.e, tf.e + (p > 1 ? p - 1 : 0));
    for (int j = 0; j < r; ++j) {
        g::apply_qt(t, *ldt, nr, nn, qraux, yj(j));
        if (errest) g::apply_qt(t, *ldt, nr, nn, qraux, hj(j));
        rssnul[j] = g::dot(p, yj(j) + nn, yj(j) + nn);
        g::copy(p, yj(j) + nn, zt.data() + j * pp);
        if (errest) g::copy(p, hj(j) + nn, zt.data() + (r + j) * pp);
    }
    // the host polled between the steps of every O(p^2) or longer sweep
    poll = host_poll(c.host);
    if (apply_form(tf, 'T', w, zt.data(), p, poll) != 0) {
        restore_all(5);
        return false;
    }
    if (stop()) {
        restore_all(kInterrupted);
        return false;
    }
    return true;
}

// With hat values, Q is formed (O(p^3), by the BLAS) while this thread
// runs the QL iteration and the search (O(p^2), scalar), which need only
// T; the back-transformations then use Q itself.
void TridiagRun::start_forming_q() {
    if (!hat) return;
    try {
        former.start(tf);
        formed = true;
    } catch (const std::system_error &) {
        formed = false;
    }
}

// Without hat values or error estimates the search runs on T itself
// (ShiftedEval) when T has no eigenvalue on the rounding floor: its two
// extreme eigenvalues set the default limits, and no other is needed.
// Otherwise T's eigenvalues and V'zt, decreasing, on the rounding floor.
bool TridiagRun::eigenvalues() {
    start_forming_q();
    eigenfree = !hat && !errest && p >= 2 &&
                extreme_eigenvalues(p, tf.d, tf.e, &top, &bottom);
    ord.assign(pp, 0);
    if (eigenfree) {
        nsv = p;
    } else {
        wv = zt;
        if (sub.empty()) sub.assign(1, 0.0);
        const int w = errest ? 2 * r : r;
        if (rotate_block(p, lam, sub, wv.data(), w, b.nthreads, poll) != 0) {
            restore_all(5);
            return false;
        }
        eigen_sqrt_sorted(lam.data(), p, sv, ord.data());
        for (int i = 0; i < p; ++i)
            if (sv[i] * sv[i] > 0.0) nsv = i + 1;
        top = sv[0] * sv[0];
    }
    if (b.nsv) *b.nsv = eigenfree ? 0 : p;
    np = static_cast<double>(*npts);
    floor = static_cast<double>(p) * machine_eps() * top;
    return true;
}

// Response j's search and factors, with the criterion block cj.
void TridiagRun::search(int j, const Criterion &cj) {
    if (eigenfree)
        search_on_t(j, cj);
    else
        search_diagonal(j, cj);
}

// After crit_stage: a failed search sets the response's status (false);
// otherwise lambda-hat at the upper limit for a response with no
// penalised part, the warning kept, the criterion back on y's scale.
bool TridiagRun::searched(int j, const Criterion &ce, const Criterion &cj, bool flat,
                          const double *z, int nz, double *lamhat, int st) {
    double *lamrange = b.lamrange + 2 * j, *rsum = b.rsum + 5 * j,
           *crit = b.crit + j * lcr, *critsum = b.critsum + 9 * j;
    if (st > 0) {
        b.info[j] = st + 10;
        restore(j);
        return false;
    }
    if (flat) g::upper_limit(ce, sv, z, nz, *cost, lamrange, critsum, rsum + 2, lamhat, &st);
    rsum[0] = *lamhat / np;
    warning[j] = st;
    g::unscale_criterion(cj, ex[j], *ngrid, *ldcrit, crit, critsum, rsum);
    return true;
}

// L D L' = T + a I at response j's lambda-hat, kept with a; then
// s = (T + a I)^-1 zt and the fitted part zt - a s in T's coordinates.
// With raise, a below the rounding floor of T's spectrum (far under
// p eps l_1, where T may have eigenvalues of either sign at that level) is
// raised to it, which changes the fit by rounding only.  False (status 5)
// when T + a I is not positive definite.
bool TridiagRun::shifted_fit(int j, double a, bool raise) {
    std::vector<double> pj(pp), lj(pp);
    for (int tries = 0; !factor_shifted(tf, a, pj, lj); ++tries) {
        if (!raise || tries == 60) {
            b.info[j] = 5;
            restore(j);
            return false;
        }
        a = a + floor * std::ldexp(1.0, tries);
    }
    std::copy(pj.begin(), pj.end(), piv.begin() + j * pp);
    std::copy(lj.begin(), lj.end(), lv.begin() + j * pp);
    av[j] = a;
    const double *ztj = zt.data() + j * pp;
    double *s = fit2.data() + j * pp, *f = fit2.data() + (r + j) * pp;
    std::copy(ztj, ztj + p, s);
    solve_shifted(p, pj, lj, s);
    for (int i = 0; i < p; ++i) f[i] = ztj[i] - a * s[i];
    return true;
}

// The search on T + a I (ShiftedEval); the penalty of the fit s'Ts.
void TridiagRun::search_on_t(int j, const Criterion &cj) {
    double *lamrange = b.lamrange + 2 * j, *rsum = b.rsum + 5 * j,
           *crit = b.crit + j * lcr, *critsum = b.critsum + 9 * j;
    double *ztj = zt.data() + j * pp;
    const bool flat = g::penalised_part_vanishes(rssnul[j], all2[j], nr);
    if (flat)
        for (int i = 0; i < p; ++i) ztj[i] = 0.0;
    double rssrem = pe[j], rn = pe[j] + rssnul[j];
    ShiftedEval ev(tf, ztj, *cost);
    ev.top = top;
    ev.bottom = bottom;
    Criterion ce = cj;
    ce.eval = &ev;
    double lamhat = 0.0;
    int limflag = limflag0, nsvj = p, st = 0;
    crit_stage(ce, ztj, sv, npts, nnull, &nsvj, cost, &rssrem, &rn, lamrange, ngrid,
               &lamhat, crit, ldcrit, critsum, rsum + 2, &limflag, &st);
    if (!searched(j, ce, cj, flat, ztj, p, &lamhat, st)) return;
    if (b.trace) b.trace[j] = ev.trace;
    // T + a I at lambda-hat (positive definite: T's eigenvalues are above
    // the floor), the fit and the penalty s'Ts
    if (!shifted_fit(j, lamhat, false)) return;
    const double *sj = fit2.data() + j * pp;
    double pen = 0.0;
    for (int i = 0; i < p; ++i) {
        pen += tf.d[i] * sj[i] * sj[i];
        if (i + 1 < p) pen += 2.0 * tf.e[i] * sj[i] * sj[i + 1];
    }
    rsum[1] = std::ldexp(pen > 0.0 ? pen : 0.0, 2 * ex[j]);
}

// The search in the diagonal form (T's eigenvalues, V'zt); the penalty
// of the fit there.
void TridiagRun::search_diagonal(int j, const Criterion &cj) {
    double *z = yj(j) + nn, *hd = hj(j);
    double *lamrange = b.lamrange + 2 * j, *rsum = b.rsum + 5 * j,
           *crit = b.crit + j * lcr, *critsum = b.critsum + 9 * j;
    double *ztj = zt.data() + j * pp;
    const double *wj = wv.data() + j * pp;
    for (int i = 0; i < p; ++i) z[i] = wj[ord[i]];
    if (errest) {
        const double *wr = wv.data() + (r + j) * pp;
        for (int i = 0; i < p; ++i) hd[nn + i] = wr[ord[i]];
    }
    // the part of F2'y that no lambda fits: components on the floor
    double rssrem = 0.0;
    for (int i = nsv; i < p; ++i) rssrem += z[i] * z[i];
    const bool flat = g::penalised_part_vanishes(rssnul[j], all2[j], nr);
    if (flat) {
        for (int i = 0; i < nsv; ++i) z[i] = 0.0;
        for (int i = 0; i < p; ++i) ztj[i] = 0.0;
        rssrem = 0.0;
    }
    rssrem = rssrem + pe[j];
    double rn = pe[j] + rssnul[j];

    double lamhat = 0.0;
    int limflag = limflag0, nsvj = nsv, st = 0;
    crit_stage(cj, z, sv, npts, nnull, &nsvj, cost, &rssrem, &rn, lamrange, ngrid,
               &lamhat, crit, ldcrit, critsum, rsum + 2, &limflag, &st);
    if (!searched(j, cj, cj, flat, z, nsv, &lamhat, st)) return;
    if (b.trace) {
        double tr = 0.0;
        for (int i = 0; i < nsv; ++i) tr += sv[i] * sv[i] / (sv[i] * sv[i] + lamhat);
        b.trace[j] = tr;
    }
    if (errest) error_estimates(j, z, crit, critsum);

    // the penalty of the fit, in the diagonal form: sum s_i^2 z_i^2 / (s_i^2 + a)^2
    double pen = 0.0;
    for (int i = 0; i < nsv; ++i) {
        const double q = sv[i] * z[i] / (sv[i] * sv[i] + lamhat);
        pen += q * q;
    }
    rsum[1] = std::ldexp(pen, 2 * ex[j]);
    shifted_fit(j, lamhat, true);
}

// Mean squared error against the reference values f, in the rotated
// coordinates ([F1'f ; V'Q'F2'f] in the hat diagonal's column).
void TridiagRun::error_estimates(int j, const double *z, double *crit, double *critsum) {
    const double *hd = hj(j), *gv = hd + nn;
    double cst = 0.0;
    for (int i = 0; i < nn; ++i) {
        const double d = yj(j)[i] - hd[i];
        cst += d * d;
    }
    for (int i = nsv; i < p; ++i) cst += gv[i] * gv[i];
    const std::ptrdiff_t lc = *ldcrit;
    for (int q = 0; q < *ngrid; ++q)
        crit[q + 2 * lc] = (shrunk_distance(gv, z, sv, nsv, std::pow(10.0, crit[q])) + cst) / np;
    critsum[6] = (shrunk_distance(gv, z, sv, nsv, std::pow(10.0, critsum[0])) + cst) / np;
    double at0 = 0.0, atinf = 0.0;
    for (int i = 0; i < nsv; ++i) {
        const double d = gv[i] - z[i];
        at0 += d * d;
        atinf += gv[i] * gv[i];
    }
    critsum[7] = (at0 + cst) / np;
    critsum[8] = (atinf + cst) / np;
    g::unscale_errors(ex[j], *ngrid, *ldcrit, crit, critsum);
}

// Per response: the search, then T + a I factored at its lambda-hat; the
// searches on threads when there are several responses.  Then Q, when a
// thread formed it, is waited for.
bool TridiagRun::search_all() {
    piv.assign(pp * r, 0.0);
    lv.assign(pp * r, 0.0);
    av.assign(static_cast<std::size_t>(r), 0.0);
    warning.assign(static_cast<std::size_t>(r), 0);
    fit2.assign(pp * 2 * r, 0.0);
    const int nsearch = r > 1 ? thread_count(b.nthreads, r) : 1;
    if (nsearch == 1) {
        for (int j = 0; j < r; ++j) search(j, c);
    } else if (!search_threads(nsearch)) {
        restore_all(kInterrupted);
        return false;
    }
    if (!former.wait(c.host)) {
        restore_all(kInterrupted);
        return false;
    }
    if (formed && former.info != 0) {
        restore_all(former.info < 0 ? 8 : 5);
        return false;
    }
    return true;
}

// The searches on nsearch threads, each its own criterion block.  The
// calling thread polls the host inside its searches and raises a flag
// that the others' poll reads, so a long search anywhere stops soon after
// a request.  False when the host asked to stop.
bool TridiagRun::search_threads(int nsearch) {
    struct Relay {
        const Host *host;
        std::atomic<bool> stop{false};
    } relay{c.host};
    const Host main_host{[](void *x) {
                             auto *rl = static_cast<Relay *>(x);
                             if (!rl->stop.load() && host_interrupted(rl->host))
                                 rl->stop.store(true);
                             return rl->stop.load();
                         },
                         &relay},
        worker_host{[](void *x) { return static_cast<Relay *>(x)->stop.load(); }, &relay};
    std::vector<gcvcom_block> coms(static_cast<std::size_t>(nsearch), *c.com);
    std::vector<Criterion> cs;
    for (int q = 0; q < nsearch; ++q)
        cs.push_back(Criterion{&coms[q], c.kind, q == 0 ? &main_host : &worker_host,
                               nullptr, c.interior});
    parallel_for(r, nsearch, nullptr, [&](long long j, int tid) {
        if (relay.stop.load()) return;
        try {
            search(static_cast<int>(j), cs[tid]);
        } catch (const std::bad_alloc &) {
            b.info[j] = 8;
            restore(static_cast<int>(j));
        } catch (const Interrupted &) {
            relay.stop.store(true);
        }
    });
    return !(relay.stop.load() || host_interrupted(c.host));
}

// c~ = Q s and Q (zt - a s) for every response still fitted; false when
// none is or Q could not be applied.
bool TridiagRun::back_transform() {
    bool any = false;
    for (int j = 0; j < r; ++j) any = any || live[j];
    if (!any) return false;
    if (formed) {
        multiply_formed(tf, 2 * r, fit2.data(), poll);
    } else if (apply_form(tf, 'N', 2 * r, fit2.data(), p, poll) != 0) {
        restore_all(5);
        return false;
    }
    return true;
}

void TridiagRun::coefficients() {
    double rcond = 0.0;
    std::vector<double> wk(static_cast<std::size_t>(nr > nn ? nr : nn));
    la::dtrco(t, *ldt, nn, &rcond, wk.data(), 1);
    const bool singular = rcond <= 100.0 * (2.0 * machine_eps());
    for (int j = 0; j < r; ++j)
        if (live[j]) coefficients_of(j, singular);
}

// The coefficients c = F [0 ; c~] of the kernel and those of T (by the
// triangle of its QR, unless it is singular), and the fitted values
// F [F1'y ; Q (zt - a s)], all back on y's scale.
void TridiagRun::coefficients_of(int j, bool singular) {
    const int e = ex[j];
    const double *ctil = fit2.data() + j * pp;
    double *coef = b.coef + j * static_cast<std::ptrdiff_t>(b.ldcoef);
    double *cc = coef + nn;
    for (int i = 0; i < nn; ++i) cc[i] = 0.0;
    g::copy(p, ctil, cc + nn);
    g::apply_q(t, *ldt, nr, nn, qraux, cc);
    g::copy(nn, yj(j), coef);
    // F1'K F2 c~, F1'KF2 held transposed below the diagonal
    la::dgemv('T', p, nn, -1.0, k + nn, *ldk, ctil, 1, 1.0, coef, 1);
    if (singular) {
        g::scale_by(coef, static_cast<long long>(nn) + nr, e);
        b.info[j] = 21;
        restore(j);
        return;
    }
    int tinfo = 0;
    la::dtrsl(t, *ldt, nn, coef, 1, &tinfo);
    g::scale_by(coef, static_cast<long long>(nn) + nr, e);
    if (tinfo != 0) {
        b.info[j] = 20 + tinfo;
        restore(j);
        return;
    }
    double *yv = yj(j);
    g::copy(p, fit2.data() + (r + j) * pp, yv + nn);
    g::apply_q(t, *ldt, nr, nn, qraux, yv);
    g::scale_by(yv, nr, e);
    if (!hat && errest) g::scale_by(hj(j), nr, e);
    // the fit of this response is in place: no restore of its scale
    live[j] = 2;
}

// The hat diagonal of the responses in todo: Q formed, then
// A_ii = |F1 row i|^2 + |g_i|^2 - a |D^-1/2 L^-1 g_i|^2.  False, the
// statuses set, when it could not be finished.
bool TridiagRun::hat_values(const std::vector<int> &todo) {
    if (stop()) {
        for (int j : todo) b.info[j] = kInterrupted;
        return false;
    }
    const int oinfo = formed ? 0 : form_q(tf, poll);
    if (oinfo != 0) {
        for (int j : todo) b.info[j] = oinfo < 0 ? 8 : 5;
        return false;
    }
    const std::vector<double> h0 = unpenalised_hat();
    if (todo.size() > 1) return hat_groups(todo, h0);
    if (hat_one(todo[0], h0)) return true;
    b.info[todo[0]] = kInterrupted;
    return false;
}

// The unpenalised part: the squares of the columns F e_j, j <= nnull.
std::vector<double> TridiagRun::unpenalised_hat() {
    std::vector<double> h0(static_cast<std::size_t>(nr), 0.0), wk(h0);
    for (int j = 0; j < nn; ++j) {
        for (int i = 0; i < nr; ++i) wk[i] = 0.0;
        wk[j] = 1.0;
        g::apply_q(t, *ldt, nr, nn, qraux, wk.data());
        for (int i = 0; i < nr; ++i) h0[i] += wk[i] * wk[i];
    }
    return h0;
}

// One response: G = F [0 ; Q], column by column over the kernel's array,
// swept by L^-1 from the left as it is made (the sweep overwrites G):
// |g_i|^2 and |D^-1/2 L^-1 g_i|^2 by rows.  False when the host asked to
// stop.
bool TridiagRun::hat_one(int jr, const std::vector<double> &h0) {
    const double *pj = piv.data() + jr * pp, *lj = lv.data() + jr * pp;
    std::vector<double> sq(static_cast<std::size_t>(nr), 0.0), acc(sq);
    const double *prev = nullptr;
    for (int j = 0; j < p; ++j) {
        double *col = k + (nn + j) * ld;
        for (int i = 0; i < nn; ++i) col[i] = 0.0;
        g::apply_q(t, *ldt, nr, nn, qraux, col);
        const double l1 = j > 0 ? lj[j - 1] : 0.0;
        const double rp = 1.0 / pj[j];
        for (int i = 0; i < nr; ++i) {
            double v = col[i];
            sq[i] += v * v;
            if (prev) v -= l1 * prev[i];
            col[i] = v;
            acc[i] += v * v * rp;
        }
        prev = col;
        if ((j & 255) == 255 && stop()) return false;
    }
    double *hd = hj(jr);
    for (int i = 0; i < nr; ++i) {
        const double h = sq[i] - av[jr] * acc[i];
        hd[i] = h0[i] + (h > 0.0 ? h : 0.0);
    }
    return true;
}

constexpr int kGroup = 16;  // responses swept together by one thread

// Several responses: G is kept, and each group of responses sweeps it
// with its own L, rows of the running vectors across the group (groups on
// threads).  False, the statuses set, when the host asked to stop or the
// storage could not be had.
bool TridiagRun::hat_groups(const std::vector<int> &todo, const std::vector<double> &h0) {
    std::vector<double> sq(static_cast<std::size_t>(nr), 0.0);
    for (int j = 0; j < p; ++j) {
        double *col = k + (nn + j) * ld;
        for (int i = 0; i < nn; ++i) col[i] = 0.0;
        g::apply_q(t, *ldt, nr, nn, qraux, col);
        for (int i = 0; i < nr; ++i) sq[i] += col[i] * col[i];
        if ((j & 255) == 255 && stop()) {
            for (int q : todo) b.info[q] = kInterrupted;
            return false;
        }
    }
    const int nh = static_cast<int>(todo.size());
    const int ngr = (nh + kGroup - 1) / kGroup;
    std::atomic<bool> halt{false};
    const int nth = thread_count(b.nthreads, ngr);
    std::vector<std::vector<double>> scratch(static_cast<std::size_t>(nth));
    try {
        for (auto &v : scratch) v.assign(static_cast<std::size_t>(nr) * 2 * kGroup, 0.0);
    } catch (const std::bad_alloc &) {
        for (int q : todo) b.info[q] = 8;
        return false;
    }
    parallel_for(ngr, nth, nullptr, [&](long long grp, int tid) {
        const int q0 = static_cast<int>(grp) * kGroup;
        sweep_group(todo, q0, nh - q0 < kGroup ? nh - q0 : kGroup, tid, sq, h0,
                    scratch[tid].data(), halt);
    });
    if (!halt.load()) return true;
    for (int q : todo) b.info[q] = kInterrupted;
    return false;
}

// The sweep of G by the m responses todo[q0..q0+m-1] (scratch: prev, the
// running vectors, then acc, 2 nr kGroup reals); the calling thread
// (tid 0) alone asks the host, raising halt for all.
void TridiagRun::sweep_group(const std::vector<int> &todo, int q0, int m, int tid,
                             const std::vector<double> &sq, const std::vector<double> &h0,
                             double *prev, std::atomic<bool> &halt) {
    double *acc = prev + static_cast<std::ptrdiff_t>(nr) * kGroup;
    std::fill(prev, prev + static_cast<std::ptrdiff_t>(nr) * 2 * kGroup, 0.0);
    double l1[kGroup], rp[kGroup];
    for (int j = 0; j < p; ++j) {
        if (halt.load(std::memory_order_relaxed)) return;
        // a short group is padded with responses that add nothing, so that
        // the loop below has a fixed length
        for (int q = 0; q < kGroup; ++q) {
            if (q >= m) {
                l1[q] = rp[q] = 0.0;
                continue;
            }
            const std::size_t o = static_cast<std::size_t>(todo[q0 + q]) * pp;
            l1[q] = j > 0 ? lv[o + j - 1] : 0.0;
            rp[q] = 1.0 / piv[o + j];
        }
        const double *col = k + (nn + j) * ld;
        for (int i = 0; i < nr; ++i) {
            const double gv = col[i];
            double *pr = prev + static_cast<std::ptrdiff_t>(i) * kGroup;
            double *ac = acc + static_cast<std::ptrdiff_t>(i) * kGroup;
            for (int q = 0; q < kGroup; ++q) {
                const double v = gv - l1[q] * pr[q];
                pr[q] = v;
                ac[q] += v * v * rp[q];
            }
        }
        if (tid == 0 && (j & 255) == 255 && stop()) halt.store(true);
    }
    for (int q = 0; q < m; ++q) {
        const int jr = todo[q0 + q];
        double *hd = hj(jr);
        for (int i = 0; i < nr; ++i) {
            const double h = sq[i] - av[jr] * acc[static_cast<std::ptrdiff_t>(i) * kGroup + q];
            hd[i] = h0[i] + (h > 0.0 ? h : 0.0);
        }
    }
}

}  // namespace
}  // namespace vd

void vd::fit_tps_tridiag_block(const Criterion &c, const TridiagonalForm &tf,
                               const StageCheck &stop, double *k, int *ldk,
                               double *y, int *nrow, int *npts, double *t,
                               int *ldt, int *nnull, double *qraux, double *sv,
                               double *hatdiag, double *cost, int *ngrid,
                               int *ldcrit, int *job, const TridiagBlock &b) {
    TridiagRun(TridiagArgs{c, tf, stop, k, ldk, y, nrow, npts, t, ldt, nnull, qraux, sv,
                           hatdiag, cost, ngrid, ldcrit, job, b})
        .run();
}
