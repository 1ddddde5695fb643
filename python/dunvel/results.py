"""Results to look at and to keep: a repr of one line and an HTML table of
the same facts, exact comparison, per-channel indexing, units, and files
(HDF5, NPZ, CSV) that :func:`load` reads back into an equal result.

:class:`ResultMixin` gives these to :class:`~dunvel.LpsdResult`,
:class:`~dunvel.CrossSpectra` and :class:`~dunvel.TransferFunction`; the
layout of each file is described in docs/results.md. A file is read as
untrusted data: no pickle, no evaluation of its text, nothing read from
other files, and every array's shape and dtype checked against the number
of frequencies and channels, and their bytes against the file's size,
before its values are read.

Examples
--------
>>> import os, tempfile
>>> import numpy as np, dunvel
>>> x = np.random.default_rng(7).standard_normal((2, 8192))
>>> r = dunvel.lpsd(x, 10.0, jdes=30).with_units("V")
>>> folder = tempfile.mkdtemp()
>>> for name in ("r.h5", "r.npz", "r.csv"):
...     r.save(os.path.join(folder, name))
...     back = dunvel.load(os.path.join(folder, name))
...     print(name, back == r, back.unit, back[1] == r[1])
r.h5 True V True
r.npz True V True
r.csv True V True
"""
from __future__ import annotations

import contextlib
import dataclasses
import html
import importlib
import io
import math
import numbers
import operator
import os
import re
import unicodedata

import numpy as np

from ._options import DETREND_MODES

__all__ = ["ResultMixin", "load"]

# The suffixes of the three formats, and what save and load say of others.
_SUFFIXES = {".h5": "h5", ".hdf5": "h5", ".npz": "npz", ".csv": "csv"}
_SUFFIX_WORDS = ".h5 or .hdf5 (HDF5), .npz (NumPy) or .csv (text)"

# The classes a file may name; load imports them when it runs, as this
# module is imported by the modules that define them.
_LOADABLE = {"LpsdResult": "densities", "CrossSpectra": "cross", "TransferFunction": "cross"}

# The arrays of an LpsdResult that hold one row per channel, and its
# channel-by-channel matrices; of a CrossSpectra, the arrays of two rows
# (lower and upper bound). Every other array holds one value per frequency.
_CHANNEL_ROWS = {"LpsdResult": ("pxx", "p", "lower", "upper")}
_CHANNEL_MATRICES = {"LpsdResult": ("pxy", "coherence")}
_BOUND_ROWS = {"CrossSpectra": ("pxx_interval", "pyy_interval", "magnitude_interval",
                                 "phase_interval")}
_COMPLEX = ("pxy", "H")

# What each array is measured in: F the frequency unit, X and Y the units of
# the two channels (of an LpsdResult, both the channels' one unit).
_UNIT_OF = {
    "f": "F", "enbw": "F", "r": "F",
    "pxx": "XX/F", "lower": "XX/F", "upper": "XX/F", "pxx_interval": "XX/F",
    "pyy": "YY/F", "pyy_interval": "YY/F", "pxy": "XY/F", "p": "XX",
    "H": "Y/X", "magnitude": "Y/X", "magnitude_sigma": "Y/X", "radius": "Y/X",
    "magnitude_interval": "Y/X", "phase": "rad", "phase_sigma": "rad", "phase_interval": "rad",
    "coherence": "1", "K": "1", "m": "1", "dof": "1",
    "L": "samples", "shift": "samples",
}

# Metadata fields: kept in files, not compared.
_METADATA = ("unit", "frequency_unit")

# What load reads of a file, bounded by the file before anything is read:
# the arrays together at most this many bytes (8 a real value, 16 a complex
# one) for every byte of the file, which leaves room for a compressed file
# (a file dunvel writes holds its arrays uncompressed, and a CSV takes at
# least two characters a value); a number or a text (an HDF5 attribute, an
# NPZ entry that is not an array) at most so many values and, in an NPZ,
# so many bytes.
_BYTES_PER_FILE_BYTE = 64
_MOST_VALUES = 16
_MOST_BYTES = 65536


def _family(cls) -> str:
    """The class among those this module knows that ``cls`` is or derives from."""
    for base in cls.__mro__:
        if base.__name__ in ("LpsdResult", "CrossSpectra"):
            return base.__name__
    return cls.__name__


def _layout(cls):
    """(array fields, scalar fields as (name, type word)) of a result class."""
    arrays, scalars = [], []
    for f in dataclasses.fields(cls):
        if f.name in _METADATA:
            continue
        word = f.type if isinstance(f.type, str) else getattr(f.type, "__name__", str(f.type))
        if "ndarray" in word:
            arrays.append(f.name)
        elif word in ("float", "str"):
            scalars.append((f.name, word))
        else:
            raise TypeError(f"{cls.__name__}.{f.name} has a type ({word}) that files do not keep")
    return arrays, scalars


# ---- units -------------------------------------------------------------------------

def _unit_text(value, name: str) -> str:
    """A unit's text, checked: a line of its own in a file's header and a
    cell of the CSV units line, so without commas and control characters."""
    if not isinstance(value, str):
        raise TypeError(f"{name} must be a str such as 'V' or 'm/s^2', not "
                        f"{type(value).__name__}")
    bad = [c for c in value
           if c == "," or unicodedata.category(c) in ("Cc", "Cf", "Cs", "Zl", "Zp")]
    if not value or value != value.strip() or bad:
        raise ValueError(f"{name} must be a unit's text such as 'V' or 'm/s^2', without "
                         f"commas, control characters or surrounding spaces, not {value!r}")
    return value


def _checked_unit(result, unit):
    """The unit of a result's channels: None, a str, or for a CrossSpectra
    the pair (unit of x, unit of y)."""
    if unit is None or isinstance(unit, str):
        return None if unit is None else _unit_text(unit, "unit")
    if _family(type(result)) == "CrossSpectra" and isinstance(unit, (tuple, list)):
        if len(unit) != 2:
            raise ValueError(f"unit of a pair must be one str or two (unit of x, unit of y), "
                             f"not {len(unit)}")
        return (_unit_text(unit[0], "unit of x"), _unit_text(unit[1], "unit of y"))
    what = "one str or a pair (unit of x, unit of y)" if _family(type(result)) == "CrossSpectra" \
        else "a str (every channel of a result shares it) or None"
    raise TypeError(f"unit must be {what}, not {type(unit).__name__}")


def _factor(unit: str) -> str:
    """A unit as a factor of a product or a power: compound ones in parentheses."""
    return unit if re.fullmatch(r"[^\s/*^()]+", unit) else f"({unit})"


def _unit_expression(code, x, y, frequency):
    """The unit text of code (a value of _UNIT_OF); None when it needs a
    channel's unit that is not known."""
    if code in ("1", "rad", "samples"):
        return code
    if code == "F":
        return frequency
    if x is None:
        return None
    if code in ("XX", "XX/F", "YY/F"):
        u = y if code == "YY/F" else x
        power = f"{_factor(u)}^2"
        return power if code == "XX" else f"{power}/{_factor(frequency)}"
    if code == "XY/F":
        product = f"{_factor(x)}^2" if x == y else f"{_factor(x)}*{_factor(y)}"
        return f"{product}/{_factor(frequency)}"
    if code == "Y/X":
        return "1" if x == y else f"{_factor(y)}/{_factor(x)}"
    return None


# ---- comparison and text -------------------------------------------------------------

def _same(a, b) -> bool:
    """Exact equality of two field values, NaN equal to NaN."""
    if isinstance(a, np.ndarray) or isinstance(b, np.ndarray):
        if not (isinstance(a, np.ndarray) and isinstance(b, np.ndarray)):
            return False
        if a.shape != b.shape or a.dtype != b.dtype:
            return False
        if a.dtype.kind == "c":
            return _same(a.real, b.real) and _same(a.imag, b.imag)
        return bool(np.array_equal(a, b, equal_nan=a.dtype.kind == "f"))
    if a is None or b is None:
        return a is b
    if isinstance(a, str) or isinstance(b, str):
        return isinstance(a, str) and isinstance(b, str) and a == b
    if isinstance(a, numbers.Real) and isinstance(b, numbers.Real):
        return float(a) == float(b) or (math.isnan(float(a)) and math.isnan(float(b)))
    return bool(a == b)


def _short(value) -> str:
    """A number in a few characters: 4 digits, an exponent without its
    plus sign and leading zeros (1.2e4, 3e-5)."""
    text = f"{value:.4g}"
    return re.sub(r"e([+-])0*(\d)", lambda m: "e" + m.group(1).replace("+", "") + m.group(2),
                  text)


def _unit_words(unit) -> str | None:
    if unit is None:
        return None
    return unit if isinstance(unit, str) else f"x: {unit[0]}, y: {unit[1]}"


def _facts(result):
    """The facts a repr and an HTML table show, as (label, text) pairs;
    texts are the user's strings as they are (the HTML escapes them)."""
    facts = []
    pxx = result.pxx
    if _family(type(result)) == "LpsdResult" and pxx.ndim == 2:
        facts.append(("channels", str(pxx.shape[0])))
    f = result.f
    facts.append(("frequencies", str(f.size)))
    if f.size:
        facts.append(("band", f"{_short(f[0])} to {_short(f[-1])} {result.frequency_unit}"))
    facts.append(("window", result.window))
    counts = result.K[np.isfinite(result.K)]
    if counts.size:
        low, high = _short(counts.min()), _short(counts.max())
        facts.append(("K", low if low == high else f"{low}..{high}"))
    facts.append(("overlap", _short(result.overlap)))
    facts.append(("confidence", _short(result.confidence)))
    facts.append(("detrend", result.detrend))
    words = _unit_words(result.unit)
    if words is not None:
        facts.append(("unit", words))
    facts.append(("frequency unit", result.frequency_unit))
    return facts


class ResultMixin:
    """What every result of the package can do besides holding its fields.

    - ``repr(result)``: one line (class, channels, band, number of
      frequencies, window, range of K, overlap, detrend, unit);
      ``_repr_html_``: a small table of the same facts in a notebook.
    - ``a == b``: exact comparison, a bool (see :meth:`__eq__`).
    - ``result[i]``, ``result[[0, 2]]``, ``result[1:]``: the channels of a
      several-channel :class:`~dunvel.LpsdResult`.
    - :meth:`with_units`, :meth:`array_units`: the unit of the series and
      of every array.
    - :meth:`save` and :func:`load`: HDF5, NPZ and CSV files.
    """

    __slots__ = ()

    def __post_init__(self):
        object.__setattr__(self, "unit", _checked_unit(self, self.unit))
        object.__setattr__(self, "frequency_unit",
                           _unit_text(self.frequency_unit, "frequency_unit"))

    # ---- text

    def __repr__(self) -> str:
        facts = dict(_facts(self))
        parts = []
        if "channels" in facts:
            count = facts["channels"]
            parts.append(f"{count} channel{'' if count == '1' else 's'}")
        span = f"{facts['frequencies']} frequencies"
        if "band" in facts:
            span += f" from {facts['band']}"
        parts += [span, f"{self.window} window"]
        if "K" in facts:
            parts.append(f"K {facts['K']}")
        parts += [f"overlap {facts['overlap']}", f"detrend {self.detrend!r}"]
        if self.unit is not None:
            parts.append(f"unit {self.unit!r}")
        return f"{type(self).__name__}({', '.join(parts)})"

    def _repr_html_(self) -> str:
        rows = "".join(f"<tr><th style=\"text-align:left\">{html.escape(label)}</th>"
                       f"<td style=\"text-align:left\">{html.escape(text)}</td></tr>"
                       for label, text in _facts(self))
        arrays = ", ".join(name for name in _layout(type(self))[0]
                           if getattr(self, name) is not None)
        rows += (f"<tr><th style=\"text-align:left\">arrays</th>"
                 f"<td style=\"text-align:left\">{html.escape(arrays)}</td></tr>")
        return (f"<table class=\"dunvel-result\"><caption>{html.escape(type(self).__name__)}"
                f"</caption>{rows}</table>")

    # ---- comparison

    def __eq__(self, other):
        """Exact comparison: True when ``other`` is of the same class and
        every field but the units (``unit``, ``frequency_unit``) is equal:
        arrays of the same shape and dtype with equal elements (NaN equal to
        NaN), equal numbers and words. A result read back by :func:`load`
        equals the one saved. Two computations that may differ by rounding
        (another machine, a stream against the whole series) are compared
        within a tolerance field by field, e.g.
        ``np.testing.assert_allclose(a.pxx, b.pxx, rtol=1e-12)``."""
        if not isinstance(other, ResultMixin):
            return NotImplemented
        if type(self) is not type(other):
            return False
        return all(_same(getattr(self, f.name), getattr(other, f.name))
                   for f in dataclasses.fields(self) if f.compare)

    # Results hold arrays, which are mutable: a result is not a key.
    __hash__ = None

    # ---- channels

    def __getitem__(self, index):
        """The channels ``index`` of a several-channel LpsdResult: an int
        gives the one-channel result of that channel (``pxx``, ``p``,
        ``lower``, ``upper`` its rows; ``pxy`` and ``coherence`` None), a
        list of ints or a slice a several-channel result of those channels
        (``pxy`` and ``coherence`` their sub-matrices). Negative indices
        count from the end, as in Python. The columns every channel shares
        (``f``, ``K``, ...) are the same arrays."""
        name = type(self).__name__
        rows = _CHANNEL_ROWS.get(_family(type(self)))
        if rows is None:
            raise TypeError(f"a {name} is one pair of channels and takes no channel index: "
                            "x's density is its pxx, y's its pyy")
        if self.pxx.ndim != 2:
            raise TypeError(f"this {name} has one channel: index its arrays "
                            f"(result.pxx[j]), not the result")
        count = self.pxx.shape[0]
        chosen = _chosen_channels(index, count)
        if isinstance(chosen, int):
            one = {field: getattr(self, field)[chosen] for field in rows}
            return dataclasses.replace(self, **one, pxy=None, coherence=None)
        pick = np.asarray(chosen, dtype=np.intp)
        some = {field: getattr(self, field)[pick] for field in rows}
        grid = np.ix_(pick, pick)
        some.update({field: getattr(self, field)[grid]
                     for field in _CHANNEL_MATRICES[_family(type(self))]})
        return dataclasses.replace(self, **some)

    # ---- units

    def with_units(self, unit, frequency_unit: str = "Hz"):
        """A copy with the unit of the series and of the frequencies set.

        Parameters
        ----------
        unit : str or None
            The unit of the series (``"V"``, ``"m/s^2"``); every channel of
            an LpsdResult shares it. A CrossSpectra or TransferFunction also
            takes a pair ``(unit of x, unit of y)``. None: not known.
        frequency_unit : str, optional
            The unit of ``fs`` and so of ``f``. Default ``"Hz"``.

        Returns
        -------
        A result of the same class, equal to this one, whose
        :meth:`array_units` follow from the two.
        """
        return dataclasses.replace(self, unit=unit, frequency_unit=frequency_unit)

    def array_units(self) -> dict:
        """The unit of every array the result holds, by field name, from
        ``unit`` and ``frequency_unit``: ``pxx`` ``"V^2/Hz"``, ``f``
        ``"Hz"``, ``K`` ``"1"``, ``phase`` ``"rad"``, ``H`` the unit of y
        over that of x (``"1"`` when they are the same), ``L`` and
        ``shift`` ``"samples"``. An array whose unit needs the series' unit
        is left out while ``unit`` is None."""
        x = y = self.unit
        if isinstance(x, tuple):
            x, y = x
        units = {}
        for name in _layout(type(self))[0]:
            if getattr(self, name) is None:
                continue
            text = _unit_expression(_UNIT_OF.get(name), x, y, self.frequency_unit)
            if text is not None:
                units[name] = text
        return units

    # ---- files

    def save(self, path) -> None:
        """Writes the result to ``path``, in the format its suffix names.

        ``.h5`` or ``.hdf5``: HDF5 (needs h5py); ``.npz``: NumPy's archive,
        without pickles; ``.csv``: text, one row per frequency, numbers with
        17 significant digits. Every format keeps the class, every array,
        every option field, the units and ``dunvel.__version__``, and
        :func:`dunvel.load` reads it back into an equal result (the CSV
        through 17 digits, which give every float64 back exactly). The
        layouts are those of docs/results.md. An existing file is
        replaced.

        Raises
        ------
        ValueError
            For another suffix, or a text field that a file cannot hold
            (a line break in the window's name).
        ImportError
            For HDF5 when h5py is not installed.
        """
        target = os.fspath(path)
        form = _format_of(target, "save to")
        contents = _contents(self)
        if form == "h5":
            _write_h5(contents, target)
        elif form == "npz":
            _write_npz(contents, target)
        else:
            with open(target, "w", encoding="utf-8", newline="\n") as stream:
                stream.write(_csv_text(contents, target))


def _chosen_channels(index, count: int):
    """An int (one channel) or a list of channels from a channel index."""
    if isinstance(index, (bool, np.bool_)):
        raise TypeError("a channel index must be an int, a list of ints or a slice, not a bool")
    if isinstance(index, slice):
        chosen = list(range(*index.indices(count)))
    elif isinstance(index, (list, np.ndarray)):
        array = np.asarray(index)
        if array.ndim != 1 or (array.size and array.dtype.kind not in "iu"):
            raise TypeError("a list of channels must hold ints, as result[[0, 2]]")
        chosen = [_one_channel(int(i), count) for i in array]
    else:
        try:
            return _one_channel(operator.index(index), count)
        except TypeError:
            raise TypeError(f"a channel index must be an int, a list of ints or a slice, not "
                            f"{type(index).__name__} (several channels: result[[0, 2]])") from None
    if not chosen:
        raise IndexError(f"the index {index!r} selects no channel of {count}")
    return chosen


def _one_channel(i: int, count: int) -> int:
    if not -count <= i < count:
        raise IndexError(f"channel {i} is out of range for a result of {count} channels")
    return i % count


# ---- what a file holds -------------------------------------------------------------

def _version() -> str:
    from . import __version__
    return __version__


def _format_of(path: str, doing: str) -> str:
    suffix = os.path.splitext(path)[1].lower()
    if suffix not in _SUFFIXES:
        raise ValueError(f"cannot {doing} {path}: its suffix must be {_SUFFIX_WORDS}, not "
                         f"{suffix or 'none'!r}")
    return _SUFFIXES[suffix]


def _contents(result) -> dict:
    """What a file of the result holds, whatever its format."""
    arrays, scalars = _layout(type(result))
    return {
        "class": type(result).__name__,
        "version": _version(),
        "scalars": {name: getattr(result, name) for name, _ in scalars},
        "arrays": {name: getattr(result, name) for name in arrays
                   if getattr(result, name) is not None},
        "unit": result.unit,
        "frequency_unit": result.frequency_unit,
        "units": result.array_units(),
    }


class _Refused(Exception):
    """A reason a file is not read, raised as ValueError naming the file."""


class _Stored:
    """An array of a file known by the shape and dtype its header gives,
    its values read only when :meth:`read` is called."""

    __slots__ = ("shape", "dtype", "_read")

    def __init__(self, shape, dtype, read):
        self.shape, self.dtype, self._read = tuple(shape), np.dtype(dtype), read

    @property
    def ndim(self) -> int:
        return len(self.shape)

    def read(self) -> np.ndarray:
        return self._read()


def _quoted(value, most: int = 40) -> str:
    """A value of a file as a message shows it: its repr, a long text cut
    after its first characters."""
    if isinstance(value, str) and len(value) > most:
        return f"{value[:most]!r}... ({len(value)} characters)"
    return repr(value)


def _result_from(contents: dict, size: int):
    """The result a file of ``size`` bytes holds, every field checked and
    every array's shape and dtype checked before its values are read."""
    version = contents.get("version")
    # At most 18 digits a number: a version, not a number to convert.
    match = re.fullmatch(r"(\d{1,18})\.(\d{1,18})\.(\d{1,18})\S*", version) \
        if isinstance(version, str) else None
    if match is None:
        raise _Refused(f"it names no dunvel version (found {_quoted(version)})")
    ours = _version()
    if int(match.group(1)) > int(ours.split(".")[0]):
        raise _Refused(f"it was written by dunvel {version}, a newer major version than this "
                       f"one ({ours}): read it with that version")
    name = contents.get("class")
    cls = _class_named(name)
    if cls is None:
        raise _Refused(f"it holds an unknown class {_quoted(name)}, not one of "
                       f"{', '.join(sorted(_LOADABLE))}")
    array_fields, scalar_fields = _layout(cls)
    values = {}
    for field, word in scalar_fields:
        value = contents["scalars"].get(field)
        if value is None:
            raise _Refused(f"it has no {field}")
        if isinstance(value, (np.ndarray, tuple)):
            raise _Refused(f"{field} must be one value, not {len(value)} of them")
        if word == "float":
            if not isinstance(value, numbers.Real) or isinstance(value, (bool, np.bool_)):
                raise _Refused(f"{field} must be a number, not {_quoted(value)}")
            value = float(value)
        elif not isinstance(value, str):
            raise _Refused(f"{field} must be a text, not {_quoted(value)}")
        elif field == "detrend" and value not in DETREND_MODES:
            raise _Refused(f"detrend must be one of {', '.join(DETREND_MODES)}, not "
                           f"{_quoted(value)}")
        values[field] = value
    values.update(_checked_arrays(cls, array_fields, contents["arrays"], size))
    try:
        return cls(**values, unit=contents.get("unit"),
                   frequency_unit=contents.get("frequency_unit", "Hz"))
    except (TypeError, ValueError) as error:
        raise _Refused(str(error)) from None


def _checked_arrays(cls, fields, arrays: dict, size: int) -> dict:
    """The arrays of a file as float64 or complex128, each of the shape the
    class gives it for the number of frequencies and of channels. Arrays
    may be :class:`_Stored`: all shapes and dtypes are checked, and their
    bytes against the file's ``size``, before any of them is read."""
    family = _family(cls)
    f = arrays.get("f")
    if f is None:
        raise _Refused("it has no f")
    if f.ndim != 1:
        raise _Refused(f"f has the shape {f.shape}: it must be one-dimensional")
    nf = f.shape[0]
    rows = _CHANNEL_ROWS.get(family, ())
    matrices = _CHANNEL_MATRICES.get(family, ())
    channels = None
    if rows:
        pxx = arrays.get("pxx")
        if pxx is not None and pxx.ndim == 2:
            channels = pxx.shape[0]
            if channels < 1:
                raise _Refused("pxx holds no channel")
    shapes = {}
    for name in fields:
        if name in rows:
            shapes[name] = (nf,) if channels is None else (channels, nf)
        elif name in matrices:
            shapes[name] = None if channels is None else (channels, channels, nf)
        elif name in _BOUND_ROWS.get(family, ()):
            shapes[name] = (2, nf)
        else:
            shapes[name] = (nf,)
    # The bytes of the arrays the file holds at the only shapes accepted: a
    # file cannot claim more than it could hold, whatever it holds.
    total = sum(math.prod(shape) * (16 if name in _COMPLEX else 8)
                for name, shape in shapes.items()
                if shape is not None and arrays.get(name) is not None)
    if total > _BYTES_PER_FILE_BYTE * size:
        of = "" if channels is None else f" and {channels} channels"
        raise _Refused(f"its arrays hold {total} bytes for {nf} frequencies{of}, more than "
                       f"{_BYTES_PER_FILE_BYTE} times the file's size ({size} bytes)")
    for name in fields:
        expected, value = shapes[name], arrays.get(name)
        if expected is None:
            if value is not None:
                raise _Refused(f"it holds {name}, which a result of one channel has not")
            continue
        if value is None:
            raise _Refused(f"it has no {name}")
        if value.shape != expected:
            words = f"{expected}"
            if name in rows:
                words = f"({nf},) or (channels, {nf})" if name == "pxx" else words
            raise _Refused(f"{name} has the shape {value.shape}, not {words} for "
                           f"{nf} frequencies")
        kind = "c" if name in _COMPLEX else "f"
        if value.dtype.kind != kind:
            what = "complex" if kind == "c" else "real floating-point"
            raise _Refused(f"{name} must hold {what} numbers, not {value.dtype}")
    checked = {}
    for name in fields:
        value = arrays.get(name)
        if value is None:
            checked[name] = None
            continue
        if isinstance(value, _Stored):
            value = value.read()
        checked[name] = np.ascontiguousarray(value, dtype=np.complex128 if name in _COMPLEX
                                             else np.float64)
    return checked


def load(path):
    """Reads a result saved by :meth:`LpsdResult.save` (or
    ``CrossSpectra.save``, ``TransferFunction.save``, or the C++ CSV
    writer) back into a result of its class.

    Parameters
    ----------
    path : str or os.PathLike
        A ``.h5``/``.hdf5``, ``.npz`` or ``.csv`` file; the suffix names
        the format.

    Returns
    -------
    LpsdResult, CrossSpectra or TransferFunction
        Equal (``==``) to the result saved, with its units.

    Raises
    ------
    ValueError
        For another suffix, or a file that is not a dunvel result or is
        damaged: a missing field, an array of the wrong shape, an unknown
        class, a newer major version, arrays of more bytes than the file
        could hold, data kept in another file. The message names the file
        and what is wrong. No file is unpickled or evaluated, nothing
        outside it is read, and every array's shape and dtype are checked
        before its values are read (docs/results.md gives the limits).
    OSError
        When the file cannot be opened (``FileNotFoundError``, ...).
    ImportError
        For HDF5 when h5py is not installed.
    """
    source = os.fspath(path)
    form = _format_of(source, "load")
    read = {"h5": _read_h5, "npz": _read_npz, "csv": _read_csv}[form]
    if form == "h5":
        _h5py()
    with open(source, "rb") as stream:
        size = os.fstat(stream.fileno()).st_size
        try:
            with read(stream) as contents:
                return _result_from(contents, size)
        except _Refused as reason:
            raise ValueError(f"cannot load {source}: {reason}") from None


# ---- HDF5 --------------------------------------------------------------------------

def _h5py():
    try:
        return importlib.import_module("h5py")
    except ImportError:
        raise ImportError("HDF5 files need h5py: install it (Debian: apt-get install "
                          "python3-h5py; or pip install h5py)") from None


def _write_h5(contents: dict, path: str) -> None:
    h5py = _h5py()
    with h5py.File(path, "w") as file:
        file.attrs["dunvel_version"] = contents["version"]
        file.attrs["dunvel_class"] = contents["class"]
        for name, value in contents["scalars"].items():
            file.attrs[name] = value
        unit = contents["unit"]
        if isinstance(unit, tuple):
            file.attrs["unit"] = np.array(unit, dtype=h5py.string_dtype())
        elif unit is not None:
            file.attrs["unit"] = unit
        file.attrs["frequency_unit"] = contents["frequency_unit"]
        for name, value in contents["arrays"].items():
            data = file.create_dataset(name, data=value)
            if name in contents["units"]:
                data.attrs["unit"] = contents["units"][name]


def _plain(value):
    """An attribute of an HDF5 file or an entry of an NPZ archive as a
    Python number, str, tuple of str, or the value itself."""
    if isinstance(value, bytes):
        try:
            return value.decode("utf-8")
        except UnicodeDecodeError:
            raise _Refused(f"the text {value!r} is not UTF-8") from None
    if isinstance(value, np.ndarray):
        if value.ndim == 0:
            return _plain(value[()])
        if value.ndim == 1 and value.dtype.kind in "OUS":
            return tuple(_plain(item) for item in value)
        return value
    if isinstance(value, np.str_):
        return str(value)
    if isinstance(value, (np.floating, np.integer)):
        return value.item()
    return value


@contextlib.contextmanager
def _read_h5(stream):
    """What an HDF5 file holds, its arrays :class:`_Stored`, while it is open."""
    h5py = _h5py()
    try:
        file = h5py.File(stream, "r")
    except Exception as error:  # h5py reports a file it cannot read in several ways
        raise _Refused(f"not an HDF5 file ({error})") from None
    with file:
        attrs = {}
        for key in ("dunvel_version", "dunvel_class", "unit", "frequency_unit"):
            if _has_attribute(file, key):
                attrs[key] = _plain(_attribute(file, key))
        if "dunvel_version" not in attrs:
            raise _Refused("not a dunvel result (it has no dunvel_version attribute)")
        name = attrs.get("dunvel_class")
        cls = _class_named(name)
        arrays_named, scalars_named = _layout(cls) if cls else ([], [])
        scalars = {key: _plain(_attribute(file, key)) for key, _ in scalars_named
                   if _has_attribute(file, key)}
        arrays = {}
        for key in arrays_named:
            stored = _dataset(h5py, file, key)
            if stored is not None:
                arrays[key] = stored
        yield {"version": attrs["dunvel_version"], "class": name, "scalars": scalars,
               "arrays": arrays, "unit": attrs.get("unit"),
               "frequency_unit": attrs.get("frequency_unit", "Hz")}


def _dataset(h5py, file, key):
    """The dataset ``key`` of the root group as a :class:`_Stored`, or None
    when there is none: a dataset whose values the file itself holds, of
    real or complex numbers in at most three dimensions. A link to another
    file, external storage and a virtual dataset are refused, as they would
    read other files."""
    try:
        link = file.get(key, getlink=True)
        if link is None:
            return None
        data = file[key] if isinstance(link, h5py.HardLink) else None
        if not isinstance(data, h5py.Dataset):
            raise _Refused(f"{key} is not a dataset of the file")
        if data.external is not None:
            raise _Refused(f"{key} keeps its values in another file (external storage), which "
                           "load does not read")
        if data.is_virtual:
            raise _Refused(f"{key} keeps its values in other files (a virtual dataset), which "
                           "load does not read")
        shape, dtype = data.shape, data.dtype
    except _Refused:
        raise
    except Exception as error:  # a damaged object header
        raise _Refused(f"{key} cannot be read ({error})") from None
    if shape is None:
        raise _Refused(f"{key} holds no array (an empty dataspace)")
    if dtype.kind not in "fc" or len(shape) > 3:
        raise _Refused(f"{key} must hold an array of numbers, not {dtype} of shape {shape}")

    def read():
        try:
            return data[()]
        except Exception as error:  # a damaged dataset
            raise _Refused(f"{key} cannot be read ({error})") from None
    return _Stored(shape, dtype, read)


def _has_attribute(file, key) -> bool:
    try:
        return key in file.attrs
    except Exception as error:  # a damaged object header
        raise _Refused(f"the attribute {key} cannot be read ({error})") from None


def _attribute(file, key):
    """An attribute of the root group, of at most _MOST_VALUES values."""
    try:
        count = math.prod(file.attrs.get_id(key).shape or ())
        if count <= _MOST_VALUES:
            return file.attrs[key]
    except Exception as error:  # an attribute of a type h5py cannot convert
        raise _Refused(f"the attribute {key} cannot be read ({error})") from None
    raise _Refused(f"the attribute {key} holds {count} values, more than a number or a text "
                   f"needs (at most {_MOST_VALUES})")


def _class_named(name):
    if not isinstance(name, str) or name not in _LOADABLE:
        return None
    return getattr(importlib.import_module(f".{_LOADABLE[name]}", __package__), name)


# ---- NPZ ---------------------------------------------------------------------------

def _write_npz(contents: dict, path: str) -> None:
    entries = {"dunvel_version": np.array(contents["version"]),
               "dunvel_class": np.array(contents["class"]),
               "frequency_unit": np.array(contents["frequency_unit"])}
    if contents["unit"] is not None:
        entries["unit"] = np.array(contents["unit"])
    entries["units"] = np.array(sorted(contents["units"].items()), dtype=str).reshape(-1, 2)
    for name, value in contents["scalars"].items():
        entries[name] = np.array(value)
    entries.update(contents["arrays"])
    # np.savez would add .npz to a name without it; the suffix was checked.
    with open(path, "wb") as stream:
        np.savez(stream, **entries)


@contextlib.contextmanager
def _read_npz(stream):
    """What an NPZ archive holds, its arrays :class:`_Stored`, while it is
    open. Every member read is first known by its .npy header."""
    try:
        archive = np.load(stream, allow_pickle=False)
    except Exception as error:  # NumPy reports a file it cannot read in several ways
        raise _Refused(f"not an NPZ archive ({error})") from None
    if not isinstance(archive, np.lib.npyio.NpzFile):
        raise _Refused("not an NPZ archive (it is a single .npy array)")
    with archive:
        members = set(archive.zip.namelist())

        def stored(key):
            """The entry key as a _Stored, None when the archive has none."""
            member = key if key in members else f"{key}.npy"
            if member not in members:
                return None
            shape, dtype = _npy_header(archive.zip, member, key)

            def read():
                try:
                    with archive.zip.open(member) as values:
                        return np.lib.format.read_array(values, allow_pickle=False)
                except Exception as error:  # a damaged member, or one that holds a pickle
                    raise _Refused(f"its entry {key} cannot be read ({error})") from None
            return _Stored(shape, dtype, read)

        def small(key, default=None):
            """The entry key, a number or a text (or a few), read."""
            entry = stored(key)
            if entry is None:
                return default
            size = math.prod(entry.shape) * entry.dtype.itemsize
            if size > _MOST_BYTES:
                raise _Refused(f"its entry {key} holds {size} bytes, more than a number or a "
                               f"text needs (at most {_MOST_BYTES})")
            return _plain(entry.read())

        version = small("dunvel_version")
        if version is None:
            raise _Refused("not a dunvel result (it has no entry dunvel_version)")
        name = small("dunvel_class")
        cls = _class_named(name)
        arrays_named, scalars_named = _layout(cls) if cls else ([], [])
        scalars = {key: value for key, _ in scalars_named
                   if (value := small(key)) is not None}
        arrays = {key: value for key in arrays_named if (value := stored(key)) is not None}
        unit = small("unit")
        frequency_unit = small("frequency_unit", "Hz")
        yield {"version": version, "class": name, "scalars": scalars, "arrays": arrays,
               "unit": unit, "frequency_unit": frequency_unit}


def _npy_header(archive, member: str, key: str):
    """(shape, dtype) of a member of a zip archive from its .npy header,
    without reading its values."""
    try:
        with archive.open(member) as stream:
            magic = stream.read(len(np.lib.format.MAGIC_PREFIX) + 2)
            if not magic.startswith(np.lib.format.MAGIC_PREFIX):
                raise _Refused(f"its entry {key} cannot be read (it is not a .npy array)")
            version = np.lib.format.read_magic(io.BytesIO(magic))
            if version == (1, 0):
                shape, _, dtype = np.lib.format.read_array_header_1_0(stream)
            elif version == (2, 0):
                shape, _, dtype = np.lib.format.read_array_header_2_0(stream)
            else:
                raise _Refused(f"its entry {key} cannot be read (it is in version "
                               f"{version[0]}.{version[1]} of the .npy format, not 1.0 or 2.0)")
    except _Refused:
        raise
    except Exception as error:  # a damaged member or header, which NumPy quotes in full
        reason = str(error)
        reason = reason if len(reason) <= 200 else f"{reason[:200]}..."
        raise _Refused(f"its entry {key} cannot be read ({reason})") from None
    if any(length < 0 for length in shape):
        raise _Refused(f"its entry {key} cannot be read (its header gives the shape {shape})")
    return tuple(shape), dtype


# ---- CSV ---------------------------------------------------------------------------

def _number(value) -> str:
    """A float64 in 17 significant digits, which give it back exactly."""
    return format(float(value), ".17g")


def _columns(contents: dict):
    """(name, values, unit) of every column: one per value of an array at a
    frequency, the array's indices after its name, _re and _im for the two
    halves of a complex number."""
    for field, value in contents["arrays"].items():
        unit = contents["units"].get(field, "")
        for index in np.ndindex(value.shape[:-1]):
            name = "_".join([field, *map(str, index)])
            column = value[index]
            if value.dtype.kind == "c":
                yield f"{name}_re", column.real, unit
                yield f"{name}_im", column.imag, unit
            else:
                yield name, column, unit


def _csv_text(contents: dict, path: str) -> str:
    arrays = contents["arrays"]
    nf = arrays["f"].shape[0]
    lines = [f"# dunvel {contents['version']}", f"# class: {contents['class']}",
             f"# frequencies: {nf}"]
    if contents["class"] == "LpsdResult":
        pxx = arrays["pxx"]
        lines.append(f"# channels: {1 if pxx.ndim == 1 else pxx.shape[0]}")
    for name, value in contents["scalars"].items():
        if isinstance(value, str):
            if any(unicodedata.category(c) in ("Cc", "Zl", "Zp") for c in value):
                raise ValueError(f"cannot save to {path}: {name} {value!r} holds a line break "
                                 "or a control character")
            lines.append(f"# {name}: {value}")
        else:
            lines.append(f"# {name}: {_number(value)}")
    unit = contents["unit"]
    if unit is not None:
        lines.append(f"# unit: {unit if isinstance(unit, str) else ', '.join(unit)}")
    lines.append(f"# frequency_unit: {contents['frequency_unit']}")
    columns = list(_columns(contents))
    lines.append("# units: " + ",".join(unit for _, _, unit in columns))
    lines.append(",".join(name for name, _, _ in columns))
    table = np.column_stack([values for _, values, _ in columns]) if columns else np.empty((nf, 0))
    lines += [",".join(_number(v) for v in row) for row in table.tolist()]
    return "\n".join(lines) + "\n"


_HEADER_LINE = re.compile(r"# ([A-Za-z_][A-Za-z0-9_]*):(?: (.*))?")


@contextlib.contextmanager
def _read_csv(stream):
    """What a CSV file holds: its header, then the arrays of the columns
    whose names are fields, built once every row has been found to have a
    cell for every column name."""
    try:
        text = stream.read().decode("utf-8")
    except UnicodeDecodeError:
        raise _Refused("not a dunvel result (it is not UTF-8 text)") from None
    lines = [line[:-1] if line.endswith("\r") else line for line in text.split("\n")]
    while lines and not lines[-1]:
        lines.pop()
    first = re.fullmatch(r"# dunvel (\S+)", lines[0]) if lines else None
    if first is None:
        raise _Refused("not a dunvel result (its first line is not '# dunvel <version>')")
    header = {}
    at = 1
    while at < len(lines) and lines[at].startswith("#"):
        match = _HEADER_LINE.fullmatch(lines[at])
        if match is None:
            raise _Refused(f"line {at + 1} is not '# key: value'")
        key, value = match.group(1), match.group(2) or ""
        if key in header:
            raise _Refused(f"line {at + 1} gives {key} a second time")
        header[key] = value
        at += 1
    if at == len(lines):
        raise _Refused("it has no line of column names")
    name = header.get("class")
    cls = _class_named(name)
    arrays_named, scalars_named = _layout(cls) if cls else ([], [])
    count = header.get("frequencies", "")
    # At most 18 digits: a count of rows, not a number to convert.
    if not re.fullmatch(r"\d{1,18}", count):
        raise _Refused(f"its header gives no number of frequencies (found {_quoted(count)})")
    nf = int(count)
    names = lines[at].split(",")
    rows = lines[at + 1:]
    if len(rows) != nf:
        raise _Refused(f"it holds {len(rows)} rows of numbers, not the {nf} frequencies of "
                       "its header")
    for j, row in enumerate(rows):
        cells = row.count(",") + 1
        if cells != len(names):
            raise _Refused(f"line {at + 2 + j} has {cells} values, not {len(names)}")
    layout = _column_layout(names, arrays_named)
    # Only the columns of fields are kept; every cell must be a number.
    kept = {k: c for c, k in enumerate(sorted(k for _, _, parts in layout.values()
                                              for k in parts.values()))}
    table = np.empty((nf, len(kept)))
    for j, row in enumerate(rows):
        for k, cell in enumerate(row.split(",")):
            try:
                value = float(cell)
            except ValueError:
                raise _Refused(f"line {at + 2 + j}, column {names[k]}: {_quoted(cell)} is not "
                               "a number") from None
            if k in kept:
                table[j, kept[k]] = value
    arrays = {}
    for field, (lead, complex_, parts) in layout.items():
        value = np.empty(lead + (nf,), dtype=np.complex128 if complex_ else np.float64)
        for (index, half), k in parts.items():
            column = table[:, kept[k]]
            if half == "im":
                value[index].imag = column
            elif half == "re":
                value[index].real = column
            else:
                value[index] = column
        arrays[field] = value
    scalars = {}
    for key, word in scalars_named:
        if key not in header:
            continue
        if word == "float":
            try:
                scalars[key] = float(header[key])
            except ValueError:
                raise _Refused(f"{key} must be a number, not {_quoted(header[key])}") from None
        else:
            scalars[key] = header[key]
    if name == "LpsdResult" and "pxx" in arrays:
        pxx = arrays["pxx"]
        channels = 1 if pxx.ndim == 1 else pxx.shape[0]
        if header.get("channels") != str(channels):
            raise _Refused(f"its header gives {_quoted(header.get('channels'))} channels, its "
                           f"columns hold {channels}")
    unit = header.get("unit")
    if unit is not None and "," in unit:
        unit = [piece.strip() for piece in unit.split(",")]
    yield {"version": first.group(1), "class": name, "scalars": scalars, "arrays": arrays,
           "unit": tuple(unit) if isinstance(unit, list) else unit,
           "frequency_unit": header.get("frequency_unit", "Hz")}


def _column_layout(names, fields) -> dict:
    """The arrays the column names describe, checked before a cell is read:
    by field, (its shape but the frequencies, whether it is complex, the
    position of the column of every (index, half)). Columns are named
    ``field``, ``field_i``, ``field_i_j``, each maybe with ``_re`` or
    ``_im``; columns of other names are skipped (a later version may add
    arrays), and an index of more than 18 digits names no column of a
    field."""
    if not fields:
        return {}
    alternatives = "|".join(re.escape(f) for f in sorted(fields, key=len, reverse=True))
    pattern = re.compile(rf"({alternatives})((?:_(?:0|[1-9][0-9]{{0,17}}))*)(?:_(re|im))?")
    entries = {}
    for k, name in enumerate(names):
        match = pattern.fullmatch(name)
        if match is None:
            continue
        field, digits, half = match.groups()
        index = tuple(int(d) for d in digits.split("_")[1:])
        if (index, half) in entries.setdefault(field, {}):
            raise _Refused(f"it has two columns {name}")
        entries[field][(index, half)] = k
    layout = {}
    for field, parts in entries.items():
        indices = {index for index, _ in parts}
        depth = {len(index) for index in indices}
        if len(depth) != 1 or depth.pop() > 2:
            raise _Refused(f"the columns of {field} do not form an array")
        lead = tuple(max(i[axis] for i in indices) + 1 for axis in range(len(next(iter(indices)))))
        kinds = {half for _, half in parts}
        complex_ = kinds != {None}
        if (complex_ and kinds != {"re", "im"}) or len(indices) != math.prod(lead) or \
                len(parts) != len(indices) * (2 if complex_ else 1):
            raise _Refused(f"the columns of {field} do not form an array (one is missing)")
        layout[field] = (lead, complex_, parts)
    return layout
