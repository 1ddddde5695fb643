"""The plots: the amplitude spectral density, the coherence and the Bode plot
with their bands, read back through Matplotlib's own objects (the lines' and
bands' data, labels, legends, scales), never from pixels; the result
methods; and clear errors, also without Matplotlib."""
import dataclasses
import sys
import warnings

import numpy as np
import pytest
from scipy import signal

import dunvel

FS = 10.0


@pytest.fixture(autouse=True)
def close_figures():
    yield
    pyplot = sys.modules.get("matplotlib.pyplot")
    if pyplot is not None:
        pyplot.close("all")


@pytest.fixture(scope="module")
def result():
    return dunvel.lpsd(np.random.default_rng(3).standard_normal(2**14), FS, jdes=50)


@pytest.fixture(scope="module")
def channels():
    rng = np.random.default_rng(4)
    x = rng.standard_normal((3, 2**14))
    x[1] += 0.7 * x[0]
    x[2] *= 3.0
    return dunvel.lpsd(x, FS, jdes=60)


@pytest.fixture(scope="module")
def tf():
    rng = np.random.default_rng(5)
    x = rng.standard_normal(2**15)
    y = signal.lfilter([0.2, 0.1], [1.0, -0.5], x) + 0.2 * rng.standard_normal(x.size)
    return dunvel.transfer_function(x, y, FS, jdes=80, confidence=0.9)


def band_of(collection, f):
    """The lowest and highest vertex of a band at each frequency of f, NaN
    where the band has no vertex (a gap)."""
    low = np.full(f.size, np.nan)
    high = np.full(f.size, np.nan)
    for path in collection.get_paths():
        for x, y in path.vertices:
            (j,) = np.flatnonzero(f == x)
            low[j] = np.fmin(low[j], y)
            high[j] = np.fmax(high[j], y)
    return low, high


def legend_texts(ax):
    return [text.get_text() for text in ax.get_legend().get_texts()]


def rgb(color):
    import matplotlib.colors
    return matplotlib.colors.to_rgb(color)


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


def test_plot_asd_band_spans_the_interval_in_the_line_colour(result, pyplot):
    ax = dunvel.plot_asd(result)
    (line,), (band,) = ax.get_lines(), ax.collections
    low, high = band_of(band, result.f)
    np.testing.assert_array_equal(low, np.sqrt(result.lower))
    np.testing.assert_array_equal(high, np.sqrt(result.upper))
    assert tuple(band.get_facecolor()[0][:3]) == rgb(line.get_color())
    assert 0 < band.get_alpha() < 1
    assert legend_texts(ax) == ["68 % interval"]
    bare = dunvel.plot_asd(result, band=False)
    assert not bare.collections and bare.get_legend() is None


@pytest.mark.parametrize("label, texts", [
    (None, ["channel 0", "channel 1", "channel 2"]),
    ("A", ["A 0", "A 1", "A 2"]),
    (["north", "east", "up"], ["north", "east", "up"]),
])
def test_several_channels_each_with_its_label_colour_and_band(channels, pyplot, label, texts):
    ax = dunvel.plot_asd(channels, label=label)
    lines, bands = ax.get_lines(), ax.collections
    assert len(lines) == len(bands) == 3
    assert [line.get_label() for line in lines] == texts
    assert legend_texts(ax) == texts
    assert ax.get_legend().get_title().get_text() == "shaded: 68 % interval"
    assert len({rgb(line.get_color()) for line in lines}) == 3
    for c, (line, band) in enumerate(zip(lines, bands)):
        np.testing.assert_array_equal(line.get_ydata(), np.sqrt(channels.pxx[c]))
        low, high = band_of(band, channels.f)
        np.testing.assert_array_equal(low, np.sqrt(channels.lower[c]))
        np.testing.assert_array_equal(high, np.sqrt(channels.upper[c]))
        assert tuple(band.get_facecolor()[0][:3]) == rgb(line.get_color())


def test_plot_asd_of_a_pair_draws_x_and_y_with_their_intervals(tf, pyplot):
    ax = dunvel.plot_asd(tf)
    assert legend_texts(ax) == ["x", "y"]
    assert ax.get_legend().get_title().get_text() == "shaded: 90 % interval"
    for line, band, density, interval in zip(ax.get_lines(), ax.collections, (tf.pxx, tf.pyy),
                                             (tf.pxx_interval, tf.pyy_interval)):
        np.testing.assert_array_equal(line.get_xdata(), tf.f)
        np.testing.assert_array_equal(line.get_ydata(), np.sqrt(density))
        np.testing.assert_array_equal(band_of(band, tf.f), np.sqrt(interval))
    assert legend_texts(dunvel.plot_asd(tf, label="sensor")) == ["sensor x", "sensor y"]


def with_units(result, unit, frequency_unit):
    """A copy of result carrying these units, whether its class has the
    fields or not."""
    copy = dataclasses.replace(result)
    object.__setattr__(copy, "unit", unit)
    object.__setattr__(copy, "frequency_unit", frequency_unit)
    return copy


@pytest.mark.parametrize("units, options, ylabel, xlabel", [
    ((None, None), {}, "Amplitude spectral density (V/\u221aHz)", "Frequency (Hz)"),
    (("nm", "kHz"), {}, "Amplitude spectral density (nm/\u221akHz)", "Frequency (kHz)"),
    (("nm", "kHz"), {"unit": "m", "frequency_unit": "Hz"},
     "Amplitude spectral density (m/\u221aHz)", "Frequency (Hz)"),
    ((None, "Hz"), {"unit": "counts"}, "Amplitude spectral density (counts/\u221aHz)",
     "Frequency (Hz)"),
])
def test_units_come_from_the_options_else_the_result_else_volts_and_hertz(
        result, pyplot, units, options, ylabel, xlabel):
    ax = dunvel.plot_asd(with_units(result, *units), **options)
    assert (ax.get_ylabel(), ax.get_xlabel()) == (ylabel, xlabel)


@pytest.mark.parametrize("unit, asd, magnitude", [
    (("V", "m"), "Amplitude spectral density (x: V/\u221aHz, y: m/\u221aHz)", "Magnitude (m/V)"),
    ("V", "Amplitude spectral density (V/\u221aHz)", "Magnitude (V/V)"),
    (None, "Amplitude spectral density (V/\u221aHz)", "Magnitude"),
])
def test_a_pairs_plots_take_the_units_of_its_two_series(tf, pyplot, unit, asd, magnitude):
    kept = tf.with_units(unit)
    assert kept.plot("asd").get_ylabel() == asd
    assert kept.plot()[0].get_ylabel() == magnitude
    assert kept.plot(input_unit="N")[0].get_ylabel().endswith("/N)")


def test_plot_coherence_of_a_pair_with_the_level_of_unrelated_series(tf, pyplot):
    ax = dunvel.plot_coherence(tf)
    line, chance = ax.get_lines()
    np.testing.assert_array_equal(line.get_xdata(), tf.f)
    np.testing.assert_array_equal(line.get_ydata(), tf.coherence)
    np.testing.assert_allclose(chance.get_ydata(), 2 / tf.dof, rtol=1e-15)
    assert chance.get_linestyle() == "--"
    assert (ax.get_xscale(), ax.get_yscale(), ax.get_ylim()) == ("log", "linear", (0.0, 1.0))
    assert (ax.get_xlabel(), ax.get_ylabel()) == ("Frequency (Hz)", "Magnitude-squared coherence")
    assert legend_texts(ax) == ["unrelated series (2/dof)"]
    bare = dunvel.plot_coherence(tf, unrelated=False, pair=(0, 1))
    assert len(bare.get_lines()) == 1 and bare.get_legend() is None


def test_unrelated_series_show_about_the_level_drawn():
    # The coherence of unrelated channels, averaged over frequencies and
    # pairs, against 2 / dof: n = dof / 2 independent averages give 1 / n.
    x = np.random.default_rng(6).standard_normal((6, 2**15))
    r = dunvel.lpsd(x, FS, jdes=100)
    scaled = [np.mean(r.coherence[a, b] * r.dof / 2) for a in range(6) for b in range(a + 1, 6)]
    assert np.mean(scaled) == pytest.approx(1.0, abs=0.15)


@pytest.mark.parametrize("pair, expected", [
    (None, [(0, 1), (0, 2), (1, 2)]),
    ((2, 0), [(2, 0)]),
    ((np.int64(1), 2), [(1, 2)]),
])
def test_plot_coherence_of_several_channels_draws_every_pair_or_the_one_asked(
        channels, pyplot, pair, expected):
    ax = dunvel.plot_coherence(channels, pair=pair, unrelated=False)
    lines = ax.get_lines()
    assert [line.get_label() for line in lines] == [f"channels {a}-{b}" for a, b in expected]
    assert legend_texts(ax) == [line.get_label() for line in lines]
    for line, (a, b) in zip(lines, expected):
        np.testing.assert_array_equal(line.get_ydata(), channels.coherence[a, b])


@pytest.mark.parametrize("subject, options, error, message", [
    ("channels", {"pair": (0, 3)}, ValueError,
     r"pair \(0, 3\) is out of range for 3 channels: channels are 0 to 2"),
    ("channels", {"pair": (-1, 0)}, ValueError, r"pair \(-1, 0\) is out of range"),
    ("channels", {"pair": (1, 1)}, ValueError, r"pair \(1, 1\) names one channel twice"),
    ("channels", {"pair": 1}, TypeError, r"pair must be two channel numbers \(a, b\), not 1"),
    ("channels", {"pair": (0.0, 1)}, TypeError, "pair must be two channel numbers"),
    ("tf", {"pair": (0, 2)}, ValueError, r"pair \(0, 2\) is out of range for 2 channels"),
    ("result", {}, ValueError, "needs a spectrum of two channels or more: this LpsdResult "
     "holds one channel"),
    ("array", {}, TypeError, "plot_coherence takes a CrossSpectra, TransferFunction or "
     "LpsdResult of several channels, not ndarray"),
    ("channels", {"label": ["a", "b"]}, ValueError,
     r"label must hold one label per line \(3 lines\), not 2"),
])
def test_plot_coherence_refusals(request, pyplot, subject, options, error, message):
    value = np.ones(4) if subject == "array" else request.getfixturevalue(subject)
    with pytest.raises(error, match=message):
        dunvel.plot_coherence(value, **options)


def test_plot_bode_draws_magnitude_and_phase_with_their_bands(tf, tmp_path, pyplot):
    magnitude_ax, phase_ax = dunvel.plot_bode(tf, input_unit="V", output_unit="m")
    assert magnitude_ax.figure is phase_ax.figure
    assert magnitude_ax.get_shared_x_axes().joined(magnitude_ax, phase_ax)
    assert (magnitude_ax.get_xscale(), magnitude_ax.get_yscale()) == ("log", "log")
    assert (phase_ax.get_xscale(), phase_ax.get_yscale()) == ("log", "linear")
    assert magnitude_ax.get_ylabel() == "Magnitude (m/V)"
    assert (phase_ax.get_ylabel(), phase_ax.get_xlabel()) == ("Phase (\u00b0)", "Frequency (Hz)")
    (line,), (band,) = magnitude_ax.get_lines(), magnitude_ax.collections
    np.testing.assert_array_equal(line.get_xdata(), tf.f)
    np.testing.assert_array_equal(line.get_ydata(), tf.magnitude)
    np.testing.assert_array_equal(band_of(band, tf.f), tf.magnitude_interval)
    assert legend_texts(magnitude_ax) == ["90 % interval"]
    (line,), (band,) = phase_ax.get_lines(), phase_ax.collections
    np.testing.assert_array_equal(line.get_ydata(), np.degrees(tf.phase))
    np.testing.assert_allclose(band_of(band, tf.f), np.degrees(tf.phase_interval), rtol=1e-14)
    magnitude_ax.figure.savefig(tmp_path / "bode.png")


@pytest.mark.parametrize("options, magnitude_label, phase_label", [
    ({}, "Magnitude", "Phase (\u00b0)"),
    ({"output_unit": "m"}, "Magnitude (m)", "Phase (\u00b0)"),
    ({"input_unit": "V"}, "Magnitude (1/V)", "Phase (\u00b0)"),
    ({"degrees": False}, "Magnitude", "Phase (rad)"),
])
def test_plot_bode_labels(tf, pyplot, options, magnitude_label, phase_label):
    magnitude_ax, phase_ax = dunvel.plot_bode(tf, **options)
    assert (magnitude_ax.get_ylabel(), phase_ax.get_ylabel()) == (magnitude_label, phase_label)
    scale = 1.0 if options.get("degrees", True) else np.pi / 180
    np.testing.assert_allclose(phase_ax.get_lines()[0].get_ydata(),
                               np.degrees(tf.phase) * scale, rtol=1e-14)


def test_plot_bode_unwraps_the_phase_on_request(pyplot):
    # A delay of 5 samples: the phase falls steadily past -360 degrees.
    rng = np.random.default_rng(7)
    x = rng.standard_normal(2**14)
    tf = dunvel.transfer_function(x, np.roll(x, 5), FS, jdes=60)
    _, phase_ax = dunvel.plot_bode(tf, unwrap=True)
    (line,), (band,) = phase_ax.get_lines(), phase_ax.collections
    drawn = line.get_ydata()
    np.testing.assert_allclose(drawn, np.degrees(np.unwrap(tf.phase)), rtol=1e-12)
    assert drawn.min() < -360 and np.all(np.diff(drawn) < 0)
    low, high = band_of(band, tf.f)
    np.testing.assert_allclose(high - low, np.degrees(np.diff(tf.phase_interval, axis=0)[0]),
                               atol=1e-9)


def test_plot_bode_draws_into_the_given_axes(tf, pyplot):
    figure, axes = pyplot.subplots(1, 3)
    assert dunvel.plot_bode(tf, axes=(axes[2], axes[0])) == (axes[2], axes[0])
    assert len(axes[2].get_lines()) == len(axes[0].get_lines()) == 1
    assert not axes[1].get_lines() and axes[2].get_yscale() == "log"
    assert axes[0].get_ylabel() == "Phase (\u00b0)"


class EditedIntervals(dunvel.TransferFunction):
    """A transfer function whose intervals a test sets, whether the class
    computes them or keeps them."""

    magnitude_interval = property(lambda self: self.__dict__["edited"][0],
                                  lambda self, value: None)
    phase_interval = property(lambda self: self.__dict__["edited"][1], lambda self, value: None)


def test_plot_bode_draws_gaps_zeros_and_the_whole_circle_without_a_warning(tf, tmp_path, pyplot):
    magnitude = tf.magnitude.copy()
    magnitude[20] = np.nan
    edited = EditedIntervals(**{field.name: getattr(tf, field.name)
                                for field in dataclasses.fields(tf)})
    object.__setattr__(edited, "magnitude", magnitude)
    low, high = tf.magnitude_interval.copy()
    low[[5, 6]] = np.nan                 # no interval: a gap
    low[[10, 11, 12]] = 0.0              # the region holds the origin
    phase_low, phase_high = tf.phase_interval.copy()
    phase_low[30], phase_high[30] = np.nan, np.nan
    whole = [40, 41, 42]                 # ... and so any phase
    phase_low[whole], phase_high[whole] = tf.phase[whole] - np.pi, tf.phase[whole] + np.pi
    object.__setattr__(edited, "edited", (np.vstack([low, high]),
                                          np.vstack([phase_low, phase_high])))

    # Matplotlib builds its mathtext parser on the first log-axis tick label,
    # and some pyparsing releases warn while it does: not ours to test.
    warm, warm_ax = pyplot.subplots()
    warm_ax.loglog([1, 10], [1, 10])
    warm.savefig(tmp_path / "warm.png")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        magnitude_ax, phase_ax = dunvel.plot_bode(edited)
        magnitude_ax.figure.savefig(tmp_path / "gaps.png")

    assert np.isnan(magnitude_ax.get_lines()[0].get_ydata()[20])
    drawn_low, drawn_high = band_of(magnitude_ax.collections[0], tf.f)
    assert np.isnan(drawn_low[[5, 6]]).all() and np.isnan(drawn_high[[5, 6]]).all()
    np.testing.assert_array_equal(drawn_low[[10, 11, 12]], 0.0)
    np.testing.assert_array_equal(drawn_high[[10, 11, 12]], high[[10, 11, 12]])
    bottom, top = magnitude_ax.get_ylim()
    assert 0 < bottom < np.nanmin(magnitude) and np.isfinite(top)
    drawn_low, drawn_high = band_of(phase_ax.collections[0], tf.f)
    assert np.isnan(drawn_low[30]) and np.isnan(drawn_high[30])
    np.testing.assert_allclose(drawn_low[whole], np.degrees(tf.phase[whole]) - 180, rtol=1e-14)
    np.testing.assert_allclose(drawn_high[whole], np.degrees(tf.phase[whole]) + 180, rtol=1e-14)


def test_methods_draw_their_plots(result, channels, tf, pyplot):
    ax = result.plot(unit="m")
    np.testing.assert_array_equal(ax.get_lines()[0].get_ydata(), result.asd)
    assert ax.get_ylabel() == "Amplitude spectral density (m/\u221aHz)"
    figure, given = pyplot.subplots()
    assert channels.plot(given, label="A") is given and legend_texts(given)[2] == "A 2"
    pair = dunvel.cross_spectra(np.arange(2.0**12) % 7, np.arange(2.0**12) % 5, FS, jdes=20)
    assert pair.plot().get_ylabel() == "Magnitude-squared coherence"
    assert pair.plot("asd").get_ylabel() == "Amplitude spectral density (V/\u221aHz)"
    magnitude_ax, phase_ax = pair.plot("bode")
    assert phase_ax.get_ylabel() == "Phase (\u00b0)"
    magnitude_ax, phase_ax = tf.plot(degrees=False)
    assert phase_ax.get_ylabel() == "Phase (rad)"
    # Coherence into axes of a log-log plot: the coherence axis made linear.
    assert tf.plot("coherence", ax=given) is given and given.get_yscale() == "linear"
    np.testing.assert_array_equal(given.get_lines()[-2].get_ydata(), tf.coherence)


@pytest.mark.parametrize("kind", ["nyquist", "Bode", None, ["asd"]])
def test_methods_refuse_another_kind(tf, kind):
    with pytest.raises(ValueError, match=r"kind must be 'asd', 'coherence' or 'bode', not "):
        tf.plot(kind)


@pytest.mark.parametrize("function, subject, options, error, message", [
    ("plot_asd", "array", {}, TypeError,
     "plot_asd takes an LpsdResult, CrossSpectra or TransferFunction, not ndarray"),
    ("plot_asd", "core", {}, TypeError, "not LpsdCoreResult"),
    ("plot_asd", "channels", {"label": ["a", "b"]}, ValueError,
     r"label must hold one label per line \(3 lines\), not 2"),
    ("plot_asd", "result", {"label": 3}, TypeError,
     "label must be a string or a sequence of strings, not int"),
    ("plot_bode", "channels", {}, TypeError,
     "plot_bode takes a TransferFunction or CrossSpectra, not LpsdResult"),
    ("plot_bode", "tf", {"axes": "magnitude"}, TypeError,
     "axes must be two Axes, of the magnitude and of the phase"),
    ("plot_bode", "tf", {"label": ["a"]}, TypeError, "label must be a string, not list"),
])
def test_refusals_name_what_they_got(request, pyplot, function, subject, options, error,
                                     message):
    if subject == "array":
        value = np.ones(4)
    elif subject == "core":
        value = dunvel.lpsd_core(np.ones(64), 1.0, [2.0], [32.0])
    else:
        value = request.getfixturevalue(subject)
    with pytest.raises(error, match=message):
        getattr(dunvel, function)(value, **options)


def test_plot_asd_without_matplotlib_says_what_to_install(result, monkeypatch):
    monkeypatch.setitem(sys.modules, "matplotlib", None)
    monkeypatch.setitem(sys.modules, "matplotlib.pyplot", None)
    with pytest.raises(ImportError, match="plot_asd needs Matplotlib: install it"):
        dunvel.plot_asd(result)


@pytest.mark.parametrize("function, subject", [("plot_coherence", "tf"), ("plot_bode", "tf"),
                                               ("plot_coherence", "channels")])
def test_other_plots_without_matplotlib_say_what_to_install(request, monkeypatch, function, subject):
    value = request.getfixturevalue(subject)
    monkeypatch.setitem(sys.modules, "matplotlib", None)
    monkeypatch.setitem(sys.modules, "matplotlib.pyplot", None)
    with pytest.raises(ImportError, match=f"{function} needs Matplotlib: install it"):
        getattr(dunvel, function)(value)
