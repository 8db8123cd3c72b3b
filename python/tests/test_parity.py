"""The Python host fits what the R package fits: the same lambda,
coefficients, summaries and predictions from the same engine, compared with
R run on the same numbers (skipped where R or the built package is
missing)."""

import numpy as np
import pytest

import vandrel
from conftest import run_r

# some of these responses have their criterion's minimum on an edge of the
# search range; R's fit, on the same edge, is the reference
pytestmark = pytest.mark.filterwarnings("ignore:the GCV minimum lies at")


def _data(n=200, seed=11):
    """Two spline coordinates and a free linear term, with noise."""
    rng = np.random.default_rng(seed)
    X = rng.uniform(size=(n, 3))
    y = np.sin(3 * X[:, 0]) * X[:, 1] + 2 * X[:, 2] + 0.1 * rng.standard_normal(n)
    return X, y


def _close(a, b, tol=1e-7):
    """Equal to tol relative to the largest of b (coefficients, values)."""
    a, b = np.asarray(a, dtype=float), np.asarray(b, dtype=float)
    assert a.shape == b.shape
    np.testing.assert_allclose(a, b, rtol=0, atol=tol * max(np.max(np.abs(b)), 1e-300))


# weights: None; positive; zero at rows 0-2 (points of weight zero alone:
# centres with kernel coefficient zero on the tridiagonal route) and at a
# last row that repeats row 5 (a replicate of weight zero, which the
# engine's groups leave out)
def _weighted(kind, X, y):
    if kind == "none":
        return X, y, None
    w = np.linspace(0.5, 2.0, X.shape[0])
    if kind == "zeros":
        w[:3] = 0.0
        X, y, w = np.vstack([X, X[5]]), np.append(y, y[5] + 1.0), np.append(w, 0.0)
    return X, y, w


# (a spline in 1-D of order 3 beside a linear term: its kernel's eigenvalues
# spread so far that the semi-norm route finds the unpenalised columns
# collinear)
@pytest.mark.parametrize("dims, order", [(2, None), (1, 3)])
@pytest.mark.parametrize("wkind", ["none", "positive", "zeros"])
@pytest.mark.parametrize("hat", [True, False])
def test_linear_terms_give_r_ptps_fit_on_the_tridiagonal_route(dims, order, wkind, hat):
    X, y = _data()
    X, y, w = _weighted(wkind, X[:, 3 - dims - 1:], y)
    wr = "NULL" if w is None else "w"
    data = dict(X=X, y=y, newx=X[:7] + 0.01)
    if w is not None:
        data["w"] = w
    r = run_r(f"""
        f <- ptps(X[, 1:{dims}, drop = FALSE], y, linear = X[, {dims + 1}], weights = {wr},
                  m = {order or 'NULL'}, hat = {'TRUE' if hat else 'FALSE'})
        stopifnot(f$engine == "tridiagonal")
        put("lambda", f$lambda); put("edf", f$edf); put("coef", f$coefficients)
        put("gcv", f$gcv); put("fitted", fitted(f))
        p <- predict(f, newx[, 1:{dims}, drop = FALSE], linear = newx[, {dims + 1}],
                     se.fit = TRUE)
        put("pred", p$fit); put("se", p$se.fit)""", **data)
    fit = vandrel.ThinPlateSpline(linear=[dims], order=order, hat=hat).fit(X, y,
                                                                          sample_weight=w)
    assert fit.lambda_ == pytest.approx(r["lambda"][0], rel=1e-7)
    assert fit.edf_ == pytest.approx(r["edf"][0], rel=1e-7)
    assert fit.gcv_ == pytest.approx(r["gcv"][0], rel=1e-7)
    _close(fit.coef_, r["coef"])
    _close(fit.fitted_, r["fitted"])
    assert (fit.hat_ is None) == (not hat)
    pred, se = fit.predict(data["newx"], return_std=True)
    _close(pred, r["pred"])
    np.testing.assert_allclose(se, r["se"], rtol=1e-6)


def test_linear_terms_at_replicated_points_stay_on_the_seminorm_route():
    X, y = _data(60)
    X = np.vstack([X, X[:5]])
    y = np.concatenate([y, y[:5] + 0.05])
    r = run_r("""f <- ptps(X[, 1:2], y, linear = X[, 3]); stopifnot(f$engine == "lapack")
                 put("lambda", f$lambda); put("fitted", fitted(f))""", X=X, y=y)
    fit = vandrel.ThinPlateSpline(linear=[2]).fit(X, y)
    assert fit.lambda_ == pytest.approx(r["lambda"][0], rel=1e-6)
    _close(fit.fitted_, r["fitted"], 1e-6)


@pytest.mark.parametrize("kw, rcall", [
    ({}, "tps(X, y, hat = FALSE)"),
    ({"order": 3}, "tps(X, y, m = 3, hat = FALSE)"),
    ({"basis": 40}, "tpsbasis(X, y, nbasis = 40, hat = FALSE)"),
])
def test_fits_without_hat_values_report_the_trace(kw, rcall):
    X, y = _data(120)
    X = X[:, :2]
    r = run_r(f"f <- {rcall}; put('edf', f$edf); put('lambda', f$lambda)", X=X, y=y)
    fit = vandrel.ThinPlateSpline(hat=False, **kw).fit(X, y)
    full = vandrel.ThinPlateSpline(**kw).fit(X, y)
    assert fit.hat_ is None
    assert fit.edf_ == pytest.approx(r["edf"][0], rel=1e-7)
    assert fit.edf_ == pytest.approx(full.edf_, rel=1e-7)
    assert fit.lambda_ == pytest.approx(r["lambda"][0], rel=1e-6)


@pytest.mark.parametrize("kw, rfun", [
    ({}, "tps(X, Y)"),
    ({"linear": [2]}, "ptps(X[, 1:2], Y, linear = X[, 3])"),
    ({"basis": 40}, "tpsbasis(X, Y, nbasis = 40)"),
])
def test_several_responses_give_a_lambda_and_a_column_each(kw, rfun):
    X, y = _data(150)
    if not kw:
        X = X[:, :2]
    Y = np.column_stack([y, y ** 2, np.cos(4 * X[:, 0])])
    newx = X[:6] + 0.01
    pr = "predict(f, newx[, 1:2], linear = newx[, 3])" if "linear" in kw else \
        "predict(f, newx)"
    r = run_r(f"""f <- {rfun}
        put("lambda", sapply(f$fits, function(g) g$lambda))
        put("edf", sapply(f$fits, function(g) g$edf))
        put("fitted", fitted(f)); put("pred", {pr})""", X=X, Y=Y, newx=newx)
    fit = vandrel.ThinPlateSpline(**kw).fit(X, Y)
    np.testing.assert_allclose(fit.lambda_, r["lambda"], rtol=1e-6)
    np.testing.assert_allclose(fit.edf_, r["edf"], rtol=1e-6)
    _close(fit.fitted_.T.ravel(), r["fitted"], 1e-6)
    pred = fit.predict(newx)
    assert pred.shape == (6, 3)
    _close(pred.T.ravel(), r["pred"], 1e-6)
    # each column is the fit of that response alone
    one = vandrel.ThinPlateSpline(**kw).fit(X, Y[:, 1])
    assert fit.lambda_[1] == pytest.approx(one.lambda_, rel=1e-7)
    _close(fit.predict(newx)[:, 1], one.predict(newx))
    p, se = fit.predict(newx, return_std=True)
    np.testing.assert_allclose(se[:, 1], one.predict(newx, return_std=True)[1], rtol=1e-7)


@pytest.mark.parametrize("kw, rcall", [
    ({}, "tps(X[, 1:2], y, weights = w)"),
    ({"linear": [2]}, "ptps(X[, 1:2], y, linear = X[, 3], weights = w)"),
    ({"basis": 30}, "tpsbasis(X[, 1:2], y, nbasis = 30, weights = w)"),
])
def test_weights_beyond_the_floating_point_range_get_r_message(kw, rcall):
    X, y = _data(60)
    w = np.ones(60)
    w[0], w[1] = 1e300, 1e-300
    r = run_r(f"put_message('msg', {rcall})", X=X, y=y, w=w)
    Xs = X if kw.get("linear") else X[:, :2]
    with pytest.raises(ValueError) as e:
        vandrel.ThinPlateSpline(**kw).fit(Xs, y, sample_weight=w)
    assert str(e.value) == r["msg"]
    assert "span more than the range of floating-point numbers" in r["msg"]


def test_offset_interval_and_scale_are_r_tps():
    X, y = _data(100)
    X = X[:, :2]
    o = 3 * X[:, 0] - X[:, 1]
    newx = X[:5] + 0.02
    no = 3 * newx[:, 0] - newx[:, 1]
    r = run_r("""f <- tps(X, y, offset = o, scale = c(1, 2.5))
        put("lambda", f$lambda); put("fitted", fitted(f)); put("centres", f$centres)
        p <- predict(f, newx, offset = no, interval = "confidence", level = 0.9)
        put("fit", p[, "fit"]); put("lwr", p[, "lwr"]); put("upr", p[, "upr"])
        put("grad", predict(f, newx, deriv = 1))""", X=X, y=y, o=o, newx=newx, no=no)
    fit = vandrel.ThinPlateSpline(scale=[1, 2.5]).fit(X, y, offset=o)
    assert fit.lambda_ == pytest.approx(r["lambda"][0], rel=1e-7)
    _close(fit.fitted_, r["fitted"])
    _close(fit.centres_.T.ravel(), r["centres"], 1e-12)
    _close(fit.predict(newx, offset=no), r["fit"])
    lwr, upr = fit.predict_interval(newx, level=0.9, offset=no)
    _close(lwr, r["lwr"])
    _close(upr, r["upr"])
    _close(fit.predict(newx, deriv=1).T.ravel(), r["grad"], 1e-6)


def test_offset_and_interval_refusals():
    X, y = _data(50)
    X = X[:, :2]
    with_off = vandrel.ThinPlateSpline().fit(X, y, offset=X[:, 0])
    without = vandrel.ThinPlateSpline().fit(X, y)
    cases = [
        (lambda: with_off.predict(X[:3]), "the fit has an offset: give its values"),
        (lambda: without.predict(X[:3], offset=np.zeros(3)), "the fit has no offset"),
        (lambda: with_off.predict(X[:3], offset=np.zeros(2)), "'offset' has length 2"),
        (lambda: without.predict_interval(X[:3], level=1.0), "'level' must be a number"),
        (lambda: vandrel.ThinPlateSpline(scale=[1]).fit(X, y), "'scale' must be a numeric"),
        (lambda: vandrel.ThinPlateSpline(scale=[1, -1]).fit(X, y), "'scale' must be positive"),
    ]
    for call, msg in cases:
        with pytest.raises(ValueError, match=msg):
            call()
    # the surface of y - o plus o: the fit with the offset moves by o exactly
    _close(with_off.fitted_ - X[:, 0], vandrel.ThinPlateSpline().fit(X, y - X[:, 0]).fitted_)
