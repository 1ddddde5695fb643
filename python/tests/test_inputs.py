"""Input handling at the package's boundary: what is accepted and converted
once, what is used without a copy, and the bad-input table, each bad kind
refused with its exception type and a message naming the argument."""

import numpy as np
import pytest

import dunvel

SERIES = np.random.default_rng(7).standard_normal(4096)


def plan(**changes):
    arguments = dict(n=SERIES.size, fs=10.0, jdes=20)
    arguments.update(changes)
    return lambda: dunvel.lpsd_plan(**arguments)


def lpsd(**changes):
    arguments = dict(x=SERIES, fs=10.0, jdes=20)
    arguments.update(changes)
    return lambda: dunvel.lpsd(**arguments)


def lpsd_core(**changes):
    arguments = dict(x=SERIES, fs=10.0, m=[4.0, 8.0], L=[256.0, 512.0], window="Hanning")
    arguments.update(changes)
    return lambda: dunvel.lpsd_core(**arguments)


BAD_INPUTS = [
    # id, call, exception, start of the message
    ("x_complex", lpsd_core(x=SERIES + 1j), TypeError, "x must hold real numbers, not complex"),
    ("x_object", lpsd_core(x=np.array([1.0, None, 3.0])), TypeError, "x must hold real numbers, not object"),
    ("x_text", lpsd_core(x=["1", "2", "3"]), TypeError, "x must hold real numbers, not <U1"),
    ("cross_x_a_missing_file", lambda: dunvel.coherence("absent/rec.npy", SERIES),
     FileNotFoundError, "cannot open 'absent/rec.npy': No such file or directory"),
    ("cross_y_a_raw_file_name", lambda: dunvel.csd(SERIES, "rec.raw"), ValueError,
     "y as a file name must name a .npy file, not 'rec.raw'"),
    ("x_ragged", lpsd_core(x=[[1.0, 2.0], [3.0]]), ValueError, "x must be a one-dimensional array of real numbers"),
    ("x_empty", lpsd_core(x=[]), ValueError, "x must not be empty"),
    ("x_two_dimensional", lpsd_core(x=SERIES.reshape(64, 64)), ValueError, "x must be one-dimensional, not of shape (64, 64)"),
    ("x_scalar", lpsd_core(x=3.0), ValueError, "x must be one-dimensional, not of shape ()"),
    ("x_not_finite", lpsd(x=np.r_[SERIES, np.nan]), ValueError, "x must hold finite numbers only"),
    ("lpsd_x_complex", lpsd(x=SERIES.astype(complex)), TypeError, "x must hold real numbers, not complex"),
    ("lpsd_x_empty", lpsd(x=np.empty(0, np.int16)), ValueError, "x must not be empty"),
    ("lpsd_fs_negative", lpsd(fs=-1), ValueError, "fs must be above 0"),
    ("lpsd_window_unknown", lpsd(window="nope"), ValueError, "window: unknown window 'nope'"),
    ("lpsd_psll_not_whole", lpsd(psll=99.5), ValueError, "psll"),
    ("lpsd_flattop_psll_too_high", lpsd(window="Flattop", psll=249), ValueError, "psll"),
    ("lpsd_kmin_too_large", lpsd(kmin=5000), ValueError, "4096 samples are too few for kmin = 5000"),
    ("detrend_unknown", lpsd(detrend="quadratic"), ValueError, "detrend must be False, 'none', 'constant', 'linear', 'series-mean' or 'series-linear', not 'quadratic'"),
    ("detrend_true", lpsd(detrend=True), ValueError, "detrend must be False or a word, not True"),
    ("detrend_not_text", lpsd(detrend=1), TypeError, "detrend must be False or a str, not int"),
    ("overlap_one", lpsd(overlap=1.0), ValueError, "overlap must lie in [0, 1), not 1.0"),
    ("overlap_text", lpsd(overlap="half"), TypeError, "overlap must be a real number"),
    ("confidence_one", lpsd(confidence=1.0), ValueError, "confidence must lie in (0, 1), not 1.0"),
    ("fs_zero", lpsd_core(fs=0.0), ValueError, "fs must be above 0"),
    ("fs_nan", lpsd_core(fs=np.nan), ValueError, "fs must be finite"),
    ("fs_text", lpsd_core(fs="10"), TypeError, "fs must be a real number"),
    ("fs_complex", plan(fs=10j), TypeError, "fs must be a real number"),
    ("window_unknown", plan(window="Hann-ish"), ValueError, "window: unknown window 'Hann-ish'"),
    ("window_not_text", plan(window=3), TypeError, "window must be a window name"),
    ("psll_out_of_range", plan(psll=20), ValueError, "psll"),
    ("psll_text", plan(psll="high"), TypeError, "psll must be a real number"),
    ("jdes_too_small", plan(jdes=1), ValueError, "jdes must be at least 2"),
    ("jdes_fraction", plan(jdes=20.5), TypeError, "jdes must be an integer"),
    ("kdes_too_small", plan(kdes=0.5), ValueError, "kdes must be at least 1"),
    ("kmin_zero", plan(kmin=0), ValueError, "kmin must be at least 1"),
    ("fmin_negative", plan(fmin=-1.0), ValueError, "fmin must be above 0"),
    ("fmax_beyond_nyquist", plan(fmax=6.0), ValueError, "fmax"),
    ("m_two_dimensional", lpsd_core(m=[[4.0, 8.0]]), ValueError, "m must be one-dimensional"),
    ("L_complex", lpsd_core(L=[256j, 512j]), TypeError, "L must hold real numbers"),
    ("m_and_L_differ", lpsd_core(m=[4.0]), ValueError, "m and L must be equally long"),
    ("L_beyond_x", lpsd_core(L=[256.0, 5000.0]), ValueError, "L[1] = 5000.0 gives a segment length outside 1 ... len(x) = 4096"),
    ("L_below_one", lpsd_core(L=[0.4, 512.0]), ValueError, "L[0] = 0.4 gives a segment length outside"),
    ("m_not_finite", lpsd_core(m=[np.inf, 8.0]), ValueError, "m and L must hold finite numbers only"),
    ("core_window_unknown", lpsd_core(window="nope"), ValueError, "window: unknown window 'nope'"),
    ("plan_n_zero", lambda: dunvel.lpsd_plan(0, 1.0), ValueError, "n must be at least 1"),
    ("plan_n_fraction", lambda: dunvel.lpsd_plan(10.5, 1.0), TypeError, "n must be an integer"),
    ("window_length_zero", lambda: dunvel.window("Hanning", 0), ValueError, "n must be at least 1"),
    ("window_name_unknown", lambda: dunvel.window("Hann-ish", 8), ValueError, "name: unknown window 'Hann-ish'"),
    ("window_name_with_nul", lambda: dunvel.window("Hanning\0", 8), ValueError, "name: unknown window 'Hanning\\x00'"),
]


@pytest.mark.parametrize("call, error, message", [case[1:] for case in BAD_INPUTS],
                         ids=[case[0] for case in BAD_INPUTS])
def test_bad_input_is_refused_naming_the_argument(call, error, message, capfd):
    with pytest.raises(error) as raised:
        call()
    # The libraries' own texts say PSLL, Kmin, ... in the Octave options' case.
    assert message.lower() in str(raised.value).lower()
    assert capfd.readouterr() == ("", "")


def test_every_real_type_is_accepted_and_converted_once():
    counts = (SERIES * 1000).astype(np.int16)
    m, L = [3.0, 7.25], [100.0, 1000.0]
    expected = dunvel.lpsd_core(counts.astype(np.float64), 10.0, m, L).pxx
    strided = np.repeat(counts.astype(np.float64), 2)[::2]
    for same in (counts, counts.tolist(), counts.astype(np.float32), counts.astype(np.int64),
                 counts.astype(np.int32), strided, tuple(counts)):
        np.testing.assert_array_equal(dunvel.lpsd_core(same, 10.0, m, L).pxx, expected)
    np.testing.assert_array_equal(dunvel.lpsd_core(counts, 10, np.array(m, np.float32), (100, 1000)).pxx,
                                  expected)


def test_contiguous_float64_series_is_used_without_a_copy(traced_peak):
    x = np.random.default_rng(1).standard_normal(2**21)  # 16 MiB
    m, L = [10.0, 30.0], [4096.0, 2.0**20]
    # A copy of x would show in the peak.
    assert traced_peak(lambda: dunvel.lpsd_core(x, 1.0, m, L, "Hanning")) < x.nbytes / 4
    assert traced_peak(lambda: dunvel.lpsd_core(x.astype(np.float32), 1.0, m, L, "Hanning")) >= x.nbytes
