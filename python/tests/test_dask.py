"""Dask fits of data in blocks of unknown length (data frames, filtered
arrays, blocks of y that do not line up with those of x), basis points
drawn from every block, linear terms, and lazy predictions."""

import warnings

import numpy as np
import pytest

import vandrel
from vandrel import _engine

da = pytest.importorskip("dask.array")
dask = pytest.importorskip("dask")


def data(n=1200, d=2, seed=5):
    rng = np.random.default_rng(seed)
    X = rng.uniform(-1, 1, size=(n, d))
    y = np.sin(2 * X[:, 0]) * X[:, 1] + 0.1 * rng.standard_normal(n)
    return X, y, rng.uniform(0.5, 2.0, n)


def frame(X, y, w, parts):
    pd = pytest.importorskip("pandas")
    dd = pytest.importorskip("dask.dataframe")
    df = pd.DataFrame(X, columns=["east", "north", "depth"][:X.shape[1]]).assign(y=y, w=w)
    return dd.from_pandas(df, npartitions=parts)


def frame_case(X, y, w):  # a data frame's columns and series
    f = frame(X, y, w, 3)
    return (f[["east", "north"]], f["y"], f["w"]), (X, y, w)


def frame_array_case(X, y, w):  # arrays of unknown block lengths
    f = frame(X, y, w, 4)
    return (f[["east", "north"]].to_dask_array(), f["y"].to_dask_array(), None), (X, y, None)


def filtered_case(X, y, w):
    dx, dy, dw = (da.from_array(a, chunks=300) for a in (X, y, w))
    keep = dx[:, 0] > -0.5
    k = X[:, 0] > -0.5
    return (dx[keep], dy[keep], dw[keep]), (X[k], y[k], w[k])


def emptied_case(X, y, w):  # rows sorted by x: the filter empties the first blocks
    o = np.argsort(X[:, 0])
    X, y, w = X[o], y[o], w[o]
    dx, dy, dw = (da.from_array(a, chunks=200) for a in (X, y, w))
    keep = dx[:, 0] > 0.2
    k = X[:, 0] > 0.2
    return (dx[keep], dy[keep], dw[keep]), (X[k], y[k], w[k])


def misaligned_case(X, y, w):  # y and w in other blocks than x, w in memory
    f = frame(X, y, w, 5)
    return (da.from_array(X, chunks=(250, 2)), f["y"].to_dask_array(), w), (X, y, w)


@pytest.mark.filterwarnings("ignore:X does not have valid feature names")
@pytest.mark.parametrize("case", [frame_case, frame_array_case, filtered_case,
                                  emptied_case, misaligned_case])
def test_blocks_of_unknown_length_give_the_in_memory_fit(case):
    X, y, w = data()
    (dx, dy, dw), (mx, my, mw) = case(X, y, w)
    mem = vandrel.ThinPlateSpline(basis=30).fit(mx, my, sample_weight=mw)
    fit = vandrel.ThinPlateSpline(basis=mem.centres_).fit(dx, dy, dw)
    assert fit.n_obs_ == mx.shape[0]
    assert fit.lambda_ == pytest.approx(mem.lambda_, rel=1e-5)
    assert fit.edf_ == pytest.approx(mem.edf_, rel=1e-6)
    x0 = X[:15]
    np.testing.assert_allclose(fit.predict(x0), mem.predict(x0), atol=1e-7 * np.ptp(y))


def test_a_data_frame_keeps_its_column_names():
    X, y, w = data()
    f = frame(X, y, w, 3)
    fit = vandrel.ThinPlateSpline(basis=30).fit(f[["east", "north"]], f["y"])
    assert list(fit.feature_names_in_) == ["east", "north"]
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # no complaint about feature names
        lazy = fit.predict(f[["east", "north"]])
        np.testing.assert_allclose(lazy.compute(), fit.predict(f[["east", "north"]].compute()))


def test_a_basis_count_is_drawn_from_every_block():
    # rows sorted by x: the first block covers a tenth of the region; the
    # count must be spread over all of it as in memory
    rng = np.random.default_rng(4)
    X = rng.uniform(size=(20000, 2))
    X = X[np.argsort(X[:, 0])]

    def f(x):
        return np.sin(4 * x[:, 0]) * np.cos(3 * x[:, 1]) + x[:, 0] ** 2

    y = f(X) + 0.1 * rng.standard_normal(20000)
    grid = rng.uniform(size=(2000, 2))
    mem = vandrel.ThinPlateSpline(basis=40).fit(X, y)
    fit = vandrel.ThinPlateSpline(basis=40).fit(da.from_array(X, chunks=(2500, 2)),
                                                 da.from_array(y, chunks=2500))
    assert fit.centres_.shape == (40, 2)
    err_mem = np.sqrt(np.mean((mem.predict(grid) - f(grid)) ** 2))
    err = np.sqrt(np.mean((fit.predict(grid) - f(grid)) ** 2))
    # from the first block alone the error was about 24 times larger
    assert err < 1.5 * err_mem, (err, err_mem)


def dense_fit(X, y, w, lin, bas, lam, m, newx):
    """The penalised least-squares fit by a dense solve: minimise
    sum w_i (y_i - f(x_i))^2 + n lam c' K(bas, bas) c over
    f = T a + L b + K(., bas) c with T(bas)' c = 0, w with mean 1 over the
    n positive weights; its values at newx (coordinates, linear columns)."""
    import scipy.linalg as sla

    w = w / w[w > 0].mean()
    n = np.sum(w > 0)
    Z = sla.null_space(_engine.poly_matrix(m, bas).T)
    kbb = _engine.kernel_matrix(m, bas, bas)

    def design(x, l):
        x = np.asfortranarray(x)
        return np.hstack([_engine.poly_matrix(m, x), l, _engine.kernel_matrix(m, x, bas) @ Z])

    A = design(X, lin)
    pen = np.zeros((A.shape[1],) * 2)
    q = A.shape[1] - Z.shape[1]
    pen[q:, q:] = Z.T @ kbb @ Z
    beta = np.linalg.solve(A.T @ (w[:, None] * A) + n * lam * pen, A.T @ (w * y))
    return design(*newx) @ beta


@pytest.mark.filterwarnings("ignore:X does not have valid feature names")
def test_linear_terms_and_weights_match_a_dense_solve():
    rng = np.random.default_rng(8)
    X, y, w = data(n=900, d=3, seed=8)
    y = y + 0.7 * X[:, 2]
    w[::10] = 0.0
    bas = rng.uniform(-1, 1, size=(30, 2))
    x0 = rng.uniform(-1, 1, size=(12, 3))
    # the oracle on a fit without linear terms that the in-memory fit makes
    mem = vandrel.ThinPlateSpline(basis=bas, lam=1e-4).fit(X[:, :2], y, sample_weight=w)
    ref = dense_fit(X[:, :2], y, w, X[:, :0], bas, 1e-4, 2, (x0[:, :2], x0[:, :0]))
    np.testing.assert_allclose(mem.predict(x0[:, :2]), ref, atol=1e-8 * np.ptp(y))
    f = frame(X, y, w, 3)
    fit = vandrel.ThinPlateSpline(basis=bas, lam=1e-4, linear=["depth"]).fit(
        f[["east", "north", "depth"]], f["y"], f["w"])
    ref = dense_fit(X[:, :2], y, w, X[:, 2:], bas, 1e-4, 2, (x0[:, :2], x0[:, 2:]))
    np.testing.assert_allclose(fit.predict(x0), ref, atol=1e-8 * np.ptp(y))
    assert fit.coef_[3] == pytest.approx(0.7, abs=0.05)  # the slope of depth
    # standard errors take the linear column too: a zero at x0 changes them
    s1 = fit.predict(x0, return_std=True)[1]
    s0 = fit.predict(np.c_[x0[:, :2], 0 * x0[:, 2]], return_std=True)[1]
    assert np.all(np.isfinite(s1)) and not np.allclose(s1, s0)
    # GCV with the linear terms: the dense solve at the chosen lambda
    gcv = vandrel.ThinPlateSpline(basis=bas, linear=[2]).fit(
        da.from_array(X, chunks=(200, 3)), da.from_array(y, chunks=200))
    ref = dense_fit(X[:, :2], y, np.ones(900), X[:, 2:], bas, gcv.lambda_, 2,
                    (x0[:, :2], x0[:, 2:]))
    np.testing.assert_allclose(gcv.predict(x0), ref, atol=1e-7 * np.ptp(y))


def test_row_pieces_of_a_block_give_its_triangle(monkeypatch):
    # a weighted block's rows are reduced in pieces; a small piece size
    # (many pieces, the last short) must give the same fit
    from vandrel import _dask

    X, y, w = data()
    args = (da.from_array(X, chunks=(600, 2)), da.from_array(y, chunks=600),
            da.from_array(w, chunks=600))
    one = vandrel.ThinPlateSpline(basis=30).fit(*args)
    monkeypatch.setattr(_dask, "_PIECE_DOUBLES", 34 * 7)
    many = vandrel.ThinPlateSpline(basis=30).fit(*args)
    assert many.lambda_ == pytest.approx(one.lambda_, rel=1e-8)
    np.testing.assert_allclose(many.coef_, one.coef_, rtol=1e-7, atol=1e-9 * np.abs(
        one.coef_).max())


@pytest.mark.parametrize("scheduler", ["threads", "processes"])
def test_predict_of_a_dask_array_is_lazy(scheduler):
    X, y, w = data()
    fit = vandrel.ThinPlateSpline(basis=30).fit(X, y)
    dx = da.from_array(X, chunks=(500, 2))
    new = dx[dx[:, 1] > 0]  # blocks of unknown length
    xn = X[X[:, 1] > 0]
    p = fit.predict(new)
    assert isinstance(p, da.Array) and p.ndim == 1
    pv, se = fit.predict(new, return_std=True)
    g = fit.predict(new, deriv=1)
    assert isinstance(se, da.Array) and g.shape[1] == 2
    with dask.config.set(scheduler=scheduler):
        got = dask.compute(p, pv, se, g)
    want = fit.predict(xn, return_std=True)
    for a, b in zip(got, [want[0], *want, fit.predict(xn, deriv=1)]):
        np.testing.assert_allclose(a, b, rtol=1e-12, atol=1e-12)


def test_lazy_predict_checks_its_arguments_at_once():
    X, y, w = data()
    fit = vandrel.ThinPlateSpline(basis=30).fit(X, y)
    dx = da.from_array(X, chunks=(500, 2))
    with pytest.raises(ValueError, match="second derivatives need 2m - d > 2"):
        fit.predict(dx, deriv=2)
    with pytest.raises(ValueError, match="standard errors are given for the values only"):
        fit.predict(dx, return_std=True, deriv=1)
    with pytest.raises(ValueError, match="3 features"):
        fit.predict(da.from_array(np.ones((10, 3)), chunks=5))
