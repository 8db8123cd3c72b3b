"""Memory of the posterior standard errors at new points, Python host.

A thin-plate fit to n scattered points in 2-D (n distinct centres), then
predict(x0, return_std=True) at 1000 new points: the peak resident set
size during that call less the resident size after the fit, in MB and in
units of n^2 doubles (8 n^2 bytes).  The peak is read from VmHWM after
resetting it (/proc/self/clear_refs), so transient arrays count as well as
the factors kept on the estimator.  Each n runs in a fresh interpreter.

    PYTHONPATH=build/python /usr/bin/python3 bench/se_memory.py [n ...]

(default n = 2000 5000; OPENBLAS_NUM_THREADS etc. as for the tests).

Measured (OpenBLAS, 2 to 4 threads), peak beyond the fit of the first call:
  dense factors formed in NumPy      n = 2000: 245 MB = 8.0 n^2 (8.1 s);
                                     n = 5000: 1549 MB = 8.1 n^2 (139 s)
  the engine's tridiagonal factors   n = 2000: 46 MB = 1.5 n^2 (2.5 s);
                                     n = 5000: 224 MB = 1.2 n^2 (38 s)
(1.0 n^2 kept on the estimator; R's predict(fit, x0, se.fit = TRUE), the
same factors, bench/se.R: 1.0 n^2 at n = 2000, 1.1 to 1.2 n^2 at 5000.)
"""

import subprocess
import sys


def _status_kb(key):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"no {key} in /proc/self/status")


def _reset_peak():
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")


def _measured(call):
    """call() with its time, and its peak and kept resident memory beyond
    the resident size before it (kB)."""
    import time

    rss0 = _status_kb("VmRSS")
    _reset_peak()
    t0 = time.perf_counter()
    out = call()
    secs = time.perf_counter() - t0
    return out, secs, _status_kb("VmHWM") - rss0, _status_kb("VmRSS") - rss0


def one(n):
    import numpy as np
    from vandrel import ThinPlateSpline

    rng = np.random.default_rng(5)
    x = rng.uniform(size=(n, 2))
    y = np.sin(3 * x[:, 0]) * np.cos(2 * x[:, 1]) + x[:, 1] ** 2 + rng.normal(0, 0.2, n)
    x0 = rng.uniform(size=(1000, 2))
    fit = ThinPlateSpline(ngrid=20).fit(x, y)
    (_, se), t1, peak1, kept1 = _measured(lambda: fit.predict(x0, return_std=True))
    (_, se2), t2, peak2, _ = _measured(lambda: fit.predict(x0, return_std=True))
    unit = 8.0 * n * n / 1024.0  # kB in n^2 doubles
    print(f"n = {n}: first call {t1:.2f} s, peak beyond the fit {peak1 / 1024:.0f} MB = "
          f"{peak1 / unit:.2f} n^2 doubles, kept {kept1 / 1024:.0f} MB = {kept1 / unit:.2f} n^2; "
          f"second call {t2:.2f} s, peak {peak2 / 1024:.0f} MB beyond the first; "
          f"median se {np.median(se):.4g}, calls agree: {bool(np.array_equal(se, se2))}",
          flush=True)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--one":
        one(int(sys.argv[2]))
    else:
        for n in [int(a) for a in sys.argv[1:]] or [2000, 5000]:
            subprocess.run([sys.executable, __file__, "--one", str(n)], check=True)
