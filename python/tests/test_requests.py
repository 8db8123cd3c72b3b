"""The engine's requests as the binding passes them: results sized by the
engine, and requests whose sizes cannot describe the work refused before
anything of their size is allocated."""

import numpy as np
import pytest

from vandrel import _engine

RNG = np.random.default_rng(5)
X = np.asfortranarray(RNG.uniform(size=(12, 2)))


@pytest.mark.parametrize("m, ncoef, deriv, nthreads, status", [
    (1, 15, 2, 1, 1),   # 2m = d
    (2, 14, 1, 1, 2),   # npoly + nb = 15 coefficients
    (2, 15, 3, 1, 4),
    (2, 15, 0, 0, 6),
])
def test_a_failed_prediction_returns_its_status_and_no_values(m, ncoef, deriv, nthreads, status):
    pts = np.asfortranarray(RNG.uniform(size=(1000, 2)))
    st, out = _engine.eval_surface(pts, X, np.ones(ncoef), m, 0, None, deriv, nthreads)
    assert st == status
    assert out.shape[0] == 0


def test_posterior_parts_have_the_engines_sizes_and_bad_sizes_are_refused():
    lin = np.asfortranarray(RNG.standard_normal((12, 1)))
    fac = _engine.post_tridiag(X, 2, X, np.ones(12), lin)
    assert fac["status"] == 0
    p, nq, nl = 12, 3, 1
    pk = p - nq
    want = {"sd": (p, 1), "qr": (p, nq), "qtau": (nq, 1), "k": (p, p), "b": (nq, pk),
            "diag": (pk, 1), "sub": (pk - 1, 1), "ttau": (pk - 1, 1), "s12": (nq, nl),
            "rg": (nl, nl), "gq": (pk, nl), "tg": (pk, nl), "shift": (1, 1)}
    for name, shape in want.items():
        assert fac[name].shape == shape, name
    st, var = _engine.post_tridiag_var(fac, X, 2, 0.1, X[:4], lin[:4])
    assert st == 0 and var.shape == (4,) and np.all(var > 0)
    # more linear terms than centres beyond the null space: refused before
    # the 20000 x 20000 block of the factor exists
    cen = np.asfortranarray(RNG.uniform(size=(20000, 2)))
    with pytest.raises(ValueError, match="linear terms at most"):
        _engine.post_tridiag(cen, 2, cen[:1], np.ones(1),
                             np.asfortranarray(np.ones((1, 20000))))


def test_chunk_results_have_the_shapes_of_their_requests():
    y = RNG.standard_normal(12)
    st, r = _engine.tps_reduce(X, y, np.asfortranarray(X[:6]), 2)
    assert st == 0 and r.shape == (10, 10)
    st, r = _engine.qr_reduce(np.asfortranarray(np.c_[np.ones(12), X]), y)
    assert st == 0 and r.shape == (4, 4)
    st, m = _engine.qr_merge(r, r)
    assert st == 0 and m.shape == (4, 4)
    with pytest.raises(ValueError, match="more basis points"):
        _engine.tps_reduce(X, y, np.asfortranarray(X[:3]), 2)
