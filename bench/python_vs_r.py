"""The full thin-plate fit from Python against the same fit from R, on the
same data and the same BLAS (whatever both load: preload OpenBLAS and set
OPENBLAS_NUM_THREADS to compare there), n = 2000 and 8000 in 2-D, GCV with
the hat diagonal; and the partial model with a free linear term (R's
ptps(linear = ), ThinPlateSpline(linear = ), target 1.5).  The R and the
Python fits alternate, k rounds, and each
side's best time counts (the machine is shared: the minimum is the least
disturbed, and alternating spreads a change of load over both).  Target:
Python at most 1.2 times R.  VANDREL_BENCH_PY_N: other sizes
(comma-separated); VANDREL_BENCH_PY_K: the rounds at n > 4000 (default 2).

    PYTHONPATH=build/python /usr/bin/python3 bench/python_vs_r.py <R library>
"""
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

import vandrel

lib = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else ""
sizes = [int(v) for v in os.environ.get("VANDREL_BENCH_PY_N", "2000,8000").split(",")]
print("BLAS preload: %s, OPENBLAS_NUM_THREADS=%s" % (
    os.path.basename(os.environ.get("LD_PRELOAD", "")) or "none",
    os.environ.get("OPENBLAS_NUM_THREADS", "unset")))

R_CODE = r"""
args <- commandArgs(TRUE)
if (nzchar(args[1])) .libPaths(c(args[1], .libPaths()))
suppressPackageStartupMessages(library(vandrel))
d <- matrix(readBin(args[2], "double", n = 1e8), ncol = 4)
k <- as.integer(args[3])
fit <- if (args[4] == "linear") {
  function() ptps(d[, 1:2], d[, 4], linear = d[, 3])
} else function() tps(d[, 1:2], d[, 4])
t <- min(vapply(seq_len(k), function(i) {
  t0 <- proc.time()[["elapsed"]]; f <<- fit(); proc.time()[["elapsed"]] - t0
}, 0))
cat(sprintf("%.6f %.17g %.17g\n", t, f$lambda, f$edf))
"""

for n, model in [(n, model) for model in ("full", "linear") for n in sizes]:
    rng = np.random.default_rng(n)
    X = rng.uniform(size=(n, 3))
    y = np.sin(3 * X[:, 0]) * np.cos(2 * X[:, 1]) + X[:, 1] ** 2 + 0.2 * rng.standard_normal(n)
    if model == "linear":
        y = y + 2 * X[:, 2]
    target = 1.2 if model == "full" else 1.5
    k = 3 if n <= 4000 else int(os.environ.get("VANDREL_BENCH_PY_K", "2"))
    t_r = t_py = float("inf")
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "data.bin")
        np.asfortranarray(np.column_stack([X, y])).ravel(order="F").tofile(path)
        script = os.path.join(tmp, "fit.R")
        with open(script, "w") as f:
            f.write(R_CODE)
        for _ in range(k):
            r = subprocess.run(["Rscript", script, lib, path, "1", model], check=True,
                               capture_output=True, text=True)
            t, lam_r, edf_r = (float(v) for v in r.stdout.split())
            t_r = min(t_r, t)
            t0 = time.perf_counter()
            if model == "full":
                fit = vandrel.ThinPlateSpline().fit(X[:, :2], y)
            else:
                fit = vandrel.ThinPlateSpline(linear=[2]).fit(X, y)
            t_py = min(t_py, time.perf_counter() - t0)
    ratio = t_py / t_r
    print("%s n = %d  Python %.2f s  R %.2f s  Python / R %.2f (target <= %.1f: %s)  "
          "lambda rel. diff %.1e  edf %.3f / %.3f" % (
              model, n, t_py, t_r, ratio, target, "met" if ratio <= target else "NOT met",
              abs(fit.lambda_ - lam_r) / lam_r, fit.edf_, edf_r))
