import os

import numpy as np
import pytest

HERE = os.path.dirname(os.path.abspath(__file__))


def read_case(name):
    """A fixture file of the R package's numbers: one quantity a line."""
    out = {}
    with open(os.path.join(HERE, "fixtures", name + ".txt")) as f:
        for line in f:
            parts = line.split()
            if parts:
                out[parts[0]] = np.array([float(v) for v in parts[1:]])
    n, d = out["dim"].astype(int)
    out["x"] = out["x"].reshape(n, d)
    k, d = out["newdim"].astype(int)
    out["newx"] = out["newx"].reshape(k, d)
    return out


@pytest.fixture
def surface():
    """A smooth surface in 2-D with noise: 80 points."""
    rng = np.random.default_rng(7)
    X = rng.uniform(size=(80, 2))
    y = np.sin(3 * X[:, 0]) * X[:, 1] + 0.1 * rng.standard_normal(80)
    return X, y


ROOT = os.path.dirname(os.path.dirname(HERE))


def run_r(code, **data):
    """Runs R code with the R package of this tree (build/lib first on the
    library path) on the arrays of data (each an R variable: matrices as
    matrices); the code calls put(name, value) for each number it reports,
    returned as float arrays by name.  Skips when R or the package is
    missing."""
    import shutil
    import subprocess
    import tempfile

    rscript = shutil.which("Rscript")
    if rscript is None:
        pytest.skip("R is not installed")
    with tempfile.TemporaryDirectory() as tmp:
        lines = [f".libPaths(c({os.path.join(ROOT, 'build', 'lib')!r}, .libPaths()))",
                 "if (!suppressMessages(requireNamespace('vandrel', quietly = TRUE))) "
                 "quit(status = 3)",
                 "suppressMessages(library(vandrel))",
                 "put <- function(name, v) cat(name, format(as.vector(v), digits = 17), "
                 "'\\n', file = OUT, append = TRUE)",
                 "put_message <- function(name, expr) cat(paste0('msg:', name), "
                 "tryCatch({expr; 'no error'}, error = conditionMessage), '\\n', file = OUT, "
                 "append = TRUE)",
                 f"OUT <- {os.path.join(tmp, 'out.txt')!r}"]
        for name, v in data.items():
            v = np.asarray(v, dtype=float)
            path = os.path.join(tmp, name + ".txt")
            np.savetxt(path, v.reshape(v.shape[0], -1) if v.ndim else v.reshape(1), fmt="%.17g")
            read = f"as.matrix(read.table({path!r}))"
            lines.append(f"{name} <- unname({read})" if v.ndim == 2 else
                         f"{name} <- as.vector({read})")
        script = os.path.join(tmp, "run.R")
        with open(script, "w") as f:
            f.write("\n".join(lines) + "\n" + code + "\n")
        res = subprocess.run([rscript, "--vanilla", script], capture_output=True, text=True)
        if res.returncode == 3:
            pytest.skip("the R package is not built (make install)")
        assert res.returncode == 0, res.stderr
        out = {}
        with open(os.path.join(tmp, "out.txt")) as f:
            for line in f:
                parts = line.split()
                if parts[0].startswith("msg:"):
                    out[parts[0][4:]] = line.split(" ", 1)[1].strip()
                else:
                    out[parts[0]] = np.array([float(v) for v in parts[1:]])
        return out
