"""The matrix-free full-rank fit (engine="krylov"): the criterion estimated
from Lanczos runs with Rademacher probes, the coefficients by conjugate
gradients, in the compiled engine.  Here: its options checked, the call,
and the figures of the estimate."""

import math
import os
import numbers

import numpy as np

from . import _engine
from ._inputs import _status

# the engine's control: probes (initial count, doubled while the standard
# error of log10(n lambda-hat) exceeds tol, up to max_probes), steps
# (initial Lanczos steps, grown by 20 up to max_steps until lambda-hat
# settles), tol (decades), cg_tol (relative residual of the penalised
# system), cg_maxit, seed (the probes are reproducible)
KRYLOV_DEFAULTS = {"probes": 16, "max_probes": 128, "steps": 30, "max_steps": 300,
                   "tol": 0.01, "cg_tol": 1e-10, "cg_maxit": 2000, "seed": 20240601}


def _count(v, name, low):
    if isinstance(v, bool) or not isinstance(v, numbers.Real) or not math.isfinite(v) or \
            v != round(v) or v < low:
        raise ValueError(f"'krylov_options[\"{name}\"]' must be a whole number >= {low}")
    if v > 2 ** 31 - 1:
        raise ValueError(f"'krylov_options[\"{name}\"]' = {v:g} is too large: at most "
                         f"{2 ** 31 - 1}")
    return int(v)


def krylov_options(opts):
    """The options of the engine: the defaults with those of opts (a dict)."""
    if opts is None:
        opts = {}
    if not isinstance(opts, dict):
        raise ValueError("'krylov_options' must be a dict, e.g. {\"probes\": 32, \"seed\": 1}")
    bad = sorted(set(opts) - set(KRYLOV_DEFAULTS), key=str)
    if bad:
        raise ValueError(f"'krylov_options' has unknown key{'s' if len(bad) > 1 else ''} "
                         f"{', '.join(repr(b) for b in bad)}: engine=\"krylov\" takes "
                         f"{', '.join(KRYLOV_DEFAULTS)}")
    o = dict(KRYLOV_DEFAULTS, **opts)
    o["probes"] = _count(o["probes"], "probes", 2)
    o["max_probes"] = _count(o["max_probes"], "max_probes", o["probes"])
    o["steps"] = _count(o["steps"], "steps", 10)
    o["max_steps"] = _count(o["max_steps"], "max_steps", o["steps"])
    o["cg_maxit"] = _count(o["cg_maxit"], "cg_maxit", 1)
    for k in ("tol", "cg_tol"):
        v = o[k]
        if isinstance(v, bool) or not isinstance(v, numbers.Real) or not math.isfinite(v) or \
                v <= 0:
            raise ValueError(f"'krylov_options[\"{k}\"]' must be a positive number")
        o[k] = float(v)
    s = o["seed"]
    if isinstance(s, bool) or not isinstance(s, numbers.Real) or not math.isfinite(s) or \
            s != round(s) or not 0 <= s < 2 ** 53:
        raise ValueError("'krylov_options[\"seed\"]' must be a whole number from 0 to 2^53")
    o["seed"] = int(s)
    return o


def check_engine(engine, linear, basis, dask):
    """True for the matrix-free engine, False for the exact one (None);
    refuses what the matrix-free fit does not do (dask: X or y a Dask
    collection)."""
    if engine is None:
        return False
    if not isinstance(engine, str) or engine.lower() != "krylov":
        raise ValueError("'engine' must be None (the exact fit) or \"krylov\" (the matrix-free "
                         "fit for many points)")
    if linear is not None:
        raise ValueError("engine=\"krylov\" does not take 'linear' terms yet; leave 'engine' "
                         "at None for them")
    if dask:
        raise ValueError("engine=\"krylov\" fits arrays in memory: give X and y as NumPy "
                         "arrays, or leave 'engine' at None for a reduced-basis fit of Dask "
                         "arrays")
    if basis is not None:
        raise ValueError("engine=\"krylov\" is the full-rank fit: leave 'basis' at None, or "
                         "leave 'engine' at None for a reduced basis")
    return True


def _nthreads():
    """Threads of the kernel products, as the R package takes them: the
    OMP_NUM_THREADS (else OPENBLAS_NUM_THREADS) setting, 4 when unset."""
    v = os.environ.get("OMP_NUM_THREADS", os.environ.get("OPENBLAS_NUM_THREADS", "4"))
    try:
        v = int(v)
    except ValueError:
        return 4
    return 4 if v < 1 else min(v, 1024)


def run_krylov(y, xs, w, m, npoly, ngrid, crit, lamrange, df, fixed, opts):
    """The fit of response y on the scaled coordinates xs: the engine's
    outputs, the unpenalised terms, the observations, the centres."""
    o = krylov_options(opts)
    ictl = np.array([o["probes"], o["max_probes"], o["steps"], o["max_steps"],
                     o["cg_maxit"]], dtype=np.int32)
    dctl = np.array([o["tol"], o["cg_tol"], float(o["seed"])])
    out = _engine.tps_krylov(xs, np.asarray(y, dtype=np.float64), m, w, lamrange,
                             0.0 if df is None else df, crit, ngrid, ictl, dctl,
                             _nthreads())
    _status(int(out["info"]), fixed, "vdr_tps_krylov", crit)
    nuniq = int(out["isum"][3])
    return out, npoly, int(out["npts"]), np.asfortranarray(out["pts"][:nuniq])
