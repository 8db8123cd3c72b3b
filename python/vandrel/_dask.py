"""Reduced-basis fits of Dask arrays and data frames: the weighted rows
[T(x) | L | K(x, basis) | y] of each block (L the linear terms) are reduced
to a triangle by a tall-skinny QR, the triangles merged pairwise in a tree,
and the fit made on the final one, on whatever scheduler is in use
(threads, processes, a distributed cluster).  Only the triangles,
(p + 1)^2 doubles for p = npoly + nlinear + nbasis, and a sample of the
rows (for a count of basis points), merged in a tree too, travel between
the workers and the client.  Blocks may be of unknown length (data frames, filtered
arrays); predictions on a Dask array are lazy, block by block."""

import functools
import math

import numpy as np
import scipy.linalg as sla
from scipy.optimize import brentq

from . import _engine
from . import _inputs as sp

# rows of a block's design formed at once where the rows are built here
_PIECE_DOUBLES = 1 << 20
# the size of the pooled sample that a count of basis points is drawn from
_POOL_PER_POINT, _POOL_MIN = 50, 5000


# ---- the blocks of the data ----

def _as_rows(a):
    """A Dask array from a Dask array, data frame or series (rows in blocks
    of known or unknown length) or from an in-memory array (one block)."""
    import dask.array as da

    if a is None:
        return None
    if hasattr(a, "to_dask_array"):
        return a.to_dask_array()
    if sp._is_dask(a):
        return da.asarray(a)
    if hasattr(a, "to_numpy"):
        a = a.to_numpy()
    return da.from_array(np.asarray(a), chunks=-1)


def _as_column(a, what):
    a = _as_rows(a)
    if a.ndim == 2 and a.shape[1] == 1:
        a = a[:, 0]
    if a.ndim != 1:
        raise ValueError(f"'{what}' must be a vector")
    return a


def _x_stats(xb):
    """Rows, sums, minima, maxima and finiteness of a block of x."""
    xb = np.asarray(xb, dtype=np.float64)
    n, d = xb.shape
    ok = bool(np.isfinite(xb).all())
    if n == 0:
        return (0, np.zeros(d), None, None, ok)
    return (n, xb.sum(axis=0), xb.min(axis=0), xb.max(axis=0), ok)


def _x_sample(xb, seed, pool):
    """The rows of a block with the pool smallest of uniform random keys,
    one a row, and their keys."""
    xb = np.asarray(xb, dtype=np.float64)
    keys = np.random.default_rng(seed).random(xb.shape[0])
    return _smallest_keys(keys, xb, pool)


def _smallest_keys(keys, rows, pool):
    take = np.argsort(keys, kind="stable")[:pool]
    return keys[take], rows[take]


def _pooled(a, b, pool):
    """The pool rows of smallest key of two samples: merged over all blocks,
    a uniform sample of all the rows, each block in proportion to its
    length."""
    return _smallest_keys(np.concatenate([a[0], b[0]]), np.vstack([a[1], b[1]]), pool)


def _v_stats(vb):
    """Length, finiteness, negative entries, positive entries and the sum
    of the positive ones of a block of y or of the weights."""
    v = np.asarray(vb, dtype=np.float64).ravel()
    pos = v > 0
    return (v.shape[0], bool(np.isfinite(v).all()), int(np.sum(v < 0)), int(np.sum(pos)),
            float(np.sum(v[pos])))


def _blocks_like(a, lens, xlens):
    """The row blocks of a, lengths lens, as blocks of the lengths xlens."""
    import dask.array as da

    if tuple(lens) == tuple(xlens):
        return a.to_delayed().ravel()
    parts = [da.from_delayed(b, shape=(k,), dtype=a.dtype)
             for b, k in zip(a.to_delayed().ravel(), lens)]
    return da.concatenate(parts).rechunk((tuple(xlens),)).to_delayed().ravel()


# ---- the triangles ----

def _merge(r1, r2):
    st, r = _engine.qr_merge(r1, r2)
    if st != 0:
        raise ValueError(f"merging two triangles failed (status {st})")
    return r


def _tree(items, fn):
    import dask

    while len(items) > 1:
        nxt = [dask.delayed(fn)(items[i], items[i + 1]) for i in range(0, len(items) - 1, 2)]
        if len(items) % 2:
            nxt.append(items[-1])
        items = nxt
    return items[0]


def _block_triangle(xb, yb, wb, spl, lin, centre, scale, wbar, bs, m):
    """The triangle of the rows sqrt(w / wbar) [T(x) | L | K(x, bs) | y] of
    one block (rows of weight zero left out)."""
    xb = np.asarray(xb, dtype=np.float64)
    yb = np.asarray(yb, dtype=np.float64).ravel()
    sw = None
    if wb is not None:
        w = np.asarray(wb, dtype=np.float64).ravel()
        keep = w > 0
        xb, yb, sw = xb[keep], yb[keep], np.sqrt(w[keep] / wbar)
    xs = np.asfortranarray((xb[:, spl] - centre) / scale)
    if sw is None and not len(lin):
        st, r = _engine.tps_reduce(xs, np.ascontiguousarray(yb), bs, m)
        if st != 0:
            raise ValueError(f"the reduction of a block failed (status {st})")
        return r
    p1 = sp._npoly(m, len(spl)) + len(lin) + bs.shape[0] + 1
    r = np.zeros((p1, p1), order="F")
    step = max(1, _PIECE_DOUBLES // p1)
    for i in range(0, xs.shape[0], step):
        rows = np.hstack([_engine.poly_matrix(m, xs[i:i + step]), xb[i:i + step, lin],
                          _engine.kernel_matrix(m, xs[i:i + step], bs)])
        z = yb[i:i + step]
        if sw is not None:
            rows, z = sw[i:i + step, None] * rows, sw[i:i + step] * z
        st, t = _engine.qr_reduce(np.asfortranarray(rows), np.ascontiguousarray(z))
        if st != 0:
            raise ValueError(f"the reduction of a block failed (status {st})")
        r = _merge(r, t)
    return r


# ---- the fit ----

def _prepare(est, X, y, sample_weight):
    """The data as Dask arrays with their row blocks aligned, the checks,
    the coordinate transform, the basis points and the counts."""
    if est.basis is None:
        raise ValueError("a fit of Dask arrays needs a reduced basis: give 'basis' (points, or "
                         "a count drawn from all blocks)")
    est._check_feature_names(X, reset=True)
    X = _as_rows(X)
    if X.ndim != 2:
        raise ValueError("'x' must be a 2-D array (one row per observation, one column per "
                         "coordinate)")
    X = X.rechunk({1: -1})
    ncol = X.shape[1]
    est._check_n_features(np.empty((0, ncol)), reset=True)
    spl, lin = est._split_columns(ncol)
    d = len(spl)
    m, ngrid, method, lam = est._check_params(d)
    npoly = sp._npoly(m, d)
    y = _as_column(y, "y")
    w = None if sample_weight is None else _as_column(sample_weight, "weights")
    count = isinstance(est.basis, (int, np.integer)) and not isinstance(est.basis, bool)
    pool = max(_POOL_PER_POINT * int(est.basis), _POOL_MIN) if count else 0

    xb = X.to_delayed().ravel()
    vs = [y] if w is None else [y, w]
    sample, xst, vst = _scan(xb, vs, pool)
    if not all(s[4] for s in xst) or not all(s[1] for s in vst[0]):
        raise ValueError("'x' or 'y' contains missing or non-finite values (NaN or inf)")
    xlens = [s[0] for s in xst]
    n = sum(xlens)
    cols = []
    for v, st, what in zip(vs, vst, ("y", "weights")):
        lens = [s[0] for s in st]
        if sum(lens) != n:
            raise ValueError(f"'{what}' has length {sum(lens)} but there are {n} observations")
        cols.append(_blocks_like(v, lens, xlens))
    blocks = list(zip(xb, cols[0], cols[1] if w is not None else [None] * len(xb)))
    nobs, wbar = n, 1.0
    if w is not None:
        nobs, wbar = _check_weights(vst[1], npoly + len(lin))
    # the transform of the spline's coordinates, as _coord_transform's
    centre = (sum(s[1] for s in xst) / n)[spl]
    lo = np.min([s[2] for s in xst if s[0]], axis=0)[spl]
    hi = np.max([s[3] for s in xst if s[0]], axis=0)[spl]
    scale = sp._pow2_scale(float(np.max(hi - lo)))
    if count:
        basis = sp._basis_points(est.basis, sample[1][:, spl], npoly, d)
    else:
        basis = sp._basis_points(est.basis, None, npoly, d)
    if basis.shape[0] > nobs:
        raise ValueError(f"{basis.shape[0]} basis points but only {nobs} observations: use at "
                         "most as many basis points as observations")
    return dict(blocks=blocks, spl=spl, lin=lin, m=m, ngrid=ngrid, method=method, lam=lam,
                npoly=npoly, nobs=nobs, wbar=wbar, centre=centre, scale=scale,
                bs=np.asfortranarray((basis - centre) / scale))


def _scan(xb, vs, pool):
    """One pass over the blocks: the statistics of the blocks of x and of
    the vectors vs, and (pool > 0) a sample of pool rows of x merged in a
    tree."""
    import dask

    sample = None
    if pool:
        sample = _tree([dask.delayed(_x_sample)(b, i, pool) for i, b in enumerate(xb)],
                       functools.partial(_pooled, pool=pool))
    sample, xst, *vst = dask.compute(
        sample, [dask.delayed(_x_stats)(b) for b in xb],
        *[[dask.delayed(_v_stats)(b) for b in v.to_delayed().ravel()] for v in vs])
    return sample, xst, vst


def _check_weights(stats, nnull):
    """The number of positive weights and their mean, after the checks."""
    if not all(s[1] for s in stats) or any(s[2] for s in stats):
        raise ValueError("'weights' must be finite and non-negative")
    npos = sum(s[3] for s in stats)
    if npos == 0:
        raise ValueError("'weights' must have at least one positive value")
    if npos <= nnull:
        raise ValueError(f"only {npos} positive weights: more than {nnull} are needed for the "
                         "unpenalised part")
    return npos, sum(s[4] for s in stats) / npos


def _seminorm_problem(R, bs, m, npoly, nlin):
    """The design [T | L | K q2] of the semi-norm problem from the merged
    triangle, q2 an orthonormal basis of the kernel coefficients orthogonal
    to the monomials at the basis points, and the penalty
    diag(0, q2' K(bs, bs) q2)."""
    nb, nnull = bs.shape[0], npoly + nlin
    Q, Rt = np.linalg.qr(_engine.poly_matrix(m, bs), mode="complete")
    if np.min(np.abs(np.diag(Rt[:npoly]))) <= 1e-10 * np.max(np.abs(np.diag(Rt[:npoly]))):
        raise ValueError("the basis points do not determine the polynomial part (they lie on "
                         "a lower-dimensional set): spread them over the data")
    q2 = Q[:, npoly:]
    pen = q2.T @ _engine.kernel_matrix(m, bs, bs) @ q2
    p = nnull + nb - npoly
    S = np.zeros((p, p), order="F")
    S[nnull:, nnull:] = (pen + pen.T) / 2
    b = np.hstack([R[:, :nnull], R[:, nnull:nnull + nb] @ q2])
    st, R2 = _engine.qr_reduce(np.asfortranarray(b), np.ascontiguousarray(R[:, -1]))
    if st != 0:
        raise ValueError(f"the final triangle could not be formed (status {st})")
    return R2, S, q2


def _lamrange_for_df(sv, nobs, nnull, df):
    """The fixed log10(n lambda) whose trace nnull + sum sv^2 / (sv^2 + n
    lambda) equals df."""
    s2 = np.asarray(sv, dtype=np.float64) ** 2
    s2 = s2[s2 > 0]
    if df - nnull >= s2.size:
        raise ValueError(sp._status_message(301, "dtpkm_"))

    def excess(t):
        return float(np.sum(s2 / (s2 + math.exp(t)))) - (df - nnull)

    lo, hi = math.log(s2.min()) - 60, math.log(s2.max()) + 60
    t = brentq(excess, lo, hi, xtol=1e-12, rtol=1e-13)
    return np.full(2, t / math.log(10))


def fit_dask(est, X, y, sample_weight):
    P = _prepare(est, X, y, sample_weight)
    m, npoly, nobs, nlin = P["m"], P["npoly"], P["nobs"], len(P["lin"])
    nnull = npoly + nlin
    df = est._check_df(nnull, nnull + P["bs"].shape[0] - npoly, "basis")
    R = _reduce(P)
    R2, S, q2 = _seminorm_problem(R, P["bs"], m, npoly, nlin)
    p = S.shape[0]
    d = P["bs"].shape[1]
    lam, f = P["lam"], P["scale"] ** (2 * m - d)
    lamrange = None
    if lam is not None:
        lamrange = np.log10(nobs * np.resize(np.sort(lam), 2)) - math.log10(f)
    rx = np.asfortranarray(R2[:p, :p])
    args = (np.ascontiguousarray(R2[:p, p]), S, nnull)
    crit = 1 if P["method"] == "gml" else 0
    pesse = float(R2[p, p] ** 2)
    out = _engine.seminorm_triangle(rx, *args, lamrange, P["ngrid"], crit, int(nobs), pesse)
    if df is not None and int(out["info"]) <= 0:
        lamrange = _lamrange_for_df(out["sv"][: int(out["isum"][0])], nobs, nnull, df)
        out = _engine.seminorm_triangle(rx, *args, lamrange, 0, crit, int(nobs), pesse)
    fixed = (lam is not None and lam.size == 1) or df is not None
    sp._status(int(out["info"]), fixed, "dtpkm_", crit)
    theta = out["coef"]
    out["coef"] = np.concatenate([theta[:nnull], q2 @ theta[nnull:]])
    est._set_summaries(out, P["method"], nnull, int(nobs), m, (P["centre"], P["scale"]),
                       P["bs"])
    est._post_tri = (_posterior_factor(rx, S, nobs * est._lam_scaled), q2)
    est.fitted_ = est.hat_ = est._fit_x = est._fit_lin = est._fit_w = est._sigma = None
    est._spl, est._lin = P["spl"], P["lin"]
    return est


def _reduce(P):
    import dask

    tri = [dask.delayed(_block_triangle)(a, b, c, P["spl"], P["lin"], P["centre"], P["scale"],
                                         P["wbar"], P["bs"], P["m"])
           for a, b, c in P["blocks"]]
    (R,) = dask.compute(_tree(tri, _merge))
    return R


def _posterior_factor(rx, S, a):
    """The triangle Ra with Ra' Ra = Rx' Rx + a S (the posterior precision)."""
    p = S.shape[0]
    ev, V = np.linalg.eigh(S)
    sroot = np.sqrt(np.maximum(ev, 0))[:, None] * V.T
    return np.triu(sla.qr(np.vstack([rx, math.sqrt(a) * sroot]), mode="r")[0][:p])


# ---- lazy prediction ----

def _predict_block(est, names, return_std, deriv, b):
    x = np.asarray(b, dtype=np.float64)
    if names is not None:
        import pandas as pd

        x = pd.DataFrame(x, columns=names)
    out = est.predict(x, return_std=return_std, deriv=deriv)
    if return_std:
        return np.column_stack(out)
    return out.reshape(out.shape[0], -1)


def predict_dask(est, X, return_std, deriv):
    """predict() of a Dask array or data frame, lazily: a Dask array of the
    values (with return_std a pair of them) or of the derivatives' columns,
    a block per block of rows of X.  The arguments are checked at once on a
    point of the data's region."""
    from sklearn.utils.validation import check_is_fitted

    check_is_fitted(est, "coef_")
    est._check_feature_names(X, reset=False)
    X = _as_rows(X)
    if X.ndim != 2:
        raise ValueError("'newdata' must be a 2-D array (one row per observation, one column "
                         "per coordinate)")
    est._check_n_features(np.empty((0, X.shape[1])), reset=False)
    X = X.rechunk({1: -1})
    names = getattr(est, "feature_names_in_", None)
    probe = np.zeros((1, X.shape[1]))
    probe[0, est._spl] = est.centres_[0]
    fn = functools.partial(_predict_block, est, names, return_std, deriv)
    width = fn(probe).shape[1]
    out = X.map_blocks(fn, dtype=np.float64, chunks=(X.chunks[0], (width,)))
    if return_std:
        return out[:, 0], out[:, 1]
    return out[:, 0] if deriv == 0 else out
