"""Fits with a family (penalised IRLS in the engine) against R's
tps(family=) on the same numbers, and the engine's sentences for responses
a family does not take, in both hosts."""

import numpy as np
import pytest

import vandrel
from vandrel import _engine
from conftest import run_r


def _data(n=60, seed=4):
    rng = np.random.default_rng(seed)
    X = rng.uniform(size=(n, 2))
    f0 = np.sin(3 * X[:, 0]) + X[:, 1]
    return rng, X, f0


def _response(family, rng, f0):
    """y and the prior weights (binomial: proportions and trials)."""
    n = f0.size
    if family in ("poisson", "quasipoisson"):
        return rng.poisson(np.exp(f0)).astype(float), None
    if family in ("binomial", "quasibinomial"):
        trials = rng.integers(1, 6, n).astype(float)
        return rng.binomial(trials.astype(int), 1 / (1 + np.exp(1 - f0))) / trials, trials
    if family == "gamma":
        return rng.gamma(3.0, np.exp(f0) / 3.0), None
    return 1.0 / (1.0 + rng.gamma(3.0, 1 / 3.0, n)), None  # inverse_gaussian


def _close(a, b, tol=1e-7):
    a, b = np.asarray(a, dtype=float), np.asarray(b, dtype=float)
    assert a.shape == b.shape
    np.testing.assert_allclose(a, b, rtol=0, atol=tol * max(np.max(np.abs(b)), 1e-300))


R_FIT = """
f <- suppressWarnings(tps(X, y, family = "{family}", method = "{method}", weights = {w},
                          offset = {off}, lambda = {lam}))
put("lambda", f$lambda); put("edf", f$edf); put("deviance", f$deviance)
put("nulldev", f$null.deviance); put("scale", f$scale); put("score", f$score)
put("fitted", fitted(f)); put("eta", f$linear.predictors)
put("pred", predict(f, newx, type = "response"{newoff}))
"""


@pytest.mark.parametrize("family", ["poisson", "binomial", "gamma", "inverse_gaussian",
                                    "quasipoisson", "quasibinomial"])
@pytest.mark.parametrize("method", ["gcv", "gml"])
def test_each_family_gives_r_fit(family, method):
    rng, X, f0 = _data()
    y, w = _response(family, rng, f0)
    newx = X[:5] + 0.01
    data = dict(X=X, y=y, newx=newx)
    if w is not None:
        data["w"] = w
    r = run_r(R_FIT.format(family=family, method=method.upper(),
                           w="NULL" if w is None else "w", off="NULL", lam="NULL", newoff=""),
              **data)
    est = vandrel.ThinPlateSpline(family=family, method=method).fit(X, y, sample_weight=w)
    for a, k in (("lam_", "lambda"), ("edf_", "edf"), ("deviance_", "deviance"),
                 ("null_deviance_", "nulldev"), ("scale_", "scale"), ("score_", "score")):
        _close(getattr(est, a), r[k][0])
    _close(est.fitted_, r["fitted"])
    _close(est.predict(newx), r["pred"])
    if family.endswith("poisson"):
        _close(est.predict(newx, type="link"), np.log(r["pred"]))
    assert est.lambda_ == est.lam_ and est.converged_


def test_offset_weights_zero_and_a_given_lambda_give_r_fit():
    """An offset, prior weights with zeros (points that are not centres,
    where the surface is evaluated) and a fixed lambda and a range."""
    rng, X, f0 = _data(70, 9)
    y = rng.poisson(np.exp(f0)).astype(float)
    off = rng.uniform(-0.3, 0.3, 70)
    w = np.where(np.arange(70) % 7 == 0, 0.0, 1.0 + (np.arange(70) % 3))
    newx = X[:4] + 0.02
    newoff = np.array([0.1, -0.1, 0.0, 0.2])
    for lam, lr in ((None, "NULL"), (1e-3, "1e-3"), ((1e-5, 1e-1), "c(1e-5, 1e-1)")):
        r = run_r(R_FIT.format(family="poisson", method="GCV", w="w", off="off", lam=lr,
                               newoff=", offset = newoff"),
                  X=X, y=y, w=w, off=off, newx=newx, newoff=newoff)
        est = vandrel.ThinPlateSpline(family="poisson", lam=lam).fit(X, y, sample_weight=w,
                                                                     offset=off)
        _close(est.lam_, r["lambda"][0])
        _close(est.deviance_, r["deviance"][0])
        _close(est.null_deviance_, r["nulldev"][0])
        _close(est.linear_predictor_, r["eta"])
        _close(est.predict(newx, offset=newoff), r["pred"])


def test_gml_fit_near_mgcv_reml_of_a_full_basis():
    """mgcv's REML of a full-rank thin-plate basis (k = n) maximises a
    Laplace-approximate restricted likelihood like GML: the two surfaces
    agree to a few per cent of the response's spread."""
    rng, X, f0 = _data(50, 3)
    y = rng.poisson(np.exp(f0)).astype(float)
    r = run_r("""
        if (!requireNamespace("mgcv", quietly = TRUE)) quit(status = 3)
        d <- data.frame(x1 = X[, 1], x2 = X[, 2], y = y)
        g <- mgcv::gam(y ~ s(x1, x2, bs = "tp", k = nrow(d)), family = poisson(), data = d,
                       method = "REML")
        put("fitted", fitted(g))
    """, X=X, y=y)
    est = vandrel.ThinPlateSpline(family="poisson", method="gml").fit(X, y)
    assert np.max(np.abs(est.fitted_ - r["fitted"])) < 0.05 * np.ptp(r["fitted"])


def test_bad_responses_and_names_give_the_engines_sentences_in_both_hosts():
    rng, X, f0 = _data(30, 1)
    cases = {"poisson": np.r_[-1.0, np.ones(29)], "binomial": np.r_[1.5, np.zeros(29)],
             "gamma": np.r_[0.0, np.ones(29)], "quasipoisson": np.r_[-2.0, np.ones(29)]}
    code = "\n".join(f'put_message("{k}", tps(X, y_{k}, family = "{k}"))' for k in cases)
    code += '\nput_message("none", tps(X, y_poisson, family = "nonesuch"))'
    r = run_r(code, X=X, **{f"y_{k}": v for k, v in cases.items()})
    codes = {"poisson": 11, "binomial": 12, "gamma": 13, "quasipoisson": 15}
    for fam, y in cases.items():
        variant = "Gamma" if fam == "gamma" else fam
        sentence = _engine.status_message("vdr_glm", codes[fam])
        assert sentence.startswith(f"'y' does not suit the {variant} family")
        with pytest.raises(ValueError) as err:
            vandrel.ThinPlateSpline(family=fam).fit(X, y)
        assert str(err.value) == sentence == r[fam]
    sentence = _engine.status_message("vdr_glm", 1)
    with pytest.raises(ValueError, match="^'family' = \"nonesuch\"") as err:
        vandrel.ThinPlateSpline(family="nonesuch").fit(X, cases["poisson"])
    assert str(err.value).endswith(sentence) and r["none"].endswith(sentence)
    with pytest.raises(ValueError, match="^'link' = \"probit\""):
        vandrel.ThinPlateSpline(family="poisson", link="probit").fit(X, np.ones(30))
    with pytest.raises(ValueError, match="'basis' is not available with a family"):
        vandrel.ThinPlateSpline(family="poisson", basis=10).fit(X, np.ones(30))


def test_gaussian_identity_is_the_ordinary_fit():
    rng, X, f0 = _data(40, 2)
    y = f0 + 0.3 * rng.standard_normal(40)
    a = vandrel.ThinPlateSpline(family="gaussian").fit(X, y)
    b = vandrel.ThinPlateSpline().fit(X, y)
    assert a.family_ is None
    _close(a.predict(X[:3]), b.predict(X[:3]), 1e-12)


def test_non_convergence_and_separation_are_warned_about():
    rng, X, f0 = _data(50, 6)
    y = rng.poisson(np.exp(f0)).astype(float)
    with pytest.warns(RuntimeWarning, match="did not converge in 1 iterations \\(maxit\\)"):
        est = vandrel.ThinPlateSpline(family="poisson", lam=1e-4,
                                      glm_options={"maxit": 1}).fit(X, y)
    assert not est.converged_ and est.n_iter_ == 1 and est.status_ == -11
    yb = (X[:, 0] > 0.5).astype(float)
    with pytest.warns(RuntimeWarning, match="numerically 0 or 1.*a larger 'lam'"):
        vandrel.ThinPlateSpline(family="binomial", lam=1e-9).fit(X, yb)
    with pytest.raises(ValueError, match="'glm_options' takes epsilon and maxit, not tol"):
        vandrel.ThinPlateSpline(family="poisson", glm_options={"tol": 1}).fit(X, y)
