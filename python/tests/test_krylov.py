"""The matrix-free fit (engine="krylov"): the exact fit's lambda, trace and
surface to the Monte-Carlo error of its estimate, R's tps(engine =
"krylov") with the same seed, its options and refusals (Ctrl-C: with
the other fits in test_spline.py)."""

import math
import re
import warnings

import numpy as np
import pytest

import vandrel
from conftest import run_r


def _data(n, d, seed, reps=0, weights=False):
    """A smooth surface with noise at n uniform points in d dimensions; reps:
    that many of the points observed again (new noise); weights: a spread
    of positive weights."""
    rng = np.random.default_rng(seed)
    X = rng.uniform(size=(n, d))
    X = np.vstack([X, X[:reps]])
    f = np.sin(3 * X[:, 0]) * X[:, 1] + (X[:, 2] ** 2 if d > 2 else 0.0)
    y = f + 0.1 * rng.standard_normal(X.shape[0])
    w = np.linspace(0.5, 2.0, X.shape[0]) if weights else None
    return X, y, w


# (data, estimator parameters) against the exact fit
CASES = {
    "2-D GCV": (dict(n=150, d=2, seed=1), {}),
    "2-D GML": (dict(n=150, d=2, seed=2), dict(method="gml")),
    "3-D GCV": (dict(n=200, d=3, seed=3), {}),
    "3-D GML": (dict(n=200, d=3, seed=4), dict(method="gml")),
    "weights GCV": (dict(n=150, d=2, seed=5, weights=True), {}),
    "weights GML": (dict(n=150, d=2, seed=6, weights=True), dict(method="gml")),
    "replicates GCV": (dict(n=120, d=2, seed=7, reps=40), {}),
    "replicates GML": (dict(n=120, d=2, seed=8, reps=40), dict(method="gml")),
    "fixed lambda": (dict(n=150, d=2, seed=9), dict(lam=1e-4)),
    "df": (dict(n=150, d=2, seed=10), dict(df=20.0)),
}


# the surface to 1e-3 of its range needs lambda-hat to a few thousandths of
# a decade (the default tol of 0.01 leaves errors of up to 3e-3 on these)
TIGHT = {"tol": 0.003, "max_probes": 1024}


@pytest.mark.parametrize("case", CASES)
def test_the_exact_fit_to_the_error_of_the_estimate(case):
    data, kw = CASES[case]
    X, y, w = _data(**data)
    exact = vandrel.ThinPlateSpline(**kw).fit(X, y, sample_weight=w)
    fit = vandrel.ThinPlateSpline(engine="krylov", krylov_options=TIGHT, **kw).fit(
        X, y, sample_weight=w)
    assert abs(math.log10(fit.lambda_ / exact.lambda_)) <= 0.05
    assert fit.edf_ == pytest.approx(exact.edf_, rel=0.02)
    span = np.ptp(exact.fitted_)
    np.testing.assert_allclose(fit.fitted_, exact.fitted_, rtol=0, atol=1e-3 * span)
    xnew = X[:20] + 0.013
    np.testing.assert_allclose(fit.predict(xnew), exact.predict(xnew), rtol=0,
                               atol=1e-3 * span)
    # the same criterion at the fit's lambda; the centres are the distinct points
    crit = fit.gml_ if kw.get("method") == "gml" else fit.gcv_
    ref = exact.gml_ if kw.get("method") == "gml" else exact.gcv_
    assert crit == pytest.approx(ref, rel=0.02, abs=0.02 * abs(ref))
    assert fit.centres_.shape == exact.centres_.shape
    assert fit.rss_ >= 0 and fit.hat_ is None and exact.krylov_ is None
    k = fit.krylov_
    assert set(k) == {"probes", "steps", "se_crit", "se_loglambda", "se_edf", "cg_steps",
                      "cg_residual", "products", "product", "precision", "precond"}
    assert k["probes"] >= 16 and k["steps"] >= 30 and k["products"] > 0
    assert 0 <= k["cg_residual"] <= 1e-8 and k["se_loglambda"] >= 0
    if "lam" in kw:
        assert fit.lambda_ == pytest.approx(1e-4, rel=1e-12)
    if "df" in kw:
        assert fit.edf_ == pytest.approx(20.0, rel=0.02)


def test_standard_errors_are_those_of_the_exact_fit_at_its_lambda():
    X, y, _ = _data(150, 2, 1)
    fit = vandrel.ThinPlateSpline(engine="krylov").fit(X, y)
    exact = vandrel.ThinPlateSpline(lam=fit.lambda_).fit(X, y)
    xnew = X[:10] + 0.01
    _, se = fit.predict(xnew, return_std=True)
    _, se0 = exact.predict(xnew, return_std=True)
    # sigma^2 divides the RSS by n - edf, the edf estimated
    np.testing.assert_allclose(se, se0, rtol=0.02)


def test_several_responses_are_fitted_one_by_one_with_their_figures():
    X, y, _ = _data(150, 2, 12)
    Y = np.column_stack([y, 2 * y + X[:, 0]])
    fit = vandrel.ThinPlateSpline(engine="krylov").fit(X, Y)
    for k in range(2):
        one = vandrel.ThinPlateSpline(engine="krylov").fit(X, Y[:, k])
        assert fit.lambda_[k] == pytest.approx(one.lambda_, rel=1e-10)
        np.testing.assert_allclose(fit.fitted_[:, k], one.fitted_, rtol=1e-10)
        assert fit.krylov_[k] == one.krylov_
    assert fit.predict(X[:3]).shape == (3, 2)


def test_the_seed_gives_the_same_fit_and_another_seed_a_nearby_one():
    X, y, _ = _data(150, 2, 13)
    a, b, c = (vandrel.ThinPlateSpline(engine="krylov", krylov_options={"seed": s}).fit(X, y)
               for s in (5, 5, 6))
    assert a.lambda_ == b.lambda_ and a.krylov_ == b.krylov_
    assert a.lambda_ != c.lambda_
    assert abs(math.log10(a.lambda_ / c.lambda_)) <= 0.05


@pytest.mark.parametrize("kw, pattern", [
    (dict(engine="lanczos"), r"'engine' must be None \(chosen by the size of the design\), "
                             r"\"tridiagonal\" \(the exact fit\) or \"krylov\""),
    (dict(basis=20), r"full-rank fit: leave 'basis' at None"),
    (dict(krylov_above=-1), r"'krylov_above' must be None \(the engine's threshold, 20000\) or "
                            r"a number >= 0"),
    (dict(progress=3), r"'progress' must be None or a callable"),
    (dict(krylov_options=[16]), r"'krylov_options' must be a dict"),
    (dict(krylov_options={"probe": 4, "cg.tol": 1}), r"unknown keys 'cg.tol', 'probe': "
                                                      r"engine=\"krylov\" takes probes, "),
    (dict(krylov_options={"probes": 1}), r"'krylov_options\[\"probes\"\]' must be a whole "
                                         r"number from 2 to 2147483647"),
    (dict(krylov_options={"probes": 200}), r"\"max_probes\"\]' must be a whole number from the "
                                           r"initial number of probes"),
    (dict(krylov_options={"steps": 12.5}), r"\"steps\"\]' must be a whole number from 10"),
    (dict(krylov_options={"steps": 50, "max_steps": 40}), r"\"max_steps\"\]' must be a whole "
                                                          r"number from the initial number"),
    (dict(krylov_options={"cg_maxit": 2.0 ** 40}), r"\"cg_maxit\"\]' must be a whole number "
                                                   r"from 1 to 2147483647"),
    (dict(krylov_options={"tol": 0}), r"\"tol\"\]' must be a positive number"),
    (dict(krylov_options={"tol": "0.1"}), r"\"tol\"\]' must be a positive number"),
    (dict(krylov_options={"cg_tol": float("nan")}), r"\"cg_tol\"\]' must be a positive"),
    (dict(krylov_options={"seed": -1}), r"\"seed\"\]' must be a whole number from 0 to 2\^53"),
    (dict(krylov_options={"seed": True}), r"\"seed\"\]' must be a whole number"),
    (dict(df=200.0), r"'df' must be one number above 3 .* at most 150"),
])
def test_options_and_models_it_does_not_fit_are_refused_by_name(kw, pattern):
    X, y, _ = _data(150, 2, 14)
    kw = dict({"engine": "krylov"}, **kw)
    with pytest.raises(ValueError, match=pattern):
        vandrel.ThinPlateSpline(**kw).fit(X, y)


def test_dask_arrays_are_refused_with_the_way_to_fit_them():
    da = pytest.importorskip("dask.array")
    X, y, _ = _data(150, 2, 14)
    with pytest.raises(ValueError, match=r"fits arrays in memory: give X and y as NumPy"):
        vandrel.ThinPlateSpline(engine="krylov").fit(da.from_array(X, chunks=(50, 2)), y)


def test_too_few_points_refused_and_a_search_edge_warned_as_for_the_exact_fit():
    # three distinct points for the three terms of the plane
    X = np.array([[0.0, 0.0], [1.0, 0.0], [0.0, 1.0]] * 3)
    with pytest.raises(ValueError, match="too few distinct design points: 3"):
        vandrel.ThinPlateSpline(engine="krylov").fit(X, np.arange(9.0))
    # an edge of a searched range warns with the engine's sentence and this
    # host's hint; a fixed lambda is quiet
    X, y, _ = _data(150, 2, 15)
    with pytest.warns(RuntimeWarning, match=r"GCV minimum lies at the (lower|upper) edge.*"
                                            r"lam=\(lower, upper\)"):
        vandrel.ThinPlateSpline(engine="krylov", lam=(1e-2, 1e-1)).fit(X, y)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        vandrel.ThinPlateSpline(engine="krylov", lam=1e-1).fit(X, y)


@pytest.mark.parametrize("method, wts", [("GCV", False), ("GML", True)])
def test_r_fits_the_same_numbers_with_the_same_seed(method, wts):
    # double-precision tiles: single ones round differently in builds with
    # other compiler flags (the sanitizer build), which the 1e-6 would see
    X, y, w = _data(150, 2, 16, reps=10, weights=wts)
    data = dict(X=X, y=y, newx=X[:7] + 0.01)
    if w is not None:
        data["w"] = w
    r = run_r(f"""
        f <- tps(X, y, engine = "krylov", method = "{method}",
                 weights = {'w' if wts else 'NULL'},
                 control = list(seed = 3, probes = 8, precision = "double"))
        put("lambda", f$lambda); put("edf", f$edf); put("fitted", fitted(f))
        put("pred", predict(f, newx))
        for (nm in names(f$krylov)) if (is.numeric(f$krylov[[nm]])) put(nm, f$krylov[[nm]])
    """, **data)
    fit = vandrel.ThinPlateSpline(engine="krylov", method=method.lower(),
                                  krylov_options={"seed": 3, "probes": 8,
                                                  "precision": "double"}).fit(
        X, y, sample_weight=w)
    assert fit.lambda_ == pytest.approx(r["lambda"][0], rel=1e-6)
    assert fit.edf_ == pytest.approx(r["edf"][0], rel=1e-6)
    span = np.ptp(y)
    np.testing.assert_allclose(fit.fitted_, r["fitted"], rtol=0, atol=1e-6 * span)
    np.testing.assert_allclose(fit.predict(X[:7] + 0.01), r["pred"], rtol=0, atol=1e-6 * span)
    k = fit.krylov_
    for nm in ("probes", "steps", "cg_steps", "products"):
        assert k[nm] == r[nm.replace("_", ".")][0], nm
    for nm in ("se_crit", "se_loglambda", "se_edf"):
        assert k[nm] == pytest.approx(r[nm.replace("_", ".")][0], rel=1e-4, abs=1e-12), nm



def test_the_option_names_and_defaults_are_the_engines():
    from vandrel import _engine
    assert vandrel._krylov.KRYLOV_DEFAULTS == {
        "probes": 16, "max_probes": 128, "steps": 30, "max_steps": 300, "tol": 0.01,
        "cg_tol": 1e-10, "cg_maxit": 2000, "seed": 20240601, "hat_probes": 32,
        "product": "auto", "product_tol": 1e-8, "precision": "single", "precondition": 0}
    assert [o[0] for o in _engine.krylov_options()] == list(vandrel._krylov.KRYLOV_DEFAULTS)
    # the largest seed is taken
    X, y, _ = _data(60, 2, 14)
    fit = vandrel.ThinPlateSpline(engine="krylov", krylov_options={"seed": 2 ** 53 - 1}).fit(X, y)
    assert fit.engine_ == "krylov"


@pytest.mark.parametrize("weights, lam", [(False, None), (True, None), (False, 1e-4)])
def test_linear_terms_join_the_unpenalised_part_as_in_the_exact_fit(weights, lam):
    X, y, w = _data(300, 2, 17, weights=weights)
    rng = np.random.default_rng(18)
    z = rng.standard_normal((X.shape[0], 2))
    Xl = np.column_stack([X[:, :1], z[:, :1], X[:, 1:], z[:, 1:]])
    y = y + z @ np.array([0.5, -1.0])
    if w is not None:
        w[[4, 40]] = 0.0   # points of weight zero: centres of coefficient 0
    kw = dict(linear=[1, 3], lam=lam)
    exact = vandrel.ThinPlateSpline(hat=False, **kw).fit(Xl, y, sample_weight=w)
    fit = vandrel.ThinPlateSpline(engine="krylov", krylov_options=TIGHT, **kw).fit(
        Xl, y, sample_weight=w)
    tol = 1e-3 if lam is None else 1e-7
    assert abs(math.log10(fit.lambda_ / exact.lambda_)) <= (0.05 if lam is None else 1e-10)
    assert fit.edf_ == pytest.approx(exact.edf_, rel=0.02)
    span = np.ptp(exact.fitted_)
    np.testing.assert_allclose(fit.fitted_, exact.fitted_, rtol=0, atol=tol * span)
    # the coefficients of the linear terms, after the polynomial's
    np.testing.assert_allclose(fit.coef_[3:5], exact.coef_[3:5], rtol=0, atol=10 * tol)
    assert fit.coef_.shape == exact.coef_.shape
    np.testing.assert_allclose(fit.predict(Xl[:20] + 0.01), exact.predict(Xl[:20] + 0.01),
                               rtol=0, atol=tol * span)


def test_linear_terms_at_replicates_stay_with_the_exact_engine():
    X, y, _ = _data(100, 2, 19, reps=10)
    Xl = np.column_stack([X, np.arange(X.shape[0], dtype=float)])
    with pytest.raises(ValueError, match=r"takes 'linear' terms when each distinct point holds "
                                         r"one observation"):
        vandrel.ThinPlateSpline(engine="krylov", linear=[2]).fit(Xl, y)
    with pytest.warns(vandrel.EngineWarning, match=r"needs one value of each covariate per "
                                                   r"distinct point: the exact engine runs"):
        fit = vandrel.ThinPlateSpline(linear=[2], krylov_above=50).fit(Xl, y)
    assert fit.engine_ == "tridiagonal"


@pytest.mark.parametrize("kw, engine, pattern", [
    (dict(), "krylov", r"150 distinct points are more than 100 .* matrix-free engine "
                       r"\(krylov\) runs; give engine=\"tridiagonal\""),
    (dict(krylov_above=150), "tridiagonal", None),
    (dict(hat=True), "tridiagonal", r"computes no hat values: the exact engine runs; give "
                                    r"hat=False"),
    (dict(hat=False), "krylov", r"matrix-free engine \(krylov\) runs"),
    (dict(engine="tridiagonal"), "tridiagonal", None),
    (dict(basis=30), "basis", None),
])
def test_an_unnamed_engine_is_chosen_by_the_size_of_the_design(kw, engine, pattern):
    X, y, _ = _data(150, 2, 20)
    est = vandrel.ThinPlateSpline(**dict(dict(krylov_above=100), **kw))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        fit = est.fit(X, y)
    notes = [str(c.message) for c in caught if issubclass(c.category, vandrel.EngineWarning)]
    assert fit.engine_ == engine
    assert (fit.hat_ is None) == (engine == "krylov" or kw.get("hat") is False)
    if pattern is None:
        assert notes == []
    else:
        assert len(notes) == 1 and re.search(pattern, notes[0]), notes
    if engine == "krylov":
        ref = vandrel.ThinPlateSpline(engine="krylov").fit(X, y)
        np.testing.assert_array_equal(fit.coef_, ref.coef_)


def test_progress_is_reported_by_stage_and_its_exception_stops_the_fit():
    X, y, _ = _data(200, 2, 21)
    seen = []
    fit = vandrel.ThinPlateSpline(engine="krylov",
                                  progress=lambda s, f: seen.append((s, f))).fit(X, y)
    stages = [s for s, _ in seen]
    assert sorted(set(stages), key=stages.index) == ["lanczos", "probes", "solve"]
    assert all(0.0 <= f <= 1.0 for _, f in seen)
    ref = vandrel.ThinPlateSpline(engine="krylov").fit(X, y)
    np.testing.assert_array_equal(fit.coef_, ref.coef_)

    class Stop(Exception):
        pass

    def stop(stage, fraction):
        if stage == "probes":
            raise Stop(stage)
    with pytest.raises(Stop, match="probes"):
        vandrel.ThinPlateSpline(engine="krylov", progress=stop).fit(X, y)
    # the exact fit has no stages to report
    seen.clear()
    vandrel.ThinPlateSpline(progress=lambda s, f: seen.append(s)).fit(X, y)
    assert seen == []


def test_the_engines_rule_on_the_points_and_the_memory():
    from vandrel import _engine
    choose = _engine.engine_choice
    assert choose(20000, 3, memory=1e12)["engine"] == "exact"
    assert choose(20000, 3, memory=1e12)["reason"] == ""
    big = choose(20001, 3, memory=1e12)
    assert big["engine"] == "krylov" and "about 3.2 GB" in big["reason"]
    assert choose(200, 3, above=100.0, memory=1e12)["engine"] == "krylov"
    assert choose(5000, 3, memory=1e8)["engine"] == "krylov"
    assert choose(30000, 3, memory=1e12, needs=1)["engine"] == "exact"
    assert big["exact_bytes"] == 8.0 * (20001 + 3 + 3) * 20001


def test_the_kernel_product_option():
    # products by name; this build has the exact product only, and the
    # engine says so for the hierarchical one
    X, y, _ = _data(80, 2, 19)
    fit = vandrel.ThinPlateSpline(engine="krylov", krylov_options={"product": "exact"}).fit(X, y)
    assert fit.krylov_["product"] == "exact"
    for opts, msg in (({"product": "fast"}, "must be one of \"auto\", \"exact\", \"hierarchical\""),
                      ({"product_tol": 0.5}, r"must be a number in \(0, 0.1\)"),
                      ({"product": "hierarchical"}, "hierarchical kernel product is not available")):
        with pytest.raises(ValueError, match=msg):
            vandrel.ThinPlateSpline(engine="krylov", krylov_options=opts).fit(X, y)
