"""Posterior standard errors of a matrix-free fit (engine="krylov") by
conjugate-gradient solves in the compiled engine: one solve per new point,
in blocks that share the tiled kernel products, memory linear in the number
of distinct points (never a matrix of their order).  The variance under the
thin-plate prior comes from the hat value of an observation added at the
point, less the part outside the fit's function space (the interpolation
power function there, from dense solves on the nearest centres): the exact
fit's standard errors to the tolerance of the solves."""

import warnings

import numpy as np

from . import _engine
from ._krylov import _OPTIONS, _nthreads, krylov_options

# points per call, at most: each costs one solve
SE_MAX = 5000

def posterior_var(est, xs):
    """var f(x0) / sigma^2 at the rows of xs (the fit's scaled coordinates)
    of the Krylov fit est."""
    if xs.shape[0] > SE_MAX:
        raise ValueError(f"standard errors of engine=\"krylov\" take one solve per point: "
                         f"{xs.shape[0]} points are more than the {SE_MAX} allowed; ask for "
                         f"them at fewer points (in pieces)")
    o = dict(zip((opt[0] for opt in _OPTIONS), krylov_options(est.krylov_options)))
    w = est._fit_w
    st, v, unsettled, moved = _engine.krylov_var(np.asfortranarray(est._fit_x),
                                  None if w is None else np.asarray(w, dtype=np.float64),
                                  est.order_, est.n_obs_ * est._lam_scaled,
                                  np.asfortranarray(xs), o["cg_tol"], int(max(o["cg_maxit"], 5000)),
                                  32, _nthreads())
    if st != 0:
        msg = _engine.status_message("vdr_krylov_cg", st)
        raise ValueError("no standard errors: " + (msg or f"the solves failed (status {st})"))
    if unsettled:
        warnings.warn(f"the standard errors at {unsettled} of the {xs.shape[0]} points are "
                      f"approximate: their share outside the fit's function space moved their "
                      f"variances by up to {moved:.1g} (relative) as the nearest 512 distinct "
                      f"points became 1024, as happens outside the hull of the data",
                      stacklevel=3)
    return v
