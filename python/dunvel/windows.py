"""Spectral windows: the catalogue of 31 windows and windows designed for a
peak side-lobe level (Kaiser, or the flat-top window of the catalogue that
meets it), with their figures of merit."""
from __future__ import annotations

from dataclasses import dataclass

import numpy as np

from . import _core
from ._arrays import real_number, whole_number

# The two windows that are designed for a side-lobe level rather than taken
# from the catalogue as they are.
DESIGNED = ("Kaiser", "Flattop")
# The level a designed window gets when none is given, as dunvel_taperkit.
DEFAULT_WINDOW_PSLL = 120.0


def window_names() -> list[str]:
    """The names of the 31 catalogue windows, in catalogue order.

    Returns
    -------
    names : list of str
        ``"Rectangular"``, ``"Welch"``, ..., ``"HFT248D"``. Besides these,
        :func:`window` and :func:`lpsd` take ``"Kaiser"`` and ``"Flattop"``.

    Examples
    --------
    >>> import dunvel
    >>> dunvel.window_names()[:4]
    ['Rectangular', 'Welch', 'Bartlett', 'Hanning']
    """
    return _core.window_names()


def canonical_name(name, argument: str = "window") -> str:
    """The catalogue spelling of a window name given in any case, or under
    one of the other names the library knows (``"hann"``, ``"boxcar"``, ...)."""
    if not isinstance(name, str):
        raise TypeError(f"{argument} must be a window name (str), not {type(name).__name__}")
    for designed in DESIGNED:
        if name.isascii() and name.lower() == designed.lower():
            return designed
    found = _core.catalogue_name(name)
    if found is None:
        raise ValueError(f"{argument}: unknown window {name!r}; use Kaiser, Flattop or one of "
                         f"dunvel.window_names()")
    return found


@dataclass(frozen=True)
class Window:
    """One sampled window and its figures of merit.

    Attributes
    ----------
    name : str
        ``"Kaiser"`` or the catalogue name (for ``"Flattop"``, the catalogue
        window chosen).
    samples : ndarray
        The ``n`` samples, periodic form (sample ``n`` would equal sample 0).
    alpha : float
        Kaiser parameter (the shape uses ``pi * alpha``); 0 for catalogue windows.
    psll : float
        Peak side-lobe level, dB below the main lobe (for Kaiser, the level asked for).
    rov : float
        Recommended overlap of segments, percent.
    nenbw : float
        Normalised equivalent noise bandwidth, bins, from the samples:
        ``n * ws2 / ws**2``.
    w3db : float
        3 dB bandwidth, bins.
    flatness : float
        Amplitude flatness, dB (gain midway between two bins relative to on a bin).
    ws, ws2 : float
        Sum of the samples and of their squares.
    """

    name: str
    samples: np.ndarray
    alpha: float
    psll: float
    rov: float
    nenbw: float
    w3db: float
    flatness: float
    ws: float
    ws2: float

    @property
    def n(self) -> int:
        """The number of samples."""
        return int(self.samples.size)

    def __len__(self) -> int:
        return self.n


def window(name: str, n: int, psll: float | None = None, *, verbose: bool = False) -> Window:
    """Builds a spectral window of ``n`` samples.

    Parameters
    ----------
    name : str
        A catalogue name (:func:`window_names`), ``"Kaiser"`` (a Kaiser window
        designed for ``psll``) or ``"Flattop"`` (the flat-top window of the
        catalogue with the lowest side-lobe level above ``psll``: HFT90D,
        HFT116D, HFT144D, HFT169D, HFT196D, HFT223D or HFT248D). Any case;
        SciPy's and MATLAB's names of catalogue windows (``"hann"``,
        ``"boxcar"``, ``"blackmanharris"``, ...) are understood as well.
    n : int
        Number of samples, at least 1.
    psll : float, optional
        Peak side-lobe level in dB for ``"Kaiser"`` (25 to 250) and
        ``"Flattop"`` (below 248.4); default 120. Ignored for catalogue names.
    verbose : bool, optional
        Let the library's own messages through to the standard error stream.

    Returns
    -------
    Window
        The samples and the figures of merit.

    Raises
    ------
    ValueError
        For an unknown name, ``n`` below 1, or a level the window cannot
        meet (with the library's message).

    Notes
    -----
    Catalogue windows are sampled at ``z = j/n``, ``j = 0 ... n-1``; the
    Kaiser window is ``I0(pi*alpha*sqrt(1 - z**2)) / I0(pi*alpha)`` at
    ``z = 2j/n - 1``, with ``alpha`` fitted to the level. Both are the
    periodic forms that spectral estimation uses (``sym=False`` in
    :mod:`scipy.signal.windows`).

    Examples
    --------
    >>> import dunvel
    >>> w = dunvel.window("Hanning", 64)
    >>> round(w.nenbw, 12), w.samples[0]
    (1.5, 0.0)
    >>> dunvel.window("Flattop", 1024, psll=100).name
    'HFT116D'
    """
    canonical = canonical_name(name, "name")
    count = whole_number(n, "n", minimum=1)
    if canonical in DESIGNED:
        level = DEFAULT_WINDOW_PSLL if psll is None else real_number(psll, "psll")
    else:
        level = 0.0
    figures = _core.make_window(canonical, count, level, bool(verbose))
    return Window(**figures)
