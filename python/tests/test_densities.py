"""Spectra: the core against scipy.signal.welch at whole bins, the plan's
promises, and the one-call spectrum's physical scale and detrending."""
import numpy as np
import pytest
from scipy import signal

import dunvel

FS = 12.5


@pytest.fixture(scope="module")
def series():
    return np.random.default_rng(11).standard_normal(3 * 4096 + 77)


@pytest.mark.parametrize("window, psll", [
    ("Rectangular", None), ("Hanning", None), ("HFT248D", None), ("Kaiser", 150), ("Kaiser", 33),
])
def test_core_at_whole_bins_equals_welch(series, window, psll):
    lengths = np.array([64.0, 256.0, 1000.0, 4096.0])
    bins = np.array([3.0, 17.0, 100.0, 2000.0])
    p, pxx, enbw = dunvel.lpsd_core(series, FS, bins, lengths, window, psll=psll)
    for j, (L, m) in enumerate(zip(lengths.astype(int), bins.astype(int))):
        samples = dunvel.window(window, L, psll=psll).samples
        options = dict(fs=FS, window=samples, nperseg=L, noverlap=0, detrend=False)
        _, density = signal.welch(series, scaling="density", **options)
        _, spectrum = signal.welch(series, scaling="spectrum", **options)
        assert pxx[j] == pytest.approx(density[m], rel=1e-13)
        assert p[j] == pytest.approx(spectrum[m], rel=1e-13)
        assert enbw[j] == pytest.approx(FS * np.sum(samples**2) / np.sum(samples) ** 2, rel=1e-13)


def test_core_takes_a_window_object_by_its_name_and_level(series):
    w = dunvel.window("Flattop", 64, psll=100)
    by_object = dunvel.lpsd_core(series, FS, [5.5], [300.0], w)
    by_name = dunvel.lpsd_core(series, FS, [5.5], [300.0], "HFT116D")
    np.testing.assert_array_equal(by_object.pxx, by_name.pxx)


def test_core_with_an_empty_plan_gives_empty_results(series):
    p, pxx, enbw = dunvel.lpsd_core(series, FS, [], [], "Hanning")
    assert p.shape == pxx.shape == enbw.shape == (0,)


def test_plan_keeps_main_lobes_clear_and_averages_at_least_kmin():
    for window in ("Kaiser", "Hanning", "Flattop"):
        plan = dunvel.lpsd_plan(10**5, FS, window=window, psll=150, jdes=300, kmin=3)
        assert plan.f.size > 50 and np.all(np.diff(plan.f) > 0)
        assert np.all(plan.m >= plan.halfwidth - 1e-9)
        assert np.all(plan.K >= 3) and np.all(plan.K == np.floor(10**5 / plan.L))
        assert plan.f[-1] + plan.halfwidth * plan.r[-1] <= FS / 2 + 1e-9
        np.testing.assert_allclose(plan.r, FS / plan.L, rtol=1e-15)


def test_white_noise_density_is_two_sigma_squared_over_fs():
    sigma = 3.0
    x = sigma * np.random.default_rng(2).standard_normal(2**18)
    result = dunvel.lpsd(x, FS, jdes=200)
    assert np.median(result.pxx) == pytest.approx(2 * sigma**2 / FS, rel=0.05)
    np.testing.assert_array_equal(result.asd, np.sqrt(result.pxx))
    np.testing.assert_allclose(result.pxx, result.p / result.enbw, rtol=1e-13)


def test_sinusoid_amplitude_read_off_a_flat_top_spectrum():
    n, f0, amplitude = 2**18, 1.2345, 0.7
    x = amplitude * np.sin(2 * np.pi * f0 * np.arange(n) / FS)
    result = dunvel.lpsd(x, FS, window="Flattop", psll=200, fmin=1.0, fmax=1.5, jdes=200)
    assert np.sqrt(2 * result.p.max()) == pytest.approx(amplitude, rel=1e-3)
    assert result.f[np.argmax(result.p)] == pytest.approx(f0, abs=2 * result.r.max())


@pytest.mark.parametrize("detrend", ["mean", "linear"])
def test_detrend_removes_offset_and_slope(detrend):
    # A rectangular window's high side lobes let an offset through to every
    # frequency unless it is removed.
    n = 2**16
    noise = np.random.default_rng(4).standard_normal(n)
    t = np.arange(n)
    slope = 1e-3 if detrend == "linear" else 0.0
    options = dict(window="Rectangular", jdes=50)
    plain = dunvel.lpsd(noise, FS, detrend=detrend, **options)
    shifted = dunvel.lpsd(noise + 50.0 + slope * t, FS, detrend=detrend, **options)
    np.testing.assert_allclose(shifted.pxx, plain.pxx, rtol=1e-6)
    kept = dunvel.lpsd(noise + 50.0, FS, detrend="none", **options)
    assert kept.pxx[0] > 100 * plain.pxx[0]


def test_result_describes_its_plan():
    x = np.random.default_rng(9).standard_normal(50000)
    result = dunvel.lpsd(x, FS, window="hanning", jdes=100, kdes=30, kmin=4, overlap=0,
                         detrend="none")
    plan = dunvel.lpsd_plan(x.size, FS, window="Hanning", jdes=100, kdes=30, kmin=4)
    for name in ("f", "r", "m", "L", "K"):
        np.testing.assert_array_equal(getattr(result, name), getattr(plan, name))
    assert (result.window, result.detrend, result.fmin, result.fmax) == ("Hanning", "none", plan.fmin, plan.fmax)
    np.testing.assert_array_equal(result.shift, result.L)
    np.testing.assert_array_equal(result.dof, 2 * result.K)
    core = dunvel.lpsd_core(x, FS, plan.m, plan.L, "Hanning")
    np.testing.assert_array_equal(result.pxx, core.pxx)


def test_overlap_defaults_to_the_windows_recommended_one():
    x = np.random.default_rng(10).standard_normal(2**15)
    result = dunvel.lpsd(x, FS, window="Hanning", jdes=60)
    assert result.overlap == 0.5
    # round() as Octave rounds: halves away from zero.
    np.testing.assert_array_equal(result.shift, np.floor(0.5 * result.L + 0.5))
    np.testing.assert_array_equal(result.K, (x.size - result.L) // result.shift + 1)
    # Overlapping segments are correlated: fewer than two degrees of freedom each.
    assert np.all(result.dof < 2 * result.K) and np.all(result.dof > result.K)


@pytest.mark.parametrize("confidence", [0.5, 0.68, 0.95])
def test_intervals_are_the_chi_squared_ones(confidence):
    from scipy.stats import chi2

    x = np.random.default_rng(13).standard_normal(2**15)
    result = dunvel.lpsd(x, FS, jdes=80, confidence=confidence)
    assert result.confidence == confidence
    nu = result.dof
    np.testing.assert_allclose(result.lower, nu * result.pxx / chi2.ppf((1 + confidence) / 2, nu),
                               rtol=1e-9)
    np.testing.assert_allclose(result.upper, nu * result.pxx / chi2.ppf((1 - confidence) / 2, nu),
                               rtol=1e-9)


def test_fmin_below_the_main_lobe_warns_and_is_kept():
    x = np.random.default_rng(14).standard_normal(10000)
    with pytest.warns(RuntimeWarning, match="main lobe reaches zero frequency"):
        result = dunvel.lpsd(x, FS, fmin=1e-4, jdes=20)
    assert result.f[0] == 1e-4


def test_nothing_is_printed_unless_asked(capfd):
    x = np.random.default_rng(15).standard_normal(10000)
    dunvel.lpsd(x, FS, jdes=20)
    assert capfd.readouterr() == ("", "")
    dunvel.lpsd(x, FS, jdes=20, verbose=True)
    assert capfd.readouterr().out.startswith("* lpsd: 10000 samples at fs = 12.5, ")
