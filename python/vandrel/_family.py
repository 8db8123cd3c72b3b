"""Generalized fits of the thin-plate spline: a response from an
exponential family (or a quasi family) with a link, fitted by the engine's
penalised IRLS with lambda chosen by UBRE (a known scale), GCV or GML, as
the R package's tps(family=) fits it.  Only the full spline (no reduced
basis, linear terms or target df) takes a family here; the Gaussian family
with the identity link is the ordinary fit."""

import warnings

import numpy as np

from . import _engine
from ._inputs import _as_matrix, _as_vector, _coord_transform, _scale_vector, _status_message


def _names(family, link):
    """The family's and link's names as the engine spells them, after the
    engine's check of the names (ValueError with its sentence)."""
    if not isinstance(family, str):
        raise ValueError("'family' must be the name of a family, such as \"poisson\" or "
                         "\"binomial\"")
    if link is not None and not isinstance(link, str):
        raise ValueError("'link' must be None (the family's default) or the name of a link")
    st = _engine.glm_check(family, link or "")
    if st == 1:
        raise ValueError(f"'family' = \"{family}\": {_status_message(1, 'vdr_glm')}")
    if st == 2:
        raise ValueError(f"'link' = \"{link}\": {_status_message(2, 'vdr_glm')}")
    _, fam, lk = _engine.glm_linkinv(family, link or "", np.zeros(0))
    return fam, lk


def _refuse(est):
    for name, val, what in (("basis", est.basis, "None"), ("linear", est.linear, "None"),
                            ("df", est.df, "None"), ("engine", est.engine, "None")):
        if val is not None:
            raise ValueError(f"'{name}' is not available with a family: leave it at {what} "
                             "(a family fits the full spline, with lambda chosen by its "
                             "criterion or given in 'lam')")


def _centres(xs, pos):
    """The distinct points of positive weight (in the order they first
    occur) and the centre of each observation (the nearest one for the
    points of weight zero)."""
    _, first, inv = np.unique(xs[pos], axis=0, return_index=True, return_inverse=True)
    order = np.argsort(first)
    rank = np.empty_like(order)
    rank[order] = np.arange(order.size)
    centres = np.asfortranarray(xs[pos][first[order]])
    idx = np.empty(xs.shape[0], dtype=np.int32)
    idx[pos] = rank[inv.ravel()]
    for i in np.flatnonzero(~pos):
        idx[i] = int(np.argmin(np.sum((centres - xs[i]) ** 2, axis=1)))
    return centres, idx


def _warn(codes, r, crit):
    for k in codes:
        msg = _status_message(k, "vdr_glm", "", crit)
        if k == -11:
            msg = msg.replace("the iterations allowed (maxit)", f"{r['iter']} iterations (maxit)")
        msg = msg.replace("'lambda'", "'lam'")
        warnings.warn(msg, RuntimeWarning, stacklevel=4)


def fit_family(est, X, y, sample_weight, offset):
    """Fits est (a ThinPlateSpline with a family) to X, y; False when the
    family is the Gaussian with the identity link (the ordinary fit)."""
    fam, link = _names(est.family, est.link)
    if fam == "gaussian" and link == "identity":
        return False
    _refuse(est)
    opts = dict(epsilon=1e-10, maxit=100)
    bad = set(est.glm_options or {}) - set(opts)
    if bad:
        raise ValueError(f"'glm_options' takes epsilon and maxit, not {', '.join(sorted(bad))}")
    opts.update(est.glm_options or {})
    est._check_feature_names(X, reset=True)
    x = _as_matrix(X, "x")
    n = x.shape[0]
    if n < 1:
        raise ValueError("'x' has no observations or no coordinates")
    yv = _as_vector(y, "y", n)
    w = np.ones(n) if sample_weight is None else _as_vector(sample_weight, "weights", n)
    off = None if offset is None else _as_vector(offset, "offset", n)
    est._check_n_features(x, reset=True)
    est._spl, est._lin = est._split_columns(x.shape[1])
    est._axis = _scale_vector(est.scale, est._spl.size)
    if est._axis is not None:
        x = x * est._axis
    d = x.shape[1]
    m, _, method, lam = est._check_params(d)
    crit = 1 if method == "gml" else 0
    st = _engine.glm_check(fam, link, yv, w)
    if st != 0:
        raise ValueError(_status_message(st, "vdr_glm", "", crit))
    tr = _coord_transform(x)
    xs = np.asfortranarray((x - tr[0]) / tr[1])
    pos = w > 0
    centres, idx = _centres(xs, pos)
    r = _engine.glm_tps_fit(centres, idx, m, yv, w, off, fam, link, crit, lam,
                            tr[1] ** (2 * m - d), 1.0, float(opts["epsilon"]),
                            int(opts["maxit"]), est._hat(), 1)
    if r["status"] == -1:
        raise ValueError("the polynomial part is collinear at the distinct points, or the "
                         "thin-plate penalty there is numerically singular: points that nearly "
                         "coincide should be merged, or the coordinates rescaled")
    if r["status"] != 0:
        raise ValueError(_status_message(r["status"], "vdr_glm", "", crit))
    _warn(r["warnings"], r, crit)
    _set(est, r, fam, link, method, m, tr, centres, xs, pos, off)
    return True


def _set(est, r, fam, link, method, m, tr, centres, xs, pos, off):
    known = fam in ("binomial", "poisson")
    est.family_, est.link_, est.method_, est.order_ = fam, link, method, m
    est.criterion_ = "GML" if method == "gml" else ("UBRE" if known else "GCV")
    est.lambda_ = est.lam_ = float(r["lambda"])
    est.edf_ = float(r["edf"])
    est.deviance_ = float(r["deviance"])
    est.null_deviance_ = float(r["null_deviance"])
    est.scale_ = float(r["scale"])
    est.score_ = float(r["score"])
    est.gcv_ = est.score_ if est.criterion_ == "GCV" else None
    est.gml_ = est.score_ if est.criterion_ == "GML" else None
    est.n_iter_ = int(r["iter"])
    est.converged_ = bool(r["converged"])
    est.n_obs_ = int(r["nobs"])
    est.status_ = int(r["warnings"][0]) if len(r["warnings"]) else 0
    est.crit_ = np.column_stack(r["crit"])
    est.coef_ = np.asarray(r["coef"])
    est._centre, est._scale = tr
    est._centres_s = centres
    est.centres_ = centres * tr[1] + tr[0]
    if est._axis is not None:
        est.centres_ = est.centres_ / est._axis
    est._offset = off is not None
    eta = np.array(r["eta"])
    if not pos.all():  # observations of weight zero are not centres: the surface there
        eta[~pos] = _surface(est, xs[~pos]) + (0.0 if off is None else off[~pos])
    est.linear_predictor_ = eta
    est.fitted_ = _engine.glm_linkinv(fam, link, eta)[0]
    est.weights_ = np.asarray(r["w"])
    est.hat_ = np.asarray(r["hat"]) if "hat" in r else None
    est.estimators_ = None
    est.krylov_ = None


def _surface(est, xs):
    st, out = _engine.eval_surface(np.asfortranarray(xs), est._centres_s, est.coef_, est.order_,
                                   0, None, 0, 1)
    if st != 0:
        raise ValueError(f"evaluation failed (status {st})")
    return out[:, 0]


def predict_family(est, X, return_std, deriv, offset, type):
    """The fit of a family at the rows of X: on the scale of the response
    (type "response", the default) or of the link ("link")."""
    if type is None:
        type = "response"
    if type not in ("link", "response"):
        raise ValueError("'type' must be \"link\" or \"response\"")
    if return_std or deriv:
        raise ValueError("a fit with a family predicts values alone: leave 'return_std' and "
                         "'deriv' at their defaults")
    x, _ = est._new_x(X)
    off = est._new_offset(offset, x.shape[0])
    xa = x if est._axis is None else x * est._axis
    eta = _surface(est, (xa - est._centre) / est._scale) + off
    if type == "link":
        return eta
    return _engine.glm_linkinv(est.family_, est.link_, eta)[0]
