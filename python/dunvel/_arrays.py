"""Conversion of the caller's arguments at the package's boundary.

Every array that reaches the compiled core is one-dimensional, C-contiguous
float64; an array that already is one is passed on as it is, without a copy.
Each refusal names the argument, as SciPy's messages do.
"""
from __future__ import annotations

import math
import numbers
import operator

import numpy as np

# Kinds of NumPy data that hold real numbers: bool, signed, unsigned, float.
_REAL_KINDS = "biuf"


def real_vector(value, name: str, *, allow_empty: bool = False) -> np.ndarray:
    """``value`` as a one-dimensional C-contiguous float64 array.

    Lists, tuples and arrays of any real type (int16 ADC counts, float32, ...)
    are converted once; complex, object, text, empty (unless allowed) and
    not one-dimensional input is refused with a message naming ``name``.
    """
    try:
        array = np.asarray(value)
    except (TypeError, ValueError) as error:
        raise ValueError(f"{name} must be a one-dimensional array of real numbers ({error})") from None
    kind = array.dtype.kind
    if kind == "c":
        raise TypeError(f"{name} must hold real numbers, not complex ({array.dtype})")
    if kind not in _REAL_KINDS:
        raise TypeError(f"{name} must hold real numbers, not {array.dtype}")
    if array.ndim != 1:
        raise ValueError(f"{name} must be one-dimensional, not of shape {array.shape}")
    if array.size == 0 and not allow_empty:
        raise ValueError(f"{name} must not be empty")
    return np.ascontiguousarray(array, dtype=np.float64)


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
