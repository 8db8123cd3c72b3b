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
#include <limits>
#include <string>
#include <vector>

#include "chunked/tsqr.h"
#include "drivers/ptps_route.h"
#include "drivers/seminorm_body.h"
#include "drivers/thinplate_bodies.h"
#include "drivers/weights.h"
#include "engine/prepare.h"
#include "engine/glm_engine.h"
#include "engine/status.h"
#include "engine/tps_engine.h"
#include "gcv/posterior_tridiag.h"
#include "kernel/kernel.h"
#include "engine/engine_choice.h"
#include "krylov/krylov.h"
#include "krylov/krylov_options.h"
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
    r["krylov"] = k;
    return r;
}

// The options of the matrix-free fit, in the order tps_krylov takes their
// values: a list of (name, default, status).
py::list krylov_options() {
    py::list r;
    const vd::KrylovOption *o = vd::krylov_options();
    for (int i = 0; i < vd::kKrylovOptions; ++i)
        r.append(py::make_tuple(o[i].name, o[i].value, o[i].status));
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

// Values or derivatives of a fitted surface (vd::eval_surface); returns
// (status, out) with out nnew x surface_columns(d, deriv).
py::tuple eval_surface(farray newpts, farray centres, farray coef, int m, int ncov,
                       py::object newcov, int deriv, int nthreads) {
    need(newpts.ndim() == 2 && centres.ndim() == 2 && cols(newpts) == cols(centres),
         "newpts and centres must be matrices with the same number of columns");
    const int nnew = rows(newpts), d = cols(newpts), nb = rows(centres);
    farray z;
    const double *zp = nullptr;
    int ldz = 1;
    if (ncov > 0 && deriv == 0) {
        z = newcov.cast<farray>();
        need(z.ndim() == 2 && rows(z) == nnew && cols(z) == ncov,
             "newcov must have a row per point and a column per covariate");
        zp = z.data();
        ldz = std::max(nnew, 1);
    }
    const long long nout = (deriv >= 0 && deriv <= 2) ? vd::surface_columns(d, deriv) : 1;
    farray out({nnew, static_cast<int>(nout)});
    int st = 0;
    PyHost host;
    host.run([&] {
        st = vd::eval_surface(m, d, nnew, newpts.data(), std::max(nnew, 1), nb, centres.data(),
                              std::max(nb, 1), ncov, zp, ldz, coef.data(),
                              static_cast<int>(coef.size()), deriv, nthreads,
                              out.mutable_data(), std::max(nnew, 1), &host.host);
    });
    return py::make_tuple(st, out);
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

// The semi-kernel between the rows of p1 and those of p2, n1 x n2.
farray kernel_matrix(int m, farray p1, farray p2) {
    need(p1.ndim() == 2 && p2.ndim() == 2 && cols(p1) == cols(p2),
         "p1 and p2 must be matrices with the same number of columns");
    int n1 = rows(p1), n2 = rows(p2), d = cols(p1), ld1 = std::max(n1, 1),
        ld2 = std::max(n2, 1);
    farray k({n1, n2});
    if (n1 > 0 && n2 > 0) {
        py::gil_scoped_release nogil;
        vd::kernel_matrix(&m, &n1, &d, const_cast<double *>(p1.data()), &ld1, &n2,
                          const_cast<double *>(p2.data()), &ld2, k.mutable_data(), &ld1);
    }
    return k;
}

// The outputs every fit of the semi-norm family writes, sized as the R host
// sizes them; y and the limits of the search copied in where the drivers
// read them.
struct SeminormOut {
    std::vector<double> coef, fit, hat, lam, rsum, sv, crit, critsum;
    std::vector<int> isum;
    int ldcrit;
    SeminormOut(int ncoef, int n, int nsv, int ngrid, const double *y, const farray &lr,
                int nrsum = 5, int nisum = 3)
        : coef(ncoef), fit(y, y + n), hat(n), lam(2), rsum(nrsum), sv(nsv),
          crit(static_cast<std::size_t>(ngrid > 1 ? ngrid : 1) * 3), critsum(9), isum(nisum),
          ldcrit(ngrid > 1 ? ngrid : 1) {
        if (lr.size() == 2) lam.assign(lr.data(), lr.data() + 2);
    }
    py::dict result(int info, int n) const {
        py::dict r;
        r["info"] = info;
        r["coef"] = vec(coef, coef.size());
        r["y"] = vec(fit, n);
        r["hatdiag"] = vec(hat, n);
        r["lamrange"] = vec(lam, 2);
        r["rsum"] = vec(rsum, rsum.size());
        r["sv"] = vec(sv, sv.size());
        r["crit"] = mat(crit, ldcrit, 3);
        r["critsum"] = mat(critsum, 3, 3);
        py::array_t<int> is(static_cast<py::ssize_t>(isum.size()));
        std::copy(isum.begin(), isum.end(), is.mutable_data());
        r["isum"] = is;
        return r;
    }
};

vd::SeminormOptions seminorm_options(gcvcom_block *block, int criterion, double df,
                                     const vd::Host *host) {
    vd::SeminormOptions o;
    o.decomp = vd::kLapack;
    // the default search prefers an interior minimum to the interpolating limit
    o.crit = vd::Criterion{block, criterion, host, nullptr, true};
    o.df = df;
    return o;
}

// The reduced-basis thin-plate fit (vd::tpkm_fit, the LAPACK
// decomposition): the basis points bas, lamrange as for tps_fit.
py::dict tpkm_fit(farray x, farray y, farray bas, int m, py::object weights,
                  py::object lamrange, double df, int criterion, int ngrid, bool hat) {
    need(x.ndim() == 2 && bas.ndim() == 2 && cols(x) == cols(bas),
         "x and bas must be matrices with the same number of columns");
    int n = rows(x), d = cols(x), nb = rows(bas);
    need(y.ndim() == 1 && rows(y) == n, "y must have one value per row of x");
    farray w, lr;
    const double *wp = weights_of(weights, n, w);
    int job = (hat ? 1 : 0);
    if (limits_of(lamrange, lr)) job += 10;
    gcvcom_block block = {0.0, 0.0, 0.0, 0, 0};
    PyHost host;
    const vd::SeminormOptions o = seminorm_options(&block, criterion, df, &host.host);
    const int npoly = (m > 0 && d > 0) ? mkpoly_(&m, &d) : 0;
    SeminormOut f(npoly > 0 ? npoly + nb : nb, n, nb - npoly > 0 ? nb - npoly : 1, ngrid,
                  y.data(), lr);
    int status = 0;
    host.run([&] {
        try {
            long long lwork = 1, liwork = 1;
            if (npoly > 0 && nb > npoly && n > npoly) {
                const long long nbl = nb, nl = n, npl = npoly;
                lwork = npl * (nbl + 1) + nbl * (nl + nbl) +
                        vd::tpkm_rest(o, wp != nullptr, n, nb, npoly, 0);
                liwork = vd::tpkm_liwork(o, n, nb, npoly, 0);
            }
            std::vector<double> work(static_cast<std::size_t>(lwork));
            std::vector<int> iwork(static_cast<std::size_t>(liwork));
            std::vector<double> pts(x.data(), x.data() + x.size());
            std::vector<double> bs(bas.data(), bas.data() + bas.size());
            int ldpts = n > 0 ? n : 1, ldbas = nb > 0 ? nb : 1, ldc = 1, ncov = 0;
            double nocov = 0.0, cost = 1.0, tau = 1.0;
            vd::tpkm_fit(o, vd::kernel_matrix, wp, pts.data(), &ldpts, &n, &d, &m, &nocov,
                         &ldc, &ncov, bs.data(), &ldbas, &nb, f.fit.data(), &ngrid,
                         f.hat.data(), f.lam.data(), &cost, f.rsum.data(), f.isum.data(),
                         f.coef.data(), f.sv.data(), f.crit.data(), &f.ldcrit,
                         f.critsum.data(), work.data(), lwork, iwork.data(), liwork, &tau,
                         &job, &status);
        } catch (const std::bad_alloc &) {
            status = 8;
        }
    });
    return f.result(status, n);
}

// The semi-norm fit of a design reduced to its triangle: design rx (p x p),
// response z, penalty s, nnull unpenalised columns; the criterion counts
// nobs observations and pesse, the residual sum of squares outside the
// range of the design.
py::dict seminorm_triangle(farray rx, farray z, farray s, int nnull, py::object lamrange,
                           int ngrid, int criterion, int nobs, double pesse) {
    need(rx.ndim() == 2 && rows(rx) == cols(rx), "rx must be a square matrix");
    int p = rows(rx);
    need(z.ndim() == 1 && rows(z) == p, "z must have one value per row of rx");
    need(s.ndim() == 2 && rows(s) == p && cols(s) == p, "s must be p x p");
    farray lr;
    int job = limits_of(lamrange, lr) ? 10 : 0;
    gcvcom_block block = {0.0, 0.0, 0.0, 0, 0};
    PyHost host;
    vd::SeminormOptions o = seminorm_options(&block, criterion, 0.0, &host.host);
    o.nobs = nobs;
    o.pesse = pesse;
    SeminormOut f(p, p, p - nnull > 0 ? p - nnull : 1, ngrid, z.data(), lr);
    int status = 0;
    host.run([&] {
        try {
            std::vector<double> xx(rx.data(), rx.data() + rx.size());
            std::vector<double> ss(s.data(), s.data() + s.size());
            int ldx = p > 0 ? p : 1, lds = ldx, npts = p, ncol = p;
            double cost = 1.0, tau = 1.0;
            vd::seminorm_fit_weighted(o, nullptr, xx.data(), &ldx, f.fit.data(), ss.data(),
                                      &lds, &npts, &ncol, &nnull, f.hat.data(), &tau,
                                      f.lam.data(), &cost, &ngrid, f.rsum.data(),
                                      f.isum.data(), f.coef.data(), f.sv.data(),
                                      f.crit.data(), &f.ldcrit, f.critsum.data(), &job,
                                      &status);
        } catch (const std::bad_alloc &) {
            status = 8;
        }
    });
    return f.result(status, p);
}

// The partial thin-plate fit (vd::ptpss_fit, the LAPACK decomposition):
// the spline in the coordinates x, the columns of lin entering as free
// linear terms; nubound bounds the number of distinct points.  The output
// pts holds the points as the driver leaves them (the first isum[3] the
// centres).
py::dict ptps_fit(farray x, farray y, int m, farray lin, py::object weights,
                  py::object lamrange, double df, int criterion, int ngrid, int nubound,
                  bool hat) {
    need(x.ndim() == 2 && lin.ndim() == 2 && rows(lin) == rows(x),
         "x and lin must be matrices with a row per observation");
    int n = rows(x), d = cols(x), nc1 = 0, nc2 = cols(lin);
    need(y.ndim() == 1 && rows(y) == n, "y must have one value per row of x");
    if (nubound < 0 || nubound > n) nubound = n;
    farray w, lr;
    const double *wp = weights_of(weights, n, w);
    int job = hat ? 1 : 0;
    if (limits_of(lamrange, lr)) job += 10;
    gcvcom_block block = {0.0, 0.0, 0.0, 0, 0};
    PyHost host;
    const vd::SeminormOptions o = seminorm_options(&block, criterion, df, &host.host);
    const int npoly = (m > 0 && d > 0) ? mkpoly_(&m, &d) : 0;
    const long long nt = static_cast<long long>(npoly > 0 ? npoly : 0) + nc1;
    const long long nnull = nt + nc2;
    SeminormOut f(static_cast<int>(std::max(1LL, nnull + nubound)), n,
                  static_cast<int>(std::max(1LL, nubound - nt)), ngrid, y.data(), lr, 4, 4);
    std::vector<double> pts(x.data(), x.data() + x.size());
    std::vector<double> covar(lin.data(), lin.data() + (nc2 > 0 ? lin.size() : 0));
    if (covar.empty()) covar.push_back(0.0);
    int status = 0;
    host.run([&] {
        try {
            long long lwork = 1, liwork = 1;
            vd::ptpss_work_bound(o, wp != nullptr, n, npoly, nt, nc2, d, nubound,
                                 &lwork, &liwork);
            std::vector<double> work(static_cast<std::size_t>(lwork));
            std::vector<int> iwork(static_cast<std::size_t>(liwork));
            int ldpts = n > 0 ? n : 1, ldc = nc2 > 0 ? n : 1;
            double cost = 1.0;
            vd::ptpss_fit(o, vd::kernel_matrix, wp, pts.data(), &ldpts, &n, &d, &m,
                          covar.data(), &ldc, &nc1, &nc2, f.fit.data(), &ngrid, f.hat.data(),
                          f.lam.data(), &cost, f.rsum.data(), f.isum.data(), f.coef.data(),
                          f.sv.data(), f.crit.data(), &f.ldcrit, f.critsum.data(),
                          work.data(), lwork, iwork.data(), liwork, &job, &status);
        } catch (const std::bad_alloc &) {
            status = 8;
        }
    });
    py::dict r = f.result(status, n);
    r["pts"] = mat(pts, n, d);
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

int block_rows(int p1) { return std::min(8192, std::max(256, 8 * p1)); }

// The triangle of the rows [T(x) | K(x, bas) | y] (tall-skinny QR), folded
// into r0 when given.  Returns (status, R).
py::tuple tps_reduce(farray x, farray y, farray bas, int m) {
    need(x.ndim() == 2 && bas.ndim() == 2 && cols(x) == cols(bas),
         "x and bas must be matrices with the same number of columns");
    int n = rows(x), d = cols(x), nb = rows(bas);
    need(y.ndim() == 1 && rows(y) == n, "y must have one value per row of x");
    const int npoly = mkpoly_(&m, &d);
    need(npoly > 0 && nb > npoly && 2 * m > d,
         "need 2m > d and more basis points than polynomial terms");
    const int p1 = npoly + nb + 1;
    farray r({p1, p1});
    std::fill(r.mutable_data(), r.mutable_data() + r.size(), 0.0);
    int st = 0;
    PyHost host;
    host.run([&] {
        st = vd::chunk::tps_rows(n, d, m, x.data(), std::max(n, 1), nb, bas.data(),
                                 std::max(nb, 1), y.data(), r.mutable_data(), nullptr, 0,
                                 block_rows(p1), nullptr, &host.host);
    });
    return py::make_tuple(st, r);
}

// The triangle of [x | y] for a design x (n x p).  Returns (status, R).
py::tuple qr_reduce(farray x, farray y) {
    need(x.ndim() == 2 && y.ndim() == 1 && rows(y) == rows(x) && cols(x) >= 1,
         "x must be a matrix and y a vector with one value per row");
    const int n = rows(x), p = cols(x);
    farray r({p + 1, p + 1});
    std::fill(r.mutable_data(), r.mutable_data() + r.size(), 0.0);
    int st = 0;
    PyHost host;
    host.run([&] {
        st = vd::chunk::reduce_xy(n, p, x.data(), std::max(n, 1), y.data(), r.mutable_data(),
                                  block_rows(p + 1), &host.host);
    });
    return py::make_tuple(st, r);
}

// The triangle of two stacked triangles.  Returns (status, R).
py::tuple qr_merge(farray r1, farray r2) {
    need(r1.ndim() == 2 && r2.ndim() == 2 && rows(r1) == cols(r1) && rows(r2) == rows(r1) &&
             cols(r2) == cols(r1) && rows(r1) >= 1,
         "r1 and r2 must be square triangles of the same size");
    const int p1 = rows(r1);
    farray r({p1, p1});
    int st;
    {
        py::gil_scoped_release nogil;
        st = vd::chunk::merge(p1, r1.data(), r2.data(), r.mutable_data());
    }
    return py::make_tuple(st, r);
}

// Every status that has a sentence: (family, code, variant, stage) tuples.
py::list status_codes() {
    py::list out;
    for (const vd::StatusCode &c : vd::status_codes())
        out.append(py::make_tuple(c.family, c.code, c.variant, vd::stage_name(c.stage)));
    return out;
}

// The factors of the posterior precision of a fit whose centres are its
// distinct points (vd::posterior_tridiag_factor): centres (p x d), the
// observations of positive weight obs with their weights w (scaled to mean
// 1) and their nlin free linear terms lin (None when nlin = 0).  Returns a
// dict of the factors and "status"; formq forms Q in "k" (one more
// (4/3) p^3, then each block of new points rotated by one product).
py::dict post_tridiag(farray centres, int m, farray obs, farray w, py::object lin, bool formq,
                      int nthreads) {
    need(centres.ndim() == 2 && obs.ndim() == 2 && cols(obs) == cols(centres),
         "centres and obs must be matrices with the same number of columns");
    int p = rows(centres), d = cols(centres), nobs = rows(obs);
    need(w.ndim() == 1 && rows(w) == nobs, "w must have one value per row of obs");
    farray lv;
    int nlin = 0;
    if (!lin.is_none()) {
        lv = lin.cast<farray>();
        need(lv.ndim() == 2 && rows(lv) == nobs, "lin must have a row per row of obs");
        nlin = cols(lv);
    }
    need(m >= 1 && d >= 1 && 2 * m > d, "need m >= 1 and 2m > d");
    const int nq = mkpoly_(&m, &d), pk = p - nq;
    need(nq > 0 && pk >= 1 && nlin <= pk,
         "need more centres than polynomial terms, and linear terms at most as many as the "
         "centres beyond them");
    py::dict r;
    auto part = [&](const char *name, int nr, int nc) {
        farray a({nr, nc});
        r[name] = a;
        return a.mutable_data();
    };
    vd::PosteriorOut out;
    out.sd = part("sd", p, 1);
    out.qr = part("qr", p, nq);
    out.qtau = part("qtau", nq, 1);
    out.k = part("k", p, p);
    out.b = part("b", nq, pk);
    out.diag = part("diag", pk, 1);
    out.sub = part("sub", pk - 1, 1);
    out.ttau = part("ttau", pk - 1, 1);
    out.s12 = part("s12", nq, nlin);
    out.rg = part("rg", nlin, nlin);
    out.gq = part("gq", pk, nlin);
    out.tg = part("tg", pk, nlin);
    out.shift = part("shift", 1, 1);
    std::vector<int> near(static_cast<std::size_t>(std::max(nobs, 1)));
    out.near = near.data();
    out.formq = formq;
    int st = 0;
    PyHost host;
    host.run([&] {
        try {
            st = vd::posterior_tridiag_factor(m, d, p, centres.data(), nobs, obs.data(),
                                              w.data(), 0, nlin,
                                              nlin > 0 ? lv.data() : nullptr, out, nthreads,
                                              &host.host);
        } catch (const std::bad_alloc &) {
            st = 8;
        }
    });
    r["status"] = st;
    r["qformed"] = formq;
    return r;
}

// A factor of post_tridiag as the engine reads it, every part checked for
// the length its sizes give.
vd::PosteriorTridiag tridiag_view(const py::dict &fac, std::vector<farray> &keep, int p,
                                  int nq, int nlin) {
    const long long P = p, pk = p - nq, q = nq, nl = nlin;
    auto get = [&](const char *name, long long len) {
        need(fac.contains(name), std::string("the factor has no part '") + name + "'");
        farray a = fac[name].cast<farray>();
        need(static_cast<long long>(a.size()) == len,
             std::string("the factor's part '") + name + "' has the wrong length");
        keep.push_back(a);
        return a.data();
    };
    vd::PosteriorTridiag f;
    f.sd = get("sd", P);
    f.qr = get("qr", P * q);
    f.qtau = get("qtau", q);
    f.k = get("k", P * P);
    f.b = get("b", q * pk);
    f.diag = get("diag", pk);
    f.sub = get("sub", pk - 1);
    f.ttau = get("ttau", pk - 1);
    f.s12 = get("s12", q * nl);
    f.rg = get("rg", nl * nl);
    f.gq = get("gq", pk * nl);
    f.tg = get("tg", pk * nl);
    f.shift = *get("shift", 1);
    f.qformed = fac["qformed"].cast<bool>();
    return f;
}

// var f(x0) / sigma2 at the rows of newpts (with their linear terms lin)
// from a factor of post_tridiag at these centres and a = n lambda.
// Returns (status, var).
py::tuple post_tridiag_var(py::dict fac, farray centres, int m, double a, farray newpts,
                           py::object lin, int nthreads) {
    need(centres.ndim() == 2 && newpts.ndim() == 2 && cols(newpts) == cols(centres),
         "centres and newpts must be matrices with the same number of columns");
    int p = rows(centres), d = cols(centres), nnew = rows(newpts);
    need(m >= 1 && 2 * m > d && a >= 0.0, "need 2m > d and a >= 0");
    const int nq = mkpoly_(&m, &d);
    need(fac.contains("rg"), "the factor has no part 'rg'");
    const int nlin = rows(fac["rg"].cast<farray>());
    need(nq > 0 && p > nq && nlin <= p - nq, "the factor does not belong to these centres");
    farray lv;
    if (nlin > 0) {
        lv = lin.cast<farray>();
        need(lv.ndim() == 2 && rows(lv) == nnew && cols(lv) == nlin,
             "lin must have a row per new point and a column per linear term");
    }
    std::vector<farray> keep;
    vd::PosteriorTridiag f = tridiag_view(fac, keep, p, nq, nlin);
    f.m = m;
    f.d = d;
    f.p = p;
    f.nq = nq;
    f.nlin = nlin;
    f.a = a;
    f.centres = centres.data();
    py::array_t<double> var(nnew);
    int st = 0;
    PyHost host;
    host.run([&] {
        try {
            st = vd::posterior_tridiag_var(f, nnew, newpts.data(),
                                           nlin > 0 ? lv.data() : nullptr,
                                           var.mutable_data(), nthreads, &host.host);
        } catch (const std::bad_alloc &) {
            st = 8;
        }
    });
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
            py::arg("ngrid"), py::arg("nubound"), py::arg("hat") = true);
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
