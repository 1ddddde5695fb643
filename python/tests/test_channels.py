"""Several channels in one dunvel.lpsd call: bit for bit what Octave's
dunvel_lpsd gives for the matrix of the channels (skipped without Octave),
each pair what the pairwise dunvel.csd and dunvel.coherence give it, one
channel what a one-dimensional series gives, either axis alike, and every
bad shape refused naming x; rows of channels are used without a copy."""
import os
import shutil
import subprocess
from pathlib import Path

import numpy as np
import pytest
from scipy import signal

import dunvel

REPOSITORY = Path(__file__).resolve().parents[2]
OCTAVE = os.environ.get("DUNVEL_OCTAVE_CLI") or shutil.which("octave-cli")
PLUGINS = Path(os.environ.get("DUNVEL_OCTAVE_PLUGINS") or REPOSITORY / "build" / "octave")
FS = 12.5


@pytest.fixture(scope="module")
def channels():
    """Three related channels, one per row: noise, the noise through a
    resonance with an offset, and a mix with a slow line."""
    rng = np.random.default_rng(31)
    n = 30001
    x = rng.standard_normal(n)
    y = signal.lfilter([0.02, 0.04, 0.02], [1.0, -1.71, 0.81], x) + 0.3 * rng.standard_normal(n) - 2.0
    z = 0.7 * x - 0.2 * y + 1e-3 * np.arange(n) + 5.0
    return np.vstack([x, y, z])


OPTION_SETS = {
    "defaults": {},
    "hanning_linear_no_overlap": {"window": "Hanning", "jdes": 200, "overlap": 0.0,
                                  "detrend": "series-linear", "confidence": 0.9},
    "kaiser_segment_linear": {"psll": 100, "jdes": 300, "overlap": 0.25,
                              "detrend": "linear"},
}
OCTAVE_NAMES = {"window": "Window", "psll": "PSLL", "jdes": "Jdes", "overlap": "Overlap",
                "detrend": "Detrend", "confidence": "Confidence"}
# What Octave writes, by name: the expression there. Per-channel values are
# nf-by-C there; the nf-by-C-by-C matrices are written as C-by-C-by-nf.
OCTAVE_VALUES = {
    "pxx": "Pxx", "p": "info.P", "lower": "info.lower", "upper": "info.upper", "f": "f",
    "enbw": "info.enbw", "r": "info.r", "L": "info.L", "m": "info.m", "K": "info.K",
    "shift": "info.shift", "dof": "info.dof", "overlap": "info.overlap",
    "pxy_re": "real(permute(info.Pxy, [2 3 1]))", "pxy_im": "imag(permute(info.Pxy, [2 3 1]))",
    "coherence": "permute(info.coherence, [2 3 1])",
}


# Python's detrend words -> dunvel_lpsd's: the same modes under Octave's names.
OCTAVE_DETRENDS = {"none": "none", "constant": "segment-mean", "linear": "segment-linear",
                   "series-mean": "mean", "series-linear": "linear"}


def octave_value(value, key=None):
    if key == "detrend":
        value = OCTAVE_DETRENDS[value]
    return f"'{value}'" if isinstance(value, str) else repr(float(value))


@pytest.fixture(scope="module")
def octave_results(channels, tmp_path_factory):
    if not (OCTAVE and (PLUGINS / "dunvel_lpsd_cross.mex").exists()):
        pytest.skip(f"the comparison with Octave needs octave-cli and the Octave plug-ins in {PLUGINS}")
    folder = tmp_path_factory.mktemp("octave_channels")
    channels.tofile(folder / "x.bin")  # rows one after the other: the N-by-3 matrix [x y z]
    lines = [f"addpath('{PLUGINS}'); addpath('{REPOSITORY / 'octave'}');",
             f"fid = fopen('{folder / 'x.bin'}'); X = reshape(fread(fid, Inf, 'double'), [], 3); fclose(fid);"]
    for name, options in OPTION_SETS.items():
        pairs = "".join(f", '{OCTAVE_NAMES[k]}', {octave_value(v, k)}" for k, v in options.items())
        lines.append(f"[Pxx, f, info] = dunvel_lpsd(X, {FS!r}{pairs});")
        for value, expression in OCTAVE_VALUES.items():
            path = folder / f"{name}.{value}"
            lines.append(f"fid = fopen('{path}', 'w'); fwrite(fid, {expression}, 'double'); fclose(fid);")
    script = folder / "channels.m"
    script.write_text("\n".join(lines) + "\n")
    subprocess.run([OCTAVE, "--no-gui", "--norc", "--no-history", "--quiet", str(script)],
                   check=True, timeout=120, capture_output=True)
    return {name: {value: np.fromfile(folder / f"{name}.{value}") for value in OCTAVE_VALUES}
            for name in OPTION_SETS}


@pytest.mark.parametrize("name", sorted(OPTION_SETS))
def test_channels_equal_octave_bit_for_bit(name, channels, octave_results):
    expected = octave_results[name]
    # Octave's matrix has the samples down its columns: the same layout as axis 0 here.
    result = dunvel.lpsd(channels.T, FS, axis=0, **OPTION_SETS[name])
    nf = result.f.size
    assert result.pxx.shape == (3, nf) and result.pxy.shape == (3, 3, nf)
    for column in ("pxx", "p", "lower", "upper"):
        np.testing.assert_array_equal(getattr(result, column), expected[column].reshape(3, nf),
                                      err_msg=column)
    for column in ("f", "enbw", "r", "L", "m", "K", "shift", "dof"):
        np.testing.assert_array_equal(getattr(result, column), expected[column], err_msg=column)
    assert result.overlap == expected["overlap"][0]
    def matrix(values):
        return values.reshape((3, 3, nf), order="F")
    np.testing.assert_array_equal(result.pxy.real, matrix(expected["pxy_re"]))
    np.testing.assert_array_equal(result.pxy.imag, matrix(expected["pxy_im"]))
    np.testing.assert_array_equal(result.coherence, matrix(expected["coherence"]))


def test_a_pair_is_what_the_pairwise_functions_give(channels):
    # Per-segment means, as scipy.signal.csd's detrend="constant" removes them.
    result = dunvel.lpsd(channels, FS, jdes=150, detrend="segment-mean")
    x, _, z = channels
    f, pxz = dunvel.csd(x, z, FS, jdes=150, detrend="constant")
    _, cxz = dunvel.coherence(x, z, FS, jdes=150, detrend="constant")
    np.testing.assert_array_equal(result.f, f)
    np.testing.assert_array_equal(result.pxy[0, 2], pxz)
    np.testing.assert_array_equal(result.pxy[2, 0], np.conj(pxz))
    np.testing.assert_array_equal(result.coherence[0, 2], cxz)
    np.testing.assert_array_equal(result.pxy[1, 1], result.pxx[1])
    np.testing.assert_array_equal(result.coherence[1, 1], 1.0)


def test_one_channel_and_either_axis(channels):
    series = channels[1]
    alone = dunvel.lpsd(series, FS, jdes=120, detrend="linear")
    assert alone.pxy is None and alone.coherence is None
    one = dunvel.lpsd(series[np.newaxis, :], FS, jdes=120, detrend="linear")
    for column in ("pxx", "p", "lower", "upper"):
        np.testing.assert_array_equal(getattr(one, column), getattr(alone, column)[np.newaxis, :])
    np.testing.assert_array_equal(one.dof, alone.dof)
    np.testing.assert_array_equal(one.pxy[0, 0], alone.pxx)
    rows = dunvel.lpsd(channels, FS, jdes=120, overlap=0.5)
    columns = dunvel.lpsd(np.asfortranarray(channels.T), FS, jdes=120, overlap=0.5, axis=-2)
    for column in ("pxx", "pxy", "coherence", "K"):
        np.testing.assert_array_equal(getattr(columns, column), getattr(rows, column))
    np.testing.assert_array_equal(rows.pxx[2], dunvel.lpsd(channels[2], FS, jdes=120, overlap=0.5).pxx)


def test_several_channels_plot_one_line_each(channels, pyplot):
    ax = dunvel.plot_asd(dunvel.lpsd(channels, FS, jdes=50))
    assert len(ax.get_lines()) == 3


SERIES = np.random.default_rng(8).standard_normal((2, 4096))


@pytest.mark.parametrize("x, options, error, message", [
    (SERIES.reshape(2, 2, 2048), {}, ValueError,
     r"x must be one-dimensional, or two-dimensional with one channel along one axis, not of shape \(2, 2, 2048\)"),
    (np.empty((3, 0)), {}, ValueError,
     r"x must hold at least one channel of at least one sample, not of shape \(3, 0\)"),
    (np.empty((0, 4096)), {}, ValueError, r"x must hold at least one channel"),
    (SERIES, {"axis": 2}, ValueError, r"axis 2 is out of range for x of shape \(2, 4096\)"),
    (SERIES[0], {"axis": 1}, ValueError, r"axis 1 is out of range for x of shape \(4096,\)"),
    (SERIES, {"axis": 0.0}, TypeError, "axis must be an integer"),
    (np.where(np.arange(8192).reshape(2, 4096) == 5000, np.nan, SERIES), {}, ValueError,
     "x must hold finite numbers only"),
    (np.ones((1025, 64)), {"jdes": 5, "kmin": 1}, ValueError,
     "x has 1025 channels: at most 1024 are taken"),
])
def test_bad_shapes_are_refused_naming_x(x, options, error, message):
    with pytest.raises(error, match=message):
        dunvel.lpsd(x, 10.0, **options)


@pytest.mark.parametrize("axis", [-1, 0])
def test_channels_read_in_blocks_give_the_in_memory_matrices(tmp_path, axis):
    stored = SERIES if axis == -1 else SERIES.T.copy()
    stored.tofile(tmp_path / "x.raw")
    mapped = np.memmap(tmp_path / "x.raw", dtype="<f8", mode="r", shape=stored.shape)
    want = dunvel.lpsd(stored, 10.0, jdes=60, axis=axis)
    for got in (dunvel.lpsd(mapped, 10.0, jdes=60, axis=axis),
                dunvel.lpsd(stored, 10.0, jdes=60, axis=axis, block_size=1024)):
        for field in ("pxx", "p", "lower", "upper", "pxy", "coherence", "K", "dof"):
            np.testing.assert_array_equal(getattr(got, field), getattr(want, field))


def test_channels_as_contiguous_rows_are_used_without_a_copy(traced_peak):
    x = np.random.default_rng(2).standard_normal((2, 2**20))  # 16 MiB
    assert traced_peak(lambda: dunvel.lpsd(x, 1.0, jdes=10, detrend="none")) < x.nbytes / 4
    assert traced_peak(lambda: dunvel.lpsd(x.T, 1.0, jdes=10, detrend="none", axis=0)) < x.nbytes / 4
    samples_down = np.ascontiguousarray(x.T)  # the same channels, rows of samples: copied once
    assert traced_peak(lambda: dunvel.lpsd(samples_down, 1.0, jdes=10, detrend="none", axis=0)) >= x.nbytes
