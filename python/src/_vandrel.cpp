// _vandrel.cpp -- Python's door to the engine (pybind11 over NumPy arrays).
//
// Each function takes Fortran-ordered float64 arrays (the Python layer makes
// them so), calls the engine with the GIL released, and returns NumPy
// arrays.  Checks of the user's arguments and the messages for statuses
// live in the Python layer, as in R's; a shape mismatch here is a
// programming error of that layer (ValueError).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/basis_engine.h"
#include "engine/chunk_engine.h"
#include "engine/design.h"
#include "engine/prepare.h"
#include "engine/glm_engine.h"
#include "engine/kernel_engine.h"
#include "engine/posterior_engine.h"
#include "engine/predict_engine.h"
#include "engine/ptps_engine.h"
#include "engine/ptps_route.h"
#include "engine/seminorm_engine.h"
#include "engine/status.h"
#include "engine/tps_engine.h"
#include "engine/krylov_engine.h"
#include "util/host.h"
#include "vandrel.h"

namespace py = pybind11;
using farray = py::array_t<double, py::array::f_style | py::array::forcecast>;

namespace {

void need(bool ok, const std::string &msg) {
    if (!ok) throw py::value_error(msg);
}

// The engine's host for Python: Ctrl-C (a pending SIGINT, or any signal
// whose handler raises) stops a long fit or evaluation.  The engine polls
// from the calling thread, which holds no GIL while the engine runs: the
// poll takes it for the check and leaves the exception set for the caller
// to raise once the engine has unwound.  A progress callable (not None) is
// called as progress(stage, fraction) with the engine's reports, under the
// GIL; an exception it raises stops the engine as an interrupt does.
struct PyHost {
    vd::Host host;
    bool raised = false;
    py::object progress;
    explicit PyHost(py::object report = py::none()) : progress(std::move(report)) {
        host.ctx = this;
        host.interrupted = [](void *ctx) {
            auto *h = static_cast<PyHost *>(ctx);
            if (h->raised) return true;
            py::gil_scoped_acquire gil;
            h->raised = PyErr_CheckSignals() != 0;
            return h->raised;
        };
        if (!progress.is_none()) host.progress = &PyHost::report;
    }
    static void report(void *ctx, const char *stage, double fraction) {
        auto *h = static_cast<PyHost *>(ctx);
        if (h->raised) throw vd::Interrupted();
        py::gil_scoped_acquire gil;
        try {
            h->progress(stage, fraction);
        } catch (py::error_already_set &e) {
            e.restore();
            h->raised = true;
        }
        if (h->raised) throw vd::Interrupted();
    }
    // Runs f() (the engine, GIL released); an interrupt comes back as the
    // Python exception the signal handler raised (KeyboardInterrupt).
    template <class F>
    void run(F &&f) {
        try {
            py::gil_scoped_release nogil;
            f();
        } catch (const vd::Interrupted &) {
        }
        if (raised) throw py::error_already_set();
    }
};

int rows(const farray &a) { return static_cast<int>(a.shape(0)); }
int cols(const farray &a) { return a.ndim() > 1 ? static_cast<int>(a.shape(1)) : 1; }

py::array_t<double> vec(const std::vector<double> &v, std::size_t len) {
    py::array_t<double> r(static_cast<py::ssize_t>(len));
    std::copy(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(len), r.mutable_data());
    return r;
}

farray mat(const std::vector<double> &v, int nr, int nc) {
    farray r({nr, nc});
    std::copy(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(nr) * nc, r.mutable_data());
    return r;
}

// The outputs of response j of a fit of several (vd::TpsOutput holds one
// block per response): fitted and hat values, the search, the
// coefficients, the status and the trace beyond the unpenalised part (NaN
// where the engine's sv give it instead).
py::dict response_part(const vd::TpsOutput &out, const vd::TpsInput &in, std::size_t j) {
    const std::size_t n = static_cast<std::size_t>(in.n),
                      lc = static_cast<std::size_t>(out.ldcoef);
    const int ldcrit = in.ngrid > 0 ? in.ngrid : 1;
    const std::size_t lk = static_cast<std::size_t>(ldcrit) * 3;
    auto part = [](const std::vector<double> &v, std::size_t off, std::size_t len) {
        py::array_t<double> a(static_cast<py::ssize_t>(len));
        std::copy(v.begin() + static_cast<std::ptrdiff_t>(off),
                  v.begin() + static_cast<std::ptrdiff_t>(off + len), a.mutable_data());
        return a;
    };
    auto mpart = [](const std::vector<double> &v, std::size_t off, int nr, int nc) {
        farray a({nr, nc});
        std::copy(v.begin() + static_cast<std::ptrdiff_t>(off),
                  v.begin() + static_cast<std::ptrdiff_t>(off + static_cast<std::size_t>(nr) * nc),
                  a.mutable_data());
        return a;
    };
    py::dict r;
    r["y"] = part(out.y, j * n, n);
    r["hatdiag"] = part(out.hatdiag, j * n, n);
    r["lamrange"] = part(out.lamrange, j * 2, 2);
    r["rsum"] = part(out.rsum, j * 5, 5);
    r["coef"] = part(out.coef, j * lc, lc);
    r["crit"] = mpart(out.crit, j * lk, ldcrit, 3);
    r["critsum"] = mpart(out.critsum, j * 9, 3, 3);
    r["info"] = j < out.status.size() ? out.status[j] : out.info;
    r["trace"] = j < out.trace.size() ? out.trace[j] : std::numeric_limits<double>::quiet_NaN();
    return r;
}

// Observation weights, n values into w (None: unweighted, null returned).
const double *weights_of(py::object weights, int n, farray &w) {
    if (weights.is_none()) return nullptr;
    w = weights.cast<farray>();
    need(w.ndim() == 1 && rows(w) == n, "weights must have one value per observation");
    return w.data();
}

// The two limits of the search into lr; false for None (the default ones).
bool limits_of(py::object lamrange, farray &lr) {
    if (lamrange.is_none()) return false;
    lr = lamrange.cast<farray>();
    need(lr.size() == 2, "lamrange must hold two limits");
    return true;
}

// The weights, the search and its criterion of a full fit's request
// (vd::TpsInput, vd::KrylovRequest) from the Python arguments: weights None
// or n values, lamrange None or two log10(n lambda) limits; w and lr keep
// the arrays alive while the engine reads them.
template <class Request>
void search_args(Request &in, const py::object &weights, const py::object &lamrange, double df,
                 int criterion, int ngrid, farray &w, farray &lr) {
    in.weights = weights_of(weights, in.n, w);
    if (limits_of(lamrange, lr)) {
        in.lambda_given = true;
        in.lamrange[0] = lr.data()[0];
        in.lamrange[1] = lr.data()[1];
    }
    in.df = df;
    in.criterion = criterion;
    in.ngrid = ngrid;
}

// The full thin-plate fit (vd::tps_engine).  lamrange None: lambda chosen
// by the criterion (0 GCV, 1 GML) over ngrid points and a refinement;
// otherwise log10(n lambda) limits (equal: lambda fixed).  y n x r: r
// responses on one decomposition (the tridiagonal one), their outputs in
// "responses", the first also at the top level.
py::dict tps_fit(farray x, farray y, int m, py::object covar, py::object weights,
                 py::object lamrange, double df, int criterion, int ngrid, bool hat,
                 int decomp, int nthreads, py::object offset) {
    need(x.ndim() == 2, "x must be a matrix");
    vd::TpsInput in;
    in.n = rows(x);
    in.d = cols(x);
    in.x = x.data();
    need((y.ndim() == 1 || y.ndim() == 2) && rows(y) == in.n && cols(y) >= 1,
         "y must have one row per row of x");
    in.y = y.data();
    in.nresp = cols(y);
    in.nthreads = std::max(1, nthreads);
    in.m = m;
    farray cv, w, lr;
    if (!covar.is_none()) {
        cv = covar.cast<farray>();
        need(cv.ndim() == 2 && rows(cv) == in.n, "covar must have a row per observation");
        in.ncovar = cols(cv);
        if (in.ncovar > 0) in.covar = cv.data();
    }
    search_args(in, weights, lamrange, df, criterion, ngrid, w, lr);
    in.hat = hat;
    need(decomp >= 0 && decomp <= 3, "decomp must be 0, 1, 2 or 3");
    in.decomp = decomp;
    farray off;
    if (!offset.is_none()) {
        off = offset.cast<farray>();
        need(off.ndim() == 1 && rows(off) == in.n, "offset must have one value per observation");
        in.offset = off.data();
    }

    vd::TpsOutput out;
    PyHost host;
    in.host = &host.host;
    host.run([&] { vd::tps_engine(in, out); });
    py::dict r;
    r["info"] = out.info;
    r["npts"] = out.npos;
    const std::size_t nr = static_cast<std::size_t>(in.nresp);
    if (out.lamrange.size() == 2 * nr) {
        r["pts"] = mat(out.pts, in.n, in.d);
        if (in.ncovar > 0) r["covar"] = mat(out.covar, in.n, in.ncovar);
        py::array_t<int> is(4);
        std::copy(out.isum.begin(), out.isum.end(), is.mutable_data());
        r["isum"] = is;
        r["sv"] = vec(out.sv, out.sv.size());
        // one block per response; the first at the top level
        py::list each;
        for (std::size_t j = 0; j < nr; ++j) each.append(response_part(out, in, j));
        r.attr("update")(each[0]);
        r["responses"] = each;
    }
    return r;
}

// The matrix-free full-rank fit (vd::krylov_fit) of one response: lamrange
// as for tps_fit; ctl the options' values in the engine's order
// (krylov_options(); NaN for a value that is not a number), checked by the
// engine; covar None or n x ncovar; progress None or a callable (PyHost).
// The outputs are named as tps_fit's, with "krylov" the figures of the
// Monte-Carlo estimate.
py::dict tps_krylov(farray x, farray y, int m, py::object covar, py::object weights,
                    py::object lamrange, double df, int criterion, int ngrid, farray ctl,
                    int nthreads, py::object progress) {
    need(x.ndim() == 2, "x must be a matrix");
    vd::KrylovRequest in;
    in.n = rows(x);
    in.d = cols(x);
    in.x = x.data();
    need(y.ndim() == 1 && rows(y) == in.n, "y must have one value per row of x");
    in.y = y.data();
    in.m = m;
    farray w, lr, cv;
    search_args(in, weights, lamrange, df, criterion, ngrid, w, lr);
    if (!covar.is_none()) {
        cv = covar.cast<farray>();
        need(cv.ndim() == 2 && rows(cv) == in.n, "covar must have a row per observation");
        in.ncovar = cols(cv);
        if (in.ncovar > 0) in.covar = cv.data();
    }
    need(ctl.ndim() == 1 && ctl.size() == vd::kKrylovOptions, "ctl must hold the 8 options");
    in.nthreads = std::max(1, nthreads);

    vd::KrylovResult out;
    PyHost host(progress);
    in.host = &host.host;
    out.info = vd::set_krylov_options(ctl.data(), in);
    if (out.info == 0) host.run([&] { vd::krylov_fit(in, out); });
    py::dict r;
    r["info"] = out.info;
    r["npts"] = out.npos;
    py::array_t<int> is(4);
    const int isum[4] = {0, out.nnull + out.nuniq, out.nnull, out.nuniq};
    std::copy(isum, isum + 4, is.mutable_data());
    r["isum"] = is;
    if (out.info > 0) return r;
    const int ldcrit = in.ngrid > 0 ? in.ngrid : 1;
    r["pts"] = mat(out.pts, in.n, in.d);
    r["y"] = vec(out.y, static_cast<std::size_t>(in.n));
    r["coef"] = vec(out.coef, out.coef.size());
    r["crit"] = mat(out.crit, ldcrit, 3);
    r["critsum"] = mat(out.critsum, 3, 3);
    r["rsum"] = vec(out.rsum, 5);
    r["lamrange"] = vec(out.lamrange, 2);
    r["trace"] = out.trace;
    r["sv"] = py::array_t<double>(0);
    if (in.ncovar > 0) r["covar"] = mat(out.covar, in.n, in.ncovar);
    py::dict k;
    k["probes"] = out.probes;
    k["steps"] = out.steps;
    k["se_crit"] = out.se_crit;
    k["se_loglambda"] = out.se_loglambda;
    k["se_edf"] = out.se_trace;
    k["cg_steps"] = out.cg_steps;
    k["cg_residual"] = out.cg_residual;
    k["products"] = out.products;
    k["product"] = out.product == vd::ProductKind::hierarchical ? "hierarchical" : "exact";
    k["precision"] = out.single ? "single" : "double";
    k["precond"] = out.precond;
    r["krylov"] = k;
    return r;
}

// The options of the matrix-free fit, in the order tps_krylov takes their
// values: a list of (name, default, status, choices: None, or the names of
// an option taken by name separated by '|').
py::list krylov_options() {
    py::list r;
    const vd::KrylovOption *o = vd::krylov_options();
    for (int i = 0; i < vd::kKrylovOptions; ++i)
        r.append(py::make_tuple(o[i].name, o[i].value, o[i].status,
                                o[i].choices ? py::object(py::str(o[i].choices)) : py::none()));
    return r;
}

// The engine a full fit runs when the caller names none (engine_choice.h):
// a dict of engine ("exact" or "krylov"), reason, exact_bytes, memory.
// above None: the engine's threshold; memory 0: what the system has.
py::dict engine_choice(double nuniq, int nnull, py::object above, double memory,
                       unsigned needs) {
    vd::EngineAsk ask;
    ask.nuniq = nuniq;
    ask.nnull = nnull;
    if (!above.is_none()) ask.above = above.cast<double>();
    ask.memory = memory;
    ask.needs = needs;
    const vd::EngineChoice c = vd::choose_engine(ask);
    py::dict r;
    r["engine"] = c.engine == vd::EngineKind::krylov ? "krylov" : "exact";
    r["reason"] = c.reason;
    r["exact_bytes"] = c.exact_bytes;
    r["memory"] = c.memory;
    return r;
}

// The penalised system of a matrix-free fit for its solves: x the fit's
// scaled coordinates, weights None or one per row (kept alive in w), a =
// n lambda on them.
vd::CgProblem cg_problem(farray &x, py::object weights, farray &w, int m, double a,
                         double cg_tol, int cg_max, int block, int nthreads) {
    vd::CgProblem pb;
    pb.n = rows(x);
    pb.d = cols(x);
    pb.x = x.data();
    pb.m = m;
    if (!weights.is_none()) {
        w = farray(weights);
        need(w.ndim() == 1 && rows(w) == pb.n, "weights must have one value per row of x");
        pb.weights = w.data();
    }
    pb.a = a;
    pb.cg_tol = cg_tol;
    pb.cg_max = cg_max;
    pb.block = block;
    pb.nthreads = std::max(1, nthreads);
    return pb;
}

// var f(x0) / sigma^2 of a matrix-free fit at the rows of newpts by
// conjugate-gradient solves (vd::krylov_posterior_var): x the fit's scaled
// coordinates, weights None or one per row, a = n lambda on them;
// returns (status, var, the points whose local power function did not settle,
// the largest relative change of their last doubling).
py::tuple krylov_var(farray x, py::object weights, int m, double a, farray newpts,
                     double cg_tol, int cg_max, int block, int nthreads) {
    need(x.ndim() == 2 && newpts.ndim() == 2 && cols(newpts) == cols(x),
         "x and newpts must be matrices with the same columns");
    farray w;
    vd::CgProblem pb = cg_problem(x, weights, w, m, a, cg_tol, cg_max, block, nthreads);
    const int nnew = rows(newpts);
    vd::PosteriorCg out;
    PyHost host;
    pb.host = &host.host;
    int st = 0;
    host.run([&] { st = vd::krylov_posterior_var(pb, nnew, newpts.data(), std::max(nnew, 1), out); });
    return py::make_tuple(st, st == 0 ? vec(out.var, out.var.size()) : py::array_t<double>(0),
                          out.unsettled, out.moved);
}

// Estimated hat values of a matrix-free fit (vd::krylov_hat): the mean
// over nprobe Rademacher probes of v o Av, by conjugate-gradient solves;
// x the fit's scaled coordinates, a = n lambda on them; returns (status,
// hat, se, trace, se_trace).
py::tuple krylov_hat(farray x, py::object weights, int m, double a, int nprobe, double seed,
                     double cg_tol, int cg_max, int block, int nthreads) {
    need(x.ndim() == 2, "x must be a matrix");
    need(nprobe >= 2 && seed >= 0 && seed < 9007199254740992.0 && seed == std::floor(seed),
         "nprobe must be at least 2 and seed a whole number from 0 to 2^53");
    farray w;
    vd::CgProblem pb = cg_problem(x, weights, w, m, a, cg_tol, cg_max, block, nthreads);
    vd::HatEstimate out;
    PyHost host;
    pb.host = &host.host;
    int st = 0;
    host.run([&] { st = vd::krylov_hat(pb, nprobe, static_cast<std::uint64_t>(seed), out); });
    const bool ok = st == 0;
    return py::make_tuple(st, ok ? vec(out.hat, out.hat.size()) : py::array_t<double>(0),
                          ok ? vec(out.se, out.se.size()) : py::array_t<double>(0),
                          out.trace, out.se_trace);
}

// Values of a fitted surface by the tiled kernel product
// (vd::surface_values); returns (status, values).
py::tuple krylov_values(farray newpts, farray centres, farray coef, int m, int nthreads) {
    need(newpts.ndim() == 2 && centres.ndim() == 2 && cols(newpts) == cols(centres),
         "newpts and centres must be matrices with the same columns");
    const int nnew = rows(newpts), nb = rows(centres), d = cols(centres);
    int mm = m, dd = d;
    need(m >= 1 && 2 * m > d && coef.ndim() == 1 && rows(coef) == mkpoly_(&mm, &dd) + nb,
         "coef must hold the polynomial and kernel coefficients of the centres");
    py::array_t<double> out(nnew);
    PyHost host;
    int st = 0;
    host.run([&] {
        st = vd::surface_values(m, d, nnew, newpts.data(), std::max(nnew, 1), nb,
                                centres.data(), coef.data(), out.mutable_data(),
                                std::max(1, nthreads), &host.host);
    });
    return py::make_tuple(st, out);
}

// Values or derivatives of a fitted surface (vd::predict_engine); returns
// (status, out) with out nnew x predict_columns(d, deriv) (no rows unless
// the status is 0).
py::tuple eval_surface(farray newpts, farray centres, farray coef, int m, int ncov,
                       py::object newcov, int deriv, int nthreads) {
    need(newpts.ndim() == 2 && centres.ndim() == 2 && cols(newpts) == cols(centres),
         "newpts and centres must be matrices with the same number of columns");
    vd::PredictRequest req;
    req.m = m;
    req.d = cols(newpts);
    req.nnew = rows(newpts);
    req.newpts = newpts.data();
    req.nb = rows(centres);
    req.centres = centres.data();
    req.coef = coef.data();
    req.ncoef = static_cast<long long>(coef.size());
    req.ncov = ncov;
    req.deriv = deriv;
    req.nthreads = nthreads;
    farray z;
    if (ncov > 0 && deriv == 0) {
        z = newcov.cast<farray>();
        need(z.ndim() == 2 && rows(z) == req.nnew && cols(z) == ncov,
             "newcov must have a row per point and a column per covariate");
        req.newcov = z.data();
    }
    vd::PredictResult res;
    int st = 0;
    PyHost host;
    req.host = &host.host;
    host.run([&] { st = vd::predict_engine(req, res); });
    return py::make_tuple(st, mat(res.values, st == 0 ? res.nrow : 0,
                                  static_cast<int>(res.ncol)));
}

// The monomials of degree < m at the rows of pts (dmaketg_), n x npoly.
farray poly_matrix(int m, farray pts) {
    need(pts.ndim() == 2, "pts must be a matrix");
    int n = rows(pts), d = cols(pts), ld = std::max(n, 1), nc = 0, ldc = 1, npoly = 0,
        info = 0;
    const int np = mkpoly_(&m, &d);
    need(np > 0, "no polynomial part for this order and dimension");
    farray t({n, np});
    std::vector<int> iw(d);
    double dummy = 0.0;
    {
        py::gil_scoped_release nogil;
        dmaketg_(&m, &n, &d, const_cast<double *>(pts.data()), &ld, &dummy, &ldc, &nc, &npoly,
                 t.mutable_data(), &ld, iw.data(), &info);
    }
    need(info == 0, "building the polynomial part failed");
    return t;
}

// The semi-kernel between the rows of p1 and those of p2, n1 x n2
// (vd::kernel_values).
farray kernel_matrix(int m, farray p1, farray p2) {
    need(p1.ndim() == 2 && p2.ndim() == 2 && cols(p1) == cols(p2),
         "p1 and p2 must be matrices with the same number of columns");
    vd::KernelRequest req;
    req.m = m;
    req.d = cols(p1);
    req.n1 = rows(p1);
    req.p1 = p1.data();
    req.n2 = rows(p2);
    req.p2 = p2.data();
    farray k({req.n1, req.n2});
    int st;
    {
        py::gil_scoped_release nogil;
        st = vd::kernel_values(req, k.mutable_data(), std::max(req.n1, 1));
    }
    need(st == 0, "the kernel could not be formed");
    return k;
}

// A fit of the semi-norm family as a dict named like the R host's lists:
// rsum (lambda, penalty, RSS, trace of I - A and, with nrsum 5, the
// truncation share) and isum gathered from the named results.
py::dict smooth_result(const vd::SmoothResult &r, int nrsum, const std::vector<int> &isum) {
    py::dict d;
    const double rsum[5] = {r.lambda, r.penalty, r.rss, r.residual_df, r.truncation};
    d["info"] = r.status;
    d["coef"] = vec(r.coef, r.coef.size());
    d["y"] = vec(r.fitted, r.fitted.size());
    d["hatdiag"] = vec(r.hat, r.hat.size());
    d["lamrange"] = vec(std::vector<double>(r.lamrange, r.lamrange + 2), 2);
    d["rsum"] = vec(std::vector<double>(rsum, rsum + nrsum), static_cast<std::size_t>(nrsum));
    d["sv"] = vec(r.sv, r.sv.size());
    const int ldcrit = static_cast<int>(r.crit.size() / 3);
    d["crit"] = mat(r.crit, ldcrit, 3);
    d["critsum"] = mat(std::vector<double>(r.critsum, r.critsum + 9), 3, 3);
    py::array_t<int> is(static_cast<py::ssize_t>(isum.size()));
    std::copy(isum.begin(), isum.end(), is.mutable_data());
    d["isum"] = is;
    return d;
}

// The options of a fit of the semi-norm family from the Python arguments
// (the LAPACK decomposition); lr keeps the limits alive.
vd::SmoothOptions smooth_options(py::object lamrange, double df, int criterion, int ngrid,
                                 bool hat, farray &lr) {
    vd::SmoothOptions o;
    o.lambda.limits_given = limits_of(lamrange, lr);
    if (o.lambda.limits_given) {
        o.lambda.limits[0] = lr.data()[0];
        o.lambda.limits[1] = lr.data()[1];
    }
    o.lambda.df = df;
    o.lambda.criterion = criterion == 1 ? vd::SmoothingCriterion::gml : vd::SmoothingCriterion::gcv;
    o.lambda.ngrid = ngrid;
    o.hat = hat;
    return o;
}

// The reduced-basis thin-plate fit (vd::basis_engine, the LAPACK
// decomposition): the basis points bas, lamrange as for tps_fit.
py::dict tpkm_fit(farray x, farray y, farray bas, int m, py::object weights,
                  py::object lamrange, double df, int criterion, int ngrid, bool hat) {
    need(x.ndim() == 2 && bas.ndim() == 2 && cols(x) == cols(bas),
         "x and bas must be matrices with the same number of columns");
    vd::BasisRequest in;
    in.n = rows(x), in.d = cols(x), in.nbasis = rows(bas), in.m = m;
    need(y.ndim() == 1 && rows(y) == in.n, "y must have one value per row of x");
    in.x = x.data(), in.y = y.data(), in.basis = bas.data();
    farray w, lr;
    in.weights = weights_of(weights, in.n, w);
    in.options = smooth_options(lamrange, df, criterion, ngrid, hat, lr);
    PyHost host;
    in.options.host = &host.host;
    vd::BasisResult out;
    host.run([&] { vd::basis_engine(in, out); });
    return smooth_result(out, 5, {out.nsv, in.nbasis, out.nnull});
}

// The semi-norm fit of a design reduced to its triangle: design rx (p x p),
// response z, penalty s, nnull unpenalised columns; the criterion counts
// nobs observations and pesse, the residual sum of squares outside the
// range of the design.
py::dict seminorm_triangle(farray rx, farray z, farray s, int nnull, py::object lamrange,
                           int ngrid, int criterion, int nobs, double pesse) {
    need(rx.ndim() == 2 && rows(rx) == cols(rx), "rx must be a square matrix");
    vd::SeminormRequest in;
    in.n = in.p = rows(rx);
    need(z.ndim() == 1 && rows(z) == in.p, "z must have one value per row of rx");
    need(s.ndim() == 2 && rows(s) == in.p && cols(s) == in.p, "s must be p x p");
    in.x = rx.data(), in.y = z.data(), in.s = s.data(), in.nnull = nnull;
    in.nobs = nobs;
    in.pesse = &pesse;
    farray lr;
    in.options = smooth_options(lamrange, 0.0, criterion, ngrid, false, lr);
    PyHost host;
    in.options.host = &host.host;
    vd::SeminormResult out;
    host.run([&] { vd::seminorm_engine(in, out); });
    return smooth_result(out, 5, {out.nsv, out.ncol, out.nnull});
}

// The partial thin-plate fit (vd::ptps_engine, the LAPACK decomposition):
// the spline in the coordinates x, the columns of lin entering as free
// linear terms.  The output pts holds the points as the fit leaves them
// (the first isum[3] the centres).
py::dict ptps_fit(farray x, farray y, int m, farray lin, py::object weights,
                  py::object lamrange, double df, int criterion, int ngrid, bool hat) {
    need(x.ndim() == 2 && lin.ndim() == 2 && rows(lin) == rows(x),
         "x and lin must be matrices with a row per observation");
    vd::PtpsRequest in;
    in.n = rows(x), in.d = cols(x), in.m = m, in.ncov2 = cols(lin);
    need(y.ndim() == 1 && rows(y) == in.n, "y must have one value per row of x");
    in.x = x.data(), in.y = y.data(), in.covar = in.ncov2 > 0 ? lin.data() : nullptr;
    farray w, lr;
    in.weights = weights_of(weights, in.n, w);
    in.options = smooth_options(lamrange, df, criterion, ngrid, hat, lr);
    PyHost host;
    in.options.host = &host.host;
    vd::PtpsResult out;
    host.run([&] { vd::ptps_engine(in, out); });
    py::dict r = smooth_result(out, 4, {out.nsv, out.ncol, out.nnull, out.nuniq});
    r["pts"] = out.pts.empty() ? mat(std::vector<double>(x.data(), x.data() + x.size()), in.n, in.d)
                               : mat(out.pts, in.n, in.d);
    return r;
}

// The route of a partial fit of the points xs with nc2 linear terms and
// weights (vd::ptps_on_engine): None for the semi-norm problem, else for
// the tridiagonal engine the 0-based rows heading the design points of
// weight zero alone.
py::object ptps_route(farray xs, int nc2, py::object weights) {
    need(xs.ndim() == 2, "xs must be a matrix");
    const int n = rows(xs), d = cols(xs);
    farray w;
    const double *wp = nullptr;
    if (!weights.is_none()) {
        w = weights.cast<farray>();
        need(w.ndim() == 1 && rows(w) == n, "weights must have one value per row of xs");
        wp = w.data();
    }
    std::vector<int> extra;
    if (!vd::ptps_on_engine(n, d, xs.data(), nullptr, 0, nc2, wp, &extra)) return py::none();
    py::array_t<int> r(static_cast<py::ssize_t>(extra.size()));
    std::copy(extra.begin(), extra.end(), r.mutable_data());
    return py::object(r);
}

// The observation weights checked and scaled by the engine's rule
// (vd::relative_weights): the weights scaled to mean 1 over the positive
// ones; a fault raises ValueError with the engine's message.
py::array_t<double> relative_weights(farray w, int nnull) {
    need(w.ndim() == 1, "weights must be a vector");
    const int n = rows(w);
    py::array_t<double> r(n);
    const std::string msg = vd::relative_weights(n, w.data(), nnull, r.mutable_data());
    if (!msg.empty()) throw py::value_error(msg);
    return r;
}

// The chunk engine's work on req as (status, R); R has no rows unless the
// status is 0.
template <class Work>
py::tuple chunk_result(Work work) {
    vd::ChunkResult res;
    int st = 0;
    PyHost host;
    host.run([&] { st = work(&host.host, res); });
    return py::make_tuple(st, mat(res.values, st == 0 ? res.nrow : 0, res.ncol));
}

// The triangle of the rows [T(x) | K(x, bas) | y] (tall-skinny QR).
// Returns (status, R).
py::tuple tps_reduce(farray x, farray y, farray bas, int m) {
    need(x.ndim() == 2 && bas.ndim() == 2 && cols(x) == cols(bas),
         "x and bas must be matrices with the same number of columns");
    vd::ChunkRequest req;
    req.kind = vd::ChunkKind::thinplate;
    req.n = rows(x);
    req.d = cols(x);
    req.x = x.data();
    req.nb = rows(bas);
    req.basis = bas.data();
    req.m = m;
    need(y.ndim() == 1 && rows(y) == req.n, "y must have one value per row of x");
    req.y = y.data();
    py::tuple r = chunk_result([&](const vd::Host *h, vd::ChunkResult &res) {
        req.host = h;
        return vd::chunk_reduce(req, res);
    });
    need(r[0].cast<int>() != vd::chunk::bad_basis,
         "need 2m > d and more basis points than polynomial terms");
    return r;
}

// The triangle of [x | y] for a design x (n x p).  Returns (status, R).
py::tuple qr_reduce(farray x, farray y) {
    need(x.ndim() == 2 && y.ndim() == 1 && rows(y) == rows(x) && cols(x) >= 1,
         "x must be a matrix and y a vector with one value per row");
    vd::ChunkRequest req;
    req.n = rows(x);
    req.p = cols(x);
    req.x = x.data();
    req.y = y.data();
    return chunk_result([&](const vd::Host *h, vd::ChunkResult &res) {
        req.host = h;
        return vd::chunk_reduce(req, res);
    });
}

// The triangle of two stacked triangles.  Returns (status, R).
py::tuple qr_merge(farray r1, farray r2) {
    need(r1.ndim() == 2 && r2.ndim() == 2 && rows(r1) == cols(r1) && rows(r2) == rows(r1) &&
             cols(r2) == cols(r1) && rows(r1) >= 1,
         "r1 and r2 must be square triangles of the same size");
    return chunk_result([&](const vd::Host *, vd::ChunkResult &res) {
        return vd::chunk_merge(rows(r1), r1.data(), r2.data(), res);
    });
}

// Every status that has a sentence: (family, code, variant, stage) tuples.
py::list status_codes() {
    py::list out;
    for (const vd::StatusCode &c : vd::status_codes())
        out.append(py::make_tuple(c.family, c.code, c.variant, vd::stage_name(c.stage)));
    return out;
}

// The factors of the posterior precision of a fit whose centres are its
// distinct points (vd::posterior_factor): centres (p x d), the
// observations of positive weight obs with their weights w (scaled to mean
// 1) and their nlin free linear terms lin (None when nlin = 0).  Returns a
// dict of the engine's parts and "status"; formq forms Q in "k" (one more
// (4/3) p^3, then each block of new points rotated by one product).
py::dict post_tridiag(farray centres, int m, farray obs, farray w, py::object lin, bool formq,
                      int nthreads) {
    need(centres.ndim() == 2 && obs.ndim() == 2 && cols(obs) == cols(centres),
         "centres and obs must be matrices with the same number of columns");
    vd::PosteriorRequest req;
    req.m = m;
    req.p = rows(centres);
    req.d = cols(centres);
    req.centres = centres.data();
    req.nobs = rows(obs);
    req.obs = obs.data();
    need(w.ndim() == 1 && rows(w) == req.nobs, "w must have one value per row of obs");
    req.w = w.data();
    farray lv;
    if (!lin.is_none()) {
        lv = lin.cast<farray>();
        need(lv.ndim() == 2 && rows(lv) == req.nobs, "lin must have a row per row of obs");
        req.nlin = cols(lv);
        req.cov = lv.data();
    }
    req.formq = formq;
    req.nthreads = nthreads;
    vd::FactorParts parts;
    need(vd::posterior_parts(req, parts) == 0,
         "need m >= 1, 2m > d, more centres than polynomial terms, and linear terms at most "
         "as many as the centres beyond them");
    py::dict r;
    vd::PosteriorOut out{};
    std::vector<int> near(static_cast<std::size_t>(std::max(req.nobs, 1)));
    for (int i = 0; i < parts.count; ++i) {
        const vd::FactorPart &fp = parts.part[i];
        if (fp.integer) {
            vd::posterior_bind(out, fp.name, near.data());
            continue;
        }
        farray a({fp.nrow, fp.ncol});
        r[fp.name] = a;
        vd::posterior_bind(out, fp.name, a.mutable_data());
    }
    int st = 0;
    PyHost host;
    req.host = &host.host;
    host.run([&] {
        try {
            st = vd::posterior_factor(req, out);
        } catch (const std::bad_alloc &) {
            st = 8;
        }
    });
    r["status"] = st;
    r["qformed"] = formq;
    return r;
}

// var f(x0) / sigma2 at the rows of newpts (with their linear terms lin)
// from a factor of post_tridiag at these centres and a = n lambda, every
// part checked for the length the engine gives it.  Returns (status, var).
py::tuple post_tridiag_var(py::dict fac, farray centres, int m, double a, farray newpts,
                           py::object lin, int nthreads) {
    need(centres.ndim() == 2 && newpts.ndim() == 2 && cols(newpts) == cols(centres),
         "centres and newpts must be matrices with the same number of columns");
    need(a >= 0.0, "need a >= 0");
    vd::PosteriorVarRequest req;
    vd::PosteriorTridiag &f = req.factor;
    f.m = m;
    f.p = rows(centres);
    f.d = cols(centres);
    f.a = a;
    f.centres = centres.data();
    need(fac.contains("qr") && fac.contains("rg"), "the factor has no part 'qr' or 'rg'");
    f.nq = cols(fac["qr"].cast<farray>());
    f.nlin = rows(fac["rg"].cast<farray>());
    vd::FactorParts parts;
    need(vd::posterior_view_parts(f, parts) == 0, "the factor does not belong to these centres");
    std::vector<farray> keep;
    for (int i = 0; i < parts.count; ++i) {
        const vd::FactorPart &fp = parts.part[i];
        need(fac.contains(fp.name), std::string("the factor has no part '") + fp.name + "'");
        farray v = fac[fp.name].cast<farray>();
        need(static_cast<long long>(v.size()) == static_cast<long long>(fp.nrow) * fp.ncol,
             std::string("the factor's part '") + fp.name + "' has the wrong length");
        keep.push_back(v);
        vd::posterior_view_bind(f, fp.name, v.data());
    }
    f.qformed = fac["qformed"].cast<bool>();
    req.nnew = rows(newpts);
    req.newpts = newpts.data();
    farray lv;
    if (f.nlin > 0) {
        lv = lin.cast<farray>();
        need(lv.ndim() == 2 && rows(lv) == req.nnew && cols(lv) == f.nlin,
             "lin must have a row per new point and a column per linear term");
        req.newcov = lv.data();
    }
    req.nthreads = nthreads;
    vd::PosteriorVarResult res;
    int st = 0;
    PyHost host;
    req.host = &host.host;
    host.run([&] {
        try {
            st = vd::posterior_var(req, res);
        } catch (const std::bad_alloc &) {
            st = 8;
        }
    });
    py::array_t<double> var(req.nnew);
    if (st == 0) std::copy(res.var.begin(), res.var.end(), var.mutable_data());
    else std::fill(var.mutable_data(), var.mutable_data() + req.nnew,
                   std::numeric_limits<double>::quiet_NaN());
    return py::make_tuple(st, var);
}


// The preparation of a model (engine/prepare.h): each finding as (code,
// sentence), code 0 and "" for none; the Python layer raises or warns.
py::tuple finding(const vd::Problem &p) { return py::make_tuple(p.code, p.message()); }

// (code, sentence, m): m NaN for the default order.
py::tuple prep_order(double m, int d, const std::string &arg) {
    int out = 0;
    const vd::Problem p = vd::check_order(m, d, arg, &out);
    return py::make_tuple(p.code, p.message(), out);
}

// (code, sentence, every scale 1); a scale of another length than d, or
// None for one that is not a vector of numbers.
py::tuple prep_scale(py::object scale, int d) {
    bool unit = false;
    farray s;
    if (!scale.is_none()) s = scale.cast<farray>();
    const vd::Problem p = scale.is_none() ? vd::check_scale(nullptr, -1, d, &unit)
                                          : vd::check_scale(s.data(), s.size(), d, &unit);
    return py::make_tuple(p.code, p.message(), unit);
}

// (centre, scale, transformed points).
py::tuple prep_coord(farray x, py::object axis) {
    need(x.ndim() == 2, "x must be a matrix");
    const int n = rows(x), d = cols(x);
    farray a;
    if (!axis.is_none()) {
        a = axis.cast<farray>();
        need(a.ndim() == 1 && rows(a) == d, "axis must have one value per column of x");
    }
    farray xs({n, d});
    vd::CoordTransform tr;
    vd::coord_transform(x.data(), n, d, axis.is_none() ? nullptr : a.data(), tr,
                        xs.mutable_data());
    py::array_t<double> c(d);
    std::copy(tr.centre.begin(), tr.centre.end(), c.mutable_data());
    return py::make_tuple(c, tr.scale, xs);
}

// (code, sentence, log10(n lambda) limits in the transformed coordinates).
py::tuple prep_lambda(farray lam, int n, double scale, int m, int d, const std::string &arg) {
    double lim[2] = {0.0, 0.0};
    const int nl = lam.size() > 2 ? 3 : static_cast<int>(lam.size());
    const vd::Problem p = vd::lambda_limits(lam.data(), nl, n, scale, m, d, arg, lim);
    py::array_t<double> r(2);
    r.mutable_data()[0] = lim[0];
    r.mutable_data()[1] = lim[1];
    return py::make_tuple(p.code, p.message(), r);
}

py::tuple prep_finite(farray coef, farray fitted, farray y) {
    need(fitted.size() == y.size(), "fitted and y must have the same length");
    return finding(vd::check_finite_fit(coef.data(), coef.size(), fitted.data(), y.data(),
                                        y.size()));
}

py::tuple prep_units(farray x, const std::vector<std::string> &names, const std::string &arg) {
    need(x.ndim() == 2, "x must be a matrix");
    return finding(vd::check_units(x.data(), rows(x), cols(x), names, arg));
}

// The generalized full thin-plate fit (vd::glm_fit) at the centres (in the
// fit's scaled coordinates; idx the centre, 0-based, of each observation).
// Returns a dict of the result: status, warnings, coef (polynomial then
// kernel coefficients), eta, mu, w, hat and the summaries.
py::dict glm_tps_fit(farray centres, py::array_t<int> idx, int m, farray y, py::object pw,
                     py::object offset, const std::string &family, const std::string &link,
                     int criterion, py::object lam, double lamf, double cost, double epsilon,
                     int maxit, bool hat, int nthreads) {
    need(centres.ndim() == 2, "centres must be a matrix");
    const int p = rows(centres), d = cols(centres), n = static_cast<int>(idx.size());
    need(n >= 1 && y.size() == n, "y must have one value per observation");
    const int *ix = idx.data();
    for (int i = 0; i < n; ++i) need(ix[i] >= 0 && ix[i] < p, "idx must name centres");
    farray pwa, offa, lama;
    if (!pw.is_none()) { pwa = pw.cast<farray>(); need(pwa.size() == n, "pw must have n values"); }
    if (!offset.is_none()) {
        offa = offset.cast<farray>();
        need(offa.size() == n, "offset must have n values");
    }
    vd::GlmRequest req;
    if (!lam.is_none()) {
        lama = lam.cast<farray>();
        need(lama.size() == 1 || lama.size() == 2, "lam must be one or two numbers");
        req.nlambda = static_cast<int>(lama.size());
        for (int k = 0; k < req.nlambda; ++k) req.lambda[k] = lama.data()[k];
    }
    req.family = family;
    req.link = link;
    req.n = n;
    req.y = y.data();
    req.pw = pw.is_none() ? nullptr : pwa.data();
    req.offset = offset.is_none() ? nullptr : offa.data();
    req.criterion = criterion;
    req.lamf = lamf;
    req.cost = cost;
    req.epsilon = epsilon;
    req.maxit = maxit;
    req.hat = hat;
    vd::GlmResult res;
    std::vector<double> coef;
    int st = 0;
    PyHost host;
    host.run([&] {
        try {
            vd::GlmThinPlate tp;
            if (tp.build(centres.data(), p, d, m, nthreads, &host.host) != 0) {
                st = -1;
                return;
            }
            vd::GlmProblem prob(tp.form(), ix, n, tp.g2().data(), tp.q(), p - tp.q());
            st = vd::glm_fit(prob, req, res, &host.host);
            if (st == 0) {
                coef.resize(static_cast<std::size_t>(tp.q() + p));
                tp.coefficients(res.beta.data(), coef.data());
            }
        } catch (const std::bad_alloc &) {
            st = -2;
        }
    });
    need(st != -2, "not enough memory for the generalized fit");
    py::dict out;
    out["status"] = st;
    py::list warns;
    for (int k : res.warnings) warns.append(k);
    out["warnings"] = warns;
    if (st != 0) return out;
    const std::size_t nn = static_cast<std::size_t>(n);
    out["coef"] = vec(coef, coef.size());
    out["eta"] = vec(res.eta, nn);
    out["mu"] = vec(res.mu, nn);
    out["w"] = vec(res.w, nn);
    out["y"] = vec(res.y, nn);
    out["pw"] = vec(res.pw, nn);
    if (hat) out["hat"] = vec(res.hat, nn);
    out["crit"] = py::make_tuple(vec(res.tab_loglambda, res.tab_loglambda.size()),
                                 vec(res.tab_score, res.tab_score.size()));
    for (auto kv : {std::make_pair("a", res.a), std::make_pair("lambda", res.lambda),
                    std::make_pair("loglambda", res.loglambda),
                    std::make_pair("deviance", res.deviance),
                    std::make_pair("null_deviance", res.null_deviance),
                    std::make_pair("edf", res.edf), std::make_pair("score", res.score),
                    std::make_pair("phi", res.phi), std::make_pair("scale", res.scale),
                    std::make_pair("pearson", res.pearson)})
        out[kv.first] = kv.second;
    out["iter"] = res.iter;
    out["nobs"] = res.nobs;
    out["converged"] = res.converged;
    out["chosen"] = std::string(res.chosen);
    return out;
}

// The status of a family and link by name and, when y is given, of the
// response and prior weights against the family (0: they suit it).
int glm_check(const std::string &family, const std::string &link, py::object y, py::object pw) {
    vd::GlmFamily fam;
    int st = vd::GlmFamily::make(family, link, fam);
    if (st != 0 || y.is_none()) return st;
    farray ya = y.cast<farray>(), pwa = pw.cast<farray>();
    need(ya.size() == pwa.size(), "y and pw must have the same length");
    std::vector<double> yy(ya.data(), ya.data() + ya.size()), mu(yy.size());
    for (double v : yy)
        if (!std::isfinite(v)) return 17;
    return fam.initialize(static_cast<int>(yy.size()), yy.data(), pwa.data(), mu.data());
}

// The inverse link of a family at eta, and the family's names as the
// engine spells them (family, link).
py::tuple glm_linkinv(const std::string &family, const std::string &link, farray eta) {
    vd::GlmFamily fam;
    need(vd::GlmFamily::make(family, link, fam) == 0, "unknown family or link");
    py::array_t<double> mu(eta.size());
    for (py::ssize_t i = 0; i < eta.size(); ++i) mu.mutable_data()[i] = fam.linkinv(eta.data()[i]);
    return py::make_tuple(mu, std::string(fam.name()), std::string(fam.link_name()));
}

}  // namespace

PYBIND11_MODULE(_engine, mod) {
    mod.doc() = "The thin-plate engine (compiled).";
    mod.def("tps_fit", &tps_fit, py::arg("x"), py::arg("y"), py::arg("m"),
            py::arg("covar") = py::none(), py::arg("weights") = py::none(),
            py::arg("lamrange") = py::none(), py::arg("df") = 0.0, py::arg("criterion") = 0,
            py::arg("ngrid") = 80, py::arg("hat") = true, py::arg("decomp") = 1,
            py::arg("nthreads") = 1, py::arg("offset") = py::none());
    mod.def("tps_krylov", &tps_krylov, py::arg("x"), py::arg("y"), py::arg("m"),
            py::arg("covar"), py::arg("weights"), py::arg("lamrange"), py::arg("df"),
            py::arg("criterion"), py::arg("ngrid"), py::arg("ctl"), py::arg("nthreads") = 1,
            py::arg("progress") = py::none());
    mod.def("krylov_options", &krylov_options);
    mod.def("engine_choice", &engine_choice, py::arg("nuniq"), py::arg("nnull"),
            py::arg("above") = py::none(), py::arg("memory") = 0.0, py::arg("needs") = 0u);
    mod.def("krylov_var", &krylov_var, py::arg("x"), py::arg("weights"), py::arg("m"),
            py::arg("a"), py::arg("newpts"), py::arg("cg_tol"), py::arg("cg_max"),
            py::arg("block"), py::arg("nthreads") = 1);
    mod.def("krylov_hat", &krylov_hat, py::arg("x"), py::arg("weights"), py::arg("m"),
            py::arg("a"), py::arg("nprobe"), py::arg("seed"), py::arg("cg_tol"),
            py::arg("cg_max"), py::arg("block"), py::arg("nthreads") = 1);
    mod.def("krylov_values", &krylov_values, py::arg("newpts"), py::arg("centres"),
            py::arg("coef"), py::arg("m"), py::arg("nthreads") = 1);
    mod.def("eval_surface", &eval_surface, py::arg("newpts"), py::arg("centres"),
            py::arg("coef"), py::arg("m"), py::arg("ncov") = 0,
            py::arg("newcov") = py::none(), py::arg("deriv") = 0, py::arg("nthreads") = 1);
    mod.def("tpkm_fit", &tpkm_fit, py::arg("x"), py::arg("y"), py::arg("bas"), py::arg("m"),
            py::arg("weights") = py::none(), py::arg("lamrange") = py::none(),
            py::arg("df") = 0.0, py::arg("criterion") = 0, py::arg("ngrid") = 80,
            py::arg("hat") = true);
    mod.def("seminorm_triangle", &seminorm_triangle);
    mod.def("ptps_fit", &ptps_fit, py::arg("x"), py::arg("y"), py::arg("m"), py::arg("lin"),
            py::arg("weights"), py::arg("lamrange"), py::arg("df"), py::arg("criterion"),
            py::arg("ngrid"), py::arg("hat") = true);
    mod.def("ptps_route", &ptps_route);
    mod.def("relative_weights", &relative_weights);
    mod.def("tps_reduce", &tps_reduce);
    mod.def("qr_reduce", &qr_reduce);
    mod.def("qr_merge", &qr_merge);
    mod.def("poly_matrix", &poly_matrix);
    mod.def("kernel_matrix", &kernel_matrix);
    mod.def("post_tridiag", &post_tridiag, py::arg("centres"), py::arg("m"), py::arg("obs"),
            py::arg("w"), py::arg("lin") = py::none(), py::arg("formq") = false,
            py::arg("nthreads") = 1);
    mod.def("post_tridiag_var", &post_tridiag_var, py::arg("factor"), py::arg("centres"),
            py::arg("m"), py::arg("a"), py::arg("newpts"), py::arg("lin") = py::none(),
            py::arg("nthreads") = 1);
    mod.def("npoly", [](int m, int d) { return mkpoly_(&m, &d); });
    mod.def("status_message", &vd::status_message, py::arg("family"), py::arg("code"),
            py::arg("variant") = "", py::arg("criterion") = "GCV");
    mod.def("status_codes", &status_codes);
    mod.def("prep_order", &prep_order);
    mod.def("prep_scale", &prep_scale);
    mod.def("prep_coord", &prep_coord, py::arg("x"), py::arg("axis") = py::none());
    mod.def("prep_lambda", &prep_lambda);
    mod.def("prep_full_df", [](double df, int npoly, int nnull, int ndistinct, bool cov) {
        return finding(vd::check_full_df(df, npoly, nnull, ndistinct, cov));
    });
    mod.def("prep_df_range", [](double df, int nnull, int nmax) {
        return finding(vd::check_df_range(df, nnull, nmax));
    });
    mod.def("prep_lambda_df", [](bool lam, bool df, const std::string &arg) {
        return finding(vd::check_lambda_df(lam, df, arg));
    });
    mod.def("prep_sigma2", &vd::residual_variance);
    mod.def("prep_lambda_user", &vd::lambda_user);
    mod.def("prep_finite", &prep_finite);
    mod.def("prep_distinct", [](farray x) {
        need(x.ndim() == 2, "x must be a matrix");
        return vd::distinct_points(x.data(), rows(x), cols(x));
    });
    mod.def("prep_edf", [](int nnull, double trace, farray sv, double nlambda) {
        return vd::equivalent_df(nnull, trace, sv.data(), static_cast<int>(sv.size()), nlambda);
    });
    mod.def("prep_units", &prep_units);
    mod.def("glm_tps_fit", &glm_tps_fit, py::arg("centres"), py::arg("idx"), py::arg("m"),
            py::arg("y"), py::arg("pw"), py::arg("offset"), py::arg("family"), py::arg("link"),
            py::arg("criterion"), py::arg("lam"), py::arg("lamf"), py::arg("cost") = 1.0,
            py::arg("epsilon") = 1e-10, py::arg("maxit") = 100, py::arg("hat") = true,
            py::arg("nthreads") = 1);
    mod.def("glm_check", &glm_check, py::arg("family"), py::arg("link") = "",
            py::arg("y") = py::none(), py::arg("pw") = py::none());
    mod.def("glm_linkinv", &glm_linkinv);
}
