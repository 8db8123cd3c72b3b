"""The statuses of the compiled fits: the engine's one table of sentences
(the R package reads the same) and how this host raises or warns."""

import re
import warnings

import pytest

from vandrel import _engine
from vandrel._inputs import _status

CODES = _engine.status_codes()
STAGES = {"setup", "decomposition", "search", "evaluation", "memory", "interrupt"}


def _outcome(code, family, variant, crit=0):
    """("error" | "warning" | None, message) of _status."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            _status(code, False, family, crit, variant)
        except ValueError as e:
            return "error", str(e)
    return ("warning", str(caught[0].message)) if caught else (None, "")


def test_every_status_has_the_engines_sentence_and_its_class():
    assert len(CODES) > 150
    assert len(set((f, c, v) for f, c, v, _ in CODES)) == len(CODES)
    for family, code, variant, stage in CODES:
        assert stage in STAGES, (family, code)
        s = _engine.status_message(family, code, variant, "GML")
        assert s and "{criterion}" not in s, (family, code, variant)
        kind, msg = _outcome(code, family, variant, crit=1)
        assert kind == ("warning" if code < 0 else "error"), (family, code, variant)
        # the engine's sentence, then at most this host's hint
        assert msg.startswith(s), (family, code, variant)


@pytest.mark.parametrize("family, code, variant, pattern", [
    ("vdr_tpss", 102, "nocov", r"points too close together\?\)$"),
    ("vdr_tpss", 221, "nocov", r"points in 'x' lie \(nearly\) on a curve"),
    ("dptpss_", 1221, "", r"^the unpenalised columns of the design are numerically collinear$"),
    ("dptpss_", 1134, "", r"^the singular value decomposition failed to converge$"),
    ("dtpkm_", 132, "", r"^the truncation tolerance 'tau' is negative$"),
    ("dtpkm_", 8, "", r"^not enough memory for the workspace of this fit; use fewer basis points"),
    ("dtpkm_", 900, "", r"^the fit was interrupted$"),
    ("dsnsm_", -1, "", r"^the GCV minimum lies at the lower edge.*lam=\(lower, upper\)$"),
])
def test_statuses_python_had_no_sentence_for_and_the_links_between_routines(
        family, code, variant, pattern):
    kind, msg = _outcome(code, family, variant)
    assert kind is not None
    assert re.search(pattern, msg), msg


def test_out_of_memory_is_one_sentence_and_unknown_codes_are_named():
    mem = {_engine.status_message(f, c, v) for f, c, v, st in CODES if st == "memory"}
    assert len(mem) == 1
    with pytest.raises(ValueError, match="status 999 of dtpkm_"):
        _status(999, False, "dtpkm_")
    assert _engine.status_message("dptpss_", 221) == ""


def test_search_warnings_name_the_criterion_and_a_fixed_lambda_is_quiet():
    for crit, name in [(0, "GCV"), (1, "GML")]:
        assert _outcome(-2, "vdr_tpss", "", crit)[1].startswith(
            f"the {name} minimum lies at the upper edge")
        assert _outcome(-4, "dptpss_", "", crit)[1].startswith(f"the {name} criterion is lower")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        _status(-1, True, "dtpkm_")
