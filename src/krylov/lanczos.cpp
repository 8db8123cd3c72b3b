// lanczos.cpp -- the runs of lanczos.h.
#include "krylov/lanczos.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "util/internal.h"
#include "util/parallel.h"
#include "util/tridiag_form.h"

namespace vd {

namespace {

// h = V'w for V p x nc (leading dimension p), then w -= V h; four columns
// of V at a time, so that w is read once for four of them.
void project_out(const double *v, int p, int nc, double *w, double *h) {
    const std::size_t pp = static_cast<std::size_t>(p);
    int j = 0;
    for (; j + 4 <= nc; j += 4) {
        const double *v0 = v + j * pp, *v1 = v0 + pp, *v2 = v1 + pp, *v3 = v2 + pp;
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        for (int i = 0; i < p; ++i) {
            s0 += v0[i] * w[i];
            s1 += v1[i] * w[i];
            s2 += v2[i] * w[i];
            s3 += v3[i] * w[i];
        }
        h[j] = s0, h[j + 1] = s1, h[j + 2] = s2, h[j + 3] = s3;
    }
    for (; j < nc; ++j) {
        const double *v0 = v + j * pp;
        double s0 = 0.0;
        for (int i = 0; i < p; ++i) s0 += v0[i] * w[i];
        h[j] = s0;
    }
    j = 0;
    for (; j + 4 <= nc; j += 4) {
        const double *v0 = v + j * pp, *v1 = v0 + pp, *v2 = v1 + pp, *v3 = v2 + pp;
        const double h0 = h[j], h1 = h[j + 1], h2 = h[j + 2], h3 = h[j + 3];
        for (int i = 0; i < p; ++i) w[i] -= h0 * v0[i] + h1 * v1[i] + h2 * v2[i] + h3 * v3[i];
    }
    for (; j < nc; ++j) {
        const double *v0 = v + j * pp;
        for (int i = 0; i < p; ++i) w[i] -= h[j] * v0[i];
    }
}

}  // namespace

int gauss_rule(const LanczosRun &r, int k, std::vector<double> &theta,
               std::vector<double> &w) {
    theta.assign(r.alpha.begin(), r.alpha.begin() + k);
    std::vector<double> e(r.beta.begin(), r.beta.begin() + (k > 0 ? k - 1 : 0));
    e.push_back(0.0);
    w.assign(static_cast<std::size_t>(k), 0.0);
    if (k == 0) return 0;
    w[0] = 1.0;
    const int st = tridiag_eigen_rotate(k, theta.data(), e.data(), w.data(), k, 1);
    for (int i = 0; i < k; ++i) {
        w[i] *= w[i];
        if (theta[i] < 0.0) theta[i] = 0.0;
    }
    return st;
}

void LanczosBlock::start(const double *v0, int nv) {
    const std::size_t pp = static_cast<std::size_t>(b_.p());
    for (int j = 0; j < nv; ++j) {
        LanczosRun r;
        const double *c = v0 + j * pp;
        double s = 0.0;
        for (std::size_t i = 0; i < pp; ++i) s += c[i] * c[i];
        r.norm = std::sqrt(s);
        r.v.assign(c, c + pp);
        if (r.norm > 0.0)
            for (double &x : r.v) x /= r.norm;
        else
            r.done = true;
        runs.push_back(std::move(r));
    }
}

// w = B v_k on entry; the next step of the recurrence, w reorthogonalised.
void LanczosBlock::step_one(LanczosRun &r, double *w) const {
    const int p = b_.p(), k = r.steps();
    const double *vk = r.v.data() + static_cast<std::size_t>(k) * p;
    if (k > 0) {
        const double bprev = r.beta[k - 1];
        const double *vp = vk - p;
        for (int i = 0; i < p; ++i) w[i] -= bprev * vp[i];
    }
    double a = 0.0;
    for (int i = 0; i < p; ++i) a += vk[i] * w[i];
    for (int i = 0; i < p; ++i) w[i] -= a * vk[i];
    // against every basis vector, twice
    std::vector<double> h(static_cast<std::size_t>(k + 1));
    for (int pass = 0; pass < 2; ++pass) {
        project_out(r.v.data(), p, k + 1, w, h.data());
        a += pass == 0 ? h[k] : 0.0;
    }
    r.alpha.push_back(a);
    double s = 0.0;
    for (int i = 0; i < p; ++i) s += w[i] * w[i];
    const double bnext = std::sqrt(s);
    double scale = 0.0;
    for (double x : r.alpha) scale = std::max(scale, std::fabs(x));
    for (double x : r.beta) scale = std::max(scale, x);
    // the space is exhausted: the remainder is rounding of the recurrence
    if (r.steps() >= p || !(bnext > 1e3 * p * machine_eps() * scale)) {
        r.done = true;
        return;
    }
    r.beta.push_back(bnext);
    const std::size_t at = r.v.size();
    r.v.resize(at + static_cast<std::size_t>(p));
    for (int i = 0; i < p; ++i) r.v[at + i] = w[i] / bnext;
}

void LanczosBlock::extend(int first, int last, int steps, const Host *host,
                          const std::function<void(int)> &each_step) {
    const int p = b_.p();
    const std::size_t pp = static_cast<std::size_t>(p);
    if (steps > p) steps = p;
    // each basis grown once to what the steps need, on this thread: no run's
    // basis is copied (and held twice) while the threads step them
    for (int j = first; j < last; ++j)
        if (!runs[j].done) runs[j].v.reserve(static_cast<std::size_t>(steps + 1) * pp);
    for (;;) {
        std::vector<int> act;
        for (int j = first; j < last; ++j)
            if (!runs[j].done && runs[j].steps() < steps) act.push_back(j);
        if (act.empty()) return;
        check_interrupt(host);
        const int nb = static_cast<int>(act.size());
        std::vector<double> x(pp * nb), y(pp * nb);
        for (int c = 0; c < nb; ++c) {
            const LanczosRun &r = runs[act[c]];
            const double *vk = r.v.data() + static_cast<std::size_t>(r.steps()) * pp;
            std::copy(vk, vk + pp, x.begin() + c * pp);
        }
        b_.apply(x.data(), nb, y.data());
        // the runs' steps are independent: shared among the product's threads
        // (a run's basis that cannot grow is reported once all have joined)
        std::atomic<bool> no_room{false};
        parallel_for(nb, thread_count(b_.threads(), nb), nullptr, [&](long long c, int) {
            try {
                step_one(runs[act[c]], y.data() + c * pp);
            } catch (const std::bad_alloc &) {
                no_room.store(true);
            }
        });
        if (no_room.load()) throw std::bad_alloc();
        if (each_step) each_step(runs[first].steps());
    }
}

}  // namespace vd
