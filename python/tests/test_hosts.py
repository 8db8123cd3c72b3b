"""The cross-host table (tests/testthat/fixtures/hosts.tsv on the data of hosts_data.csv,
read by the R suite too: tests/testthat/helper-hosts.R): every row is run
here and by R on the same numbers; the fits agree to 1e-7 and every bad
input gives the engine's sentence in both (each host may add its hint)."""

import csv
import math
import os
import warnings

import numpy as np
import pytest

import vandrel
from vandrel import _engine
from conftest import HERE, ROOT, run_r

# the table is the R suite's fixture, which both hosts read
FIX = os.path.join(ROOT, "tests", "testthat", "fixtures")
# R's names of the arguments the sentences name, and Python's
NAMES = {"'m'": "'order'", "'lambda'": "'lam'"}


def _table():
    with open(os.path.join(FIX, "hosts.tsv")) as f:
        cases = list(csv.DictReader(f, delimiter="\t"))
    with open(os.path.join(FIX, "hosts_data.csv")) as f:
        data = list(csv.DictReader(f))
    return cases, data


CASES, DATA = _table()


def _args(s):
    return dict(kv.split("=", 1) for kv in s.split(";")) if s else {}


def _nums(s):
    return [float(v) for v in s.split(",")]


def _fit(row):
    """The estimator of a row fitted to its data (with the row's edits)."""
    d = {k: np.array([float(r[k]) for r in DATA if r["set"] == row["set"]])
         for k in DATA[0] if k != "set"}
    a = _args(row["args"])
    for key in ("na", "negate", "zero", "big"):
        if key in a:
            p = a[key].split(":")
            i = int(p[1]) - 1
            d[p[0]][i] = {"na": math.nan, "negate": -d[p[0]][i], "zero": 0.0,
                          "big": float(p[-1])}[key]
    if "times" in a:
        col, f = a["times"].split(":")
        d[col] = d[col] * float(f)
    coords = row["coords"].split(",")
    X = np.column_stack([d[c] for c in coords])
    ys = row["y"].split(",")
    Y = d[ys[0]] if len(ys) == 1 else np.column_stack([d[c] for c in ys])
    kw = {}
    if "m" in a:
        kw["order"] = float(a["m"]) if "." in a["m"] else int(a["m"])
    if "lambda" in a:
        lam = _nums(a["lambda"])
        kw["lam"] = lam[0] if len(lam) == 1 else tuple(lam)
    if "df" in a:
        kw["df"] = float(a["df"])
    if "method" in a:
        kw["method"] = a["method"].lower()
    if "scale" in a:
        kw["scale"] = _nums(a["scale"])
    if "covariates" in a:
        X = np.column_stack([X, d[a["covariates"]]])
        kw["linear"] = [len(coords)]
    fit_kw = {}
    if "weights" in a:
        fit_kw["sample_weight"] = d[a["weights"]]
    if "offset" in a:
        fit_kw["offset"] = d[a["offset"]]
    return vandrel.ThinPlateSpline(**kw).fit(X, Y, **fit_kw)


def _run(row):
    """(estimator or None, the message of its error or first warning that
    is not about the edges of the search)."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            est = _fit(row)
        except ValueError as e:
            return None, str(e)
    msgs = [str(c.message) for c in caught if "edge of the search range" not in str(c.message)]
    return est, msgs[0] if msgs else ""


def _numbers(est):
    return dict(lambda_=np.atleast_1d(est.lambda_), edf=np.atleast_1d(est.edf_),
                gcv=np.atleast_1d(est.gcv_), sigma2=np.atleast_1d(est.sigma2_),
                fitted=np.asarray(est.fitted_).ravel(order="F"))


@pytest.fixture(scope="module")
def r_results():
    """Every row run by R: its numbers and its message."""
    code = f"""
        source({os.path.join(ROOT, 'tests', 'testthat', 'helper-hosts.R')!r})
        tab <- hosts_table({ROOT!r})
        for (i in seq_len(nrow(tab$cases))) {{
          row <- tab$cases[i, ]
          got <- hosts_run(row, tab$data)
          cat(paste0("msg:", row$case), got$message, "\\n", file = OUT, append = TRUE)
          if (is.null(got$fit)) next
          num <- hosts_numbers(got$fit)
          for (k in names(num)) put(paste0(row$case, ":", k), num[[k]])
        }}"""
    return run_r(code)


@pytest.mark.parametrize("row", CASES, ids=[r["case"] for r in CASES])
def test_each_row_gives_the_same_fit_or_sentence_in_both_hosts(row, r_results):
    est, msg = _run(row)
    case, sentence = row["case"], row["sentence"]
    rmsg = r_results[case]
    if sentence:
        py_sentence = sentence
        for r_name, py_name in NAMES.items():
            py_sentence = py_sentence.replace(r_name, py_name)
        assert rmsg.startswith(sentence), rmsg
        assert py_sentence in msg, msg
    else:
        assert rmsg == "" and msg == "", (rmsg, msg)
    if row["kind"] == "error":
        assert est is None and f"{case}:lambda" not in r_results
        return
    assert est is not None
    for k, v in _numbers(est).items():
        want = r_results[f"{case}:{k.rstrip('_')}"]
        assert v.shape == want.shape, k
        if k == "fitted":
            np.testing.assert_allclose(v, want, rtol=0, atol=1e-7 * np.max(np.abs(want)))
        else:
            np.testing.assert_allclose(v, want, rtol=1e-7, err_msg=f"{case} {k}")


def test_the_engine_fits_y_less_the_offset_and_returns_fitted_values_with_it():
    rng = np.random.default_rng(3)
    x = np.asfortranarray(rng.uniform(size=(30, 2)))
    Y = np.column_stack([np.sin(3 * x[:, 0]), x[:, 1] ** 2]) + 0.1 * rng.standard_normal((30, 2))
    o = x[:, 0] - 2 * x[:, 1]
    w = np.linspace(0.5, 2, 30)
    w[:3] = 0.0  # points of weight zero: the surface there, with the offset
    for decomp, y in ((1, np.asfortranarray(Y)), (0, Y[:, 0].copy())):
        a = _engine.tps_fit(x, y, 2, weights=w, decomp=decomp, offset=o)
        b = _engine.tps_fit(x, np.asfortranarray(y - (o[:, None] if y.ndim > 1 else o)), 2,
                            weights=w, decomp=decomp)
        for ra, rb in zip(a["responses"], b["responses"]):
            assert ra["info"] == rb["info"] == 0
            np.testing.assert_allclose(ra["rsum"], rb["rsum"], rtol=1e-12)
            np.testing.assert_allclose(ra["coef"], rb["coef"], rtol=0,
                                       atol=1e-10 * np.max(np.abs(rb["coef"])))
            np.testing.assert_allclose(ra["y"], rb["y"] + o, rtol=0, atol=1e-12)
