"""The thin-plate smoothing spline as a scikit-learn estimator.

The checks and messages follow the R package's; the fit itself, the
evaluation of the surface and its derivatives run in the compiled engine
(with the GIL released); so do the posterior standard errors of a fit at
its distinct points (the engine's tridiagonal factors), those of a reduced
basis being computed here from the engine's polynomial and kernel
matrices.
"""

import math
import numbers
import warnings

import numpy as np
import scipy.linalg as sla
from scipy.stats import norm
from sklearn.base import BaseEstimator, RegressorMixin
from sklearn.utils.validation import check_is_fitted

from . import _engine
from ._inputs import (
    _npoly,
    _as_matrix,
    _as_vector,
    _nuniq,
    _chol_jitter,
    _qr_left,
    _apply_qt,
    _status,
    _is_dask,
    _basis_points,
    _as_responses,
    _relative_weights,
    _scale_vector,
    _order,
    _lambda_limits,
    _full_df,
    _check_finite_fit,
    _units_check,
    _prep,
)
from ._krylov import _OPTIONS as _KRYLOV_OPTIONS, _nthreads, check_engine, choose_engine, \
    krylov_options, run_krylov
from ._krylov_se import posterior_var
from ._family import fit_family, predict_family


def _sigma_of(sigma2, resid, w, dfres, nobs):
    """The residual standard deviation sqrt(sigma2).  Where sigma2 = RSS /
    (n - edf) lies beyond the floating-point range (a response near 1e+-150
    or beyond, whose squares overflow or underflow), sigma is formed from the
    weighted residuals scaled by the largest of them; nan when the fit leaves
    no residual degrees of freedom."""
    if math.isfinite(sigma2) and sigma2 > 1e-280:
        return math.sqrt(sigma2)
    if not dfres > 1e-8 * nobs:
        return math.sqrt(sigma2) if math.isfinite(sigma2) else float("nan")
    rw = resid if w is None else np.sqrt(w / np.mean(w[w > 0])) * resid
    big = float(np.max(np.abs(rw)))
    if not math.isfinite(big):
        return float("nan")
    if big == 0.0:
        return 0.0
    return big * math.sqrt(float(np.sum((rw / big) ** 2)) / dfres)


def _threads(Y):
    """Threads of the engine's stages that work response by response."""
    return min(4, Y.shape[1])


def _axis_chain(res, axis, deriv):
    """Derivatives in the user's coordinates from those in the scaled ones
    (x_j times axis_j): the gradient's column j times axis_j, the second
    partial (j, k) times axis_j axis_k."""
    if axis is None:
        return res
    if deriv == 1:
        return res * axis
    j, k = np.triu_indices(axis.size)
    return res * (axis[j] * axis[k])


def _partial_on_engine(xs, nc2, w):
    """The route of the partial model by the engine's rule (as R's ptps()
    takes it): None for the semi-norm problem, else the tridiagonal engine
    with the linear terms as covariates of the full fit and these rows
    (0-based) heading the points of weight zero alone, centres with kernel
    coefficient zero."""
    extra = _engine.ptps_route(xs, nc2, w)
    return None if extra is None else np.asarray(extra, dtype=int)


class ThinPlateSpline(RegressorMixin, BaseEstimator):
    """Thin-plate smoothing spline in any number of dimensions.

    Minimises (1/n) sum w_i (y_i - f(x_i))^2 + lambda J_m(f), with J_m the
    thin-plate penalty of order m (2m > d), lambda chosen from the data by
    GCV or GML unless given.

    Parameters
    ----------
    order : int or None
        The penalty order m; None: the smallest with 2m > d + 1 (the cubic
        spline in 1-D, the usual thin plate in 2-D).
    lam : float, pair of floats, or None
        A fixed lambda, or the limits of the search; None: searched over a
        wide range.
    df : float or None
        Target equivalent degrees of freedom (trace of the influence
        matrix) in place of a criterion; give lam or df, not both.
    method : "gcv" or "gml"
        The criterion that chooses lambda.
    basis : None, int or array (k x d)
        None: the full fit (a kernel coefficient per distinct point); a
        count or the points of a reduced basis (the count spread over the
        distinct design points).
    linear : None or list of columns
        Columns of X (positions, or names for a data frame) that enter as
        free linear terms (the partial model): the spline is over the
        others, and derivatives are taken in those.
    ngrid : int
        Grid points of the search before its refinement.
    hat : None or bool
        None (the default): hat values where the engine computes them (the
        exact one does, the matrix-free one does not); True: hat values
        asked for, so that a fit whose engine is not named keeps the exact
        engine; False: no hat values (hat_ None), a cheaper fit.  The trace
        (edf_) is reported all the same.
    scale : None or array (one positive number per coordinate of the
        spline)
        Relative scales: each coordinate is multiplied by its scale before
        the fit (the penalty is isotropic in the scaled coordinates).
    engine : None, "tridiagonal" or "krylov"
        "tridiagonal": the exact fit; "krylov": the matrix-free full-rank
        fit for many points (no basis, no hat values; linear terms where
        each distinct point holds one observation): the criterion and the
        trace estimated from Lanczos runs with random probes, the
        coefficients by conjugate gradients.  None (the default): the
        exact fit, or the matrix-free one when the distinct points are
        more than krylov_above or the exact fit's workspace (8 u^2 bytes
        for u distinct points) is more than the memory available, unless
        hat=True or linear terms ask for the exact one.  When the choice
        is not the usual exact fit, fit() says why with a
        vandrel.EngineWarning (a UserWarning: silence it with
        warnings.filterwarnings("ignore", category=vandrel.EngineWarning));
        engine_ records the engine that ran.
    krylov_options : None or dict
        The control of engine="krylov": probes (initial count, doubled
        while the Monte-Carlo standard error of log10(n lambda-hat) exceeds
        tol, up to max_probes), steps (initial Lanczos steps, grown up to
        max_steps until lambda-hat settles), tol (decades), cg_tol (relative
        residual of the penalised system), cg_maxit, seed (the probes are
        reproducible).  The names, defaults and rules are the engine's.
    krylov_above : None or number
        The distinct points above which a fit whose engine is not named
        runs on the matrix-free engine; None: the engine's threshold,
        20000 (the exact fit then takes minutes and some 3 GB).
    progress : None or callable
        Called as progress(stage, fraction) while the matrix-free engine
        runs: stage "lanczos", "probes" or "solve", fraction of it done in
        [0, 1]; at the start of each stage and at most every 0.5 s within
        one, from the thread that called fit().  An exception it raises
        stops the fit and reaches the caller.

    Attributes
    ----------
    lambda_, edf_, gcv_, sigma2_, rss_ : the smoothing parameter, the trace,
        the GCV score (also for GML fits, at their lambda), the residual
        variance RSS / (n - edf) and the residual sum of squares.
    gml_ : the GML criterion at lambda_ (GML fits), else None.
    coef_ : the polynomial coefficients then the kernel coefficients of the
        centres (in the fit's centred and scaled coordinates).
    centres_ : the distinct design points (the user's coordinates).
    estimators_ : for a 2-D y of several columns, the fit of each (the
        attributes above then hold an entry, or a column, per response);
        None otherwise.
    status_ : the engine status (0, or -1 / -2 for lambda on the lower /
        upper edge of the search, -4 for an interior minimum taken over a
        lower criterion at the interpolating edge).
    engine_ : the engine that ran: "tridiagonal", "krylov" or "basis" (a
        reduced basis).
    krylov_ : for engine="krylov", the figures of the estimate: probes,
        steps (Lanczos steps per probe), se_crit, se_loglambda, se_edf (the
        Monte-Carlo standard errors of the criterion at lambda-hat, of
        log10(n lambda-hat) and of the trace), cg_steps, cg_residual (of
        the solve) and products (kernel passes); None for the exact fit
        (a list of them for several responses).

    family, link, glm_options : a response from an exponential family,
        fitted by penalised IRLS (see vandrel._family): family "gaussian",
        "poisson", "binomial" (y the proportions, sample_weight the trials),
        "gamma" (or "Gamma"), "inverse_gaussian", "quasipoisson" or
        "quasibinomial"; link None (the family's default) or one the family
        takes; glm_options {"epsilon": 1e-10, "maxit": 100}.  lambda is
        chosen by UBRE (binomial, Poisson) or GCV with method "gcv", or by
        GML.  The fit then has family_, link_, lam_ (= lambda_), edf_,
        deviance_, null_deviance_, scale_, score_, criterion_, crit_,
        linear_predictor_, fitted_ (the mean), weights_ (the working
        weights), n_iter_ and converged_; predict(X, type="response" or
        "link").
    """

    def __init__(self, order=None, lam=None, df=None, method="gcv", basis=None, linear=None,
                 ngrid=80, hat=None, scale=None, engine=None, krylov_options=None,
                 krylov_above=None, progress=None, family=None, link=None, glm_options=None):
        self.order = order
        self.lam = lam
        self.df = df
        self.method = method
        self.basis = basis
        self.linear = linear
        self.ngrid = ngrid
        self.hat = hat
        self.scale = scale
        self.engine = engine
        self.krylov_options = krylov_options
        self.krylov_above = krylov_above
        self.progress = progress
        self.family = family
        self.link = link
        self.glm_options = glm_options

    def _hat(self):
        """Whether the fit computes hat values where its engine can (hat
        None: the default)."""
        return self.hat is None or bool(self.hat)

    def _more_tags(self):
        few = ("the data of this check have too few distinct points for a thin-plate spline "
               "of the default order in their dimension (it needs more than "
               "C(m + d - 1, d) points, 2m > d)")
        return {"_xfail_checks": {c: few for c in (
            "check_estimators_dtypes", "check_dtype_object", "check_estimators_nan_inf",
            "check_regressors_train", "check_regressor_data_not_an_array",
            "check_regressors_no_decision_function", "check_regressors_int")}}

    # ---- fit ----

    def _check_params(self, d):
        meth = self.method
        if not isinstance(meth, str) or meth.lower() not in ("gcv", "gml"):
            raise ValueError("'method' must be \"gcv\" or \"gml\"")
        m = _order(self.order, d)
        g = self.ngrid
        if (isinstance(g, bool) or not isinstance(g, numbers.Real) or not math.isfinite(g)
                or g != round(g) or g < 0):
            raise ValueError("'ngrid' must be a whole number >= 0")
        _prep(_engine.prep_lambda_df(self.lam is not None, self.df is not None, "lam"))
        lam = self.lam
        if lam is not None:
            lam = np.atleast_1d(np.asarray(lam, dtype=np.float64))
            # checked here, converted once the coordinates' transform is known
            _lambda_limits(lam.reshape(-1) if lam.ndim == 1 else np.zeros(3), 1, 1.0, m, d)
        return m, int(g), meth.lower(), lam

    def fit(self, X, y, sample_weight=None, offset=None):
        """Fit to the rows of X (n x d) and the responses y (n, or n x r:
        r responses at the same points, each with its own lambda, on one
        decomposition where the fit allows); sample_weight: non-negative
        weights (zero: the observation takes no part); offset: known values
        o (n) added to the fit: the surface is fitted to y - o, and the
        fitted values and predictions include o.  X and y may be Dask
        arrays when a reduced basis is asked for: the rows are then reduced
        block by block (see the package's README)."""
        self.family_ = None
        if self.family is not None and fit_family(self, X, y, sample_weight, offset):
            return self
        dask = _is_dask(X) or _is_dask(y)
        engine = check_engine(self.engine, self.basis, dask, self.krylov_above)
        if self.progress is not None and not callable(self.progress):
            raise ValueError("'progress' must be None or a callable taking (stage, fraction)")
        if dask:
            if offset is not None:
                raise ValueError("'offset' is not available for a fit of Dask arrays: fit "
                                 "y - offset and add the offset to the predictions")
            from ._dask import fit_dask
            self.engine_ = "basis"
            return fit_dask(self, X, y, sample_weight)
        self._check_feature_names(X, reset=True)
        xall = _as_matrix(X, "x")
        n = xall.shape[0]
        if n < 1:
            raise ValueError("'x' has no observations or no coordinates")
        Y = _as_responses(y, n)
        off = None if offset is None else _as_vector(offset, "offset", n)
        self._check_n_features(xall, reset=True)
        self._spl, self._lin = self._split_columns(xall.shape[1])
        self._axis = _scale_vector(self.scale, self._spl.size)
        x = xall[:, self._spl]
        if self.scale is None:
            _units_check(x, self._spline_names())
        if self._axis is not None:
            x = x * self._axis
        lin = np.asfortranarray(xall[:, self._lin])
        d = x.shape[1]
        m, ngrid, method, lam = self._check_params(d)
        npoly = _npoly(m, d)
        w = None
        if sample_weight is not None:
            nn = npoly + len(self._lin) if (self.basis is not None or self._lin.size) else 0
            w = _relative_weights(_as_vector(sample_weight, "weights", n), nn)
        used = np.arange(n) if w is None else np.flatnonzero(w > 0)
        centre, scale, xs = _engine.prep_coord(np.asfortranarray(x))
        tr = (centre, scale)
        lamrange = None if lam is None else _lambda_limits(lam, len(used), scale, m, d)
        fixed = (lam is not None and lam.size == 1) or self.df is not None
        crit = 1 if method == "gml" else 0
        Yc = Y if off is None else Y - off[:, None]
        args = (x, xs, lin, w, used, m, npoly, ngrid, crit, lamrange, fixed)
        self._fit_offset = off  # the full fit on the engine takes it itself
        if self._lin.size and self.basis is not None:
            raise ValueError("'linear' terms are fitted with the full spline only: leave "
                             "'basis' at None")
        # the engine's warnings are the caller's of fit
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            krylov = self._krylov_chosen(engine, x, xs, lin, w, used, npoly)
            self.engine_ = "krylov" if krylov else "tridiagonal" if self.basis is None else "basis"
            if krylov:
                fits = [self._run_krylov(Yc[:, k], *args) for k in range(Yc.shape[1])]
            elif self._lin.size:
                fits = self._run_partial(Yc, *args)
            elif self.basis is None:
                fits = self._run_full(Y, *args)
            else:
                fits = [self._run_basis(Yc[:, k], *args, tr) for k in range(Yc.shape[1])]
        for c in caught:
            warnings.warn(c.message, c.category, stacklevel=2)
        rest = (off, w, xs, lin, m, tr, method)
        if Y.shape[1] == 1:
            self.estimators_ = None
            return self._finish(fits[0], Y[:, 0], *rest)
        self.estimators_ = [self._column_estimator()._finish(fk, Y[:, k], *rest)
                            for k, fk in enumerate(fits)]
        self._gather()
        return self

    def _run_basis(self, y, x, xs, lin, w, used, m, npoly, ngrid, crit, lamrange, fixed, tr):
        n, d = x.shape
        basis = _basis_points(self.basis, x, npoly, d)
        if basis.shape[0] > n:
            raise ValueError(
                f"{basis.shape[0]} basis points but only {n} observations: use at most as "
                "many basis points as observations")
        df = self._check_df(npoly, basis.shape[0], "basis")
        centres_s = np.asfortranarray((basis - tr[0]) / tr[1])
        out = _engine.tpkm_fit(xs, y, centres_s, m, w, lamrange, 0.0 if df is None else df,
                               crit, ngrid, self._hat())
        _status(int(out["info"]), fixed, "dtpkm_", crit)
        return out, int(out["isum"][2]), len(used), centres_s

    def _finish(self, fit, y, off, w, xs, lin, m, tr, method):
        """The fitted estimator of response y from the engine's outputs of
        the fit of y - off."""
        out, nnull, nobs, centres_s = fit
        # the engine's full fit returns fitted values with the offset
        fitted = out["y"] if off is None or out.get("offset") else out["y"] + off
        _check_finite_fit(out["coef"], fitted, y)
        self._set_summaries(out, method, nnull, nobs, m, tr, centres_s)
        self._offset = off is not None
        self.fitted_ = fitted
        # (the matrix-free fit estimates them only when hat=True is given)
        self.hat_ = out["hatdiag"].copy() if self._hat() and "hatdiag" in out else None
        self.krylov_ = dict(out["krylov"]) if "krylov" in out else None
        self._sigma = _sigma_of(self.sigma2_, y - fitted, w, nobs - self.edf_, nobs)
        self._fit_x = xs
        self._fit_lin = lin
        self._fit_w = w
        if self.krylov_ is not None and self.hat is not None and bool(self.hat):
            self._krylov_hat(lin)
        return self

    def _krylov_hat(self, lin):
        """Estimated hat values of a matrix-free fit (hat=True given): the
        mean over krylov_options["hat_probes"] probes of v o Av, hat_ with
        their standard errors in hat_se_."""
        if lin.shape[1]:
            raise ValueError("engine=\"krylov\" estimates hat values of fits without 'linear' "
                             "terms only: give hat=None, or engine=\"tridiagonal\" for exact values")
        o = dict(zip((opt[0] for opt in _KRYLOV_OPTIONS), krylov_options(self.krylov_options)))
        w = self._fit_w
        st, h, se, _, se_trace = _engine.krylov_hat(
            self._fit_x, None if w is None else np.asarray(w, dtype=np.float64), self.order_,
            self.n_obs_ * self._lam_scaled, int(o["hat_probes"]), float(o["seed"]) + 1.0,
            o["cg_tol"], int(max(o["cg_maxit"], 5000)), 32, _nthreads())
        if st != 0:
            raise ValueError("no hat values: " + _engine.status_message("vdr_krylov_cg", st))
        self.hat_, self.hat_se_ = h, se
        self.krylov_.update(hat_probes=int(o["hat_probes"]), hat_se_edf=se_trace)

    def _column_estimator(self):
        """An estimator for one response of a fit of several, sharing this
        one's parameters and columns."""
        est = ThinPlateSpline(**self.get_params())
        for a in ("n_features_in_", "feature_names_in_", "_spl", "_lin", "_axis"):
            if hasattr(self, a):
                setattr(est, a, getattr(self, a))
        return est

    def _gather(self):
        """The summaries of a fit of several responses: one entry (or
        column) per response."""
        es = self.estimators_
        for a in ("lambda_", "edf_", "gcv_", "sigma2_", "rss_", "status_"):
            setattr(self, a, np.array([getattr(e, a) for e in es]))
        self.gml_ = None if es[0].gml_ is None else np.array([e.gml_ for e in es])
        self.coef_ = np.column_stack([e.coef_ for e in es])
        self.fitted_ = np.column_stack([e.fitted_ for e in es])
        self.hat_ = None if es[0].hat_ is None else np.column_stack([e.hat_ for e in es])
        self.krylov_ = None if es[0].krylov_ is None else [e.krylov_ for e in es]
        for a in ("method_", "order_", "n_obs_", "centres_", "_offset"):
            setattr(self, a, getattr(es[0], a))

    def _spline_names(self):
        """Names of the spline's coordinates: the data frame's, else x1, x2, ..."""
        names = getattr(self, "feature_names_in_", None)
        if names is not None:
            return [str(names[j]) for j in self._spl]
        return [f"x{j + 1}" for j in range(self._spl.size)]

    def _split_columns(self, ncol):
        """Column indices of the spline's coordinates and of the linear
        terms (given by position, or by name for a data frame)."""
        lin = self.linear
        if lin is None:
            return np.arange(ncol), np.arange(0)
        names = getattr(self, "feature_names_in_", None)
        idx = []
        for c in np.atleast_1d(np.asarray(lin, dtype=object)):
            if isinstance(c, str):
                if names is None or c not in list(names):
                    raise ValueError(f"'linear' names a column '{c}' that the data do not have")
                idx.append(list(names).index(c))
            elif isinstance(c, numbers.Integral) and not isinstance(c, bool) and \
                    -ncol <= c < ncol:
                idx.append(int(c) % ncol)
            else:
                raise ValueError(f"'linear' must give columns of x by position (0 to "
                                 f"{ncol - 1}) or by name")
        idx = np.unique(idx)
        spl = np.setdiff1d(np.arange(ncol), idx)
        if spl.size == 0:
            raise ValueError("'linear' takes every column of x: leave at least one coordinate "
                             "for the spline")
        return spl, idx

    def _run_partial(self, Y, x, xs, lin, w, used, m, npoly, ngrid, crit, lamrange, fixed):
        """The partial model: on the tridiagonal engine, the linear terms
        as covariates of the full fit, where that is the same model (see
        _partial_on_engine); on the semi-norm problem elsewhere."""
        nc2 = lin.shape[1]
        nu = _nuniq(x)
        df = self._partial_df(x, npoly, nc2, nu)
        dfv = 0.0 if df is None else df
        extra = _partial_on_engine(xs, nc2, w)
        if extra is not None:
            out = _engine.tps_fit(xs, Y, m, lin, w, lamrange, dfv, crit, ngrid,
                                  self._hat(), 1, _threads(Y))
            return [self._engine_part(out, k, npoly + nc2, xs, extra, fixed, crit, "")
                    for k in range(Y.shape[1])]
        fits = []
        for k in range(Y.shape[1]):
            out = _engine.ptps_fit(xs, Y[:, k], m, lin, w, lamrange, dfv, crit, ngrid,
                                   self._hat())
            _status(int(out["info"]), fixed, "dptpss_", crit)
            nuniq = int(out["isum"][3])
            fits.append((out, int(out["isum"][2]), len(used),
                         np.asfortranarray(out["pts"][:nuniq])))
        return fits

    def _partial_df(self, x, npoly, nc2, nu=None):
        """The df of the partial model checked (None: no df), once its
        distinct points nu are enough for the polynomial part."""
        nu = _nuniq(x) if nu is None else nu
        if nu <= npoly:
            raise ValueError(
                f"too few distinct design points: {nu}, but the polynomial part has {npoly} "
                "terms and needs more distinct points than terms")
        return self._check_df(npoly + nc2, nu + nc2, "basis")

    @staticmethod
    def _engine_part(out, k, nnull, xs, extra, fixed, crit, variant):
        """Response k of a fit of the tridiagonal engine: its outputs, the
        number of unpenalised terms and of observations, the centres (the
        engine's, then the points of weight zero alone, whose kernel
        coefficients are zero).  variant "nocov": a fit without covariates
        (for the sentences of its statuses)."""
        _status(int(out["info"]) if "responses" not in out else
                int(out["responses"][k]["info"]), fixed, "vdr_tpss", crit, variant)
        o = dict(out, **out["responses"][k])
        nuniq = int(o["isum"][3])
        o["coef"] = np.concatenate([o["coef"][:nnull + nuniq], np.zeros(len(extra))])
        centres = np.vstack([o["pts"][:nuniq], xs[extra]])
        return o, nnull, int(o["npts"]), np.asfortranarray(centres)

    def _check_df(self, nnull, nmax, kind):
        """df (None: none) within (nnull, nmax] by the engine's rule; its
        sentence is the same for every kind of fit ("basis", "partial")."""
        df = self.df
        if df is None:
            return None
        # (anything but one number, NaN among them, lies out of range)
        v = math.inf if isinstance(df, bool) or not isinstance(df, numbers.Real) or \
            math.isnan(df) else float(df)
        _prep(_engine.prep_df_range(v, int(nnull), int(nmax)))
        return float(df)

    def _full_df(self, x, used, npoly):
        """The df of a full fit checked against its distinct points (None:
        no df), once they are enough for the polynomial part."""
        return _full_df(self.df, npoly, _engine.prep_distinct(np.asfortranarray(x[used])),
                        x.shape[0])

    def _krylov_chosen(self, engine, x, xs, lin, w, used, npoly):
        """Whether the matrix-free engine fits: when named, or (engine None)
        by the engine's rule on the distinct points, which keeps the exact
        engine for hat values asked for (hat=True) and for linear terms
        that cannot join the unpenalised part (see _partial_on_engine)."""
        if engine is not None:
            return engine == "krylov"
        nc = lin.shape[1]
        needs = (1 if self.hat is not None and bool(self.hat) else 0) | \
            (8 if nc and _partial_on_engine(xs, nc, w) is None else 0)
        return choose_engine(None, _nuniq(x[used]), npoly + nc, self.krylov_above, needs)

    def _run_krylov(self, y, x, xs, lin, w, used, m, npoly, ngrid, crit, lamrange, fixed):
        nc = lin.shape[1]
        if not nc:
            df = self._full_df(xs, used, npoly)
            return run_krylov(y, xs, w, m, npoly, ngrid, crit, lamrange, df, fixed,
                              self.krylov_options, progress=self.progress)
        # linear terms join the unpenalised part where that is the partial
        # model; the points of weight zero alone are centres of coefficient 0
        extra = _partial_on_engine(xs, nc, w)
        if extra is None:
            raise ValueError("engine=\"krylov\" takes 'linear' terms when each distinct point "
                             "holds one observation of positive weight (they then join the "
                             "unpenalised part); leave 'engine' at None to fit them")
        df = self._partial_df(x, npoly, nc)
        out, nnull, nobs, centres = run_krylov(y, xs, w, m, npoly, ngrid, crit, lamrange, df,
                                               fixed, self.krylov_options, lin,
                                               self.progress)
        out = dict(out, coef=np.concatenate([out["coef"][:nnull + centres.shape[0]],
                                             np.zeros(len(extra))]))
        return out, nnull, nobs, np.asfortranarray(np.vstack([centres, xs[extra]]))

    def _run_full(self, Y, x, xs, lin, w, used, m, npoly, ngrid, crit, lamrange, fixed):
        df = self._full_df(xs, used, npoly)
        off = self._fit_offset
        out = _engine.tps_fit(xs, Y, m, None, w, lamrange, 0.0 if df is None else df,
                              crit, ngrid, self._hat(), 1, _threads(Y), offset=off)
        parts = [self._engine_part(out, k, npoly, xs, np.arange(0), fixed, crit, "nocov")
                 for k in range(Y.shape[1])]
        for p in parts:
            p[0]["offset"] = off is not None  # the fitted values hold it
        return parts

    def _set_summaries(self, out, method, nnull, nobs, m, tr, centres_s):
        """The summaries of a fit from the engine's outputs, in the user's
        units (lambda scales as s^(2m - d) with the coordinates)."""
        rsum = out["rsum"]
        sv = out["sv"][: int(out["isum"][0])]
        lam_s = float(rsum[0])
        # the tridiagonal engine reports the trace itself; without hat values
        # its search may run on the tridiagonal matrix alone, sv then empty
        trace = float(out.get("trace", float("nan")))
        edf = _engine.prep_edf(int(nnull), trace, np.asfortranarray(sv, dtype=np.float64),
                               nobs * lam_s)
        rss = float(rsum[2])
        crit0 = float(out["critsum"][0, 1])
        self.method_ = method
        if method == "gml":
            self.gml_ = crit0
            trdf = float(rsum[3])
            self.gcv_ = nobs * rss / trdf ** 2 if trdf > 0 else float("nan")
        else:
            self.gml_ = None
            self.gcv_ = crit0
        d = centres_s.shape[1]
        self.order_ = m
        self.lambda_ = _engine.prep_lambda_user(lam_s, float(tr[1]), int(m), int(d))
        self.edf_ = edf
        self.rss_ = rss
        self.sigma2_ = _engine.prep_sigma2(rss, float(nobs), edf)
        self.status_ = int(out["info"])
        self.n_obs_ = nobs
        self._centre, self._scale = tr
        self._centres_s = centres_s
        self.centres_ = centres_s * tr[1] + tr[0]
        if getattr(self, "_axis", None) is not None:
            self.centres_ = self.centres_ / self._axis
        self.coef_ = np.array(out["coef"][: centres_s.shape[0] + nnull])
        self._lam_scaled = lam_s
        self._post = None
        self._post_tri = None
        self._post_eng = None

    # ---- predict ----

    def _new_x(self, X):
        check_is_fitted(self, "coef_")
        self._check_feature_names(X, reset=False)
        x = _as_matrix(X, "newdata")
        self._check_n_features(x, reset=False)
        return x[:, self._spl], np.asfortranarray(x[:, self._lin])

    def predict(self, X, return_std=False, deriv=0, offset=None, type=None):
        """Values of the fitted surface at the rows of X; with
        return_std=True also their posterior standard errors (a pair).
        deriv 1: the gradient (one column per coordinate); deriv 2: the
        second partials (columns (0,0), (0,1), ..., (d-1,d-1)).  offset:
        the offset's values at the rows of X, needed (and only allowed)
        when the fit had one; derivatives are those of the surface alone.
        A fit of several responses gives a column per response (for
        derivatives, a last axis per response).  A fit with a family gives
        the mean (type "response") or the linear predictor ("link")."""
        if getattr(self, "family_", None) is not None:
            return predict_family(self, X, return_std, deriv, offset, type)
        es = getattr(self, "estimators_", None)
        if es is not None:
            check_is_fitted(self, "coef_")
            parts = [e.predict(X, return_std, deriv, offset) for e in es]
            if return_std:
                return (np.column_stack([p[0] for p in parts]),
                        np.column_stack([p[1] for p in parts]))
            return np.stack(parts, axis=-1)
        if _is_dask(X):  # lazily, block by block: a Dask array
            if offset is not None or getattr(self, "_offset", False):
                raise ValueError("the offset is not added to the predictions of Dask arrays: "
                                 "predict the surface of a fit without offset, and add the "
                                 "offset to its values")
            from ._dask import predict_dask
            return predict_dask(self, X, return_std, deriv)
        x, lin = self._new_x(X)
        if isinstance(deriv, bool) or deriv not in (0, 1, 2):
            raise ValueError("'deriv' must be 0 (values), 1 (gradient) or 2 (second "
                             "derivatives)")
        deriv = int(deriv)
        if deriv and return_std:
            raise ValueError("standard errors are given for the values only: use deriv = 0 "
                             "with 'return_std'")
        off = self._new_offset(offset, x.shape[0]) if deriv == 0 else 0.0
        m, d = self.order_, x.shape[1]
        if deriv == 2 and 2 * m - d <= 2:
            raise ValueError(
                f"second derivatives need 2m - d > 2, but m = {m} in {d} dimension"
                f"{'s' if d > 1 else ''}: they are unbounded at the centres; refit with "
                f"order >= {d // 2 + 2} or use deriv = 1")
        axis = getattr(self, "_axis", None)
        xa = x if axis is None else x * axis
        xs = np.asfortranarray((xa - self._centre) / self._scale)
        if deriv == 0 and lin.shape[1] == 0 and getattr(self, "krylov_", None) is not None:
            # a matrix-free fit: the tiled kernel product on its threads
            st, out = _engine.krylov_values(xs, self._centres_s, self.coef_, m, _nthreads())
            out = out[:, None]
        else:
            st, out = _engine.eval_surface(xs, self._centres_s, self.coef_, m, lin.shape[1],
                                           lin if lin.shape[1] else None, deriv, 1)
        if st != 0:
            raise ValueError(f"evaluation failed (status {st})")
        pred = out[:, 0] + off if deriv == 0 else \
            _axis_chain(out / self._scale ** deriv, axis, deriv)
        if not return_std:
            return pred
        return pred, self._se(xs, lin)

    def predict_interval(self, X, level=0.95, offset=None):
        """The confidence interval of the fitted surface at the rows of X
        at the given level: (lower, upper), each shaped as predict's
        values, from the normal quantiles of the posterior of f(x) given
        sigma^2 (fit -+ z se)."""
        if isinstance(level, bool) or not isinstance(level, numbers.Real) or \
                not math.isfinite(level) or not 0 < level < 1:
            raise ValueError("'level' must be a number between 0 and 1, e.g. 0.95")
        pred, se = self.predict(X, return_std=True, offset=offset)
        z = float(norm.ppf((1 + level) / 2))
        return pred - z * se, pred + z * se

    def _new_offset(self, offset, nnew):
        """The offset at new points: required when the fit had one,
        refused otherwise (0 then)."""
        if not getattr(self, "_offset", False):
            if offset is not None:
                raise ValueError("the fit has no offset: leave out 'offset'")
            return 0.0
        if offset is None:
            raise ValueError("the fit has an offset: give its values at the new points with "
                             "predict(X, offset=...)")
        return _as_vector(offset, "offset", nnew)

    # ---- posterior standard errors ----

    # Centres up to which a fit whose tridiagonal form has eigenvalues on the
    # rounding floor takes the dense factors instead (their jitter is the
    # more accurate there), as the R package does.
    _DENSE_MAX = 5000

    def _posterior_tri(self, nnew):
        """The engine's factors of the posterior precision from one
        tridiagonal reduction at the centres (one p x p array), or None when
        the fit is not of that kind: a reduced basis, linear terms that vary
        among the replicates at a centre, or a projected kernel on the
        rounding floor with the dense factors affordable."""
        if getattr(self, "_post_eng", None) is not None:
            return self._post_eng or None
        self._post_eng = False
        if self.basis is not None:
            return None
        n = self._fit_x.shape[0]
        w = self._fit_w
        w = np.ones(n) if w is None else w / w[w > 0].mean()
        pos = w > 0
        lin = self._fit_lin[pos] if self._fit_lin.shape[1] else None
        c = self._centres_s
        fac = _engine.post_tridiag(c, self.order_, np.asfortranarray(self._fit_x[pos]), w[pos],
                                   lin, nnew >= c.shape[0])
        if fac["status"] == 8:
            raise MemoryError("no standard errors: the factors of the posterior precision need "
                              "more memory than is free")
        if fac["status"] != 0 or (fac["shift"][0, 0] > 0 and c.shape[0] <= self._DENSE_MAX):
            return None
        self._post_eng = fac
        return fac

    def _posterior(self):
        """Factors of the posterior precision X'WX + a S in the basis of the
        polynomial part and the kernel columns orthogonal to it at the
        centres (formed once)."""
        if self._post is not None:
            return self._post
        m = self.order_
        c = self._centres_s
        q = self.coef_.shape[0] - c.shape[0]  # polynomial and linear terms
        tc = _engine.poly_matrix(m, c)
        qrc, tauc = _qr_left(tc)
        npoly = tc.shape[1]

        def zrot(K):  # K Z, Z the trailing columns of Q of T(centres)
            return _apply_qt(qrc, tauc, K.T).T[:, npoly:]

        kc = _engine.kernel_matrix(m, c, c)
        P = zrot(zrot(kc).T)
        if self._fit_w is None:
            sw = np.ones(self._fit_x.shape[0])
        else:
            w = self._fit_w
            sw = np.sqrt(w / w[w > 0].mean())
        pos = sw > 0
        xp = np.asfortranarray(self._fit_x[pos])
        N = sw[pos, None] * np.hstack([_engine.poly_matrix(m, xp), self._fit_lin[pos]])
        M = sw[pos, None] * zrot(_engine.kernel_matrix(m, xp, c))
        qrn, taun = _qr_left(N)
        R1 = np.triu(qrn[:q, :q])
        if np.min(np.abs(np.diag(R1))) <= 1e-10 * np.max(np.abs(np.diag(R1))):
            raise ValueError("no standard errors: the unpenalised columns (polynomial part) "
                             "and linear terms) are collinear at the observations; drop the collinear "
                "linear terms and refit")
        QM = _apply_qt(qrn, taun, M)
        B, M2 = QM[:q], QM[q:]
        U = _chol_jitter(P)
        H = sla.solve_triangular(U, M2.T, trans="T", lower=False).T
        a = self.n_obs_ * self._lam_scaled
        C = _chol_jitter(H.T @ H + a * np.eye(H.shape[1]))
        self._post = (R1, B, U, C, zrot)
        return self._post

    def _se(self, xs, lin):
        sig = getattr(self, "_sigma", None)
        if sig is None:
            sig = math.sqrt(self.sigma2_) if math.isfinite(self.sigma2_) else float("nan")
        if not math.isfinite(sig):
            raise ValueError(
                "no standard errors: the fit leaves no residual degrees of freedom to estimate "
                "sigma^2 (it interpolates); give a larger 'lam' or use method = \"gml\"")
        m = self.order_
        v = np.empty(xs.shape[0])
        if self._post_tri is not None:
            # a fit from the reduced triangle: the factor Ra of
            # Rx'Rx + a S in the basis [T | L | K q2]
            Ra, q2 = self._post_tri
            for i in range(0, xs.shape[0], 2000):
                blk = np.asfortranarray(xs[i:i + 2000])
                b0 = np.hstack([_engine.poly_matrix(m, blk), lin[i:i + 2000],
                                _engine.kernel_matrix(m, blk, self._centres_s) @ q2])
                g = sla.solve_triangular(Ra, b0.T, trans="T", lower=False)
                v[i:i + 2000] = np.sum(g ** 2, axis=0)
            return sig * np.sqrt(np.maximum(v, 0.0))
        if getattr(self, "krylov_", None) is not None:  # by solves, no n x n array
            return sig * np.sqrt(np.maximum(posterior_var(self, xs), 0.0))
        fac = self._posterior_tri(xs.shape[0])
        if fac is not None:
            st, v = _engine.post_tridiag_var(fac, self._centres_s, m,
                                             self.n_obs_ * self._lam_scaled, xs,
                                             lin if lin.shape[1] else None)
            if st != 0:
                raise ValueError(f"no standard errors: the posterior variance at new points "
                                 f"failed (status {st})")
            return sig * np.sqrt(np.maximum(v, 0.0))
        R1, B, U, C, zrot = self._posterior()
        for i in range(0, xs.shape[0], 2000):
            blk = np.asfortranarray(xs[i:i + 2000])
            N0 = np.hstack([_engine.poly_matrix(m, blk), lin[i:i + 2000]])
            M0 = zrot(_engine.kernel_matrix(m, blk, self._centres_s))
            g1 = sla.solve_triangular(R1, N0.T, trans="T", lower=False)
            h = M0.T - B.T @ g1
            w = sla.solve_triangular(C, sla.solve_triangular(U, h, trans="T", lower=False),
                                     trans="T", lower=False)
            v[i:i + 2000] = np.sum(g1 ** 2, axis=0) + np.sum(w ** 2, axis=0)
        return sig * np.sqrt(np.maximum(v, 0.0))

    def __getstate__(self):
        state = self.__dict__.copy()
        state["_post"] = None  # the factors hold a closure; formed again on demand
        state["_post_eng"] = None  # p x p: formed again on demand
        return state
