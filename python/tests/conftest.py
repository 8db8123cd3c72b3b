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
