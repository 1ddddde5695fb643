"""The table of options in docs/vocabulary.md against the Python package: every
Python option it lists is taken by every estimate with the default the table
states (a call with the option set to that value gives the numbers of a call
without it, bit for bit), and every word of detrend means what the table says."""
import ast
import inspect
from pathlib import Path

import numpy as np
import pytest

import dunvel

VOCABULARY = Path(__file__).resolve().parents[2] / "docs" / "vocabulary.md"


def python_options():
    """(name, default) of every row of the option tables that names a Python option."""
    rows = []
    for line in VOCABULARY.read_text().splitlines():
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if len(cells) != 8 or cells[1] in ("", "Python", "---"):
            continue
        name = cells[1].strip("`")
        default = cells[5].replace("`", "").split(" (")[0]
        rows.append((name, ast.literal_eval(default)))
    return rows


def series(n=20000, seed=5):
    rng = np.random.default_rng(seed)
    x = rng.standard_normal(n) + 3.0 + np.linspace(0, 2, n)
    return x, 0.5 * x + rng.standard_normal(n)


ESTIMATES = {
    "lpsd": lambda **o: dunvel.lpsd(series()[0], **o).pxx,
    "cross_spectra": lambda **o: dunvel.cross_spectra(*series(), **o).pxy,
    "coherence": lambda **o: dunvel.coherence(*series(), **o)[1],
}

# Options that only some estimates take (every one takes block_size and
# progress, which change no number).
NOT_EVERYWHERE = {}


def test_the_table_lists_the_python_options():
    names = [name for name, _ in python_options()]
    assert {"fs", "window", "psll", "jdes", "overlap", "detrend", "confidence"} <= set(names)


@pytest.mark.parametrize("estimate", sorted(ESTIMATES))
@pytest.mark.parametrize("name, default", python_options(), ids=lambda v: str(v))
def test_every_option_is_taken_with_its_stated_default(estimate, name, default):
    if estimate not in NOT_EVERYWHERE.get(name, (estimate,)):
        pytest.skip(f"{name} belongs to {NOT_EVERYWHERE[name]}")
    function = getattr(dunvel, estimate)
    parameters = inspect.signature(function).parameters
    if name in parameters:
        assert parameters[name].default == default
    else:
        assert any(p.kind is p.VAR_KEYWORD for p in parameters.values()), name
    if name == "verbose":
        return
    plain = ESTIMATES[estimate]()
    stated = ESTIMATES[estimate](**{name: default})
    np.testing.assert_array_equal(stated, plain)


@pytest.mark.parametrize("alias, word", [("mean", "series-mean"), ("segment-mean", "constant"),
                                         ("segment-linear", "linear"), (False, "none")])
def test_older_spellings_of_detrend_mean_their_word(alias, word):
    x, y = series()
    np.testing.assert_array_equal(dunvel.lpsd(x, jdes=100, detrend=alias).pxx,
                                  dunvel.lpsd(x, jdes=100, detrend=word).pxx)
    np.testing.assert_array_equal(dunvel.coherence(x, y, jdes=100, detrend=alias)[1],
                                  dunvel.coherence(x, y, jdes=100, detrend=word)[1])
