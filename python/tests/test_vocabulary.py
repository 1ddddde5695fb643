"""One vocabulary across the estimates: every detrend word against a
reference written out with NumPy and SciPy or against the canonical word it
spells, the same defaults (detrend, overlap, window, fs) in lpsd, the cross
functions and dunvel.dask, results that unpack as SciPy's, and refusals of
the right kind in Python's words only."""
import numpy as np
import pytest
from scipy import signal

import dunvel

FS = 4.0


@pytest.fixture(scope="module")
def pair():
    rng = np.random.default_rng(2027)
    n = 6001
    t = np.arange(n)
    x = rng.standard_normal(n) + 3.0 + 2e-3 * t
    y = signal.lfilter([0.4, 0.1], [1.0, -0.5], x) + 0.3 * rng.standard_normal(n) - 1.0 - 1e-3 * t
    return x, y


def written_out(x, y, result, j, per_segment):
    """pxx, pyy and pxy at frequency j of result from its segments, each
    detrended by scipy.signal.detrend(type=per_segment) when given."""
    length = int(result.L[j])
    m = result.f[j] * result.L[j] / FS
    w = dunvel.window(result.window, length, psll=150).samples
    shift = int(result.shift[j])
    starts = np.arange(0, x.size - length + 1, shift)
    kernel = w * np.exp(-2j * np.pi * m * np.arange(length) / result.L[j])

    def bins(series):
        segments = np.stack([series[s:s + length] for s in starts])
        if per_segment:
            segments = signal.detrend(segments, type=per_segment, axis=-1)
        return segments @ kernel

    X, Y = bins(x), bins(y)
    scale = 2 / (FS * np.sum(w**2))
    return (scale * np.mean(np.abs(X) ** 2), scale * np.mean(np.abs(Y) ** 2),
            scale * np.mean(np.conj(X) * Y))


# word, the series handed to the estimate after the whole-series step, the
# per-segment step of scipy.signal.detrend
REFERENCES = {
    "none": (lambda s: s, None),
    "constant": (lambda s: s, "constant"),
    "linear": (lambda s: s, "linear"),
    "series-mean": (lambda s: s - np.mean(s), None),
    "series-linear": (lambda s: signal.detrend(s, type="linear"), None),
}


@pytest.mark.parametrize("word", sorted(REFERENCES))
def test_every_canonical_word_against_its_reference(pair, word):
    x, y = pair
    whole, per_segment = REFERENCES[word]
    rx, ry = whole(x), whole(y)
    single = dunvel.lpsd(x, FS, window="Hanning", jdes=12, detrend=word)
    cross = dunvel.cross_spectra(x, y, FS, window="Hanning", jdes=12, detrend=word)
    assert single.detrend == cross.detrend == word
    for j in range(single.f.size):
        pxx, pyy, pxy = written_out(rx, ry, single, j, per_segment)
        assert single.pxx[j] == pytest.approx(pxx, rel=1e-9)
        assert cross.pxx[j] == pytest.approx(pxx, rel=1e-9)
        assert cross.pyy[j] == pytest.approx(pyy, rel=1e-9)
        assert abs(cross.pxy[j] - pxy) <= 1e-9 * abs(pxy)


@pytest.mark.parametrize("word, canonical", [
    (False, "none"), ("NONE", "none"), ("Constant", "constant"), ("LINEAR", "linear"),
    ("mean", "series-mean"), ("segment-mean", "constant"), ("segment-linear", "linear"),
    ("Series-Linear", "series-linear"),
])
def test_spellings_give_the_numbers_of_their_canonical_word(pair, word, canonical):
    x, y = pair
    got = dunvel.lpsd(np.vstack([x, y]), FS, jdes=30, detrend=word)
    want = dunvel.lpsd(np.vstack([x, y]), FS, jdes=30, detrend=canonical)
    assert got.detrend == canonical
    np.testing.assert_array_equal(got.pxx, want.pxx)
    np.testing.assert_array_equal(got.pxy, want.pxy)
    cross = dunvel.cross_spectra(x, y, FS, jdes=30, detrend=word)
    assert cross.detrend == canonical
    np.testing.assert_array_equal(cross.pxy, want.pxy[0, 1])


def test_the_defaults_are_the_same_in_every_estimate(pair):
    x, y = pair
    both = dunvel.lpsd(np.vstack([x, y]))
    cross = dunvel.cross_spectra(x, y)
    f, cxy = dunvel.coherence(x, y)
    _, pxy = dunvel.csd(x, y)
    tf = dunvel.transfer_function(x, y)
    np.testing.assert_array_equal(both.f, f)
    np.testing.assert_array_equal(both.coherence[0, 1], cxy)
    np.testing.assert_array_equal(both.pxy[0, 1], pxy)
    np.testing.assert_array_equal(both.pxx[0], cross.pxx)
    np.testing.assert_array_equal(both.pxx[1], cross.pyy)
    np.testing.assert_array_equal(tf.H, cross.H)
    alone = dunvel.lpsd(x)
    np.testing.assert_array_equal(alone.pxx, both.pxx[0])
    # The defaults spelled out: fs 1, Kaiser at 150 dB, the window's own
    # overlap, the whole series' mean.
    spelled = dunvel.lpsd(x, 1.0, window="Kaiser", psll=150, overlap=None, detrend="series-mean")
    np.testing.assert_array_equal(spelled.pxx, alone.pxx)
    assert (alone.detrend, cross.detrend, alone.window, cross.window) == (
        "series-mean", "series-mean", "Kaiser", "Kaiser")
    assert alone.overlap == cross.overlap == pytest.approx(0.7337, abs=1e-4)
    # The whole series' mean, not each segment's: the default differs from "constant".
    assert not np.array_equal(alone.pxx, dunvel.lpsd(x, detrend="constant").pxx)


def test_fs_is_a_keyword_with_default_one(pair):
    x, y = pair
    np.testing.assert_array_equal(dunvel.lpsd(x, fs=2.0, jdes=20).pxx,
                                  dunvel.lpsd(x, 2.0, jdes=20).pxx)
    np.testing.assert_array_equal(dunvel.lpsd(x, jdes=20).f, dunvel.lpsd(x, 1.0, jdes=20).f)
    np.testing.assert_array_equal(dunvel.csd(x, y, fs=2.0, jdes=20)[1],
                                  dunvel.csd(x, y, 2.0, jdes=20)[1])
    assert dunvel.lpsd(x, fs=2.0, jdes=20).f[-1] == pytest.approx(2 * dunvel.lpsd(x, jdes=20).f[-1])


def test_results_unpack_as_scipy_results_do(pair):
    x, y = pair
    result = dunvel.lpsd(x, FS, jdes=20)
    f, pxx = result
    assert f is result.f and pxx is result.pxx
    f, pxy = dunvel.cross_spectra(x, y, FS, jdes=20)
    assert np.array_equal(pxy, dunvel.csd(x, y, FS, jdes=20)[1])
    tf = dunvel.transfer_function(x, y, FS, jdes=20)
    f, H = tf
    assert H is tf.H and isinstance(tf, dunvel.CrossSpectra)
    assert tf.magnitude_interval.shape == (2, f.size)
    f, cxy = dunvel.coherence(x, y, FS, jdes=20)
    assert cxy.shape == f.shape
    p, pxx, enbw = dunvel.lpsd_core(x, FS, [3.0], [100.0])
    assert pxx.shape == (1,)


def test_a_repr_is_a_line_not_arrays(pair):
    x, y = pair
    for value in (dunvel.lpsd(x, FS, jdes=20), dunvel.lpsd(np.vstack([x, y]), FS, jdes=20),
                  dunvel.cross_spectra(x, y, FS, jdes=20), dunvel.transfer_function(x, y, FS, jdes=20),
                  dunvel.lpsd_plan(x.size, FS, jdes=20), dunvel.lpsd_core(x, FS, [3.0], [100.0])):
        text = repr(value)
        assert "\n" not in text and len(text) < 160 and "array" not in text, text
    assert repr(dunvel.lpsd(np.vstack([x, y]), FS, jdes=20, detrend=False)).startswith(
        "LpsdResult(2 channels, ")


# ---- refusals ----------------------------------------------------------------------

X = np.random.default_rng(3).standard_normal(3000)


def _dask_lpsd(**options):
    dask_module = pytest.importorskip("dunvel.dask")
    return dask_module.lpsd(X, **options)


REFUSALS = [
    # id, call, exception, the whole message
    ("lpsd_detrend_true", lambda: dunvel.lpsd(X, detrend=True), ValueError,
     "detrend must be False or a word, not True: say what to remove, e.g. 'constant' or 'linear'"),
    ("cross_detrend_true", lambda: dunvel.coherence(X, X, detrend=True), ValueError,
     "detrend must be False or a word, not True: say what to remove, e.g. 'constant' or 'linear'"),
    ("cross_detrend_unknown", lambda: dunvel.csd(X, X, detrend="mean-ish"), ValueError,
     "detrend must be False, 'none', 'constant', 'linear', 'series-mean' or 'series-linear', "
     "not 'mean-ish'"),
    ("lpsd_detrend_number", lambda: dunvel.lpsd(X, detrend=0), TypeError,
     "detrend must be False or a str, not int"),
    ("lpsd_overlap", lambda: dunvel.lpsd(X, overlap=1.0), ValueError,
     "overlap must lie in [0, 1), not 1.0"),
    ("cross_overlap", lambda: dunvel.transfer_function(X, X, overlap=1.0), ValueError,
     "overlap must lie in [0, 1), not 1.0"),
    ("lpsd_confidence", lambda: dunvel.lpsd(X, confidence=0), ValueError,
     "confidence must lie in (0, 1), not 0.0"),
    ("lpsd_not_finite", lambda: dunvel.lpsd(np.r_[X, np.inf]), ValueError,
     "x must hold finite numbers only"),
    ("lpsd_too_short", lambda: dunvel.lpsd(X[:10], jdes=5), ValueError,
     "10 samples are too few for this window and kmin = 2: no frequency is left"),
    ("lpsd_kmin", lambda: dunvel.lpsd(X, kmin=3001), ValueError,
     "3000 samples are too few for kmin = 3001 segments"),
    ("plan_kmin", lambda: dunvel.lpsd_plan(3000, 1.0, kmin=3001), ValueError,
     "3000 samples are too few for kmin = 3001 segments"),
    ("lpsd_band", lambda: dunvel.lpsd(X, fmin=0.3, fmax=0.2), ValueError,
     "fmin = 0.3 must lie below fmax = 0.2"),
    ("lpsd_fmax", lambda: dunvel.lpsd(X, fmax=0.6), ValueError, "fmax must be at most fs/2 = 0.5, not 0.6"),
    ("cross_fmin", lambda: dunvel.cross_spectra(X, X, 10.0, fmin=6.0), ValueError,
     "fmin must be at most fs/2 = 5, not 6"),
    ("lpsd_kaiser_level", lambda: dunvel.lpsd(X, psll=20), ValueError,
     "psll of a Kaiser window must be a whole number of dB from 25 to 250, not 20"),
    ("cross_flattop_level", lambda: dunvel.csd(X, X, window="Flattop", psll=249), ValueError,
     "psll of a Flattop window must be a whole number of dB from 0 to 248, not 249"),
    ("lpsd_fs_range", lambda: dunvel.lpsd(X, 1e-200), ValueError,
     "fs must lie from 1e-100 to 1e+100, not 1e-200"),
    ("lpsd_fs_text", lambda: dunvel.lpsd(X, fs="1"), TypeError, "fs must be a real number, not str"),
    ("core_kaiser_level", lambda: dunvel.lpsd_core(X, 1.0, [3.0], [100.0], "Kaiser", psll=20),
     ValueError, "psll of a Kaiser window must lie from 25 to 250 dB, not 20"),
    ("window_kaiser_level", lambda: dunvel.window("Kaiser", 8, psll=20), ValueError,
     "psll of a Kaiser window must lie from 25 to 250 dB, not 20"),
    ("window_flattop_level", lambda: dunvel.window("Flattop", 8, psll=249), ValueError,
     "psll of a Flattop window must lie below 248.4 dB (the catalogue's flat-top window with "
     "the lowest side lobes), not 249"),
    ("window_unknown", lambda: dunvel.lpsd(X, window="nope"), ValueError,
     "window: unknown window 'nope'; use Kaiser, Flattop or one of dunvel.window_names()"),
    ("lpsd_missing_file", lambda: dunvel.lpsd("/nonexistent/x.npy"), FileNotFoundError, None),
    ("stream_detrend", lambda: dunvel.Stream(1000, detrend="series-mean"), ValueError,
     "detrend of a stream must be False, 'none', 'constant' or 'linear', not 'series-mean': "
     "a whole-series trend is not known while the samples arrive"),
    ("blocks_overlap", lambda: dunvel.lpsd(X, block_size=1000, overlap=1.5), ValueError,
     "overlap must lie in [0, 1), not 1.5"),
    ("dask_overlap", lambda: _dask_lpsd(overlap=-0.5), ValueError,
     "overlap must lie in [0, 1), not -0.5"),
    ("progress_kind", lambda: dunvel.lpsd(X, progress="yes"), TypeError,
     "progress must be True, False, None or a callable, not str"),
    ("dask_confidence", lambda: _dask_lpsd(confidence=2), ValueError,
     "confidence must lie in (0, 1), not 2.0"),
]


@pytest.mark.parametrize("call, error, message", [case[1:] for case in REFUSALS],
                         ids=[case[0] for case in REFUSALS])
def test_refusals_speak_python(call, error, message, capfd):
    with pytest.raises(error) as raised:
        call()
    text = str(raised.value)
    if message is not None:
        assert text == message
    for foreign in ("dunvel_", "###", "[]", "'Jdes'", "'Overlap'", "'Detrend'", "PSLL", "Kmin",
                    "lpsd:", "taperkit"):
        assert foreign not in text, text
    assert capfd.readouterr() == ("", "")


def test_a_missing_file_says_why_in_the_systems_words(tmp_path):
    missing = tmp_path / "gone.npy"
    with pytest.raises(FileNotFoundError) as raised:
        dunvel.lpsd(missing)
    assert str(raised.value) == f"cannot open '{missing}': No such file or directory"
