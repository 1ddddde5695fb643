"""plot_asd: a labelled log-log plot of the amplitude spectral density, and
a clear error without Matplotlib."""
import sys

import numpy as np
import pytest

import dunvel

@pytest.fixture(scope="module")
def result():
    return dunvel.lpsd(np.random.default_rng(3).standard_normal(2**14), 10.0, jdes=50)


def test_plot_asd_draws_the_asd_on_labelled_log_axes(result, tmp_path, pyplot):
    ax = dunvel.plot_asd(result, unit="m", label="noise")
    line = ax.get_lines()[0]
    np.testing.assert_array_equal(line.get_xdata(), result.f)
    np.testing.assert_array_equal(line.get_ydata(), result.asd)
    assert (ax.get_xscale(), ax.get_yscale()) == ("log", "log")
    assert ax.get_xlabel() == "Frequency (Hz)"
    assert ax.get_ylabel() == "Amplitude spectral density (m/\u221aHz)"
    assert ax.get_legend().get_texts()[0].get_text() == "noise"
    path = tmp_path / "asd.png"
    ax.figure.savefig(path)
    assert path.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_plot_asd_draws_into_the_given_axes(result, pyplot):
    figure, axes = pyplot.subplots(1, 2)
    assert dunvel.plot_asd(result, ax=axes[1]) is axes[1]
    assert not axes[0].get_lines() and len(axes[1].get_lines()) == 1
    pyplot.close(figure)


def test_plot_asd_without_matplotlib_says_what_to_install(result, monkeypatch):
    monkeypatch.setitem(sys.modules, "matplotlib", None)
    monkeypatch.setitem(sys.modules, "matplotlib.pyplot", None)
    with pytest.raises(ImportError, match="plot_asd needs Matplotlib: install it"):
        dunvel.plot_asd(result)
