"""Plots of spectra, coherences and transfer functions with Matplotlib,
imported only when a plot is asked for.

Every plot draws an estimate with its interval as a translucent band of the
line's colour, labels its axes with the units, and returns the axes it drew
in, so that a figure is finished with Matplotlib's own calls.
"""
from __future__ import annotations

import importlib
import numbers

import numpy as np

__all__ = ["plot_asd", "plot_bode", "plot_coherence"]

# Opacity of a band of confidence behind its line.
_BAND_ALPHA = 0.25


def _pyplot(caller: str):
    try:
        return importlib.import_module("matplotlib.pyplot")
    except ImportError:
        raise ImportError(f"dunvel.{caller} needs Matplotlib: install it (Debian: "
                          "apt-get install python3-matplotlib; or pip install matplotlib)") from None


def _axes(caller: str, ax):
    """The axes to draw in: ax, or those of a new figure."""
    pyplot = _pyplot(caller)
    if ax is None:
        _, ax = pyplot.subplots()
    return ax


def _result_kinds():
    # Imported here: the result classes' plot methods import this module.
    from .cross import CrossSpectra
    from .densities import LpsdResult
    return LpsdResult, CrossSpectra


def _level(confidence: float) -> str:
    """The level of a band in words, such as '68 % interval'."""
    return f"{round(100 * float(confidence), 6):g} % interval"


def _series_units(result) -> tuple:
    """The units of a result's two series (x and y of a pair; the one unit of
    every channel of a spectrum twice), None where not given."""
    unit = getattr(result, "unit", None)
    if isinstance(unit, (tuple, list)):
        return tuple(unit)
    return unit, unit


def _units(result, unit, frequency_unit) -> tuple[str, str]:
    """The units of the axis labels: those given, else the result's, else V and Hz."""
    if unit is None:
        unit = _series_units(result)[0]
    if frequency_unit is None:
        frequency_unit = getattr(result, "frequency_unit", None)
    return ("V" if unit is None else str(unit),
            "Hz" if frequency_unit is None else str(frequency_unit))


def _labels(label, defaults, suffixes) -> list:
    """One legend label per line: the defaults for None, a string as it is
    for one line and followed by each line's suffix for several, or a
    sequence of one label per line."""
    if label is None:
        return list(defaults)
    if isinstance(label, str):
        if len(suffixes) == 1:
            return [label]
        return [f"{label} {suffix}" for suffix in suffixes]
    try:
        labels = list(label)
    except TypeError:
        raise TypeError(f"label must be a string or a sequence of strings, not "
                        f"{type(label).__name__}") from None
    if len(labels) != len(suffixes):
        lines = "one line" if len(suffixes) == 1 else f"{len(suffixes)} lines"
        raise ValueError(f"label must hold one label per line ({lines}), not {len(labels)}")
    return labels


def _band(ax, f, low, high, line, label=None):
    """The band from low to high behind line, in its colour. NaN leaves a
    gap, and a bound of 0 on a log axis reaches the bottom of the axes."""
    return ax.fill_between(f, low, high, color=line.get_color(), alpha=_BAND_ALPHA,
                           linewidth=0, label=label)


def _legend(ax, title=None):
    """A legend of the labelled artists of ax, where there are any."""
    handles, _ = ax.get_legend_handles_labels()
    if handles:
        ax.legend(title=title)


def _draw_lines(ax, f, curves, labels, band, confidence, line_options):
    """Draws each (values, low, high) of curves with its label and, when
    band, its band, and the legend with the bands' level."""
    several = len(curves) > 1
    level = _level(confidence)
    for (values, low, high), text in zip(curves, labels):
        line, = ax.plot(f, values, label=text, **line_options)
        if band:
            # One band is its own entry in the legend; of several, each in
            # its line's colour, the legend's title gives their level.
            _band(ax, f, low, high, line, label=None if several else level)
    _legend(ax, f"shaded: {level}" if band and several else None)


def _root(values) -> np.ndarray:
    # A density is never negative; a NaN stays a gap.
    with np.errstate(invalid="ignore"):
        return np.sqrt(values)


def plot_asd(result, ax=None, *, unit: str | None = None, frequency_unit: str | None = None,
             label=None, band: bool = True, **line_options):
    """Plots the amplitude spectral density with its confidence band on log-log axes.

    Parameters
    ----------
    result : LpsdResult, CrossSpectra or TransferFunction
        A spectrum from :func:`dunvel.lpsd`, of one channel or several (one
        line per channel), or the estimates of a pair from
        :func:`dunvel.cross_spectra` or :func:`dunvel.transfer_function`
        (the densities of ``x`` and ``y``, two lines).
    ax : matplotlib.axes.Axes, optional
        The axes to draw in; a new figure when not given.
    unit : str, optional
        Unit of the series, for the axis label; default the result's
        ``unit`` where it has one, else ``"V"``.
    frequency_unit : str, optional
        Unit of ``fs``; default the result's ``frequency_unit`` where it has
        one, else ``"Hz"``.
    label : str or sequence of str, optional
        Legend labels. Of one line, a string labels it (default: none). Of
        several, one label per line, or a string followed by each line's
        name (``"A 0"``, ``"A 1"``, ... for channels, ``"A x"`` and ``"A y"``
        for a pair); default ``"channel 0"``, ``"channel 1"``, ... or ``"x"``
        and ``"y"``.
    band : bool, optional
        Draw the interval of each density at the result's ``confidence``
        (the square roots of ``lower`` and ``upper``, or of
        ``pxx_interval`` and ``pyy_interval``) as a translucent band in its
        line's colour. Default True. The legend gives the level: as the
        band's own entry (``"68 % interval"``) for one line, as its title
        (``"shaded: 68 % interval"``) for several.
    **line_options
        Passed on to :meth:`matplotlib.axes.Axes.plot` for every line.

    Returns
    -------
    matplotlib.axes.Axes
        The axes, with the lines, bands, labelled log axes, a grid and,
        where there are labels, a legend.

    Raises
    ------
    TypeError
        For a result that is not a spectrum or a pair's estimates.
    ValueError
        For a sequence of labels not one per line.
    ImportError
        When Matplotlib is not installed.

    Examples
    --------
    >>> import numpy as np, dunvel
    >>> import matplotlib; matplotlib.use("Agg")
    >>> result = dunvel.lpsd(np.random.default_rng(1).standard_normal(2**14), 10.0, jdes=50)
    >>> ax = dunvel.plot_asd(result)
    >>> ax.get_xlabel(), ax.get_ylabel()
    ('Frequency (Hz)', 'Amplitude spectral density (V/√Hz)')
    >>> [text.get_text() for text in ax.get_legend().get_texts()]
    ['68 % interval']
    >>> two = dunvel.lpsd(np.random.default_rng(2).standard_normal((2, 2**14)), 10.0, jdes=50)
    >>> ax = dunvel.plot_asd(two, unit="m", label="sensor")
    >>> [text.get_text() for text in ax.get_legend().get_texts()]
    ['sensor 0', 'sensor 1']
    >>> ax.get_legend().get_title().get_text()
    'shaded: 68 % interval'
    """
    LpsdResult, CrossSpectra = _result_kinds()
    if isinstance(result, LpsdResult):
        pxx, lower, upper = (np.asarray(a) for a in (result.pxx, result.lower, result.upper))
        if pxx.ndim == 1:
            rows = [(pxx, lower, upper)]
            defaults, suffixes = [None], [""]
        else:
            rows = list(zip(pxx, lower, upper))
            suffixes = [str(c) for c in range(len(rows))]
            defaults = [f"channel {c}" for c in range(len(rows))]
    elif isinstance(result, CrossSpectra):
        rows = [(result.pxx, *result.pxx_interval), (result.pyy, *result.pyy_interval)]
        defaults = suffixes = ["x", "y"]
    else:
        raise TypeError("plot_asd takes an LpsdResult, CrossSpectra or TransferFunction, not "
                        f"{type(result).__name__}")
    labels = _labels(label, defaults, suffixes)
    ax = _axes("plot_asd", ax)
    given_unit = unit
    unit, frequency_unit = _units(result, unit, frequency_unit)
    ax.set_xscale("log")
    ax.set_yscale("log")
    curves = [(_root(p), _root(low), _root(high)) for p, low, high in rows]
    _draw_lines(ax, result.f, curves, labels, band, result.confidence, line_options)
    ax.set_xlabel(f"Frequency ({frequency_unit})")
    x_unit, y_unit = _series_units(result)
    if given_unit is None and isinstance(result, CrossSpectra) and x_unit != y_unit:
        # Two series of two units: each named.
        unit = f"x: {x_unit}/\u221a{frequency_unit}, y: {y_unit}/\u221a{frequency_unit}"
    else:
        unit = f"{unit}/\u221a{frequency_unit}"
    ax.set_ylabel(f"Amplitude spectral density ({unit})")
    ax.grid(True, which="both", alpha=0.3)
    return ax


def _pairs(pair, channels: int) -> list[tuple[int, int]]:
    """The pairs of channels to draw: every a < b, or the one asked for."""
    if pair is None:
        return [(a, b) for a in range(channels) for b in range(a + 1, channels)]
    try:
        a, b = pair
    except (TypeError, ValueError):
        raise TypeError(f"pair must be two channel numbers (a, b), not {pair!r}") from None
    for c in (a, b):
        if isinstance(c, bool) or not isinstance(c, numbers.Integral):
            raise TypeError(f"pair must be two channel numbers (a, b), not {pair!r}")
    a, b = int(a), int(b)
    if not (0 <= a < channels and 0 <= b < channels):
        raise ValueError(f"pair {(a, b)} is out of range for {channels} channels: channels are "
                         f"0 to {channels - 1}")
    if a == b:
        raise ValueError(f"pair {(a, b)} names one channel twice: its coherence is 1")
    return [(a, b)]


def plot_coherence(result, ax=None, *, pair=None, frequency_unit: str | None = None,
                   label=None, unrelated: bool = True, **line_options):
    """Plots the magnitude-squared coherence on a log frequency axis.

    Parameters
    ----------
    result : CrossSpectra, TransferFunction or LpsdResult
        The estimates of a pair (:func:`dunvel.cross_spectra`,
        :func:`dunvel.transfer_function`): their ``coherence``; or a
        spectrum of several channels from :func:`dunvel.lpsd`: the
        coherence of every pair of channels ``a < b``, or of ``pair``.
    ax : matplotlib.axes.Axes, optional
        The axes to draw in; a new figure when not given.
    pair : tuple of two int, optional
        The channels ``(a, b)`` of a spectrum of several channels whose
        coherence is drawn; default every pair. For the estimates of a
        pair, None or ``(0, 1)``.
    frequency_unit : str, optional
        Unit of ``fs``; default the result's ``frequency_unit`` where it has
        one, else ``"Hz"``.
    label : str or sequence of str, optional
        Legend labels: of one line, a string labels it; of several, one per
        line, or a string followed by each pair (``"A 0-1"``, ...). Default:
        ``"channels 0-1"``, ... for the pairs of a spectrum of several
        channels, none for the estimates of a pair.
    unrelated : bool, optional
        Also draw, dashed and grey, the coherence that unrelated series show
        on average, ``2 / dof`` (``1/K`` of ``K`` segments without overlap):
        below it a coherence tells nothing. Default True.
    **line_options
        Passed on to :meth:`matplotlib.axes.Axes.plot` for every line.

    Returns
    -------
    matplotlib.axes.Axes
        The axes, frequency on a log axis, coherence on a linear one from 0
        to 1, with a grid and, where there are labels, a legend.

    Raises
    ------
    TypeError
        For a result without a coherence, or a ``pair`` that is not two
        channel numbers.
    ValueError
        For a spectrum of one channel, a ``pair`` out of range or naming
        one channel twice, or a sequence of labels not one per line.
    ImportError
        When Matplotlib is not installed.

    Notes
    -----
    Estimated from ``n`` independent averages, the coherence of two
    unrelated Gaussian series has the mean ``1/n``; overlapping segments
    give ``n = dof / 2`` (P. D. Welch, 1967; J. S. Bendat and A. G.
    Piersol, Random Data, chapter 9).

    Examples
    --------
    >>> import numpy as np, dunvel
    >>> import matplotlib; matplotlib.use("Agg")
    >>> rng = np.random.default_rng(5)
    >>> x = rng.standard_normal(2**15)
    >>> r = dunvel.cross_spectra(x, x + rng.standard_normal(x.size), 10.0, jdes=60)
    >>> ax = dunvel.plot_coherence(r)
    >>> ax.get_xscale(), ax.get_yscale(), ax.get_ylim()
    ('log', 'linear', (0.0, 1.0))
    >>> three = dunvel.lpsd(np.vstack([x, x + rng.standard_normal(x.size),
    ...                                rng.standard_normal(x.size)]), 10.0, jdes=60)
    >>> ax = dunvel.plot_coherence(three, unrelated=False)
    >>> [text.get_text() for text in ax.get_legend().get_texts()]
    ['channels 0-1', 'channels 0-2', 'channels 1-2']
    """
    LpsdResult, CrossSpectra = _result_kinds()
    if isinstance(result, CrossSpectra):
        if pair is not None:
            _pairs(pair, 2)
        curves = [result.coherence]
        defaults, suffixes = [None], [""]
    elif isinstance(result, LpsdResult):
        if result.coherence is None:
            raise ValueError("plot_coherence needs a spectrum of two channels or more: this "
                             "LpsdResult holds one channel")
        coherence = np.asarray(result.coherence)
        pairs = _pairs(pair, coherence.shape[0])
        curves = [coherence[a, b] for a, b in pairs]
        suffixes = [f"{a}-{b}" for a, b in pairs]
        defaults = [f"channels {suffix}" for suffix in suffixes]
    else:
        raise TypeError("plot_coherence takes a CrossSpectra, TransferFunction or LpsdResult of "
                        f"several channels, not {type(result).__name__}")
    labels = _labels(label, defaults, suffixes)
    ax = _axes("plot_coherence", ax)
    _, frequency_unit = _units(result, None, frequency_unit)
    ax.set_xscale("log")
    ax.set_yscale("linear")
    for values, text in zip(curves, labels):
        ax.plot(result.f, values, label=text, **line_options)
    if unrelated:
        with np.errstate(divide="ignore", invalid="ignore"):
            chance = 2.0 / np.asarray(result.dof, dtype=float)
        ax.plot(result.f, chance, linestyle="--", color="0.5", linewidth=1,
                         label="unrelated series (2/dof)")
    ax.set_ylim(0.0, 1.0)
    ax.set_xlabel(f"Frequency ({frequency_unit})")
    ax.set_ylabel("Magnitude-squared coherence")
    ax.grid(True, which="both", alpha=0.3)
    _legend(ax)
    return ax


def _magnitude_label(input_unit, output_unit) -> str:
    if input_unit is None and output_unit is None:
        return "Magnitude"
    if input_unit is None:
        return f"Magnitude ({output_unit})"
    return f"Magnitude ({'1' if output_unit is None else output_unit}/{input_unit})"


def plot_bode(result, axes=None, *, input_unit: str | None = None,
              output_unit: str | None = None, frequency_unit: str | None = None,
              degrees: bool = True, unwrap: bool = False, band: bool = True, label=None,
              **line_options):
    """Plots a transfer function's magnitude and phase (a Bode plot) with their bands.

    Parameters
    ----------
    result : TransferFunction or CrossSpectra
        The estimates of a pair from :func:`dunvel.transfer_function` or
        :func:`dunvel.cross_spectra`: ``magnitude`` and ``phase`` of the
        transfer function from ``x`` to ``y``.
    axes : sequence of two matplotlib.axes.Axes, optional
        The axes of the magnitude and of the phase; by default a new figure
        of two rows sharing the frequency axis.
    input_unit, output_unit : str, optional
        Units of ``x`` and ``y``, for the magnitude's label
        (``"Magnitude (m/V)"``); default the result's ``unit`` (one for
        both, or the pair of :meth:`with_units`), else ``"Magnitude"``.
    frequency_unit : str, optional
        Unit of ``fs``; default the result's ``frequency_unit`` where it has
        one, else ``"Hz"``.
    degrees : bool, optional
        The phase in degrees (default) or, False, in radians.
    unwrap : bool, optional
        Draw the phase unwrapped (:func:`numpy.unwrap` over the finite
        values, its band moved with it) rather than from -180 to 180
        degrees as ``phase`` holds it. Default False.
    band : bool, optional
        Draw ``magnitude_interval`` and ``phase_interval`` as translucent
        bands in the lines' colour, labelled with their level in the
        magnitude's legend (``"68 % interval"``). Default True. Where the
        interval holds 0 its lower magnitude is 0 and the band reaches the
        bottom of the log axis; where it holds the whole circle (or more)
        the phase's band is ``phase -/+ 180`` degrees; NaN leaves a gap.
    label : str, optional
        Legend label of the lines, in the magnitude's legend.
    **line_options
        Passed on to :meth:`matplotlib.axes.Axes.plot` for both lines.

    Returns
    -------
    tuple of matplotlib.axes.Axes
        ``(magnitude, phase)``: the magnitude on log-log axes, the phase on
        a log frequency axis and a linear one, with labels and grids.

    Raises
    ------
    TypeError
        For a result that is not a pair's estimates, or ``axes`` that are
        not two.
    ImportError
        When Matplotlib is not installed.

    Examples
    --------
    >>> import numpy as np, dunvel
    >>> import matplotlib; matplotlib.use("Agg")
    >>> from scipy import signal
    >>> rng = np.random.default_rng(6)
    >>> x = rng.standard_normal(2**15)
    >>> y = signal.lfilter([0.2, 0.1], [1.0, -0.5], x) + 0.1 * rng.standard_normal(x.size)
    >>> tf = dunvel.transfer_function(x, y, 100.0, jdes=80)
    >>> magnitude, phase = dunvel.plot_bode(tf, input_unit="V", output_unit="m")
    >>> magnitude.get_ylabel(), phase.get_ylabel(), phase.get_xlabel()
    ('Magnitude (m/V)', 'Phase (°)', 'Frequency (Hz)')
    >>> bool(np.allclose(phase.get_lines()[0].get_ydata(), np.degrees(tf.phase)))
    True
    """
    _, CrossSpectra = _result_kinds()
    if not isinstance(result, CrossSpectra):
        raise TypeError("plot_bode takes a TransferFunction or CrossSpectra, not "
                        f"{type(result).__name__}")
    if label is not None and not isinstance(label, str):
        raise TypeError(f"label must be a string, not {type(label).__name__}")
    pyplot = _pyplot("plot_bode")
    if axes is None:
        # Laid out so that the tick labels of the log magnitude leave room for its label.
        _, axes = pyplot.subplots(2, 1, sharex=True, layout="constrained")
    try:
        magnitude_ax, phase_ax = axes
    except (TypeError, ValueError):
        raise TypeError("axes must be two Axes, of the magnitude and of the phase, not "
                        f"{axes!r}") from None
    _, frequency_unit = _units(result, None, frequency_unit)
    given_input, given_output = _series_units(result)
    input_unit = given_input if input_unit is None else input_unit
    output_unit = given_output if output_unit is None else output_unit
    f = result.f
    magnitude = np.asarray(result.magnitude)
    phase = np.asarray(result.phase)
    # A region that holds the origin has a lower magnitude of 0, the bottom
    # of a log axis; the phase of a whole circle is phase -/+ pi.
    low, high = np.asarray(result.magnitude_interval)
    phase_low, phase_high = np.asarray(result.phase_interval)
    if unwrap:
        finite = np.isfinite(phase)
        turns = np.zeros_like(phase)
        turns[finite] = np.unwrap(phase[finite]) - phase[finite]
        phase, phase_low, phase_high = phase + turns, phase_low + turns, phase_high + turns
    if degrees:
        phase, phase_low, phase_high = np.degrees(phase), np.degrees(phase_low), \
            np.degrees(phase_high)
    level = _level(result.confidence)

    magnitude_ax.set_xscale("log")
    magnitude_ax.set_yscale("log")
    line, = magnitude_ax.plot(f, magnitude, label=label, **line_options)
    if band:
        _band(magnitude_ax, f, low, high, line, label=level)
    _legend(magnitude_ax)
    magnitude_ax.set_ylabel(_magnitude_label(input_unit, output_unit))
    magnitude_ax.grid(True, which="both", alpha=0.3)

    phase_ax.set_xscale("log")
    phase_ax.set_yscale("linear")
    line, = phase_ax.plot(f, phase, **line_options)
    if band:
        _band(phase_ax, f, phase_low, phase_high, line)
    if degrees:
        # Ticks on multiples of 45 and 90 degrees where the phase spans that much.
        ticker = importlib.import_module("matplotlib.ticker")
        phase_ax.yaxis.set_major_locator(ticker.MaxNLocator(steps=[1, 1.8, 2, 4.5, 5, 9, 10]))
    phase_ax.set_ylabel("Phase (\u00b0)" if degrees else "Phase (rad)")
    phase_ax.set_xlabel(f"Frequency ({frequency_unit})")
    phase_ax.grid(True, which="both", alpha=0.3)
    return magnitude_ax, phase_ax


_KINDS = {"asd": plot_asd, "coherence": plot_coherence, "bode": plot_bode}


def plot_of_kind(result, kind, options: dict):
    """The plot named by kind ('asd', 'coherence' or 'bode') of result."""
    function = _KINDS.get(kind) if isinstance(kind, str) else None
    if function is None:
        raise ValueError(f"kind must be 'asd', 'coherence' or 'bode', not {kind!r}")
    return function(result, **options)
