import math
import re
import threading
import time
import warnings

import numpy as np
import pytest

import vandrel
from conftest import read_case

CASES = ["gcv", "gml", "weights", "m3", "fixed", "replicates", "basis", "basis_weights",
         "linear"]


@pytest.mark.parametrize("case", CASES)
def test_same_numbers_as_the_r_package(case):
    c = read_case(case)
    kw = {}
    if case == "gml":
        kw["method"] = "gml"
    if "order" in c:
        kw["order"] = int(c["order"][0])
    if "lam" in c:
        kw["lam"] = float(c["lam"][0])
    if "nbasis" in c:
        kw["basis"] = int(c["nbasis"][0])
    if "linear" in c:
        kw["linear"] = [int(c["linear"][0])]
    fit = vandrel.ThinPlateSpline(**kw).fit(c["x"], c["y"], sample_weight=c.get("weights"))
    if "basis" in c:  # the count spreads the same points as R's
        np.testing.assert_array_equal(fit.centres_, c["basis"].reshape(-1, fit.centres_.shape[1]))
    # lambda is a minimiser: it moves with rounding in the criterion more
    # than the quantities at it
    assert fit.lambda_ == pytest.approx(c["lambda"][0], rel=1e-5)
    for name, attr in [("edf", "edf_"), ("gcv", "gcv_"), ("sigma2", "sigma2_")]:
        assert getattr(fit, attr) == pytest.approx(c[name][0], rel=1e-6), name
    if "gml" in c:
        assert fit.gml_ == pytest.approx(c["gml"][0], rel=1e-8)
    scale = np.ptp(c["y"])
    np.testing.assert_allclose(fit.fitted_, c["fitted"], rtol=0, atol=1e-7 * scale)
    pred, se = fit.predict(c["newx"], return_std=True)
    np.testing.assert_allclose(pred, c["pred"], rtol=0, atol=1e-7 * scale)
    np.testing.assert_allclose(se, c["se"], rtol=1e-5)
    # at the observations the fitted values and the hat diagonal give the
    # same standard errors as the posterior at those points
    assert fit.score(c["x"], c["y"]) > 0.5
    np.testing.assert_allclose(fit.predict(c["x"]), fit.fitted_, atol=1e-9 * scale)
    w = c.get("weights")
    if w is None:
        _, se_obs = fit.predict(c["x"], return_std=True)
        np.testing.assert_allclose(se_obs, np.sqrt(fit.sigma2_ * fit.hat_), rtol=1e-6)


def test_cubic_spline_equals_scipy_gcv_choice():
    from scipy.interpolate import make_smoothing_spline

    # points apart from one another: with near ties the global minimum of
    # GCV is the interpolating edge, where SciPy's search stops at an
    # interior local minimum
    rng = np.random.default_rng(3)
    x = np.linspace(0, 10, 120) + rng.uniform(-0.02, 0.02, 120)
    y = np.sin(x) + 0.3 * rng.standard_normal(120)
    sp = make_smoothing_spline(x, y)  # lambda by GCV
    fit = vandrel.ThinPlateSpline().fit(x[:, None], y)
    assert fit.order_ == 2
    np.testing.assert_allclose(fit.fitted_, sp(x), rtol=0, atol=1e-4 * np.ptp(y))
    g = np.linspace(0, 10, 50)
    np.testing.assert_allclose(fit.predict(g[:, None]), sp(g), rtol=0, atol=1e-4 * np.ptp(y))
    # the penalised sum of squares of the one is n times that of the other
    sp2 = make_smoothing_spline(x, y, lam=120 * fit.lambda_)
    np.testing.assert_allclose(fit.fitted_, sp2(x), rtol=0, atol=1e-6 * np.ptp(y))


def test_derivatives_match_differences_of_values():
    rng = np.random.default_rng(11)
    X = rng.uniform(size=(70, 2))
    y = np.exp(X[:, 0]) * np.cos(2 * X[:, 1]) + 0.05 * rng.standard_normal(70)
    fit = vandrel.ThinPlateSpline(order=3).fit(X, y)
    x0 = np.array([[0.3, 0.6], [0.55, 0.45]])
    h = 1e-4
    grad = fit.predict(x0, deriv=1)
    hess = fit.predict(x0, deriv=2)
    e = np.eye(2) * h
    for k in range(2):
        fd = (fit.predict(x0 + e[k]) - fit.predict(x0 - e[k])) / (2 * h)
        np.testing.assert_allclose(grad[:, k], fd, rtol=1e-5, atol=1e-6)
    # (0,0), (0,1), (1,1) from differences of the gradient
    for col, (i, j) in enumerate([(0, 0), (0, 1), (1, 1)]):
        fd = (fit.predict(x0 + e[j], deriv=1)[:, i] - fit.predict(x0 - e[j], deriv=1)[:, i]) / (2 * h)
        np.testing.assert_allclose(hess[:, col], fd, rtol=1e-4, atol=1e-4)


def test_integer_weights_are_replicated_rows(surface):
    X, y = surface
    w = np.tile([1, 2, 0, 3], 20)
    rows = np.repeat(np.arange(80), w)
    a = vandrel.ThinPlateSpline(lam=1e-3).fit(X, y, sample_weight=w)
    b = vandrel.ThinPlateSpline(lam=1e-3).fit(X[rows], y[rows])
    np.testing.assert_allclose(a.predict(X), b.predict(X), atol=1e-9)
    np.testing.assert_allclose(a.fitted_[w > 0], b.predict(X[w > 0]), atol=1e-9)


@pytest.mark.parametrize("s", [1e200, 1e-200])
def test_responses_near_the_ends_of_the_range_scale_the_fit_and_its_errors(surface, s):
    X, y = surface
    X = np.vstack([X, X[:10]])          # replicated sites: a pure-error sum of squares
    y = np.concatenate([y, y[:10] + 0.05])
    x0 = X[:4] + 0.01
    base = vandrel.ThinPlateSpline().fit(X, y)
    p0, s0 = base.predict(x0, return_std=True)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)   # the score itself is out of range
        fit = vandrel.ThinPlateSpline().fit(X, y * s)
    p, se = fit.predict(x0, return_std=True)
    assert abs(fit.edf_ - base.edf_) < 1e-4
    np.testing.assert_allclose(p / s, p0, rtol=1e-6, atol=1e-8)
    np.testing.assert_allclose(se / s, s0, rtol=1e-6)


X2 = np.random.default_rng(0).uniform(size=(30, 2))
Y2 = X2[:, 0] + X2[:, 1] ** 2
BAD = np.array(X2)
BAD[4, 1] = np.nan
INF = np.array(Y2)
INF[2] = np.inf


@pytest.mark.parametrize("kw, X, y, w, msg", [
    ({}, BAD, Y2, None, "'x' contains missing or non-finite values"),
    ({}, X2, INF, None, "'y' contains missing or non-finite values"),
    ({}, X2, Y2[:-1], None, "'y' has length 29 but there are 30 observations"),
    ({}, X2, Y2, np.ones(29), "'weights' has length 29 but there are 30 observations"),
    ({}, X2, Y2, -np.ones(30), "'weights' must be non-negative"),
    ({}, X2, Y2, np.zeros(30), "'weights' must have at least one positive value"),
    ({}, X2[[0, 1, 2, 0, 1, 2]], Y2[:6], None,
     "too few distinct design points: 3, but the polynomial part has 3 terms"),
    ({"order": 1}, X2, Y2, None, "the order m = 1 is too low for 2 dimensions: thin-plate splines need 2m > d"),
    ({"order": 1.5}, X2, Y2, None, "'order' must be a whole number >= 1"),
    ({"lam": 1, "df": 5}, X2, Y2, None, "give either 'lam' or 'df', not both"),
    ({"lam": -1}, X2, Y2, None, "'lam' must be one positive number"),
    ({"df": 2}, X2, Y2, None, "'df' must be one number above 3 (the polynomial terms) and at most 30"),
    ({"method": "aic"}, X2, Y2, None, "'method' must be \"gcv\" or \"gml\""),
    ({}, np.column_stack([X2[:, 0], 2 * X2[:, 0]]), Y2, None,
     "the polynomial part is numerically singular"),
])
def test_errors_carry_the_r_messages(kw, X, y, w, msg):
    with pytest.raises(ValueError, match=re.escape(msg)):
        vandrel.ThinPlateSpline(**kw).fit(X, y, sample_weight=w)


def test_prediction_errors(surface):
    X, y = surface
    fit = vandrel.ThinPlateSpline().fit(X, y)
    with pytest.raises(ValueError, match="second derivatives need 2m - d > 2"):
        fit.predict(X, deriv=2)
    with pytest.raises(ValueError, match="standard errors are given for the values only"):
        fit.predict(X, deriv=1, return_std=True)
    with pytest.raises(ValueError, match="X has 3 features"):
        fit.predict(np.ones((2, 3)))
    with pytest.raises(ValueError, match="'newdata' contains missing"):
        fit.predict(np.array([[0.1, np.nan]]))


def test_lambda_on_the_edge_warns(surface):
    X, _ = surface
    y = X[:, 0] + 2 * X[:, 1]  # in the null space: GCV falls towards lambda = inf
    with pytest.warns(RuntimeWarning, match="edge of the search range"):
        vandrel.ThinPlateSpline().fit(X, y)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        vandrel.ThinPlateSpline(lam=1.0).fit(X, y)


def test_duplicated_row_keeps_the_interior_minimum():
    # one exact duplicate: GCV falls to 0 towards interpolation, and the
    # default search takes its interior minimum instead, with a warning; an
    # explicit range keeps the global minimum at the interpolating edge
    rng = np.random.default_rng(1)
    X = rng.uniform(size=(155, 2))
    y = np.sin(3 * X[:, 0]) + np.cos(4 * X[:, 1]) + 0.3 * rng.standard_normal(155)
    z = rng.standard_normal(155)   # a free linear term of the partial model
    X3, y3 = np.column_stack([X, z]), y + 0.5 * z
    for kw, Xc, yc in [({}, X, y), ({"basis": X}, X, y), ({"linear": [2]}, X3, y3)]:
        base = vandrel.ThinPlateSpline(**kw).fit(Xc, yc)
        with pytest.warns(RuntimeWarning, match="lower at the interpolating .* interior local "
                                                "minimum.*lam=\\(lower, upper\\)"):
            fit = vandrel.ThinPlateSpline(**kw).fit(np.vstack([Xc, Xc[6]]), np.append(yc, yc[6]))
        assert fit.status_ == -4
        assert abs(fit.edf_ - base.edf_) < 0.2 * base.edf_, kw
    Xd, yd = np.vstack([X, X[6]]), np.append(y, y[6])
    with pytest.warns(RuntimeWarning, match="lower edge of the search range"):
        fit = vandrel.ThinPlateSpline(lam=(1e-14, 1.0)).fit(Xd, yd)
    assert fit.edf_ > 154.9


def test_engine_runs_without_the_gil():
    rng = np.random.default_rng(5)
    X = rng.uniform(size=(700, 2))
    y = np.sin(4 * X[:, 0]) + rng.standard_normal(700)
    count = 0
    t0 = time.perf_counter()
    while time.perf_counter() - t0 < 0.05:
        count += 1
    rate = count / 0.05
    th = threading.Thread(target=lambda: vandrel.ThinPlateSpline(ngrid=20).fit(X, y))
    count = 0
    t0 = time.perf_counter()
    th.start()
    while th.is_alive():
        count += 1
    elapsed = time.perf_counter() - t0
    assert elapsed > 0.05
    # the loop kept going while the fit ran (a held GIL stops it all but
    # dead; the fit's own threads and a busy machine slow it down)
    assert count > 0.05 * rate * elapsed


def test_check_estimator():
    from sklearn.exceptions import SkipTestWarning
    from sklearn.utils.estimator_checks import check_estimator

    with warnings.catch_warnings():
        # the checks whose data are too few points for their dimension
        # are skipped (see _more_tags); the dtype and NaN ones are below
        warnings.simplefilter("ignore", SkipTestWarning)
        check_estimator(vandrel.ThinPlateSpline())


@pytest.mark.parametrize("dtype", [np.float32, np.int64, object])
def test_other_dtypes_give_the_float64_fit(surface, dtype):
    X, y = surface
    # values every dtype holds exactly (replicates among the points)
    Xi, yi = np.round(X * 20), np.round(y * 100)
    ref = vandrel.ThinPlateSpline().fit(Xi, yi)
    fit = vandrel.ThinPlateSpline().fit(Xi.astype(dtype), yi.astype(dtype))
    assert fit.lambda_ == pytest.approx(ref.lambda_, rel=1e-12)
    np.testing.assert_allclose(fit.predict(Xi.astype(dtype)), ref.predict(Xi), atol=1e-9)


def test_data_frames_keep_feature_names(surface):
    pd = pytest.importorskip("pandas")
    X, y = surface
    df = pd.DataFrame(X, columns=["east", "north"])
    fit = vandrel.ThinPlateSpline().fit(df, pd.Series(y))
    assert list(fit.feature_names_in_) == ["east", "north"]
    assert fit.n_features_in_ == 2
    np.testing.assert_allclose(fit.predict(df), vandrel.ThinPlateSpline().fit(X, y).predict(X))
    with pytest.raises(ValueError, match="feature names"):
        fit.predict(df.rename(columns={"east": "x"}))


DASK_KINDS = [("threads", {}, False), ("processes", {}, True), ("threads", {}, True),
              ("threads", {"method": "gml"}, False), ("threads", {"method": "gml"}, True),
              ("threads", {"df": 20}, False), ("processes", {"df": 20}, True),
              ("threads", {"lam": [1e-7, 1e-3]}, True), ("threads", {"lam": 1e-5}, False)]


@pytest.mark.parametrize("scheduler,kw,weighted", DASK_KINDS)
def test_dask_fit_equals_the_in_memory_fit(scheduler, kw, weighted):
    import dask
    import dask.array as da

    rng = np.random.default_rng(9)
    X = rng.uniform(-1, 1, size=(1500, 2))
    y = np.cos(2 * X[:, 0]) * X[:, 1] + 0.1 * rng.standard_normal(1500)
    w = None
    if weighted:  # some weights zero: those rows take no part
        w = rng.uniform(0.2, 3.0, 1500)
        w[::17] = 0.0
    mem = vandrel.ThinPlateSpline(basis=40, **kw).fit(X, y, sample_weight=w)
    with dask.config.set(scheduler=scheduler):
        # uneven blocks: an odd number of them, the last short
        fit = vandrel.ThinPlateSpline(basis=mem.centres_, **kw).fit(
            da.from_array(X, chunks=(400, 1)), da.from_array(y, chunks=400),
            None if w is None else da.from_array(w, chunks=400))
    assert fit.n_obs_ == mem.n_obs_
    assert fit.lambda_ == pytest.approx(mem.lambda_, rel=1e-5)
    # lambda is a minimiser (to about 1e-6 here); edf and sigma2 follow it
    assert fit.edf_ == pytest.approx(mem.edf_, rel=1e-6)
    assert fit.gcv_ == pytest.approx(mem.gcv_, rel=1e-8)
    if kw.get("method") == "gml":
        assert fit.gml_ == pytest.approx(mem.gml_, rel=1e-10)
    assert fit.sigma2_ == pytest.approx(mem.sigma2_, rel=1e-7)
    x0 = rng.uniform(-1, 1, size=(20, 2))
    p0, s0 = mem.predict(x0, return_std=True)
    p1, s1 = fit.predict(x0, return_std=True)
    np.testing.assert_allclose(p1, p0, atol=1e-7 * np.ptp(y))
    np.testing.assert_allclose(s1, s0, rtol=1e-6)


def test_dask_fit_refusals(surface):
    import dask.array as da

    X, y = surface
    dx, dy = da.from_array(X, chunks=(30, 2)), da.from_array(y, chunks=30)
    with pytest.raises(ValueError, match="needs a reduced basis"):
        vandrel.ThinPlateSpline().fit(dx, dy)
    bad = X.copy()
    bad[50, 0] = np.inf
    with pytest.raises(ValueError, match="non-finite"):
        vandrel.ThinPlateSpline(basis=20).fit(da.from_array(bad, chunks=(30, 2)), dy)
    w = np.ones(80)
    for wb, msg in [(-w, "non-negative"), (0 * w, "at least one positive"),
                    (np.r_[np.ones(3), np.zeros(77)], "only 3 positive weights"),
                    (np.ones(79), "'weights' has length 79 but there are 80")]:
        with pytest.raises(ValueError, match=msg):
            vandrel.ThinPlateSpline(basis=20).fit(dx, dy, da.from_array(wb, chunks=30))
    with pytest.raises(ValueError, match="'y' has length 60 but there are 80"):
        vandrel.ThinPlateSpline(basis=20).fit(dx, dy[:60])
    with pytest.raises(ValueError, match="'df' must be a number above 3"):
        vandrel.ThinPlateSpline(basis=20, df=2).fit(dx, dy)


def test_readme_examples_run_as_written():
    import os

    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "README.md")
    blocks = re.findall(r"```python\n(.*?)```", open(path).read(), re.S)
    for code in blocks[:2]:  # the third needs a cluster
        exec(compile(code, "README.md", "exec"), {})


def test_concurrent_fits_equal_sequential_fits():
    from concurrent.futures import ThreadPoolExecutor

    rng = np.random.default_rng(21)
    data = [(rng.uniform(size=(150, 2)), rng.standard_normal(150)) for _ in range(4)]
    kinds = [{}, {"method": "gml"}, {"basis": 40}, {"linear": [1]}]
    jobs = [(X, y + np.sin(4 * X[:, 0]), kw) for (X, y), kw in zip(data, kinds)]

    def run(job):
        X, y, kw = job
        f = vandrel.ThinPlateSpline(**kw).fit(X, y)
        return f.lambda_, f.predict(X[:10])

    seq = [run(j) for j in jobs]
    with ThreadPoolExecutor(4) as ex:
        par = list(ex.map(run, jobs * 2))
    # a shared state between fits would give other numbers, not rounding
    # (a threaded BLAS may split its work otherwise when busy)
    for (l0, p0), (l1, p1) in zip(seq * 2, par):
        assert l1 == pytest.approx(l0, rel=1e-8)
        np.testing.assert_allclose(p1, p0, atol=1e-9)


@pytest.mark.parametrize("case", ["gcv", "replicates"])
def test_linpack_decomposition_gives_the_lapack_fit(case):
    # the host's own LINPACK routines (pivoted Cholesky, SVD, QR and its
    # applications) behind the engine's LINPACK decomposition
    from vandrel import _engine

    c = read_case(case)
    x = c["x"]
    xs = np.asfortranarray((x - x.mean(axis=0)) / 2.0 ** math.ceil(math.log2(np.ptp(x, axis=0).max() / 2)))
    a = _engine.tps_fit(xs, c["y"], 2, decomp=0)
    b = _engine.tps_fit(xs, c["y"], 2, decomp=1)
    assert a["info"] == b["info"] == 0
    assert a["rsum"][0] == pytest.approx(b["rsum"][0], rel=1e-6)
    np.testing.assert_allclose(a["y"], b["y"], atol=1e-8 * np.ptp(c["y"]))
    np.testing.assert_allclose(a["hatdiag"], b["hatdiag"], atol=1e-8)


def _signalled_child(script, delay, timeout):
    # Runs the script in a child interpreter; once its first line (ready
    # ...) is out, waits delay(fields of that line) seconds and sends
    # SIGINT.  Returns the time of the signal and the rest of the output.
    import os
    import signal
    import subprocess
    import sys
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    p = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True,
                         env=env)
    try:
        ready = p.stdout.readline().split()
        assert ready[0] == "ready"
        time.sleep(delay(ready))
        sent = time.perf_counter()
        p.send_signal(signal.SIGINT)
        out, _ = p.communicate(timeout=timeout)
    finally:
        if p.poll() is None:
            p.kill()
    return sent, out


@pytest.mark.parametrize("fit", [
    # the full fit without hat values: nearly all of it the reduction to
    # tridiagonal form
    "_engine.tps_fit(np.asfortranarray(X[:, :2]), y, 2, hat=False)",
    # reduced basis and linear terms: long searches
    "vandrel.ThinPlateSpline(ngrid=1_500_000, basis=X[:400, :2]).fit(X[:, :2], y)",
    "vandrel.ThinPlateSpline(ngrid=2_000_000, linear=[2]).fit(X[:400], y[:400])",
])
def test_ctrl_c_stops_a_fit_well_before_it_would_have_ended(fit):
    # The child times one whole fit, then is sent SIGINT a third of the way
    # into a second; the engine polls, so it stops soon after (a fit that
    # ran to its end and raised KeyboardInterrupt afterwards fails).
    script = """
import time
import numpy as np
import vandrel
from vandrel import _engine
rng = np.random.default_rng(5)
X = rng.uniform(size=(3500, 3)); y = np.sin(3 * X[:, 0]) + 0.2 * rng.standard_normal(3500)
t0 = time.perf_counter(); %s; full = time.perf_counter() - t0
print("ready", full, flush=True)
t0 = time.perf_counter()
try:
    %s
    print("finished", time.perf_counter() - t0, full, flush=True)
except KeyboardInterrupt:
    print("interrupted", time.perf_counter() - t0, full, flush=True)
print("again", int(_engine.tps_fit(np.asfortranarray(X[:40, :2]), y[:40], 2)["npts"]), flush=True)
""" % (fit, fit)
    _, out = _signalled_child(script, lambda ready: float(ready[1]) / 3, 240)
    lines = out.split("\n")
    what, ran, full = lines[0].split()
    assert what == "interrupted", out
    assert float(ran) < 0.7 * float(full) and float(ran) < 20, out
    assert lines[1] == "again 40", out


def test_ctrl_c_stops_a_long_evaluation_and_leaves_python_usable():
    script = """
import sys, time
import numpy as np
import vandrel
rng = np.random.default_rng(1)
X = rng.uniform(size=(500, 2)); y = np.sin(3 * X[:, 0]) + 0.1 * rng.standard_normal(500)
fit = vandrel.ThinPlateSpline(ngrid=10).fit(X, y)
G = rng.uniform(size=(4_000_000, 2))
print("ready", flush=True)
t0 = time.perf_counter()
try:
    fit.predict(G)
    print("finished", flush=True)
except KeyboardInterrupt:
    print("interrupted %.3f" % time.perf_counter(), flush=True)
vandrel.ThinPlateSpline(ngrid=10).fit(X, y)
print("again ok", flush=True)
"""
    sent, out = _signalled_child(script, lambda ready: 0.5, 60)
    lines = out.split("\n")
    assert lines[0].startswith("interrupted"), out
    # perf_counter is the same clock in both processes on Linux
    assert float(lines[0].split()[1]) - sent < 2.0
    assert "again ok" in lines


@pytest.mark.filterwarnings("ignore:the GCV minimum lies")
@pytest.mark.parametrize("kw", [{}, {"method": "gml"}, {"basis": 15}, {"linear": [2]}])
def test_responses_near_1e308_fitted_as_scaled_or_refused(kw):
    # each fit is that of y 2^-k scaled back by 2^k, or an error where the
    # scaled-back fit has coefficients or residuals no double holds
    rng = np.random.default_rng(1)
    X = rng.uniform(size=(40, 3))
    y0 = np.sin(3 * X[:, 0]) + X[:, 1] + 0.1 * rng.standard_normal(40)
    k = 1000
    for y in (np.where(np.arange(40) == 4, 1e308, y0), np.where(np.arange(40) == 4, -1e308, y0),
              y0 / np.abs(y0).max() * 1e308):
        ref = vandrel.ThinPlateSpline(**kw).fit(X, np.ldexp(y, -k))
        with np.errstate(over="ignore", invalid="ignore"):
            f = np.ldexp(ref.fitted_, k)
            back = np.concatenate([np.ldexp(ref.coef_, k), f, y - f])
        try:
            fit = vandrel.ThinPlateSpline(**kw).fit(X, y)
        except ValueError as e:
            assert re.search("beyond the floating-point range.*divide y by a power of two", str(e))
            assert not np.isfinite(back).all()
            continue
        assert np.isfinite(fit.coef_).all()
        np.testing.assert_allclose(fit.coef_, np.ldexp(ref.coef_, k), rtol=1e-10)
        p = fit.predict(X[:5] + 0.01)
        assert np.isfinite(p).all()
        np.testing.assert_allclose(p, np.ldexp(ref.predict(X[:5] + 0.01), k), rtol=1e-10)
