"""The matrix-free fit (engine="krylov"): the exact fit's lambda, trace and
surface to the Monte-Carlo error of its estimate, R's tps(engine =
"krylov") with the same seed, its options and refusals (Ctrl-C: with
the other fits in test_spline.py)."""

import math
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
                      "cg_residual", "products"}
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
    (dict(engine="lanczos"), r"'engine' must be None \(the exact fit\) or \"krylov\""),
    (dict(linear=[1]), r"does not take 'linear' terms yet"),
    (dict(basis=20), r"full-rank fit: leave 'basis' at None"),
    (dict(krylov_options=[16]), r"'krylov_options' must be a dict"),
    (dict(krylov_options={"probe": 4, "cg.tol": 1}), r"unknown keys 'cg.tol', 'probe': "
                                                      r"engine=\"krylov\" takes probes, "),
    (dict(krylov_options={"probes": 1}), r"'krylov_options\[\"probes\"\]' must be a whole "
                                         r"number >= 2"),
    (dict(krylov_options={"probes": 200}), r"\"max_probes\"\]' must be a whole number >= 200"),
    (dict(krylov_options={"steps": 12.5}), r"\"steps\"\]' must be a whole number >= 10"),
    (dict(krylov_options={"cg_maxit": 2.0 ** 40}), r"\"cg_maxit\"\]' = 1.09951e\+12 is too "
                                                   r"large"),
    (dict(krylov_options={"tol": 0}), r"\"tol\"\]' must be a positive number"),
    (dict(krylov_options={"cg_tol": float("nan")}), r"\"cg_tol\"\]' must be a positive"),
    (dict(krylov_options={"seed": -1}), r"\"seed\"\]' must be a whole number from 0 to 2\^53"),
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
    X, y, w = _data(150, 2, 16, reps=10, weights=wts)
    data = dict(X=X, y=y, newx=X[:7] + 0.01)
    if w is not None:
        data["w"] = w
    r = run_r(f"""
        f <- tps(X, y, engine = "krylov", method = "{method}",
                 weights = {'w' if wts else 'NULL'}, control = list(seed = 3, probes = 8))
        put("lambda", f$lambda); put("edf", f$edf); put("fitted", fitted(f))
        put("pred", predict(f, newx))
        for (nm in names(f$krylov)) if (is.numeric(f$krylov[[nm]])) put(nm, f$krylov[[nm]])
    """, **data)
    fit = vandrel.ThinPlateSpline(engine="krylov", method=method.lower(),
                                  krylov_options={"seed": 3, "probes": 8}).fit(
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

