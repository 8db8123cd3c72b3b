"""The matrix-free full-rank fit (engine="krylov"): the criterion estimated
from Lanczos runs with Rademacher probes, the coefficients by conjugate
gradients, in the compiled engine.  Here: its options checked, the call,
and the figures of the estimate."""

import math
import os
import numbers
import warnings

import numpy as np

from . import _engine
from ._inputs import _status

# the engine's control: probes (initial count, doubled while the standard
# error of log10(n lambda-hat) exceeds tol, up to max_probes), steps
# (initial Lanczos steps, grown by 20 up to max_steps until lambda-hat
# settles), tol (decades), cg_tol (relative residual of the penalised
# system), cg_maxit, seed (the probes are reproducible).  The names,
# defaults and rules are the engine's.
_OPTIONS = _engine.krylov_options()   # (name, default, status, choices) in the engine's order
KRYLOV_DEFAULTS = {name: (int(v) if v == int(v) else v) for name, v, _, _ in _OPTIONS}


class EngineWarning(UserWarning):
    """The notice that a fit whose engine was not named runs on another
    engine than the exact one (or why it does not): filter it with
    warnings.filterwarnings("ignore", category=vandrel.EngineWarning)."""


def _number(v):
    """The value as the engine reads it: a float, NaN when it is not one
    real number (which the engine then refuses by name)."""
    if isinstance(v, bool) or not isinstance(v, numbers.Real):
        return math.nan
    return float(v)


# options given by name: the engine's names of their codes
NAMED = {name: tuple(ch.split("|")) for name, _, _, ch in _OPTIONS if ch is not None}
for _name, _names in NAMED.items():
    KRYLOV_DEFAULTS[_name] = _names[int(KRYLOV_DEFAULTS[_name])]


def _option_value(name, v):
    """The value of option name as the engine reads it (a product or a
    precision by the code of its name)."""
    if name in NAMED and isinstance(v, str):
        return float(NAMED[name].index(v)) if v in NAMED[name] else math.nan
    return _number(v)


def krylov_options(opts):
    """The values of the engine's options in its order: the defaults with
    those of opts (a dict)."""
    if opts is None:
        opts = {}
    if not isinstance(opts, dict):
        raise ValueError("'krylov_options' must be a dict, e.g. {\"probes\": 32, \"seed\": 1}")
    bad = sorted(set(opts) - set(KRYLOV_DEFAULTS), key=str)
    if bad:
        raise ValueError(f"'krylov_options' has unknown key{'s' if len(bad) > 1 else ''} "
                         f"{', '.join(repr(b) for b in bad)}: engine=\"krylov\" takes "
                         f"{', '.join(KRYLOV_DEFAULTS)}")
    return np.array([_option_value(name, opts[name]) if name in opts else v
                     for name, v, _, _ in _OPTIONS])


def _option_message(info):
    """The engine's sentence for a status of its options, with this host's
    spelling of the option at fault; None for other statuses."""
    for name, _, status, _ in _OPTIONS:
        if status == info:
            msg = _engine.status_message("vdr_tps_krylov", int(info))
            return msg.replace("{option}", f"'krylov_options[\"{name}\"]'")
    return None


def choose_engine(engine, nuniq, nnull, above, needs):
    """The engine of a fit (True: the matrix-free one): the one named, or
    when engine is None the engine's rule on the distinct points (above:
    the threshold; needs: the bits of what only the exact engine does, 1
    hat values asked for, 8 linear terms it cannot take), whose reason is
    given as an EngineWarning."""
    if engine is not None:
        return engine == "krylov"
    ch = _engine.engine_choice(float(nuniq), int(nnull), None if above is None else float(above),
                               0.0, int(needs))
    if ch["reason"]:
        hint = ("; give engine=\"tridiagonal\" for the exact fit, or raise krylov_above"
                if ch["engine"] == "krylov" else
                "; give hat=False (or engine=\"krylov\") for the matrix-free fit"
                if needs & 1 else "")
        warnings.warn(ch["reason"] + hint, EngineWarning, stacklevel=4)
    return ch["engine"] == "krylov"


def check_engine(engine, basis, dask, above):
    """The engine named (None: chosen by the size of the design, see
    choose_engine; "tridiagonal": the exact fit); refuses what the
    matrix-free fit does not do (dask: X or y a Dask collection)."""
    if above is not None and (isinstance(above, bool) or not isinstance(above, numbers.Real)
                              or math.isnan(above) or above < 0):
        raise ValueError("'krylov_above' must be None (the engine's threshold, 20000) or a "
                         "number >= 0 (distinct points)")
    if engine is None:
        return None if basis is None and not dask else "tridiagonal"
    if not isinstance(engine, str) or engine.lower() not in ("krylov", "tridiagonal"):
        raise ValueError("'engine' must be None (chosen by the size of the design), "
                         "\"tridiagonal\" (the exact fit) or \"krylov\" (the matrix-free "
                         "fit for many points)")
    engine = engine.lower()
    if engine == "tridiagonal":
        return engine
    if dask:
        raise ValueError("engine=\"krylov\" fits arrays in memory: give X and y as NumPy "
                         "arrays, or leave 'engine' at None for a reduced-basis fit of Dask "
                         "arrays")
    if basis is not None:
        raise ValueError("engine=\"krylov\" is the full-rank fit: leave 'basis' at None, or "
                         "leave 'engine' at None for a reduced basis")
    return engine


def _nthreads():
    """Threads of the kernel products, as the R package takes them: the
    OMP_NUM_THREADS (else OPENBLAS_NUM_THREADS) setting, 4 when unset."""
    v = os.environ.get("OMP_NUM_THREADS", os.environ.get("OPENBLAS_NUM_THREADS", "4"))
    try:
        v = int(v)
    except ValueError:
        return 4
    return 4 if v < 1 else min(v, 1024)


def run_krylov(y, xs, w, m, npoly, ngrid, crit, lamrange, df, fixed, opts, lin=None,
               progress=None):
    """The fit of response y on the scaled coordinates xs (lin: None or the
    covariates, n x k): the engine's outputs, the unpenalised terms, the
    observations, the centres."""
    ctl = krylov_options(opts)
    nc = 0 if lin is None else lin.shape[1]
    out = _engine.tps_krylov(xs, np.asarray(y, dtype=np.float64), m,
                             None if nc == 0 else lin, w, lamrange,
                             0.0 if df is None else df, crit, ngrid, ctl, _nthreads(), progress)
    msg = _option_message(int(out["info"]))
    if msg is not None:
        raise ValueError(msg)
    _status(int(out["info"]), fixed, "vdr_tps_krylov", crit, "" if nc else "nocov")
    nuniq = int(out["isum"][3])
    return out, npoly + nc, int(out["npts"]), np.asfortranarray(out["pts"][:nuniq])
