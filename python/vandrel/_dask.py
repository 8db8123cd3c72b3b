"""Reduced-basis fits of Dask arrays: the rows [T(x) | K(x, basis) | y] of
each block are reduced to a triangle by a tall-skinny QR in the engine, the
triangles merged pairwise in a tree, and the fit made on the final one, on
whatever scheduler is in use (threads, processes, a distributed cluster).
Only the triangles, (p + 1)^2 doubles for p = npoly + nbasis, travel
between the workers and the client."""

import math

import numpy as np
import scipy.linalg as sla

from . import _engine
from . import _inputs as sp


def _block_stats(xb, yb):
    """Rows, sums, minima, maxima and finiteness of one block."""
    xb = np.asarray(xb, dtype=np.float64)
    yb = np.asarray(yb, dtype=np.float64).ravel()
    ok = bool(np.isfinite(xb).all()) and bool(np.isfinite(yb).all())
    if xb.shape[0] == 0:
        return (0, np.zeros(xb.shape[1]), None, None, ok)
    return (xb.shape[0], xb.sum(axis=0), xb.min(axis=0), xb.max(axis=0), ok)


def _block_triangle(xb, yb, centre, scale, bs, m):
    xb = np.asarray(xb, dtype=np.float64)
    yb = np.asarray(yb, dtype=np.float64).ravel()
    xs = np.asfortranarray((xb - centre) / scale)
    st, r = _engine.tps_reduce(xs, np.ascontiguousarray(yb), bs, m)
    if st != 0:
        raise ValueError(f"the reduction of a block failed (status {st})")
    return r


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


def fit_dask(est, X, y, sample_weight):
    import dask
    import dask.array as da

    if sample_weight is not None:
        raise ValueError("'sample_weight' is not available for a fit of Dask arrays: reduce "
                         "weighted rows in memory, or fit without weights")
    if est.linear is not None:
        raise ValueError("'linear' terms are fitted with the full spline only, not with a fit "
                         "of Dask arrays")
    if est.basis is None:
        raise ValueError("a fit of Dask arrays needs a reduced basis: give 'basis' (points, or "
                         "a count chosen from the first block)")
    if not isinstance(est.method, str) or est.method.lower() != "gcv":
        raise ValueError("a fit of Dask arrays chooses lambda by GCV: use method = \"gcv\"")
    if est.df is not None:
        raise ValueError("'df' is not available for a fit of Dask arrays: give 'lam' or let "
                         "GCV choose it")
    X = da.asarray(X)
    if X.ndim != 2:
        raise ValueError("'x' must be a 2-D array (one row per observation, one column per "
                         "coordinate)")
    n, d = X.shape
    if math.isnan(n):
        X.compute_chunk_sizes()
        n = X.shape[0]
    X = X.rechunk({1: -1})
    y = da.asarray(y)
    if y.ndim == 2 and y.shape[1] == 1:
        y = y[:, 0]
    if y.ndim != 1:
        raise ValueError("'y' must be a vector")
    if y.shape[0] != n:
        raise ValueError(f"'y' has length {y.shape[0]} but there are {n} observations")
    y = y.rechunk((X.chunks[0],))
    est._check_n_features(np.empty((0, d)), reset=True)
    if hasattr(est, "feature_names_in_"):
        del est.feature_names_in_
    m, ngrid, method, lam = est._check_params(d)
    npoly = sp._npoly(m, d)

    xb = X.to_delayed().ravel()
    yb = y.to_delayed().ravel()
    # one pass for the transform and the checks, one for the triangles
    stats = dask.compute(*[dask.delayed(_block_stats)(a, b) for a, b in zip(xb, yb)])
    if not all(s[4] for s in stats):
        raise ValueError("'x' or 'y' contains missing or non-finite values (NaN or inf)")
    nobs = sum(s[0] for s in stats)
    centre = sum(s[1] for s in stats) / nobs
    lo = np.min([s[2] for s in stats if s[0]], axis=0)
    hi = np.max([s[3] for s in stats if s[0]], axis=0)
    scale = sp._pow2_scale(float(np.max(hi - lo)))
    if isinstance(est.basis, (int, np.integer)) and not isinstance(est.basis, bool):
        first = np.asarray(X.blocks[0].compute(), dtype=np.float64)
        basis = sp._basis_points(est.basis, first, npoly, d)
    else:
        basis = sp._basis_points(est.basis, None, npoly, d)
    nb = basis.shape[0]
    if nb > nobs:
        raise ValueError(f"{nb} basis points but only {nobs} observations: use at most as many "
                         "basis points as observations")
    bs = np.asfortranarray((basis - centre) / scale)

    tri = [dask.delayed(_block_triangle)(a, b, centre, scale, bs, m) for a, b in zip(xb, yb)]
    (R,) = dask.compute(_tree(tri, _merge))

    # the design of the semi-norm problem is [T | K q2], q2 an orthonormal
    # basis of the kernel coefficients orthogonal to the monomials at the
    # basis points; the penalty diag(0, q2' K(bs, bs) q2)
    tb = _engine.poly_matrix(m, bs)
    Q, Rt = np.linalg.qr(tb, mode="complete")
    if np.min(np.abs(np.diag(Rt[:npoly]))) <= 1e-10 * np.max(np.abs(np.diag(Rt[:npoly]))):
        raise ValueError("the basis points do not determine the polynomial part (they lie on "
                         "a lower-dimensional set): spread them over the data")
    q2 = Q[:, npoly:]
    kbb = _engine.kernel_matrix(m, bs, bs)
    pen = q2.T @ kbb @ q2
    p = nb
    S = np.zeros((p, p), order="F")
    S[npoly:, npoly:] = (pen + pen.T) / 2
    p1 = npoly + nb + 1
    b = np.hstack([R[:, :npoly], R[:, npoly:npoly + nb] @ q2])
    st, R2 = _engine.qr_reduce(np.asfortranarray(b), np.ascontiguousarray(R[:, p1 - 1]))
    if st != 0:
        raise ValueError(f"the final triangle could not be formed (status {st})")

    f = scale ** (2 * m - d)
    lamrange = None
    if lam is not None:
        lamrange = np.log10(nobs * np.resize(np.sort(lam), 2)) - math.log10(f)
    rx = np.asfortranarray(R2[:p, :p])
    out = _engine.seminorm_triangle(rx, np.ascontiguousarray(R2[:p, p]), S, npoly, lamrange,
                                    ngrid, 0, int(nobs), float(R2[p, p] ** 2))
    sp._status(int(out["info"]), lam is not None and lam.size == 1, "dtpkm_")
    theta = out["coef"]
    out["coef"] = np.concatenate([theta[:npoly], q2 @ theta[npoly:]])
    est._set_summaries(out, "gcv", int(out["isum"][2]), int(nobs), m, (centre, scale), bs)
    # the posterior factor: Ra' Ra = Rx' Rx + a S
    a = nobs * est._lam_scaled
    ev, V = np.linalg.eigh(S)
    sroot = np.sqrt(np.maximum(ev, 0))[:, None] * V.T
    Ra = sla.qr(np.vstack([rx, math.sqrt(a) * sroot]), mode="r")[0][:p]
    est._post_tri = (np.triu(Ra), q2)
    est.fitted_ = None
    est.hat_ = None
    est._fit_x = None
    est._fit_lin = None
    est._spl, est._lin = np.arange(d), np.arange(0)
    est._fit_w = None
    return est
