"""Standard errors of the matrix-free fit (engine="krylov") by
conjugate-gradient solves: the exact fit's at the same lambda, per unit of
each fit's residual scale (the Krylov one divides by an estimated trace),
without the dense or tridiagonal factors of the posterior."""

import warnings

import numpy as np
import pytest

import vandrel


def _data(n, d, seed, reps=0):
    rng = np.random.default_rng(seed)
    X = rng.uniform(size=(n, d))
    X = np.vstack([X, X[:reps]])
    y = np.sin(3 * X[:, 0]) * X[:, 1] + 0.1 * rng.standard_normal(X.shape[0])
    return X, y, rng


@pytest.mark.parametrize("d,reps,weighted,order", [(2, 0, False, None), (2, 30, True, None),
                                                  (3, 0, False, None), (2, 0, True, 3)])
def test_standard_errors_are_the_exact_fits_at_one_lambda(d, reps, weighted, order):
    X, y, rng = _data(250, d, 20 + d + reps, reps)
    w = np.linspace(0.5, 2.0, X.shape[0]) if weighted else None
    if weighted:
        w[7] = 0.0
    kw = {} if order is None else {"order": order}
    ex = vandrel.ThinPlateSpline(lam=1e-4, **kw).fit(X, y, sample_weight=w)
    kr = vandrel.ThinPlateSpline(lam=1e-4, engine="krylov", **kw).fit(X, y, sample_weight=w)
    new = rng.uniform(-0.1, 1.1, size=(30, d))
    p0, s0 = ex.predict(new, return_std=True)
    p1, s1 = kr.predict(new, return_std=True)
    np.testing.assert_allclose(s1 / kr._sigma, s0 / ex._sigma, rtol=1e-5)
    np.testing.assert_allclose(p1, p0, rtol=0, atol=1e-7 * np.ptp(p0))
    # no factor of the posterior was formed (they hold n x n arrays)
    assert kr._post is None and getattr(kr, "_post_eng", None) is None


def test_the_number_of_points_is_limited(monkeypatch):
    from vandrel import _krylov_se
    X, y, _ = _data(80, 2, 5)
    kr = vandrel.ThinPlateSpline(lam=1e-4, engine="krylov").fit(X, y)
    monkeypatch.setattr(_krylov_se, "SE_MAX", 10)
    with pytest.raises(ValueError, match="11 points are more than the 10 allowed"):
        kr.predict(X[:11], return_std=True)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert kr.predict(X[:10], return_std=True)[1].shape == (10,)


def test_values_come_from_the_tiled_product_and_match_the_pointwise_ones():
    from vandrel import _engine
    X, y, rng = _data(600, 2, 9)
    kr = vandrel.ThinPlateSpline(engine="krylov").fit(X, y)
    new = rng.uniform(-0.1, 1.1, size=(2500, 2))
    xs = np.asfortranarray((new - kr._centre) / kr._scale)
    st, ref = _engine.eval_surface(xs, kr._centres_s, kr.coef_, kr.order_, 0, None, 0, 1)
    assert st == 0
    np.testing.assert_allclose(kr.predict(new), ref[:, 0], rtol=1e-12,
                               atol=1e-12 * np.ptp(ref))
    assert kr.predict(new[:0]).shape == (0,)


@pytest.mark.parametrize("weighted", [False, True])
def test_hat_values_are_estimates_of_the_exact_ones(weighted):
    # hat=True on a matrix-free fit: Monte-Carlo estimates with their
    # standard errors, centred on the exact fit's values at the same lambda
    X, y, _ = _data(300, 2, 41)
    w = np.linspace(0.5, 2.0, X.shape[0]) if weighted else None
    ex = vandrel.ThinPlateSpline(lam=1e-4).fit(X, y, sample_weight=w)
    kr = vandrel.ThinPlateSpline(lam=1e-4, engine="krylov", hat=True,
                                 krylov_options={"hat_probes": 64}).fit(X, y, sample_weight=w)
    z = (kr.hat_ - ex.hat_) / kr.hat_se_
    assert abs(np.mean(z)) < 4 / np.sqrt(len(z))
    assert 0.5 < np.std(z) < 1.5
    assert abs(kr.hat_.sum() - ex.hat_.sum()) < 4 * kr.krylov_["hat_se_edf"]
    assert kr.krylov_["hat_probes"] == 64
    # without hat=True the matrix-free fit has none
    assert vandrel.ThinPlateSpline(lam=1e-4, engine="krylov").fit(X, y).hat_ is None


def test_hat_values_of_a_fit_with_linear_terms_are_refused():
    X, y, rng = _data(120, 2, 42)
    lin = rng.standard_normal((X.shape[0], 1))
    est = vandrel.ThinPlateSpline(engine="krylov", hat=True, linear=[2])
    with pytest.raises(ValueError, match="hat values of fits without 'linear' terms only"):
        est.fit(np.column_stack([X, lin]), y)
