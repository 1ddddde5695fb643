"""dunvel.lpsd gives the same numbers as Octave's dunvel_lpsd, bit for bit,
for the same series and options (the Octave plug-ins of the same build)."""
import os
import shutil
import subprocess
from pathlib import Path

import numpy as np
import pytest

import dunvel

REPOSITORY = Path(__file__).resolve().parents[2]
OCTAVE = os.environ.get("DUNVEL_OCTAVE_CLI") or shutil.which("octave-cli")
PLUGINS = Path(os.environ.get("DUNVEL_OCTAVE_PLUGINS") or REPOSITORY / "build" / "octave")

pytestmark = pytest.mark.skipif(
    not (OCTAVE and (PLUGINS / "dunvel_lpsd_core.mex").exists()),
    reason=f"the comparison with Octave needs octave-cli and the Octave plug-ins in {PLUGINS}")

FS = 12.5
# Python keyword -> dunvel_lpsd option name.
OCTAVE_NAMES = {"window": "Window", "psll": "PSLL", "jdes": "Jdes", "kdes": "Kdes",
                "kmin": "Kmin", "fmin": "fmin", "fmax": "fmax", "overlap": "Overlap",
                "detrend": "Detrend", "confidence": "Confidence"}
OPTION_SETS = {
    "defaults": {},
    "flattop_series_linear": {"window": "Flattop", "psll": 100, "jdes": 300,
                              "detrend": "series-linear"},
    "hanning_band_no_detrend": {"window": "Hanning", "jdes": 200, "kdes": 50, "kmin": 3,
                                "fmin": 0.01, "fmax": 5.0, "detrend": "none", "overlap": 0},
    "kaiser_segments_overlap": {"window": "kaiser", "psll": 60, "jdes": 500, "kdes": 10.5,
                                "overlap": 0.25, "detrend": "linear", "confidence": 0.9},
    "hft_segment_mean": {"window": "HFT95", "jdes": 100, "detrend": "constant"},
}
COLUMNS = ("f", "pxx", "p", "enbw", "r", "L", "m", "K", "shift", "dof", "lower", "upper")


# Python's detrend words -> dunvel_lpsd's: the same modes under Octave's names.
OCTAVE_DETRENDS = {"none": "none", "constant": "segment-mean", "linear": "segment-linear",
                   "series-mean": "mean", "series-linear": "linear"}


def octave_value(value, key=None):
    if key == "detrend":
        value = OCTAVE_DETRENDS[value]
    return f"'{value}'" if isinstance(value, str) else repr(float(value))


@pytest.fixture(scope="module")
def series():
    rng = np.random.default_rng(12)
    n = 40000
    return 3.0 + 1e-4 * np.arange(n) + rng.standard_normal(n) + 0.1 * np.cumsum(rng.standard_normal(n)) / 100


@pytest.fixture(scope="module")
def octave_results(series, tmp_path_factory):
    folder = tmp_path_factory.mktemp("octave")
    series.tofile(folder / "x.bin")
    lines = [f"addpath('{PLUGINS}'); addpath('{REPOSITORY / 'octave'}');",
             f"fid = fopen('{folder / 'x.bin'}'); x = fread(fid, Inf, 'double'); fclose(fid);"]
    for name, options in OPTION_SETS.items():
        pairs = ", ".join(f"'{OCTAVE_NAMES[k]}', {octave_value(v, k)}" for k, v in options.items())
        call = f"dunvel_lpsd(x, {FS!r}" + (f", {pairs})" if pairs else ")")
        lines += [f"[Pxx, f, info] = {call};",
                  "out = [f, Pxx, info.P, info.enbw, info.r, info.L, info.m, info.K, info.shift, "
                  "info.dof, info.lower, info.upper];",
                  f"fid = fopen('{folder / (name + '.bin')}', 'w'); fwrite(fid, out, 'double'); fclose(fid);"]
    script = folder / "compare.m"
    script.write_text("\n".join(lines) + "\n")
    subprocess.run([OCTAVE, "--no-gui", "--norc", "--no-history", "--quiet", str(script)],
                   check=True, timeout=120, capture_output=True)
    results = {}
    for name in OPTION_SETS:
        values = np.fromfile(folder / (name + ".bin"))
        results[name] = values.reshape(len(COLUMNS), -1)
    return results


@pytest.mark.parametrize("name", sorted(OPTION_SETS))
def test_lpsd_equals_octave_bit_for_bit(name, series, octave_results):
    result = dunvel.lpsd(series, FS, **OPTION_SETS[name])
    expected = octave_results[name]
    for row, column in enumerate(COLUMNS):
        np.testing.assert_array_equal(getattr(result, column), expected[row], err_msg=column)
