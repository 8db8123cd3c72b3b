"""The package as a user gets it: an sdist of python/, a wheel built from
that sdist alone (unpacked away from the repository, so that the engine's
sources must have travelled in it), installed into a fresh virtual
environment, where it imports and fits."""

import importlib.util
import os
import subprocess
import sys
import tarfile

import pytest

PYDIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

pytestmark = pytest.mark.skipif(
    importlib.util.find_spec("build") is None or importlib.util.find_spec("venv") is None
    or importlib.util.find_spec("ensurepip") is None,
    reason="the packaging test needs the 'build' frontend and 'venv' with ensurepip "
           "(Debian: python3-build, python3-venv)")

FIT = """
import numpy as np, vandrel, importlib.metadata as md
rng = np.random.default_rng(3)
X = rng.uniform(size=(60, 2))
y = np.sin(3 * X[:, 0]) + X[:, 1] ** 2 + 0.05 * rng.standard_normal(60)
fit = vandrel.ThinPlateSpline().fit(X, y)
assert 3 < fit.edf_ < 60 and fit.score(X, y) > 0.9, (fit.edf_, fit.score(X, y))
assert md.version("vandrel") == vandrel.__version__
print(vandrel.__file__)
"""


def run(args, cwd, env=None):
    r = subprocess.run(args, cwd=cwd, env=env, capture_output=True, text=True)
    assert r.returncode == 0, f"{' '.join(args)} failed:\n{r.stdout[-3000:]}\n{r.stderr[-3000:]}"
    return r.stdout


def untracked():
    """Files git would list as new in the checkout (None outside one)."""
    r = subprocess.run(["git", "status", "--porcelain", "--untracked-files=all", "."],
                       cwd=PYDIR, capture_output=True, text=True)
    return None if r.returncode else {ln for ln in r.stdout.splitlines() if ln.startswith("??")}


def test_sdist_builds_a_wheel_that_installs_and_fits(tmp_path):
    env = dict(os.environ, VANDREL_BUILD_JOBS="4")
    env.pop("PYTHONPATH", None)  # the venv must find its own installed copy
    before = untracked()
    run([sys.executable, "-m", "build", "--no-isolation", "--sdist", "--outdir",
         str(tmp_path / "dist"), PYDIR], cwd=PYDIR, env=env)
    (sdist,) = (tmp_path / "dist").glob("vandrel-*.tar.gz")
    with tarfile.open(sdist) as tar:
        names = tar.getnames()
        tar.extractall(tmp_path / "unpacked")
    top = names[0].split("/")[0]
    assert f"{top}/engine/include/vandrel.h" in names
    assert not any("/engine/src/r/" in n for n in names), "R's host files are not the engine"
    assert before is None or untracked() == before, "the sdist left files in the checkout"
    src = tmp_path / "unpacked" / top
    run([sys.executable, "-m", "build", "--no-isolation", "--wheel", "--outdir",
         str(tmp_path / "wheel"), str(src)], cwd=src, env=env)
    (wheel,) = (tmp_path / "wheel").glob("vandrel-*.whl")
    venv = tmp_path / "venv"
    run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], cwd=tmp_path)
    py = str(venv / "bin" / "python")
    run([py, "-m", "pip", "install", "--no-build-isolation", "--no-index",
         str(wheel)], cwd=tmp_path, env=env)
    where = run([py, "-c", FIT], cwd=tmp_path, env=env).strip()
    assert where.startswith(str(venv)), where
