"""dunvel: spectral analysis and filtering of long sampled time series.

- :func:`window_names`, :func:`window`: 31 catalogue windows with their
  figures of merit, and windows designed for a side-lobe level (Kaiser, or
  the catalogue's flat-top window that meets it);
- :func:`lpsd_plan` and :func:`lpsd_core`: power spectra on a logarithmic
  frequency axis (the LPSD method);
- :class:`IIRFilter`: block-continuous IIR filtering, forward or
  forward-backward.

Every result is float64; the numbers equal those of the Octave commands for
the same options, bit for bit.
"""
from .filters import IIRFilter
from .spectra import LpsdCoreResult, LpsdPlan, lpsd_core, lpsd_plan
from .windows import Window, window, window_names

__version__ = "1.0.0"

__all__ = [
    "IIRFilter",
    "LpsdCoreResult",
    "LpsdPlan",
    "Window",
    "lpsd_core",
    "lpsd_plan",
    "window",
    "window_names",
]
