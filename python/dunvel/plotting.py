"""Plots of spectra with Matplotlib, imported only when a plot is asked for."""
from __future__ import annotations

import importlib


def _pyplot():
    try:
        return importlib.import_module("matplotlib.pyplot")
    except ImportError:
        raise ImportError("dunvel.plot_asd needs Matplotlib: install it (Debian: "
                          "apt-get install python3-matplotlib; or pip install matplotlib)") from None


def plot_asd(result, ax=None, *, unit: str = "V", frequency_unit: str = "Hz", label=None,
             **line_options):
    """Plots the amplitude spectral density of a spectrum on log-log axes.

    Parameters
    ----------
    result : LpsdResult
        A spectrum from :func:`dunvel.lpsd` (anything with ``f`` and ``asd``);
        of several channels, one line per channel.
    ax : matplotlib.axes.Axes, optional
        The axes to draw in; a new figure when not given.
    unit : str, optional
        Unit of the series, for the axis label. Default ``"V"``.
    frequency_unit : str, optional
        Unit of ``fs``. Default ``"Hz"``.
    label : str, optional
        Legend label of the line.
    **line_options
        Passed on to :meth:`matplotlib.axes.Axes.loglog`.

    Returns
    -------
    matplotlib.axes.Axes
        The axes, with the line, labelled axes and a grid.

    Raises
    ------
    ImportError
        When Matplotlib is not installed.

    Examples
    --------
    >>> import numpy as np, dunvel
    >>> import matplotlib; matplotlib.use("Agg")
    >>> result = dunvel.lpsd(np.random.default_rng(1).standard_normal(2**14), 10.0, jdes=50)
    >>> ax = dunvel.plot_asd(result)
    >>> ax.get_xlabel()
    'Frequency (Hz)'
    """
    if ax is None:
        _, ax = _pyplot().subplots()
    else:
        _pyplot()
    # One line per channel: rows of a spectrum of several channels are columns here.
    ax.loglog(result.f, result.asd.T, label=label, **line_options)
    ax.set_xlabel(f"Frequency ({frequency_unit})")
    ax.set_ylabel(f"Amplitude spectral density ({unit}/\u221a{frequency_unit})")
    ax.grid(True, which="both", alpha=0.3)
    if label is not None:
        ax.legend()
    return ax
