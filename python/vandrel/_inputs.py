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

# Status sentences of the full fit (the R package's), by engine status.
_MESSAGES = {
    1: "invalid arguments: need at least one observation, m >= 1, d >= 1, 2m > d and 0 <= ngrid",
    2: "two observations have the same coordinates but different covariate values",
    3: "internal error: the real workspace is too short",
    4: "internal error: the integer workspace is too short",
    5: "too few distinct design points: the polynomial part and covariates need more distinct points than there are",
    6: "'df' cannot be reached: the trace of the fit lies between the number of polynomial and covariate terms and that plus the number of penalised directions the data determine; give a smaller 'df'",
    7: "'weights' must be finite and non-negative with at least one positive value, and 'df' a number",
    8: "not enough memory for a full thin-plate fit of this many distinct points; use a reduced basis",
    9: "the fit could not be evaluated at the observations of weight zero",
    11: "the polynomial part could not be built for this order and dimension",
    12: "internal error: a leading dimension is shorter than the number of points",
    101: "internal error: the decomposition workspace is too short",
    102: "the design is degenerate: the projected kernel is numerically rank deficient (points too close together?)",
    103: "the singular value decomposition of the projected kernel failed to converge",
    104: "internal error: the leading dimension of the projected kernel is too small",
    105: "the symmetric eigensolver failed to converge on the projected kernel",
    108: "not enough memory for the eigenvectors of the projected kernel; use a reduced basis",
    201: "too few distinct design points for the polynomial part and covariates",
    202: "invalid number of grid points",
    203: "internal error: the fit workspace is too short",
    204: "the search range is empty: lower limit above upper limit",
    211: "the kernel has no positive singular value",
    212: "the singular values of the kernel are not in order or not positive",
    213: "the search range is empty: lower limit above upper limit",
    214: "invalid number of grid points: the criterion table is shorter than the grid",
    221: "the polynomial part is numerically singular: the points in 'x' lie (nearly) on a curve or surface on which the polynomial terms are dependent (e.g. all on one line); 'x' needs points spread over the region",
}

_NONFINITE = " (NaN or inf)"


def _default_m(d):
    return (d + 1) // 2 + 1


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


_PTPS_MESSAGES = {
    1: "invalid arguments: need at least one observation, m >= 1, d >= 1, 2m > d and 0 <= ngrid",
    3: "internal error: the real workspace is too short",
    4: "internal error: the integer workspace is too short",
    5: "the polynomial part could not be built for this order and dimension",
    6: "the penalty has lower rank than expected (design points nearly collinear?): the fit cannot be mapped back to kernel coefficients",
    8: "not enough memory for the workspace of this fit",
    1001: "too few distinct design points for the polynomial part and 'covariates'",
    1221: "the unpenalised columns of the design are numerically collinear",
    1301: "'df' lies outside the traces this fit can reach: above the unpenalised dimension and at most that plus the number of positive singular values; choose a smaller 'df'",
}

_TPKM_MESSAGES = {
    1: "invalid arguments: need more observations and more basis points than polynomial terms, and 2m > d",
    2: "internal error: the real workspace is too short",
    3: "internal error: the integer workspace is too short",
    4: "invalid number of grid points or negative truncation tolerance",
    101: "more basis points than observations",
    8: "not enough memory for the workspace of this fit",
    7: "'weights' must be non-negative and finite",
    105: "the penalty is numerically zero: nothing is penalised (give a penalty with at least one positive eigenvalue, or fit by least squares)",
    134: "the singular value decomposition failed to converge",
    138: "too few observations for the unpenalised directions, or internal sizes out of range",
    221: "the unpenalised columns of the design are numerically collinear",
    301: "'df' lies outside the traces this fit can reach: above the unpenalised dimension and at most that plus the number of positive singular values; choose a smaller 'df'",
}


# The warning of status -4: the default search took an interior local
# minimum over a lower criterion at the interpolating edge (the R
# package's text, with this host's way of giving a search range).
_INTERIOR_MESSAGE = (
    "the %s criterion is lower at the interpolating (small lambda) edge of the search range "
    "than at its interior local minimum, which was chosen (duplicated observations, or "
    "replicates with almost no pure error, pull the criterion down towards interpolation); "
    "for the minimum over a range that includes the edge, give the range in "
    "lam=(lower, upper)")


def _status(info, fixed, messages, crit=0):
    """Failures as ValueError, lambda on an edge of its search or an interior
    minimum taken over the interpolating edge as a warning (crit: 0 GCV,
    1 GML)."""
    if info > 0:
        raise ValueError(messages.get(info, f"the fit failed (status {info})"))
    if info in (-1, -2) and not fixed:
        warnings.warn(
            "the GCV minimum lies at the %s edge of the search range; the chosen lambda may "
            "not minimise GCV" % ("lower" if info == -1 else "upper"), RuntimeWarning,
            stacklevel=4)
    if info == -3:
        warnings.warn("the penalty has lower rank than declared: its null space was enlarged",
                      RuntimeWarning, stacklevel=4)
    if info == -4:
        warnings.warn(_INTERIOR_MESSAGE % ("GML" if crit == 1 else "GCV"), RuntimeWarning,
                      stacklevel=4)


def _is_dask(a):
    return type(a).__module__.startswith("dask.")


def _coord_transform(x):
    """Centre and one power-of-two scale for every axis: the fit does not
    change with them, but the polynomial part and the kernel of raw
    coordinates far from the origin or of extreme size are ill conditioned."""
    # the centre as R's colMeans forms it (a long double sum): the fit does
    # not change with it, but lambda, a minimiser of a flat criterion, moves
    # with the last bits of the centred coordinates
    centre = (np.sum(x, axis=0, dtype=np.longdouble) / x.shape[0]).astype(np.float64)
    ext = float(np.max(np.ptp(x, axis=0)))
    return centre, _pow2_scale(ext)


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
    if s is None or np.ndim(scale) > 1 or s.size != d:
        raise ValueError(f"'scale' must be a numeric vector of length {d}, one positive "
                         "multiplier per coordinate")
    if not np.isfinite(s).all() or (s <= 0).any():
        raise ValueError("'scale' must be positive and finite: each coordinate is multiplied "
                         "by its scale before the fit")
    return None if (s == 1).all() else s
