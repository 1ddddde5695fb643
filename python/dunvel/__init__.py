"""dunvel: spectral analysis and filtering of long sampled time series.

- :func:`window_names`, :func:`window`: 31 catalogue windows with their
  figures of merit, and windows designed for a side-lobe level (Kaiser, or
  the catalogue's flat-top window that meets it);
- :func:`lpsd`: a power spectral density on a logarithmic frequency axis
  (the LPSD method), :func:`lpsd_plan` and :func:`lpsd_core` for a plan of
  your own;
- :func:`csd`, :func:`coherence`, :func:`transfer_function` and
  :func:`cross_spectra`: two channels on the same axis, with the
  uncertainty of the transfer function and intervals of the densities;
- :func:`sosfilt`, :func:`sosfiltfilt`, :func:`filtfilt`,
  :func:`sosfilt_zi`, :func:`lfilter_zi`: IIR filtering through
  second-order sections or a transfer function, and zero phase, as
  scipy.signal has them; :class:`SOSFilter` and :class:`BAFilter` carry
  the state from one block to the next;
- :class:`IIRFilter`: block-continuous IIR filtering over the record of the
  Octave commands, forward or forward-backward;
- :class:`Stream`: the spectra of a live acquisition, fed block by block;
- :func:`plot_asd`, :func:`plot_coherence`, :func:`plot_bode`: Matplotlib
  plots of the amplitude spectral densities and coherences of a spectrum or
  a pair, and of a transfer function's magnitude and phase (a Bode plot),
  with the bands of their intervals; the results' ``plot`` methods draw
  them.
- :func:`load`: a result saved by ``result.save(path)`` (HDF5, NPZ or CSV)
  read back with its options and units; results also print in a line,
  compare exactly with ``==`` and give their channels as ``result[i]``.

Every estimate also takes a series not in memory (a ``.npy`` path, a memmap
or a view of one, an h5py dataset or anything that slices like an array, of
one channel or several) and reads it in blocks, with every option and the
in-memory numbers; ``progress=`` follows a long call; :mod:`dunvel.dask`
spreads every estimate over a Dask cluster.

Every result is float64; the numbers equal those of the Octave commands for
the same options, bit for bit. Every estimate takes the same option words
and defaults, and unpacks as its scipy.signal counterpart (``f, pxx =
dunvel.lpsd(x, fs)``).
"""
from .cross import (CrossSpectra, TransferFunction, coherence, cross_spectra, csd,
                    transfer_function)
from .filters import (BAFilter, IIRFilter, SOSFilter, filtfilt, lfilter_zi, sosfilt,
                      sosfilt_zi, sosfiltfilt)
from .plotting import plot_asd, plot_bode, plot_coherence
from .results import load
from .densities import LpsdCoreResult, LpsdPlan, LpsdResult, lpsd, lpsd_core, lpsd_plan
from .stream import Stream
from .windows import Window, window, window_names

__version__ = "1.0.0"

__all__ = [
    "BAFilter",
    "CrossSpectra",
    "IIRFilter",
    "LpsdCoreResult",
    "LpsdPlan",
    "LpsdResult",
    "SOSFilter",
    "Stream",
    "TransferFunction",
    "Window",
    "coherence",
    "cross_spectra",
    "csd",
    "filtfilt",
    "lfilter_zi",
    "load",
    "lpsd",
    "lpsd_core",
    "lpsd_plan",
    "plot_asd",
    "plot_bode",
    "plot_coherence",
    "sosfilt",
    "sosfilt_zi",
    "sosfiltfilt",
    "transfer_function",
    "window",
    "window_names",
]
