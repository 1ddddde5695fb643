"""Windows: the catalogue against SciPy's own windows, selection by level,
and the library's refusals reaching Python with their text."""
import numpy as np
import pytest
from scipy.signal import windows as scipy_windows

import dunvel


def test_catalogue_names_in_order():
    names = dunvel.window_names()
    assert len(names) == 31
    assert names[0] == "Rectangular" and names[3] == "Hanning" and names[30] == "HFT248D"


# Catalogue windows that SciPy defines as well, by SciPy's name; periodic form.
SCIPY_COUNTERPARTS = [
    ("Rectangular", "boxcar"),
    ("Bartlett", "bartlett"),
    ("Hanning", "hann"),
    ("Hamming", "hamming"),
    ("BH92", "blackmanharris"),
    ("Nuttall4c", "nuttall"),
]


@pytest.mark.parametrize("ours, theirs", SCIPY_COUNTERPARTS)
# SciPy gives a one-sample window the value 1; ours is the shape at z = 0.
@pytest.mark.parametrize("n", [2, 7, 64, 1001])
def test_catalogue_window_equals_scipy_periodic_window(ours, theirs, n):
    w = dunvel.window(ours, n)
    expected = scipy_windows.get_window(theirs, n, fftbins=True)
    np.testing.assert_allclose(w.samples, expected, rtol=0, atol=2e-15)


@pytest.mark.parametrize("psll", [25, 90, 150, 250])
@pytest.mark.parametrize("n", [2, 63, 1024])
def test_kaiser_window_equals_scipy_kaiser_with_beta_pi_alpha(psll, n):
    w = dunvel.window("Kaiser", n, psll=psll)
    assert w.name == "Kaiser" and w.psll == psll
    expected = scipy_windows.kaiser(n, np.pi * w.alpha, sym=False)
    np.testing.assert_allclose(w.samples, expected, rtol=1e-13, atol=1e-300)


@pytest.mark.parametrize("name", ["Hanning", "Kaiser", "HFT248D", "Welch"])
def test_sums_and_noise_bandwidth_describe_the_samples(name):
    w = dunvel.window(name, 1000, psll=200)
    assert w.ws == pytest.approx(w.samples.sum(), rel=1e-13)
    assert w.ws2 == pytest.approx(np.square(w.samples).sum(), rel=1e-13)
    assert w.nenbw == pytest.approx(w.n * w.ws2 / w.ws**2, rel=1e-13)
    assert len(w) == w.n == 1000


def test_hanning_figures():
    w = dunvel.window("Hanning", 64)
    assert (w.alpha, w.psll, w.rov, w.w3db, w.flatness) == (0.0, 31.5, 50.0, 1.4382, -1.4236)
    assert w.ws == pytest.approx(32) and w.ws2 == pytest.approx(24) and w.nenbw == pytest.approx(1.5)
    assert w.samples[0] == 0.0


@pytest.mark.parametrize("psll, chosen", [
    (0, "HFT90D"), (90.1, "HFT90D"), (90.2, "HFT116D"), (120, "HFT144D"),
    (223.0, "HFT248D"), (248.3, "HFT248D"),
])
def test_flattop_is_the_least_demanding_window_above_the_level(psll, chosen):
    assert dunvel.window("Flattop", 256, psll=psll).name == chosen


def test_designed_window_defaults_to_120_db():
    assert dunvel.window("Kaiser", 256).psll == 120
    assert dunvel.window("Flattop", 256).name == "HFT144D"


def test_names_in_any_case_and_under_scipy_names():
    assert dunvel.window("hanning", 8).name == "Hanning"
    assert dunvel.window("hann", 8).name == "Hanning"
    assert dunvel.window("Boxcar", 8).name == "Rectangular"
    assert dunvel.window("KAISER", 8, psll=100).name == "Kaiser"
    assert dunvel.window("flattop", 8, psll=100).name == "HFT116D"


@pytest.mark.parametrize("name, psll, message", [
    ("Kaiser", 24.9, "psll of a Kaiser window must lie from 25 to 250 dB, not 24.9"),
    ("Kaiser", 250.1, "psll of a Kaiser window must lie from 25 to 250 dB, not 250.1"),
    ("Flattop", 248.4, "psll of a Flattop window must lie below 248.4 dB (the catalogue's "
                       "flat-top window with the lowest side lobes), not 248.4"),
])
def test_library_refusal_is_a_value_error_with_its_text_and_prints_nothing(name, psll, message, capfd):
    with pytest.raises(ValueError) as raised:
        dunvel.window(name, 64, psll=psll)
    assert str(raised.value) == message
    assert capfd.readouterr() == ("", "")


def test_verbose_writes_the_refusal_to_standard_error(capfd):
    with pytest.raises(ValueError):
        dunvel.window("Kaiser", 64, psll=20, verbose=True)
    assert capfd.readouterr().err == "psll of a Kaiser window must lie from 25 to 250 dB, not 20\n"


def test_kaiser_limits_are_accepted():
    for psll in (25, 250):
        assert dunvel.window("Kaiser", 16, psll=psll).psll == psll
