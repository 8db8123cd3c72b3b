"""Checks of the estimator's input, the messages of the engine's statuses
and the small numerical helpers that the in-memory and the Dask fits share."""

import math
import numbers
import warnings

import numpy as np
import scipy.linalg as sla
import scipy.sparse as sparse
from scipy.linalg import lapack
from sklearn.utils.validation import column_or_1d

from . import _engine

_NONFINITE = " (NaN or inf)"


def _default_m(d):
    return _engine.prep_order(float("nan"), int(d), "order")[2]


def _prep(finding, hint=""):
    """A finding of the engine's preparation (code, sentence, ...) raised as
    ValueError (code > 0) or warned (code < 0), with this host's hint."""
    code, msg = finding[0], finding[1]
    if code > 0:
        raise ValueError(msg + hint)
    if code < 0:
        warnings.warn(msg + hint, UserWarning, stacklevel=3)
    return finding


def _order(m, d):
    """The order m (None: the default) checked for d dimensions by the
    engine's rule."""
    if m is None:
        mv = float("nan")
    elif isinstance(m, bool) or not isinstance(m, numbers.Real) or math.isnan(m):
        mv = -1.0  # not a whole number >= 1
    else:
        mv = float(m)
    return _prep(_engine.prep_order(mv, int(d), "order"))[2]


def _lambda_limits(lam, n, scale, m, d):
    """log10(n lambda) limits of a fixed lambda or a search range lam (one
    or two positive numbers, in the user's units) in the coordinates of a
    transform of the given scale."""
    return _prep(_engine.prep_lambda(np.asfortranarray(lam, dtype=np.float64), int(n),
                                     float(scale), int(m), int(d), "lam"))[2]


def _full_df(df, npoly, ndistinct, nobs):
    """The distinct points of a full fit against its polynomial part, then
    df (None: none) within (npoly, ndistinct]."""
    if df is None:
        v = float("nan")
    elif isinstance(df, bool) or not isinstance(df, numbers.Real) or math.isnan(df):
        v = math.inf
    else:
        v = float(df)
    code, msg = _engine.prep_full_df(v, int(npoly), int(npoly), int(ndistinct), False)
    if code:
        # scikit-learn's checks look for the number of samples
        raise ValueError(("one sample (n_samples = 1): " if nobs == 1 else "") + msg)
    return None if df is None else float(df)


def _check_finite_fit(coef, fitted, y):
    """Coefficients, fitted values and residuals must be finite (the
    engine's check: a response near the largest double may have a fit that
    no double holds)."""
    _prep(_engine.prep_finite(np.asfortranarray(coef, dtype=np.float64),
                              np.asfortranarray(fitted, dtype=np.float64),
                              np.asfortranarray(y, dtype=np.float64)))


def _units_check(x, names):
    """The engine's warning for coordinates in degrees beside metres."""
    _prep(_engine.prep_units(np.asfortranarray(x), list(names), "x"),
          " (one multiplier per coordinate)")


def _npoly(m, d):
    return math.comb(m + d - 1, d)


def _as_matrix(X, what):
    """X as a 2-D float64 array, with the R package's messages."""
    if hasattr(X, "iloc") or hasattr(X, "to_numpy"):
        X = X.to_numpy()
    if sparse.issparse(X):
        raise TypeError(f"'{what}': sparse input is not supported; give a dense array "
                        "(X.toarray())")
    try:
        a = np.asarray(X)
    except Exception as e:  # ragged input
        raise ValueError(f"'{what}' must be numeric") from e
    if a.dtype == object:
        try:
            a = a.astype(np.float64)
        except (TypeError, ValueError) as e:
            raise ValueError(f"'{what}' must be numeric") from e
    if a.ndim != 2:
        raise ValueError(
            f"'{what}' must be a 2-D array (one row per observation, one column per "
            f"coordinate); got {a.ndim} dimension(s). Reshape your data with reshape(-1, 1) for a "
            "single coordinate")
    if np.iscomplexobj(a):
        raise ValueError(f"'{what}' must be numeric (Complex data not supported)")
    if not (np.issubdtype(a.dtype, np.number) or a.dtype == bool):
        raise ValueError(f"'{what}' must be numeric")
    a = np.asarray(a, dtype=np.float64)
    if a.shape[1] == 0:
        raise ValueError(f"'{what}' has no coordinates: 0 feature(s) (shape={a.shape}) while "
                         "a minimum of 1 is required.")
    if not np.isfinite(a).all():
        raise ValueError(f"'{what}' contains missing or non-finite values" + _NONFINITE)
    return a


def _as_vector(y, what, n):
    if y is None:
        raise ValueError(f"{'this estimator' if what == 'y' else what} requires y to be passed, "
                         "but the target y is None")
    if hasattr(y, "to_numpy"):
        y = y.to_numpy()
    a = np.asarray(y)
    if a.ndim == 2 and a.shape[1] == 1:
        a = column_or_1d(a, warn=True)
    if a.ndim != 1:
        raise ValueError(f"'{what}' must be a vector")
    if a.dtype == object:
        try:
            a = a.astype(np.float64)
        except (TypeError, ValueError) as e:
            raise ValueError(f"'{what}' must be numeric") from e
    if not (np.issubdtype(a.dtype, np.number) or a.dtype == bool) or np.iscomplexobj(a):
        raise ValueError(f"'{what}' must be numeric")
    a = np.asarray(a, dtype=np.float64)
    if not np.isfinite(a).all():
        raise ValueError(f"'{what}' contains missing or non-finite values" + _NONFINITE)
    if a.shape[0] != n:
        raise ValueError(f"'{what}' has length {a.shape[0]} but there are {n} observations")
    return a


def _nuniq(x):
    if x.shape[0] < 2:
        return x.shape[0]
    return np.unique(x, axis=0).shape[0]


def _chol_jitter(A):
    """Upper Cholesky factor; near the rounding floor a small ridge."""
    A = (A + A.T) / 2
    try:
        return sla.cholesky(A, lower=False)
    except np.linalg.LinAlgError:
        pass
    s = max(np.max(np.abs(np.diag(A))), np.finfo(float).tiny) if A.size else 1.0
    for k in range(13, 3, -1):
        try:
            return sla.cholesky(A + s * 10.0 ** -k * np.eye(A.shape[0]), lower=False)
        except np.linalg.LinAlgError:
            continue
    raise ValueError("no standard errors: the posterior precision is numerically singular; "
                     "refit with a larger 'lambda' or fewer basis points")


def _qr_left(a):
    """Householder QR of a (n x q): the factors for applying Q'."""
    qr, tau, _, info = lapack.dgeqrf(np.asfortranarray(a))
    if info != 0:
        raise ValueError("no standard errors: the QR factorisation failed")
    return qr, tau


def _apply_qt(qr, tau, c):
    """Q' c for the Q of _qr_left."""
    out, _, info = lapack.dormqr("L", "T", qr, tau, np.asfortranarray(c),
                                 max(1, c.shape[1]) * 64)
    if info != 0:
        raise ValueError("no standard errors: applying the orthogonal factor failed")
    return out


# What this host adds to the engine's sentence of a status (the engine
# holds every sentence, the same that R gives): its own way of giving a
# search range or a reduced basis.  Keyed by routine family, then code;
# "" for the statuses every family shares.
_RANGE_HINT = "; to look further, give a wider search range in lam=(lower, upper)"
_HINTS = {
    "": {-1: _RANGE_HINT, -2: _RANGE_HINT,
         -4: "; for the minimum over a range that includes the edge, give the range in "
             "lam=(lower, upper)"},
    "vdr_tpss": {8: "; use a reduced basis (basis=k)", 108: "; use a reduced basis (basis=k)",
                 208: "; use a reduced basis (basis=k)"},
    "dptpss_": {8: "; use fewer distinct points", 1008: "; use fewer distinct points"},
    "dtpkm_": {8: "; use fewer basis points, or Dask arrays for many observations"},
    "vdr_tps_krylov": {3: "; try another seed in krylov_options, or the exact fit (engine=None)",
                       8: "; lower max_probes or max_steps in krylov_options"},
}


def _status_message(info, family, variant="", crit=0):
    """The sentence of status info of a routine family with this host's hint,
    None when the engine has none (crit: 0 GCV, 1 GML)."""
    msg = _engine.status_message(family, int(info), variant, "GML" if crit == 1 else "GCV")
    if not msg:
        return None
    hint = _HINTS.get(family, {}).get(info)
    return msg + (hint if hint is not None else _HINTS[""].get(info, ""))


def _status(info, fixed, family, crit=0, variant=""):
    """Failures as ValueError; lambda on an edge of its search, a null space
    enlarged or an interior minimum taken over the interpolating edge as a
    warning (crit: 0 GCV, 1 GML; variant "nocov": a fit without covariates)."""
    if info == 0 or (fixed and info in (-1, -2)):
        return
    msg = _status_message(info, family, variant, crit)
    if info > 0:
        raise ValueError(msg if msg is not None else f"the fit failed (status {info} of {family})")
    if msg is not None:
        warnings.warn(msg, RuntimeWarning, stacklevel=4)


def _is_dask(a):
    return type(a).__module__.startswith("dask.")


def _coord_transform(x):
    """Centre and one power-of-two scale for every axis: the fit does not
    change with them, but the polynomial part and the kernel of raw
    coordinates far from the origin or of extreme size are ill conditioned."""
    # the engine's transform (the hosts' fits share its last bits)
    centre, scale, _ = _engine.prep_coord(np.asfortranarray(x))
    return centre, scale


def _pow2_scale(ext):
    return 2.0 ** math.ceil(math.log2(ext / 2)) if math.isfinite(ext) and ext > 0 else 1.0


def _spread_points(x, k):
    """k of the distinct rows of x spread over them (farthest-point order,
    starting nearest the centre, the axes scaled to unit range)."""
    _, idx = np.unique(x, axis=0, return_index=True)
    u = x[np.sort(idx)]
    if u.shape[0] <= k:
        return u
    sc = np.ptp(u, axis=0)
    sc[sc <= 0] = 1.0
    us = u / sc
    cen = us.mean(axis=0)
    pick = np.empty(k, dtype=int)
    pick[0] = np.argmin(np.sum((us - cen) ** 2, axis=1))
    dmin = np.sum((us - us[pick[0]]) ** 2, axis=1)
    for i in range(1, k):
        pick[i] = np.argmax(dmin)
        dmin = np.minimum(dmin, np.sum((us - us[pick[i]]) ** 2, axis=1))
    return u[pick]


def _basis_points(basis, pool, npoly, d):
    """The basis points: a count (spread over the distinct rows of pool)
    or the points themselves."""
    if isinstance(basis, numbers.Integral) and not isinstance(basis, bool):
        if basis < 1:
            raise ValueError("'basis' must be a whole number >= 1 or an array of points")
        b = _spread_points(pool, int(basis))
    else:
        b = _as_matrix(basis, "basis")
        if b.shape[1] != d:
            raise ValueError(f"'basis' has {b.shape[1]} columns but the data have {d} "
                             "coordinates")
        if np.unique(b, axis=0).shape[0] < b.shape[0]:
            raise ValueError("'basis' has repeated points")
    if b.shape[0] <= npoly:
        raise ValueError(
            f"{b.shape[0]} basis points are too few: the polynomial part has {npoly} terms "
            "and needs more basis points than terms")
    return b


def _as_responses(y, n):
    """The responses as an n x r matrix: a vector (or one column) is one
    response, a 2-D y of r columns r responses at the same points."""
    try:
        a = np.asarray(y.to_numpy() if hasattr(y, "to_numpy") else y)
    except (TypeError, ValueError):  # ragged: _as_vector says what is wrong
        a = None
    if a is not None and a.ndim == 2 and a.shape[1] > 1:
        return np.column_stack([_as_vector(a[:, k], "y", n) for k in range(a.shape[1])])
    return _as_vector(y, "y", n)[:, None]


def _relative_weights(w, nnull):
    """Observation weights checked and scaled to mean 1 over the positive
    ones by the engine's rule, with its messages (the R package's); nnull
    > 0: more positive weights than unpenalised terms."""
    return _engine.relative_weights(np.asfortranarray(w), int(nnull))


def _scale_vector(scale, d):
    """Relative scales of the d coordinates (None: all 1), as R's
    tps(scale = ) takes them."""
    if scale is None:
        return None
    try:
        s = np.asarray(scale, dtype=np.float64).reshape(-1)
    except (TypeError, ValueError):
        s = None
    if s is not None and np.ndim(scale) > 1:
        s = None
    unit = _prep(_engine.prep_scale(s, int(d)))[2]
    return None if unit else s
