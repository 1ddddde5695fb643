"""Two channels on a logarithmic frequency axis: the cross-spectral density,
the magnitude-squared coherence and the transfer function with the standard
uncertainty of its magnitude and phase.

Every frequency of the plan (see :func:`dunvel.lpsd_plan`) is one DFT bin of
segments of its own length ``L`` that start every ``round((1 - overlap) L)``
samples; the products of the two channels' bins are averaged over the
segments. The window and its kernels are made once per frequency and serve
both channels.
"""
from __future__ import annotations

import warnings
from dataclasses import dataclass, field

import numpy as np

from . import _core
from ._arrays import real_vector, whole_number
from ._blocks import channel_source, joined
from ._progress import reporter
from ._options import (DEFAULT_CONFIDENCE, DEFAULT_DETREND, DEFAULT_PSLL, canonical_detrend,
                       spectrum_options)
from .densities import DETREND_DOC
from .results import ResultMixin

_NOTES = r"""
    Notes
    -----
    With ``w`` the window of ``L`` samples and ``X_k``, ``Y_k`` the bins of
    segment ``k`` (of the series detrended as ``detrend`` says), averaged
    over the ``K = (n - L) // D + 1`` segments that start every
    ``D = round((1 - overlap) L)`` samples:

    - ``pxy = 2 mean(conj(X_k) Y_k) / (fs sum(w**2))``, as
      ``scipy.signal.csd`` forms it (equal to it at whole bin numbers);
      ``coherence = |pxy|**2 / (pxx pyy)``; ``H = pxy / pxx``;
    - the degrees of freedom of a density,
      ``nu = 2K / (1 + 2 sum_{j=1}^{K-1} (1 - j/K) rho(j))`` with
      ``rho(j) = (sum_n w[n] w[n + jD])**2 / (sum_n w[n]**2)**2``, the
      window's own correlation (P. D. Welch, IEEE Trans. Audio Electroacoust.
      AU-15, 1967; D. B. Percival and A. T. Walden, Spectral Analysis for
      Physical Applications, 1993, chapter 6); ``2K`` without overlap;
    - the standard uncertainty of the transfer function from the coherence
      ``g2`` and ``nu / 2`` independent averages:
      ``magnitude_sigma = |H| sqrt((1 - g2) / (g2 nu))`` and
      ``phase_sigma = sqrt((1 - g2) / (g2 nu))`` radians (J. S. Bendat and
      A. G. Piersol, Random Data, chapter 9); the random error only, not
      the smoothing of a response that changes within a few bins;
    - the confidence region of ``H`` at level ``c``: the circle about ``H``
      of radius ``r = sqrt(((1 - c)**(-2 / (nu - 2)) - 1) snn / pxx)``,
      ``snn = max(pyy - |pxy|**2 / pxx, 0)`` the density of the output that
      the input does not explain (the F distribution with 2 and ``nu - 2``
      degrees of freedom; Bendat and Piersol, chapter 9; N. R. Goodman,
      AFFDL-TR-65-56, 1965). For Gaussian series it holds the true response
      with probability ``c``. ``magnitude_interval`` and ``phase_interval``
      are its bounds: ``[max(|H| - r, 0), |H| + r]`` and
      ``angle(H) -/+ arcsin(r / |H|)``, or ``angle(H) -/+ pi`` (any phase)
      where the circle holds 0; together they hold the response at least at
      the level, each alone more often. Where ``nu <= 2`` (one segment) no
      region exists and the bounds are NaN;
    - the interval of a density at level ``c``:
      ``[nu p / chi2.ppf((1 + c)/2, nu), nu p / chi2.ppf((1 - c)/2, nu)]``
      (Percival and Walden, chapter 6).
"""

_PARAMETERS = r"""
    x, y : array_like, numpy.memmap, h5py dataset, or path of a .npy file
        The two series, one-dimensional, real, equally long; ``x`` is the
        input, ``y`` the output. A series not in memory (a ``.npy`` path, a
        memmap or a view of one, or anything that slices like an array,
        such as an ``h5py`` dataset) is read in blocks and never held
        whole, the two together as one source of two channels, with every
        option: the numbers of the same samples in memory.
    fs : float, optional
        Sampling frequency, above 0. Default 1.
    window : str, optional
        ``"Kaiser"`` (default), ``"Flattop"`` or a catalogue name, any case.
    psll : float, optional
        Peak side-lobe level of a Kaiser or Flattop window, whole dB.
        Default 150.
    jdes, kdes, kmin, fmin, fmax : optional
        The plan's options, as for :func:`dunvel.lpsd_plan`.
    overlap : float, optional
        Fraction of a segment shared with the next, ``0 <= overlap < 1``;
        ``None`` (default) takes the window's recommended overlap.
    detrend : str or False, optional
        {detrend}
    confidence : float, optional
        Level of the intervals, ``0 < confidence < 1``. Default 0.68.
    verbose : bool, optional
        Print a line about the plan and the window. Default False.
    block_size : int, optional
        Samples read at once from a series not in memory (default 2**20);
        given for arrays in memory, they are read in blocks too.
    progress : bool or callable, optional
        ``True`` draws a progress bar on the standard error stream (with
        ``tqdm`` where it is installed, else a line of percent); a callable
        is handed the fraction done, 0 to 1. Default None: nothing.
"""


@dataclass(frozen=True, eq=False, repr=False)
class CrossSpectra(ResultMixin):
    """The estimates of a pair of channels, one value per frequency.

    Unpacks as ``f, pxy``, as ``scipy.signal.csd``'s result does.

    ``a == b`` compares exactly: True when both are of the same class and
    their fields but the units are equal (arrays of the same shape and
    dtype, element by element, NaN equal to NaN). Compare within a
    tolerance field by field:
    ``np.testing.assert_allclose(a.H, b.H, rtol=1e-12)``. :meth:`save`
    writes a ``.h5``, ``.npz`` or ``.csv`` file that :func:`dunvel.load`
    reads back into an equal result."""

    _unpacked = ("f", "pxy")

    f: np.ndarray
    """Frequencies, units of ``fs``."""
    pxy: np.ndarray
    """Complex cross-spectral density ``2 mean(conj(X) Y) / (fs sum(w**2))``."""
    pxx: np.ndarray
    """Density of ``x``."""
    pyy: np.ndarray
    """Density of ``y``."""
    pxx_interval: np.ndarray
    """Lower and upper bound of ``pxx`` at the confidence level, shape (2, nf)."""
    pyy_interval: np.ndarray
    """Lower and upper bound of ``pyy``, shape (2, nf)."""
    coherence: np.ndarray
    """Magnitude-squared coherence ``|pxy|**2 / (pxx pyy)``."""
    H: np.ndarray
    """Transfer function from ``x`` to ``y``, ``pxy / pxx``."""
    magnitude: np.ndarray
    """``abs(H)``."""
    phase: np.ndarray
    """``angle(H)``, radians."""
    magnitude_sigma: np.ndarray
    """Standard uncertainty of ``magnitude``."""
    phase_sigma: np.ndarray
    """Standard uncertainty of ``phase``, radians."""
    radius: np.ndarray
    """Radius of the confidence region of ``H`` at the confidence level: the
    circle about ``H`` that holds the true response (see the Notes of
    :func:`cross_spectra`); NaN where ``dof <= 2``."""
    magnitude_interval: np.ndarray
    """Bounds of ``magnitude`` from the confidence region, shape (2, nf):
    ``[max(magnitude - radius, 0), magnitude + radius]``, never below 0."""
    phase_interval: np.ndarray
    """Bounds of ``phase`` from the confidence region, shape (2, nf), radians:
    ``phase -/+ arcsin(radius / magnitude)``, or ``phase -/+ pi`` (the whole
    circle) where the region holds 0."""
    coverage: float
    """The two-sided normal coverage factor of the confidence level (1.96 for
    0.95): ``phase -/+ coverage * phase_sigma`` is the normal approximation
    of the phase's interval, for a caller who wants it; the intervals held
    here are the confidence region's."""
    dof: np.ndarray
    """Equivalent degrees of freedom of a density."""
    K: np.ndarray
    """Number of segments averaged."""
    shift: np.ndarray
    """Samples between segment starts."""
    L: np.ndarray
    """Segment lengths."""
    enbw: np.ndarray
    """Equivalent noise bandwidth, units of ``fs``."""
    overlap: float
    """The overlap used."""
    confidence: float
    """The confidence level of the intervals."""
    window: str = "Kaiser"
    """``"Kaiser"`` or the catalogue name of the window used."""
    detrend: str = DEFAULT_DETREND
    """What was removed, as its canonical word (see :func:`cross_spectra`)."""
    unit: str | tuple[str, str] | None = field(default=None, compare=False)
    """The unit of both series, or the pair (unit of x, unit of y); None
    when not given. Set by :meth:`with_units`, not compared."""
    frequency_unit: str = field(default="Hz", compare=False)
    """The unit of ``fs`` and ``f``; not compared."""

    def __iter__(self):
        return iter(tuple(getattr(self, name) for name in self._unpacked))

    def plot(self, kind: str = "coherence", **options):
        """Plots the estimates: ``kind="coherence"`` (default) with
        :func:`dunvel.plot_coherence`, ``"asd"`` (the densities of ``x`` and
        ``y``) with :func:`dunvel.plot_asd`, ``"bode"`` (the transfer
        function) with :func:`dunvel.plot_bode`.

        Parameters
        ----------
        kind : str, optional
            ``"coherence"``, ``"asd"`` or ``"bode"``.
        **options
            Options of that plot (``ax`` or ``axes``, units, labels, ...).

        Returns
        -------
        matplotlib.axes.Axes, or the two axes of a Bode plot

        Raises
        ------
        ValueError
            For any other kind.

        Examples
        --------
        >>> import numpy as np, dunvel
        >>> import matplotlib; matplotlib.use("Agg")
        >>> x = np.random.default_rng(1).standard_normal(2**13)
        >>> r = dunvel.cross_spectra(x, x + 0.5 * np.roll(x, 3), 10.0, jdes=30)
        >>> r.plot().get_ylabel()
        'Magnitude-squared coherence'
        >>> magnitude, phase = r.plot("bode")
        """
        from .plotting import plot_of_kind
        return plot_of_kind(self, kind, options)


class TransferFunction(CrossSpectra):
    """What :func:`transfer_function` gives: every estimate of
    :class:`CrossSpectra`, unpacking as ``f, H``."""

    _unpacked = ("f", "H")

    def plot(self, kind: str = "bode", **options):
        """Plots the estimates as :meth:`CrossSpectra.plot` does, by default
        ``kind="bode"``: magnitude and phase with :func:`dunvel.plot_bode`,
        returning its two axes.

        Examples
        --------
        >>> import numpy as np, dunvel
        >>> import matplotlib; matplotlib.use("Agg")
        >>> x = np.random.default_rng(1).standard_normal(2**13)
        >>> magnitude, phase = dunvel.transfer_function(x, 2 * x, 10.0, jdes=30).plot()
        >>> phase.get_ylabel()
        'Phase (°)'
        """
        from .plotting import plot_of_kind
        return plot_of_kind(self, kind, options)


def pair_result(kind, r: dict, stacklevel: int = 4):
    """The result of kind from the analysis' dict of a pair's estimates, its
    warnings raised as RuntimeWarning."""
    for text in r.pop("warnings"):
        warnings.warn(text, RuntimeWarning, stacklevel=stacklevel)
    return kind(
        f=r["f"], pxy=r["pxy"], pxx=r["pxx"], pyy=r["pyy"],
        pxx_interval=np.vstack([r["lower"], r["upper"]]),
        pyy_interval=np.vstack([r["pyy_lower"], r["pyy_upper"]]),
        coherence=r["coherence"], H=r["H"], magnitude=r["magnitude"], phase=r["phase"],
        magnitude_sigma=r["magnitude_sigma"], phase_sigma=r["phase_sigma"],
        radius=r["radius"],
        magnitude_interval=np.vstack([r["magnitude_lower"], r["magnitude_upper"]]),
        phase_interval=np.vstack([r["phase_lower"], r["phase_upper"]]),
        coverage=r["coverage"], dof=r["dof"], K=r["K"], shift=r["shift"], L=r["L"],
        enbw=r["enbw"], overlap=r["overlap"], confidence=r["confidence"], window=r["window"],
        detrend=canonical_detrend(r["detrend"]))


def _pair_source(x, y, block_size):
    """x and y as one source of two channels read in blocks, or None when
    both are arrays in memory and no block_size is given."""
    always = block_size is not None
    first = channel_source(x, "x", always=always)
    second = channel_source(y, "y", always=always)
    if first is None and second is None:
        return None
    # The one in memory (if any) is sliced beside the other.
    first = first or channel_source(real_vector(x, "x"), "x", always=True)
    second = second or channel_source(real_vector(y, "y"), "y", always=True)
    for name, part in (("x", first), ("y", second)):
        if part.channels != 1 or part.rows:
            raise ValueError(f"{name} must be one-dimensional: a pair is two series of one "
                             "channel each")
    if first.length != second.length:
        raise ValueError(f"x and y must be equally long, not {first.length} and "
                         f"{second.length}")
    return joined([first, second])


def _estimates(x, y, fs, window, psll, jdes, kdes, kmin, fmin, fmax, overlap, detrend,
               confidence, verbose, kind, block_size=None, progress=None):
    """The estimates of the pair (x, y) by the C++ analysis, as kind."""
    pair = _pair_source(x, y, block_size)
    if pair is None:
        first = real_vector(x, "x")
        second = real_vector(y, "y")
        if first.size != second.size:
            raise ValueError(f"x and y must be equally long, not {first.size} and {second.size}")
        if not (np.isfinite(first).all() and np.isfinite(second).all()):
            raise ValueError("x and y must hold finite numbers only")
        n = first.size
    else:
        n = pair.length
    o = spectrum_options(n, fs, window, psll, jdes, kdes, kmin, fmin, fmax, overlap,
                         detrend, confidence)
    block = 0 if block_size is None else whole_number(block_size, "block_size", minimum=1)
    label = "dunvel.transfer_function" if kind is TransferFunction else "dunvel.cross_spectra"
    with reporter(progress, label) as report:
        if pair is None:
            r = _core.cross_spectra(first, second, *o.engine_arguments(), progress=report)
        else:
            r = _core.source_cross_spectra(pair.source, *o.engine_arguments(), block,
                                           progress=report)
    result = pair_result(kind, r)
    if verbose:
        print(f"* cross_spectra: {n} samples of 2 channels at fs = {o.fs:g}, "
              f"{result.f.size} frequencies, {result.window} window, overlap "
              f"{result.overlap:g}, detrend {result.detrend}")
    return result


def cross_spectra(x, y, fs: float = 1.0, window: str = "Kaiser",
                  psll: float | None = DEFAULT_PSLL, jdes: int = 1000, kdes: float = 100,
                  kmin: int = 2, fmin: float | None = None, fmax: float | None = None, *,
                  overlap: float | None = None, detrend: str | bool = DEFAULT_DETREND,
                  confidence: float = DEFAULT_CONFIDENCE, verbose: bool = False,
                  block_size: int | None = None, progress=None) -> CrossSpectra:
    """Every estimate of the pair ``(x, y)`` on a logarithmic frequency plan.

    The pair is analysed as :func:`dunvel.lpsd` analyses the two channels
    ``np.vstack([x, y])``, with the same options and defaults: the same
    numbers, bit for bit.

    Parameters
    ----------
    {parameters}
    Returns
    -------
    CrossSpectra
        Unpacks as ``f, pxy``.
    {notes}
    Examples
    --------
    >>> import numpy as np, dunvel
    >>> from scipy import signal
    >>> x = np.random.default_rng(1).standard_normal(2**16)
    >>> y = signal.lfilter([0.5], [1.0], x)
    >>> r = dunvel.cross_spectra(x, y, 10.0, jdes=50)
    >>> bool(np.allclose(r.magnitude, 0.5)), bool(np.allclose(r.coherence, 1.0))
    (True, True)
    """
    return _estimates(x, y, fs, window, psll, jdes, kdes, kmin, fmin, fmax, overlap, detrend,
                      confidence, verbose, CrossSpectra, block_size, progress)


def csd(x, y, fs: float = 1.0, window: str = "Kaiser", psll: float = DEFAULT_PSLL, **options):
    """Cross-spectral density of ``x`` and ``y`` on a logarithmic frequency axis.

    The ``scipy.signal.csd`` of the LPSD method: every frequency has its own
    segment length. Options as for :func:`cross_spectra`.

    Returns
    -------
    f : ndarray
        Frequencies, units of ``fs``.
    pxy : ndarray
        Complex cross-spectral density ``2 mean(conj(X) Y) / (fs sum(w**2))``,
        units of ``x`` times units of ``y`` per unit of ``fs``.

    Examples
    --------
    >>> import numpy as np, dunvel
    >>> x = np.random.default_rng(2).standard_normal(2**15)
    >>> f, pxy = dunvel.csd(x, 2 * x, 10.0, jdes=40)
    >>> f2, pxx = dunvel.csd(x, x, 10.0, jdes=40)
    >>> bool(np.allclose(pxy, 2 * pxx))
    True
    """
    r = cross_spectra(x, y, fs, window, psll, **options)
    return r.f, r.pxy


def coherence(x, y, fs: float = 1.0, window: str = "Kaiser", psll: float = DEFAULT_PSLL,
              **options):
    """Magnitude-squared coherence of ``x`` and ``y`` on a logarithmic axis.

    ``|pxy|**2 / (pxx pyy)``, as ``scipy.signal.coherence`` forms it, on the
    LPSD plan. Averaged over ``K`` segments, unrelated series show about
    ``1/K``. Options as for :func:`cross_spectra`.

    Returns
    -------
    f : ndarray
        Frequencies, units of ``fs``.
    cxy : ndarray
        Coherence, from 0 to 1.

    Examples
    --------
    >>> import numpy as np, dunvel
    >>> rng = np.random.default_rng(3)
    >>> x = rng.standard_normal(2**15)
    >>> f, cxy = dunvel.coherence(x, x + 0.01 * rng.standard_normal(x.size), 10.0, jdes=40)
    >>> bool((cxy > 0.99).all())
    True
    """
    r = cross_spectra(x, y, fs, window, psll, **options)
    return r.f, r.coherence


def transfer_function(x, y, fs: float = 1.0, window: str = "Kaiser",
                      psll: float = DEFAULT_PSLL, jdes: int = 1000, kdes: float = 100,
                      kmin: int = 2, fmin: float | None = None, fmax: float | None = None, *,
                      overlap: float | None = None, detrend: str | bool = DEFAULT_DETREND,
                      confidence: float = DEFAULT_CONFIDENCE, verbose: bool = False,
                      block_size: int | None = None, progress=None) -> TransferFunction:
    """Transfer function from ``x`` to ``y`` with its uncertainty.

    ``H = pxy / pxx`` (MATLAB's ``tfestimate``) on the LPSD plan, with the
    standard uncertainties of its magnitude and phase and the bounds of its
    confidence region at the ``confidence`` level (``radius``,
    ``magnitude_interval`` never below 0, ``phase_interval`` within pi of
    the phase; see the Notes of :func:`cross_spectra`).
    Options as for :func:`cross_spectra`, whose estimates it returns, as a
    :class:`TransferFunction` that unpacks as ``f, H`` (``f, txy =
    scipy.signal.csd(x, y) ...`` style).

    Examples
    --------
    >>> import numpy as np, dunvel
    >>> from scipy import signal
    >>> rng = np.random.default_rng(4)
    >>> x = rng.standard_normal(2**17)
    >>> b, a = [0.02, 0.04, 0.02], [1.0, -1.71, 0.81]
    >>> y = signal.lfilter(b, a, x) + 0.3 * rng.standard_normal(x.size)
    >>> tf = dunvel.transfer_function(x, y, 100.0, jdes=400, kdes=30, confidence=0.99)
    >>> truth = np.abs(signal.freqz(b, a, worN=tf.f, fs=100.0)[1])
    >>> low, high = tf.magnitude_interval
    >>> bool(np.mean((low <= truth) & (truth <= high)) > 0.95)
    True
    """
    return _estimates(x, y, fs, window, psll, jdes, kdes, kmin, fmin, fmax, overlap, detrend,
                      confidence, verbose, TransferFunction, block_size, progress)


cross_spectra.__doc__ = cross_spectra.__doc__.format(
    parameters=_PARAMETERS.strip("\n").lstrip().replace("{detrend}", DETREND_DOC),
    notes=_NOTES.strip("\n").lstrip())
