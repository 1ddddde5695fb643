"""Power spectra on a logarithmic frequency axis (the LPSD method): the
frequency plan, the core that carries a plan out, and the one-call spectrum.

Each frequency of a plan is one DFT bin of segments of its own length, and
the squared bin is averaged over the segments: consecutive ones in the core,
overlapping ones (by the window's recommended overlap) in the one-call
spectrum.
"""
from __future__ import annotations

import os
import warnings
from dataclasses import dataclass, field
from typing import NamedTuple, Union

import numpy as np

from . import _core
from ._blocks import _npy_shape, channel_source
from ._progress import reporter
from ._arrays import real_channels, real_number, real_vector, whole_number
from .results import ResultMixin
from ._options import (DEFAULT_CONFIDENCE, DEFAULT_DETREND, DEFAULT_PSLL, DETREND_MODES,
                       canonical_detrend, plan_options, sampling_frequency,
                       spectrum_options)
from .windows import Window, canonical_name

__all__ = ["DEFAULT_CONFIDENCE", "DEFAULT_DETREND", "DEFAULT_PSLL", "DETREND_MODES",
           "LpsdCoreResult", "LpsdPlan", "LpsdResult", "lpsd", "lpsd_core", "lpsd_plan"]


# The plan options' lines of the docstrings that take them.
_PLAN_LEVELS_DOC = """psll : float, optional
        Peak side-lobe level, whole dB: 25 to 250 for Kaiser, 0 to 248 for
        Flattop; ignored for catalogue windows. Default 150.
    jdes : int, optional
        Desired number of frequencies, at least 2. Default 1000.
    kdes : float, optional
        Desired number of averages, at least 1. Default 100.
    kmin : int, optional
        Least number of averages, at least 1. Default 2."""


# The detrend option's lines of the docstrings of every estimate.
DETREND_DOC = """What is removed before the segments are windowed: ``"series-mean"``
        (default), the whole series' mean; ``"series-linear"``, the whole
        series' least-squares line; ``"constant"`` or ``"linear"``, each
        segment's mean or line (as ``scipy.signal.welch`` removes them);
        ``False`` or ``"none"``, nothing. Any case. ``"mean"``,
        ``"segment-mean"`` and ``"segment-linear"`` are other spellings of
        ``"series-mean"``, ``"constant"`` and ``"linear"``. Without it, an
        offset would leak into the lowest frequencies."""


def _plan_levels_documented(function):
    function.__doc__ = (function.__doc__.replace("{plan levels}", _PLAN_LEVELS_DOC)
                        .replace("{detrend}", DETREND_DOC))
    return function


@dataclass(frozen=True)
class LpsdPlan:
    """A frequency plan: entry ``j`` analyses frequency ``f[j]`` as bin
    ``m[j]`` of segments of ``L[j]`` samples, averaging ``K[j]`` of them.

    Attributes
    ----------
    f : ndarray
        Frequencies, units of ``fs``, strictly increasing.
    r : ndarray
        Resolutions ``fs / L``, units of ``fs``.
    m : ndarray
        Bin numbers ``f / r``.
    L : ndarray
        Segment lengths, whole numbers.
    K : ndarray
        Numbers of segments ``floor(n / L)``.
    fmin, fmax : float
        The band used, defaults filled in.
    halfwidth : float
        The window's half main-lobe width, bins.
    window : str
        ``"Kaiser"`` or the catalogue name of the window.
    n : int or None
        The number of samples the plan was made for (None for a plan not
        made by :func:`lpsd_plan`).
    """

    f: np.ndarray
    r: np.ndarray
    m: np.ndarray
    L: np.ndarray
    K: np.ndarray
    fmin: float
    fmax: float
    halfwidth: float
    window: str
    n: int | None = field(default=None, compare=False)
    # The checked options the plan was made with, so that a stream can make
    # the same plan again.
    options: object = field(default=None, repr=False, compare=False)

    def __repr__(self) -> str:
        return (f"LpsdPlan({_span(self.f)}, {self.window} window, halfwidth "
                f"{self.halfwidth:.4g} bins)")


def _span(f: np.ndarray) -> str:
    """The frequencies of a result in a few characters."""
    return f"{f.size} frequencies" + (f" from {f[0]:.4g} to {f[-1]:.4g}" if f.size else "")


class LpsdCoreResult(NamedTuple):
    """What :func:`lpsd_core` gives, one value per frequency of the plan;
    unpacks as ``p, pxx, enbw``."""

    def __repr__(self) -> str:
        return f"LpsdCoreResult({self.pxx.size} frequencies; fields p, pxx, enbw)"

    p: np.ndarray
    """Power spectrum, squared units of ``x``."""
    pxx: np.ndarray
    """Power spectral density, squared units of ``x`` per unit of ``fs``."""
    enbw: np.ndarray
    """Equivalent noise bandwidth, units of ``fs``."""


@dataclass(frozen=True, eq=False, repr=False)
class LpsdResult(ResultMixin):
    """A spectrum on a logarithmic frequency axis, from :func:`lpsd`.

    Of a series of ``C`` channels, ``pxx``, ``p``, ``lower`` and ``upper``
    hold one row per channel (shape ``(C, nf)``), the other columns are
    those every channel shares, and ``pxy`` and ``coherence`` are given;
    ``result[i]`` is the one-channel result of channel ``i``, and
    ``result[[0, 2]]`` or ``result[1:]`` a result of those channels.

    ``a == b`` compares exactly: True when both are LpsdResults whose
    fields but the units are equal (arrays of the same shape and dtype,
    element by element, NaN equal to NaN). Compare within a tolerance
    field by field: ``np.testing.assert_allclose(a.pxx, b.pxx, rtol=1e-12)``.
    :meth:`save` writes a ``.h5``, ``.npz`` or ``.csv`` file that
    :func:`dunvel.load` reads back into an equal result.

    Attributes
    ----------
    f : ndarray
        Frequencies, units of ``fs``.
    pxx : ndarray
        One-sided power spectral density, squared units of ``x`` per unit of
        ``fs`` (V**2/Hz for ``x`` in volts and ``fs`` in hertz).
    p : ndarray
        Power spectrum, squared units of ``x``: a sinusoid of amplitude A on
        a frequency of the plan shows ``p = A**2 / 2``.
    enbw : ndarray
        Equivalent noise bandwidth, units of ``fs`` (``pxx = p / enbw``).
    r : ndarray
        Resolution ``fs / L``, units of ``fs``.
    L : ndarray
        Segment length, samples.
    m : ndarray
        Bin number ``f / r``.
    K : ndarray
        Number of segments averaged, ``(n - L) // shift + 1``.
    shift : ndarray
        Samples between the starts of consecutive segments, ``round((1 - overlap) L)``.
    dof : ndarray
        Equivalent degrees of freedom of each density.
    lower, upper : ndarray
        The interval of each density at the level ``confidence``.
    overlap : float
        The overlap of consecutive segments used, a fraction of a segment.
    confidence : float
        The level of ``lower`` and ``upper``.
    fmin, fmax : float
        The band used.
    halfwidth : float
        The window's half main-lobe width, bins.
    window : str
        ``"Kaiser"`` or the catalogue name of the window used.
    detrend : str
        What was removed, as its canonical word: ``"none"``, ``"constant"``
        or ``"linear"`` (of each segment), ``"series-mean"`` or
        ``"series-linear"`` (of the whole series).
    pxy : ndarray or None
        Of several channels, the complex cross-spectral matrix, shape
        ``(C, C, nf)``: ``pxy[a, b] = 2 mean(conj(X_a) X_b) / (fs sum(w**2))``
        (:func:`csd` of channels ``a`` and ``b``), ``pxy[b, a]`` its
        conjugate, ``pxy[a, a]`` channel ``a``'s density; None for one
        series.
    coherence : ndarray or None
        Of several channels, ``|pxy[a, b]|**2 / (pxx[a] pxx[b])``, shape
        ``(C, C, nf)``, 1 where ``a == b``; None for one series.
    unit : str or None
        The unit of the series (every channel's), None when not given; set
        by :meth:`with_units`, not compared. :meth:`array_units` gives
        every array's unit from it.
    frequency_unit : str
        The unit of ``fs`` and ``f``, ``"Hz"`` by default; not compared.
    """

    f: np.ndarray
    pxx: np.ndarray
    p: np.ndarray
    enbw: np.ndarray
    r: np.ndarray
    L: np.ndarray
    m: np.ndarray
    K: np.ndarray
    shift: np.ndarray
    dof: np.ndarray
    lower: np.ndarray
    upper: np.ndarray
    overlap: float
    confidence: float
    fmin: float
    fmax: float
    halfwidth: float
    window: str
    detrend: str
    pxy: np.ndarray | None = None
    coherence: np.ndarray | None = None
    unit: str | None = field(default=None, compare=False)
    frequency_unit: str = field(default="Hz", compare=False)

    @property
    def asd(self) -> np.ndarray:
        """Amplitude spectral density ``sqrt(pxx)``, units of ``x`` per root unit of ``fs``."""
        return np.sqrt(self.pxx)

    def __iter__(self):
        """``f, pxx = result``, as ``scipy.signal.welch``'s result unpacks."""
        return iter((self.f, self.pxx))

    def plot(self, ax=None, **options):
        """Plots the amplitude spectral density with its confidence band:
        :func:`dunvel.plot_asd` of this spectrum, with the same options.

        Parameters
        ----------
        ax : matplotlib.axes.Axes, optional
            The axes to draw in; a new figure when not given.
        **options
            Options of :func:`dunvel.plot_asd` (``unit``, ``label``, ``band``, ...).

        Returns
        -------
        matplotlib.axes.Axes

        Examples
        --------
        >>> import numpy as np, dunvel
        >>> import matplotlib; matplotlib.use("Agg")
        >>> ax = dunvel.lpsd(np.random.default_rng(1).standard_normal(2**12), 10.0, jdes=20).plot()
        >>> ax.get_yscale()
        'log'
        """
        from .plotting import plot_asd
        return plot_asd(self, ax, **options)


@_plan_levels_documented
def lpsd_plan(n: int, fs: float, window: str = "Kaiser", psll: float = DEFAULT_PSLL,
              jdes: int = 1000, kdes: float = 100, kmin: int = 2, fmin: float | None = None,
              fmax: float | None = None, *, verbose: bool = False) -> LpsdPlan:
    """The LPSD frequency plan for ``n`` samples at ``fs``.

    Parameters
    ----------
    n : int
        Number of samples of the series, at least 1.
    fs : float
        Sampling frequency, above 0.
    window : str, optional
        ``"Kaiser"`` (default), ``"Flattop"`` or a catalogue name, any case.
    {plan levels}
    fmin, fmax : float, optional
        The band; by default the lowest frequency whose main lobe stays clear
        of zero frequency at the longest segment (``n // kmin`` samples) and
        the highest whose main lobe ends below ``fs / 2``.
    verbose : bool, optional
        Also write the reason of a refusal to the standard error stream.

    Returns
    -------
    LpsdPlan

    Notes
    -----
    With ``h`` the window's half main-lobe width in bins (``sqrt(1 + alpha**2)``
    for Kaiser, ``2.2 * w3db`` for a catalogue window), ``g = ln(fmax/fmin)``,
    ``r_avg = fs*kdes/n`` and ``r_min = fs*kmin/n``, from ``f = fmin``:
    ``r1 = f*(exp(g/(jdes-1)) - 1)``; ``r2 = sqrt(r1*r_avg)`` where
    ``r1 < r_avg``, else ``r1``, at least ``r_min``; ``L = round(fs/r2)``, at
    least ``ceil(h*fs/f)`` and at most ``n // kmin``; ``r = fs/L``,
    ``m = f/r``; the next ``f`` is ``f + r``, until ``f`` passes ``fmax``.
    The numbers equal those of Octave's ``dunvel_lpsd_plan``.

    Examples
    --------
    >>> import dunvel
    >>> plan = dunvel.lpsd_plan(2**16, 10.0, jdes=100)
    >>> bool((plan.m >= plan.halfwidth).all()), bool((plan.K >= 2).all())
    (True, True)
    """
    count = whole_number(n, "n", minimum=1)
    rate = sampling_frequency(fs)
    o = plan_options(count, rate, window, psll, jdes, kdes, kmin, fmin, fmax)
    plan = _core.make_plan(count, rate, o.window, o.psll, o.jdes, o.kdes, o.kmin, o.fmin, o.fmax,
                           bool(verbose))
    return LpsdPlan(**plan, n=count, options=o)


def _window_request(window, psll) -> tuple[str, float]:
    """The window name and level that the core builds its windows from."""
    if isinstance(window, Window):
        # A Flattop request comes back under its catalogue name, which
        # describes the same window.
        return window.name, window.psll
    name = canonical_name(window)
    level = DEFAULT_PSLL if psll is None else real_number(psll, "psll")
    return name, level


def lpsd_core(x, fs: float, m, L, window: Union[Window, str] = "Kaiser",
              psll: float | None = None, *, verbose: bool = False,
              block_size: int | None = None) -> LpsdCoreResult:
    """Carries out a frequency plan of your own on the series ``x``.

    For each ``j``, one DFT bin at bin number ``m[j]`` (need not be whole)
    over the consecutive segments of ``round(L[j])`` samples, the window
    sampled afresh at that length, squared and averaged over the segments.

    Parameters
    ----------
    x : array_like, numpy.memmap, h5py dataset, or path of a .npy file
        The series, one-dimensional, real. No mean or trend is removed. A
        series not in memory (a ``.npy`` path, a memmap, or anything that
        slices like a one-dimensional array, such as an ``h5py`` dataset) is
        read in blocks and never held whole, with the same results.
    fs : float
        Sampling frequency, above 0.
    m : array_like
        Bin numbers, one per frequency.
    L : array_like
        Segment lengths, as many as ``m``; each rounds to 1 ... ``len(x)``.
    window : Window or str, optional
        A :class:`Window` (its name and ``psll`` are used) or a window name.
    psll : float, optional
        Level for a Kaiser or Flattop name; default 150.
    verbose : bool, optional
        Let the library's messages through to the standard error stream.
    block_size : int, optional
        Samples read at once from a series not in memory (default 2**20);
        given for an array in memory, that array is read in blocks too.
        Memory stays about 18 blocks and the plan's kernels, whatever the
        series' length; the series is read once per group of frequencies
        whose kernels fit in 16 blocks.

    Returns
    -------
    LpsdCoreResult
        ``(p, pxx, enbw)``, one value per frequency.

    Notes
    -----
    With ``w`` the window of ``Lj = floor(L[j] + 0.5)`` samples, ``ws`` and
    ``ws2`` the sums of its samples and their squares, and ``S`` the sum over
    the ``K = len(x) // Lj`` segments of ``|sum_i x[k*Lj + i] w[i]
    exp(-2j*pi*m[j]*i/L[j])|**2``: ``A = 2 S / K``, ``p = A / ws**2``,
    ``pxx = A / fs / ws2``, ``enbw = fs * ws2 / ws**2``. At a whole bin
    number this is ``scipy.signal.welch`` with the same window,
    ``nperseg=Lj``, ``noverlap=0`` and ``detrend=False``.

    Examples
    --------
    >>> import numpy as np, dunvel
    >>> x = np.cos(2 * np.pi * 8 * np.arange(4096) / 256)   # bin 8 of 256 samples
    >>> p, pxx, enbw = dunvel.lpsd_core(x, 1.0, m=[8.0], L=[256.0], window="Rectangular")
    >>> round(float(p[0]), 12)                               # a**2 / 2
    0.5
    """
    blocks = channel_source(x, "x", always=block_size is not None)
    if blocks is not None and (blocks.channels != 1 or blocks.rows):
        shape = tuple(getattr(x, "shape", None) or _npy_shape(os.fspath(x)))
        raise ValueError(f"x must be one-dimensional, not of shape {shape}: a series read in "
                         "blocks holds one channel")
    series = real_vector(x, "x") if blocks is None else None
    n = series.size if blocks is None else blocks.length
    rate = sampling_frequency(fs)
    bins = real_vector(m, "m", allow_empty=True)
    lengths = real_vector(L, "L", allow_empty=True)
    if bins.size != lengths.size:
        raise ValueError(f"m and L must be equally long, not {bins.size} and {lengths.size}")
    if not (np.isfinite(bins).all() and np.isfinite(lengths).all()):
        raise ValueError("m and L must hold finite numbers only")
    rounded = np.floor(lengths + 0.5)
    bad = np.flatnonzero((rounded < 1) | (rounded > n))
    if bad.size:
        j = int(bad[0])
        raise ValueError(f"L[{j}] = {lengths[j]!r} gives a segment length outside 1 ... "
                         f"len(x) = {n}")
    name, level = _window_request(window, psll)
    if blocks is not None:
        block = 0 if block_size is None else whole_number(block_size, "block_size", minimum=1)
        p, pxx, enbw = _core.lpsd_blocks(blocks.source, rate, bins, lengths, name, level, block)
        return LpsdCoreResult(p, pxx, enbw)
    p, pxx, enbw = _core.lpsd_core(series, rate, bins, lengths, name, level, bool(verbose))
    return LpsdCoreResult(p, pxx, enbw)



def _series(x, axis) -> np.ndarray:
    """The series of a spectrum: float64, C-contiguous, not copied when it
    already is; of several channels, one per row. The place where other
    kinds of input would be read."""
    return real_channels(x, "x", axis)


@_plan_levels_documented
def lpsd(x, fs: float = 1.0, window: str = "Kaiser", psll: float = DEFAULT_PSLL,
         jdes: int = 1000, kdes: float = 100, kmin: int = 2, fmin: float | None = None,
         fmax: float | None = None, overlap: float | None = None,
         detrend: str | bool = DEFAULT_DETREND,
         confidence: float = DEFAULT_CONFIDENCE, *, verbose: bool = False,
         block_size: int | None = None, axis: int = -1, progress=None) -> LpsdResult:
    """Power spectral density of ``x`` on a logarithmic frequency axis (LPSD).

    Every frequency is one DFT bin of segments of its own length, averaged
    over the segments, which start every ``round((1 - overlap) L)`` samples:
    the resolution grows with frequency, from about ``fs*kmin/len(x)`` at
    the bottom, and the averages with it. The numbers equal, bit for bit, those of
    Octave's ``dunvel_lpsd`` for the same series and options. Several
    channels (a two-dimensional ``x``, as ``scipy.signal.welch`` takes it)
    are analysed in one call on one plan, with the cross-spectral density of
    every pair: what ``dunvel_lpsd`` gives for the matrix of the channels as
    its columns.

    Parameters
    ----------
    x : array_like, numpy.memmap, h5py dataset, or path of a .npy file
        The series: real, finite; one-dimensional, or two-dimensional with
        the samples along ``axis`` and the channels (up to 1024) along the
        other. Any real type (int16 counts, float32, lists) is converted to
        float64 once, and a C-contiguous float64 array is used without a
        copy (of channels: one whose rows are the channels). A series not in
        memory (a ``.npy`` path, a memmap or a view of one, or anything that
        slices like an array, such as an ``h5py`` dataset; one- or
        two-dimensional, the samples along ``axis``) is read in blocks and
        never held whole, with every option, and gives the numbers of the
        same samples in memory.
    fs : float, optional
        Sampling frequency, above 0 (hertz, or any unit: the frequencies
        come out in it). Default 1.0.
    window : str, optional
        ``"Kaiser"`` (default), ``"Flattop"`` (the catalogue's flat-top
        window that meets ``psll``) or a catalogue name
        (:func:`window_names`), any case. Read amplitudes of sinusoids off
        ``p`` with a flat-top window.
    {plan levels}
    fmin, fmax : float, optional
        The band, at most ``fs/2``; by default the lowest frequency whose
        main lobe stays clear of zero frequency at the longest segment and
        the highest whose main lobe ends below ``fs/2``. An ``fmin`` below
        the first gives a warning.
    overlap : float, optional
        Fraction of a segment shared with the next, from 0 to below 1.
        Default: the window's recommended overlap (``rov / 100``: 0.5 for
        Hanning, about 0.7 for Kaiser 150 dB); 0 gives consecutive segments.
    detrend : str or False, optional
        {detrend}
    confidence : float, optional
        Level of the intervals ``lower`` and ``upper``, above 0 and below 1.
        Default 0.68.
    verbose : bool, optional
        Print a line about the plan and the window. Default False: nothing
        is printed.
    block_size : int, optional
        Samples read at once from a series not in memory (default 2**20);
        given for an array in memory, that array is read in blocks too.
        Memory stays about two blocks of every channel and a few segments
        in progress per frequency, whatever the series' length; the series
        is read once, and once more to measure a whole-series mean (twice
        for ``"series-linear"``).
    axis : int, optional
        The axis of a two-dimensional ``x`` along which the samples lie;
        default -1, the last (one channel per row).
    progress : bool or callable, optional
        ``True`` draws a progress bar on the standard error stream (with
        ``tqdm`` where it is installed, else a line of percent); a callable
        is handed the fraction done, 0 to 1, at least every half second and
        1 at the end (what it raises stops the call and comes out of it).
        Default None: nothing.

    Returns
    -------
    LpsdResult
        ``f``, ``pxx``, ``p``, ``enbw``, ``r``, ``L``, ``m``, ``K``, ``shift``,
        ``dof``, ``lower``, ``upper`` (one value per frequency), ``asd``
        (``sqrt(pxx)``), and the overlap, band, window and detrending used.
        Of ``C`` channels ``pxx``, ``p``, ``lower``, ``upper`` and ``asd``
        have one row per channel, shape ``(C, nf)``, and ``pxy`` and
        ``coherence`` hold the ``(C, C, nf)`` cross-spectral and coherence
        matrices.

    Raises
    ------
    TypeError, ValueError
        For bad arguments, naming the argument.
    KeyboardInterrupt
        Ctrl-C stops a long call within a fraction of a second.

    Notes
    -----
    The plan is :func:`lpsd_plan`'s for ``len(x)``. At each of its
    frequencies, with ``ws`` and ``ws2`` the sums of the window's samples and
    of their squares at that segment length and ``S`` the sum of the squared
    DFT bin over the ``K`` segments: ``pxx = 2 S / K / fs / ws2`` and
    ``p = 2 S / K / ws**2`` (with ``overlap=0``, :func:`lpsd_core`'s numbers).
    The degrees of freedom are ``nu = 2K / (1 + 2 sum_{j=1}^{K-1} (1 - j/K)
    rho(j))``, ``rho(j)`` the window's correlation at a lag of ``j`` shifts
    (P. D. Welch, IEEE Trans. Audio Electroacoust. AU-15, 1967), and the
    interval is ``[nu pxx / chi2.ppf((1 + c)/2, nu), nu pxx / chi2.ppf((1 -
    c)/2, nu)]``. The method is that of M. Troebs and G. Heinzel, "Improved
    spectrum estimation from digitized time series on a logarithmic
    frequency axis", Measurement 39 (2006).

    Examples
    --------
    >>> import numpy as np, dunvel
    >>> rng = np.random.default_rng(0)
    >>> x = 2.0 * rng.standard_normal(2**16)          # white: density 2 sigma**2 / fs
    >>> result = dunvel.lpsd(x, fs=8.0, jdes=100)
    >>> bool(abs(np.median(result.pxx) / (2 * 4.0 / 8.0) - 1) < 0.1)
    True
    >>> result.window, result.detrend
    ('Kaiser', 'series-mean')
    >>> f, pxx = dunvel.lpsd(x, 8.0, jdes=100)      # unpacks as scipy.signal.welch's result
    >>> bool((pxx == result.pxx).all())
    True
    >>> xy = np.vstack([x, 0.5 * x + rng.standard_normal(x.size)])   # two channels, one per row
    >>> both = dunvel.lpsd(xy, fs=8.0, jdes=100)
    >>> both.pxx.shape == (2, both.f.size), both.pxy.shape == (2, 2, both.f.size)
    (True, True)
    >>> bool(abs(np.median(both.coherence[0, 1]) - 0.5) < 0.1)   # 1 / (1 + 1): half of it is noise
    True
    """
    blocks = channel_source(x, "x", axis, always=block_size is not None)
    series = _series(x, axis) if blocks is None else None
    n = series.shape[-1] if blocks is None else blocks.length
    o = spectrum_options(n, fs, window, psll, jdes, kdes, kmin, fmin, fmax, overlap, detrend,
                         confidence)
    block = 0 if block_size is None else whole_number(block_size, "block_size", minimum=1)
    with reporter(progress, "dunvel.lpsd") as report:
        if blocks is None:
            analyse = _core.spectrum if series.ndim == 1 else _core.spectra
            spectrum = analyse(series, *o.engine_arguments(), progress=report)
        else:
            spectrum = _core.source_spectra(blocks.source, *o.engine_arguments(), block,
                                            blocks.rows, progress=report)
    spectrum["detrend"] = canonical_detrend(spectrum["detrend"])
    for text in spectrum.pop("warnings"):
        warnings.warn(text, RuntimeWarning, stacklevel=2)
    result = LpsdResult(**spectrum)
    if verbose:
        if blocks is None:
            count = series.shape[0] if series.ndim == 2 else None
        else:
            count = blocks.channels if blocks.rows else None
        channels = "" if count is None else f" of {count} channels"
        print(f"* lpsd: {n} samples{channels} at fs = {o.fs:g}, {result.f.size} frequencies "
              f"from {result.fmin:.6g} to {result.fmax:.6g}, {result.window} window, "
              f"overlap {result.overlap:g}, detrend {result.detrend}")
    return result
