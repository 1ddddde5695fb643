"""Two channels: one pair of a series with itself is the core's spectrum bit
for bit; the estimates against a direct NumPy computation of the same
segments; a transfer function through scipy.signal.lfilter within its
stated uncertainty; every refusal names its argument."""
import numpy as np
import pytest
from scipy import signal

import dunvel

FS = 10.0


@pytest.fixture(scope="module")
def pair():
    rng = np.random.default_rng(17)
    x = rng.standard_normal(3 * 8192 + 5)
    y = signal.lfilter([0.3, 0.2], [1.0, -0.6], x) + 0.2 * rng.standard_normal(x.size) + 5.0
    return x, y


def test_a_series_with_itself_is_the_core_bit_for_bit(pair):
    x, _ = pair
    r = dunvel.cross_spectra(x, x, FS, jdes=60, overlap=0.0, detrend=False)
    plan = dunvel.lpsd_plan(x.size, FS, jdes=60)
    core = dunvel.lpsd_core(x, FS, plan.m, plan.L)
    np.testing.assert_array_equal(r.pxx, core.pxx)
    np.testing.assert_array_equal(r.pxy.real, core.pxx)
    np.testing.assert_array_equal(r.pxy.imag, 0.0)
    np.testing.assert_array_equal(r.K, plan.K)
    np.testing.assert_array_equal(r.dof, 2 * plan.K)


def direct(x, y, fs, window, m, L, overlap, detrend):
    """The estimate written out with NumPy: segments, scipy's detrend, the bin."""
    length = int(np.floor(L + 0.5))
    w = dunvel.window(window, length, psll=150).samples
    shift = max(1, int(np.floor((1 - overlap) * length + 0.5)))
    starts = np.arange(0, x.size - length + 1, shift)
    kernel = w * np.exp(-2j * np.pi * m * np.arange(length) / L)

    def bins(series):
        segments = np.stack([series[s:s + length] for s in starts])
        if detrend:
            segments = signal.detrend(segments, type=detrend, axis=-1)
        return segments @ kernel

    X, Y = bins(x), bins(y)
    scale = 2 / (fs * np.sum(w**2))
    pxy = scale * np.mean(np.conj(X) * Y)
    pxx = scale * np.mean(np.abs(X) ** 2)
    pyy = scale * np.mean(np.abs(Y) ** 2)
    return pxy, pxx, pyy, starts.size


@pytest.mark.parametrize("window, overlap, detrend", [
    ("Hanning", 0.5, "constant"), ("Kaiser", None, "linear"), ("HFT95", 0.0, False),
])
def test_estimates_against_the_segments_written_out(pair, window, overlap, detrend):
    x, y = pair
    r = dunvel.cross_spectra(x, y, FS, window=window, jdes=15, overlap=overlap, detrend=detrend)
    for j in range(r.f.size):
        m = r.f[j] * r.L[j] / FS
        pxy, pxx, pyy, K = direct(x, y, FS, window, m, r.L[j], r.overlap, detrend)
        assert r.K[j] == K
        assert abs(r.pxy[j] - pxy) <= 1e-10 * abs(pxy)
        assert r.pxx[j] == pytest.approx(pxx, rel=1e-10)
        assert r.pyy[j] == pytest.approx(pyy, rel=1e-10)
        assert r.coherence[j] == pytest.approx(abs(pxy) ** 2 / (pxx * pyy), rel=1e-9)
        assert r.H[j] == pytest.approx(pxy / pxx, rel=1e-9)
    f, pxy = dunvel.csd(x, y, FS, window=window, jdes=15, overlap=overlap, detrend=detrend)
    np.testing.assert_array_equal(pxy, r.pxy)
    f, cxy = dunvel.coherence(x, y, FS, window=window, jdes=15, overlap=overlap, detrend=detrend)
    np.testing.assert_array_equal(cxy, r.coherence)


def test_transfer_function_within_its_stated_uncertainty():
    rng = np.random.default_rng(5)
    x = rng.standard_normal(2**17)
    b, a = [0.02, 0.04, 0.02], [1.0, -1.71, 0.81]
    y = signal.lfilter(b, a, x) + 0.3 * rng.standard_normal(x.size)
    tf = dunvel.transfer_function(x, y, 100.0, jdes=400, kdes=30, confidence=0.99)
    truth = signal.freqz(b, a, worN=tf.f, fs=100.0)[1]
    low, high = tf.magnitude_interval
    phase_error = np.angle(np.exp(1j * (tf.phase - np.angle(truth))))
    assert np.mean((low <= np.abs(truth)) & (np.abs(truth) <= high)) >= 0.95
    assert np.mean(np.abs(phase_error) <= tf.coverage * tf.phase_sigma) >= 0.95
    # Not stated far too large: at one sigma the magnitude holds about 68 %.
    assert 0.5 <= np.mean(np.abs(tf.magnitude - np.abs(truth)) <= tf.magnitude_sigma) <= 0.85
    assert tf.coverage == pytest.approx(2.5758293035489004, rel=1e-13)


def test_the_confidence_region_covers_the_true_response_at_its_level():
    # Twelve records of a filter with output noise, the default options: the
    # circle of each frequency holds the exact response at 95 +/- 2 % of the
    # (record, frequency) cases where it is defined, and its bounds hold it
    # wherever the circle does.
    b, a = [0.02, 0.04, 0.02], [1.0, -1.71, 0.81]
    inside, bounded = [], []
    for seed in range(12):
        rng = np.random.default_rng(seed)
        x = rng.standard_normal(2**16 + 2000)
        y = signal.lfilter(b, a, x)[2000:] + 0.3 * rng.standard_normal(2**16)
        tf = dunvel.transfer_function(x[2000:], y, 100.0, jdes=300, kdes=20, confidence=0.95)
        truth = signal.freqz(b, a, worN=tf.f, fs=100.0)[1]
        defined = np.isfinite(tf.radius)
        assert defined.mean() > 0.9
        (low, high), (phase_low, phase_high) = tf.magnitude_interval, tf.phase_interval
        within = (low <= np.abs(truth)) & (np.abs(truth) <= high)
        offset = np.angle(truth / tf.H)
        within &= (phase_low - tf.phase <= offset) & (offset <= phase_high - tf.phase)
        circle = np.abs(truth - tf.H) <= tf.radius
        inside.append(circle[defined])
        bounded.append(within[defined] | ~circle[defined])
    assert np.concatenate(inside).mean() == pytest.approx(0.95, abs=0.02)
    assert np.concatenate(bounded).all()


def test_the_region_bounds_are_those_of_the_f_distribution_circle(pair):
    from scipy import stats
    x, y = pair
    y = y + 3.0 * np.random.default_rng(9).standard_normal(y.size)
    tf = dunvel.transfer_function(x, y, FS, jdes=60, confidence=0.9)
    m = tf.dof - 2
    with np.errstate(invalid="ignore"):
        factor = 2 * stats.f.ppf(0.9, 2, m) / m
        residual = np.maximum(tf.pyy - np.abs(tf.pxy) ** 2 / tf.pxx, 0)
    defined = m > 0
    np.testing.assert_allclose(tf.radius[defined],
                               np.sqrt(factor * residual / tf.pxx)[defined], rtol=1e-10)
    assert np.isnan(tf.radius[~defined]).all()
    low, high = tf.magnitude_interval
    assert (low[defined] >= 0).all() and (low[defined] <= tf.magnitude[defined]).all()
    np.testing.assert_allclose(high[defined], (tf.magnitude + tf.radius)[defined], rtol=1e-15)
    # Where the circle holds 0 the phase is free: the whole circle about the estimate.
    spread = (tf.phase_interval[1] - tf.phase_interval[0]) / 2
    holds_origin = defined & (tf.radius >= tf.magnitude)
    assert holds_origin.any() and (~holds_origin & defined).any()
    np.testing.assert_allclose(spread[holds_origin], np.pi, rtol=1e-15)
    assert (low[holds_origin] == 0).all()
    assert (spread[defined & ~holds_origin] < np.pi / 2).all()


def test_a_catalogue_window_needs_no_level(pair):
    x, y = pair
    r = dunvel.cross_spectra(x, y, FS, window="hann", psll=None, jdes=20)
    np.testing.assert_array_equal(r.pxx, dunvel.cross_spectra(x, y, FS, window="Hanning",
                                                              jdes=20).pxx)


def test_density_intervals_hold_the_estimate(pair):
    x, y = pair
    r = dunvel.cross_spectra(x, y, FS, jdes=40, confidence=0.95)
    assert np.all(r.pxx_interval[0] < r.pxx) and np.all(r.pxx < r.pxx_interval[1])
    assert np.all(r.pyy_interval[0] < r.pyy) and np.all(r.pyy < r.pyy_interval[1])
    assert np.all(r.dof < 2 * r.K) and r.overlap == pytest.approx(0.7337, abs=1e-4)


@pytest.mark.parametrize("arguments, error, match", [
    (dict(y=np.ones(99)), ValueError, "x and y must be equally long, not 100 and 99"),
    (dict(overlap=1.0), ValueError, r"overlap must lie in \[0, 1\), not 1.0"),
    (dict(overlap=-0.5), ValueError, "overlap must lie in"),
    (dict(overlap="half"), TypeError, "overlap must be a real number"),
    (dict(detrend="quadratic"), ValueError, "detrend must be False, 'none', 'constant', 'linear', "
                                            "'series-mean' or 'series-linear', not 'quadratic'"),
    (dict(detrend=True), ValueError, "detrend must be False or a word, not True"),
    (dict(confidence=95), ValueError, r"confidence must lie in \(0, 1\), not 95"),
    (dict(confidence=float("nan")), ValueError, "confidence must be finite"),
    (dict(y=np.ones(100) * 1j), TypeError, "y must hold real numbers"),
    (dict(x=np.full(100, np.nan)), ValueError, "x and y must hold finite numbers only"),
])
def test_refusals_name_the_argument(arguments, error, match):
    call = dict(x=np.arange(100.0), y=np.ones(100), fs=1.0, jdes=5)
    call.update(arguments)
    with pytest.raises(error, match=match):
        dunvel.cross_spectra(**call)
