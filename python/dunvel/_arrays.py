"""Conversion of the caller's arguments at the package's boundary.

Every array that reaches the compiled core is C-contiguous float64, and
one-dimensional but for the channels of a spectrum (one per row); an array
that already is one is passed on as it is, without a copy. Each refusal
names the argument, as SciPy's messages do.
"""
from __future__ import annotations

import math
import numbers
import operator
import os

import numpy as np

# Kinds of NumPy data that hold real numbers: bool, signed, unsigned, float.
_REAL_KINDS = "biuf"


def _real_array(value, name: str, shape: str) -> np.ndarray:
    """``value`` as an array of real numbers, refused (naming ``name``, which
    must be ``shape``) when it is none."""
    if isinstance(value, (str, bytes, os.PathLike)):
        raise TypeError(f"{name} must be {shape} of samples, not the file name {value!r}: "
                        "the estimates read a .npy file by its name in place of a series")
    try:
        array = np.asarray(value)
    except (TypeError, ValueError) as error:
        raise ValueError(f"{name} must be {shape} of real numbers ({error})") from None
    kind = array.dtype.kind
    if kind == "c":
        raise TypeError(f"{name} must hold real numbers, not complex ({array.dtype})")
    if kind not in _REAL_KINDS:
        raise TypeError(f"{name} must hold real numbers, not {array.dtype}")
    return array


def real_vector(value, name: str, *, allow_empty: bool = False) -> np.ndarray:
    """``value`` as a one-dimensional C-contiguous float64 array.

    Lists, tuples and arrays of any real type (int16 ADC counts, float32, ...)
    are converted once; complex, object, text, empty (unless allowed) and
    not one-dimensional input is refused with a message naming ``name``.
    """
    array = _real_array(value, name, "a one-dimensional array")
    if array.ndim != 1:
        raise ValueError(f"{name} must be one-dimensional, not of shape {array.shape}")
    if array.size == 0 and not allow_empty:
        raise ValueError(f"{name} must not be empty")
    return np.ascontiguousarray(array, dtype=np.float64)


def real_channels(value, name: str, axis) -> np.ndarray:
    """``value`` as a C-contiguous float64 array of channels: a
    one-dimensional one as it is, a two-dimensional one with the samples
    along ``axis`` as one channel per row (the column-major samples-by-
    channels array of the library). Converted and copied only where needed;
    refused, naming ``name``, for other dimensions or no samples."""
    array = _real_array(value, name, "a one- or two-dimensional array")
    if array.ndim not in (1, 2):
        raise ValueError(f"{name} must be one-dimensional, or two-dimensional with one channel "
                         f"along one axis, not of shape {array.shape}")
    if isinstance(axis, (bool, np.bool_)):
        raise TypeError("axis must be an integer, not bool")
    try:
        along = operator.index(axis)
    except TypeError:
        raise TypeError(f"axis must be an integer, not {type(axis).__name__}") from None
    if not -array.ndim <= along < array.ndim:
        raise ValueError(f"axis {along} is out of range for {name} of shape {array.shape}")
    if array.ndim == 1:
        return real_vector(array, name)
    if array.size == 0:
        raise ValueError(f"{name} must hold at least one channel of at least one sample, "
                         f"not of shape {array.shape}")
    return np.ascontiguousarray(np.moveaxis(array, along, -1), dtype=np.float64)


def real_number(value, name: str) -> float:
    """``value`` as a finite float; refused for bool, complex, text and NaN."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a real number, not {type(value).__name__}")
    number = float(value)
    if not math.isfinite(number):
        raise ValueError(f"{name} must be finite, not {number}")
    return number


def positive_number(value, name: str) -> float:
    """``value`` as a finite float above 0."""
    number = real_number(value, name)
    if not number > 0:
        raise ValueError(f"{name} must be above 0, not {number}")
    return number


def at_least_one(value, name: str) -> float:
    """``value`` as a finite float of at least 1."""
    number = real_number(value, name)
    if not number >= 1:
        raise ValueError(f"{name} must be at least 1, not {number}")
    return number


def whole_number(value, name: str, *, minimum: int) -> int:
    """``value`` as an int of at least ``minimum``; floats are refused."""
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be an integer, not bool")
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None
    if number < minimum:
        raise ValueError(f"{name} must be at least {minimum}, not {number}")
    return number


def optional_number(value, name: str):
    """None, or ``value`` as a finite float above 0."""
    return None if value is None else positive_number(value, name)
