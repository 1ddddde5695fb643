"""Spectra: the core against scipy.signal.welch at whole bins and the
plan's promises."""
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
