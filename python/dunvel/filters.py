"""IIR filtering as scipy.signal does it: transfer functions ``(b, a)`` and
second-order sections, block by block with the state carried from one block
to the next (:class:`BAFilter`, :class:`SOSFilter`, :func:`sosfilt`), and
forward-backward with padded ends (:func:`filtfilt`, :func:`sosfiltfilt`);
and the record's own filter, :class:`IIRFilter`."""
from __future__ import annotations

import operator
import re

import numpy as np

from . import _core
from ._arrays import _real_array, real_number, real_vector, whole_number

# Capacity of the filter record: coefficients per polynomial.
MAX_TAPS = 40


def _padded(coefficients: np.ndarray, ntaps: int) -> np.ndarray:
    out = np.zeros(ntaps)
    out[: coefficients.size] = coefficients
    return out


class IIRFilter:
    """An IIR filter with its state, for filtering a long signal block by block.

    The filter is the difference equation, with ``N = ntaps`` and ``g = gain``::

        y[t] = g * (a[0] x[t] + ... + a[N-1] x[t-N+1])
                  - (b[1] y[t-1] + ... + b[N-1] y[t-N+1])

    so ``a`` is the numerator and ``b`` the denominator, with ``b[0] == 1``
    (the record's own naming; :meth:`from_ba` takes SciPy's order).

    Parameters
    ----------
    a : array_like
        Numerator coefficients, 1 to 40 of them.
    b : array_like
        Denominator coefficients, 1 to 40, ``b[0]`` equal to 1. The shorter of
        ``a`` and ``b`` is padded with zeros to ``ntaps``, the longer's length.
    gain : float, optional
        Factor on every numerator coefficient. Default 1.
    name : str, optional
        A name for the filter, carried along.
    fs : float, optional
        Sampling frequency, carried along (the filter does not use it). Default 1.
    allow_unstable : bool, optional
        Accept a denominator with a pole on or outside the unit circle
        (an integrator, say). Default False: such a filter is refused.

    Attributes
    ----------
    a, b : ndarray
        The coefficients, ``ntaps`` each.
    gain, name, fs, ntaps
        As given.
    state : ndarray, shape (2, ntaps - 1)
        The histories: row 0 the last ``ntaps - 1`` inputs, row 1 the last
        outputs, oldest first. Readable and settable; zero at the start.

    Examples
    --------
    >>> import numpy as np, dunvel
    >>> smooth = dunvel.IIRFilter(a=[0.1], b=[1, -0.9])   # y[t] = 0.1 x[t] + 0.9 y[t-1]
    >>> x = np.ones(6)
    >>> y = np.concatenate([smooth.process(x[:2]), smooth.process(x[2:])])
    >>> np.round(y, 5)
    array([0.1    , 0.19   , 0.271  , 0.3439 , 0.40951, 0.46856])
    """

    def __init__(self, a, b, gain: float = 1.0, name: str = "", fs: float = 1.0, *,
                 allow_unstable: bool = False):
        self._setup(real_vector(a, "a"), real_vector(b, "b"), ("a", "b"), gain, name, fs,
                    allow_unstable)

    def _setup(self, numerator: np.ndarray, denominator: np.ndarray, labels: tuple[str, str],
               gain, name, fs, allow_unstable: bool) -> None:
        # labels: how the caller called the numerator and the denominator.
        for label, values in zip(labels, (numerator, denominator)):
            if values.size > MAX_TAPS:
                raise ValueError(f"{label} must hold at most {MAX_TAPS} coefficients, not {values.size}")
        if denominator[0] != 1.0:
            raise ValueError(f"{labels[1]}[0] must be 1, not {denominator[0]!r}: "
                             "IIRFilter.from_ba normalises a denominator")
        if not isinstance(name, str):
            raise TypeError(f"name must be a str, not {type(name).__name__}")
        ntaps = max(numerator.size, denominator.size)
        self._a = _padded(numerator, ntaps)
        self._b = _padded(denominator, ntaps)
        self._gain = real_number(gain, "gain")
        self.name = name
        self.fs = real_number(fs, "fs")
        self._record = _core.FilterRecord(self._a, self._b, self._gain)
        if not allow_unstable and not self._record.stable():
            raise ValueError(f"{labels[1]}: the denominator has a pole on or outside the unit "
                             "circle (pass allow_unstable=True to filter with it anyway)")
        self._a.flags.writeable = False
        self._b.flags.writeable = False
        # The transfer function gain * a / b, made when filtfilt first pads.
        self._allow_unstable = bool(allow_unstable)
        self._transfer = None

    @classmethod
    def from_ba(cls, b, a, gain: float = 1.0, name: str = "", fs: float = 1.0, *,
                allow_unstable: bool = False) -> "IIRFilter":
        """A filter from numerator ``b`` and denominator ``a``, as
        :func:`scipy.signal.lfilter` and :func:`scipy.signal.butter` write them.

        Both are divided by ``a[0]``, as ``lfilter`` does; ``a[0]`` must not be 0.
        A denominator with a pole on or outside the unit circle is refused
        unless ``allow_unstable`` is True.

        Examples
        --------
        >>> import dunvel
        >>> from scipy import signal
        >>> b, a = signal.butter(4, 0.1)
        >>> lowpass = dunvel.IIRFilter.from_ba(b, a)
        >>> lowpass.ntaps
        5
        """
        numerator = real_vector(b, "b")
        denominator = real_vector(a, "a")
        lead = denominator[0]
        if lead == 0.0 or not np.isfinite(lead):
            raise ValueError(f"a[0] must be finite and not 0, not {lead!r}")
        made = cls.__new__(cls)
        made._setup(numerator / lead, denominator / lead, ("b", "a"), gain, name, fs,
                    allow_unstable)
        return made

    @property
    def a(self) -> np.ndarray:
        """Numerator coefficients (read only)."""
        return self._a

    @property
    def b(self) -> np.ndarray:
        """Denominator coefficients, ``b[0] == 1`` (read only)."""
        return self._b

    @property
    def gain(self) -> float:
        """Factor on every numerator coefficient."""
        return self._gain

    @property
    def ntaps(self) -> int:
        """Number of coefficients of each polynomial."""
        return self._record.ntaps

    @property
    def state(self) -> np.ndarray:
        """The histories, shape ``(2, ntaps - 1)``: inputs, then outputs, oldest first."""
        return self._record.state()

    @state.setter
    def state(self, histories) -> None:
        self._record.set_state(_real_state(histories, (2, self.ntaps - 1)))

    def reset(self) -> None:
        """Sets both histories to zero, as for a new filter."""
        self.state = np.zeros((2, self.ntaps - 1))

    def process(self, block) -> np.ndarray:
        """Filters the next block of the signal.

        The filter continues from where the previous block ended: filtering
        a signal in blocks of any lengths gives exactly (bit for bit) the
        output of filtering it in one call.

        Parameters
        ----------
        block : array_like
            One-dimensional real samples; may be empty.

        Returns
        -------
        ndarray
            The filtered block, float64, as long as ``block``.
        """
        return self._record.process(real_vector(block, "block", allow_empty=True))

    def filtfilt(self, block, padtype: str | None = "odd", padlen: int | None = None, *,
                 method: str = "pad") -> np.ndarray:
        """Filters ``block`` forward and then backward in time (zero phase).

        The magnitude response is applied twice and the phase cancels.

        With ``method="pad"`` (the default) this is
        :func:`scipy.signal.filtfilt` with the same ``padtype`` and
        ``padlen``, the transfer function being ``gain * a`` over ``b``: the
        block is extended at both ends, filtered forward from the steady
        state at its first value and backward from the steady state at the
        last value of the forward pass, and the extension cut off. The
        filter's :attr:`state` is neither used nor changed.

        With ``method="state"`` the forward pass starts from the present
        state and the backward pass from the state the forward pass leaves,
        with no padding (the rule of the Octave command ``dunvel_filtfilt``);
        afterwards :attr:`state` holds the backward pass's histories.

        Parameters
        ----------
        block : array_like
            One-dimensional real samples; with ``method="pad"`` longer than
            the padding, with ``method="state"`` of any length.
        padtype : {'odd', 'even', 'constant', None}, optional
            How the ends are extended (method "pad"): odd or even reflection
            about the end sample, the end sample repeated, or no extension.
        padlen : int, optional
            Samples added at each end (method "pad"); default
            ``3 * ntaps``, as :func:`scipy.signal.filtfilt` counts.
        method : {'pad', 'state'}, optional
            As above.

        Returns
        -------
        ndarray
            The filtered block, float64, as long as ``block``.

        Examples
        --------
        >>> import numpy as np, dunvel
        >>> from scipy import signal
        >>> b, a = signal.butter(3, 0.2)
        >>> x = np.cos(0.05 * np.arange(200))
        >>> y = dunvel.IIRFilter.from_ba(b, a).filtfilt(x)
        >>> bool(np.allclose(y, signal.filtfilt(b, a, x), rtol=0, atol=1e-12))
        True
        """
        samples = real_vector(block, "block", allow_empty=True)
        if not isinstance(method, str):
            raise TypeError(f"method must be 'pad' or 'state', not {type(method).__name__}")
        if method == "state":
            return self._record.filtfilt(samples)
        if method != "pad":
            raise ValueError(f"method must be 'pad' or 'state', not {method!r}")
        if self._transfer is None:
            self._transfer = _core.BAFilterRecord(self._gain * self._a, self._b,
                                                  self._allow_unstable)
        return _zero_phase(self._transfer, samples[np.newaxis, :], padtype, padlen, "block")[0]

    def __repr__(self) -> str:
        return (f"IIRFilter(a={self._a.tolist()!r}, b={self._b.tolist()!r}, gain={self._gain!r}, "
                f"name={self.name!r}, fs={self.fs!r})")


# ---- Arguments of the zero-phase and section routines ------------------------------

_PADTYPES = ("odd", "even", "constant")


def _padtype_word(padtype) -> str:
    """The core's word for ``padtype``: None is "none"."""
    if padtype is None:
        return "none"
    if not isinstance(padtype, str):
        raise TypeError("padtype must be 'odd', 'even', 'constant' or None, "
                        f"not {type(padtype).__name__}")
    if padtype not in _PADTYPES:
        raise ValueError(f"padtype must be 'odd', 'even', 'constant' or None, not {padtype!r}")
    return padtype


def _padlen_count(padlen) -> int:
    """The core's count for ``padlen``: None is -1, the filter's default."""
    return -1 if padlen is None else whole_number(padlen, "padlen", minimum=0)


def _axis_index(axis, ndim: int, shape) -> int:
    if isinstance(axis, (bool, np.bool_)):
        raise TypeError("axis must be an integer, not bool")
    try:
        along = operator.index(axis)
    except TypeError:
        raise TypeError(f"axis must be an integer, not {type(axis).__name__}") from None
    if not -ndim <= along < ndim:
        raise ValueError(f"axis {along} is out of range for x of shape {shape}")
    return along % ndim


def _rows(x, axis):
    """``x`` as C-contiguous float64 rows, one per channel, the samples along
    ``axis`` in each row; with the shape of the other axes and the axis."""
    if isinstance(x, (str, bytes)):
        raise TypeError(f"x must be an array of real numbers, not {type(x).__name__}")
    array = _real_array(x, "x", "an array")
    if array.ndim == 0:
        raise ValueError("x must have at least one dimension, not be a scalar")
    along = _axis_index(axis, array.ndim, array.shape)
    moved = np.moveaxis(array, along, -1)
    batch = moved.shape[:-1]
    rows = moved.reshape(int(np.prod(batch, dtype=np.int64)), moved.shape[-1])
    return np.ascontiguousarray(rows, dtype=np.float64), batch, along


def _unrows(rows: np.ndarray, batch, along: int) -> np.ndarray:
    """Rows from :func:`_rows` back in the shape of ``x``."""
    return np.moveaxis(rows.reshape(batch + (rows.shape[-1],)), -1, along)


def _coefficients(values, name: str) -> np.ndarray:
    """A one-dimensional, non-empty, finite coefficient vector."""
    array = real_vector(values, name)
    if not np.all(np.isfinite(array)):
        raise ValueError(f"{name} must hold finite numbers")
    return array


def _sections(sos) -> np.ndarray:
    """SciPy's sos array: (n_sections, 6), finite, every a0 not 0."""
    array = _real_array(sos, "sos", "an (n_sections, 6) array")
    if array.ndim != 2 or array.shape[1] != 6 or array.shape[0] < 1:
        raise ValueError(f"sos must have the shape (n_sections, 6), not {array.shape}")
    array = np.ascontiguousarray(array, dtype=np.float64)
    if not np.all(np.isfinite(array)):
        raise ValueError("sos must hold finite numbers")
    zero_lead = np.flatnonzero(array[:, 3] == 0.0)
    if zero_lead.size:
        raise ValueError(f"sos[{zero_lead[0]}, 3] (the section's a0) must not be 0")
    return array


# The core's refusals of a filter or a padding, worded for every surface
# ("section 2 has a pole ..."); Python names the argument before them and
# says how to go on. A routine's name before the text, which only the C++
# interface should show, is dropped should one come through.
_ROUTINE = re.compile(r"^dunvel::[\w:]+: ")
_TOO_SHORT = re.compile(r"the record of (\d+) samples must be longer than the padding of (\d+)")
_UNSTABLE_SECTION = re.compile(r"section (\d+) has a pole on or outside the unit circle")
_UNSTABLE_DENOMINATOR = "the denominator a has a root on or outside the unit circle"
_GO_ON = " (pass allow_unstable=True to filter with it anyway)"


def _python_words(text: str, argument: str) -> str:
    """A refusal of the core in Python's words, naming ``argument``; the
    binding's own refusals, which name their argument first, as they are."""
    text = _ROUTINE.sub("", text)
    short = _TOO_SHORT.search(text)
    if short:
        return (f"{argument} must hold more samples than the padding along its axis: "
                f"{short.group(1)} samples, padlen {short.group(2)}")
    unstable = _UNSTABLE_SECTION.search(text)
    if unstable:
        return (f"sos: section {unstable.group(1)} has a pole on or outside the unit circle"
                + _GO_ON)
    if _UNSTABLE_DENOMINATOR in text:
        return "a: the denominator has a pole on or outside the unit circle" + _GO_ON
    if re.match(rf"{re.escape(argument)}\b", text):
        return text
    # The C++ class of sections is dunvel.SOSFilter here.
    text = text.replace("use sos_filter", "use second-order sections (dunvel.SOSFilter, "
                        "dunvel.sosfiltfilt)")
    return f"{argument}: {text}"


def _worded(call, argument: str, *args):
    """call(*args), a ValueError of the core raised again in Python's words."""
    try:
        return call(*args)
    except ValueError as error:
        raise ValueError(_python_words(str(error), argument)) from None


def _ba_record(b, a, allow_unstable: bool):
    numerator = _coefficients(b, "b")
    denominator = _coefficients(a, "a")
    if denominator[0] == 0.0:
        raise ValueError("a[0] must not be 0")
    return _worded(_core.BAFilterRecord, "a", numerator, denominator, bool(allow_unstable))


def _sos_record(sos, gain, allow_unstable: bool):
    return _worded(_core.SOSFilterRecord, "sos", _sections(sos), real_number(gain, "gain"),
                   bool(allow_unstable))


def _zero_phase(record, rows: np.ndarray, padtype, padlen, argument: str = "x") -> np.ndarray:
    """Every row through the record's zero-phase filter."""
    return _worded(record.filtfilt, argument, rows, _padtype_word(padtype), _padlen_count(padlen))


def _real_state(values, expected: tuple) -> np.ndarray:
    array = np.asarray(values)
    if array.dtype.kind not in "biuf":
        raise TypeError(f"state must hold real numbers, not {array.dtype}")
    if array.shape != expected:
        raise ValueError(f"state must have the shape {expected}, not {array.shape}")
    return np.ascontiguousarray(array, dtype=np.float64)


# ---- Block-continuous filters in SciPy's terms -------------------------------------

class _BlockFilter:
    """What the filters carrying a state between blocks share: the record
    (``_record``) that filters, and the calls that only pass it on."""

    def reset(self) -> None:
        """Sets the state to zero: the next block starts from rest."""
        self._record.reset()

    def process(self, block) -> np.ndarray:
        """Filters the next block of the signal, continuing from the state.

        Parameters
        ----------
        block : array_like
            One-dimensional real samples; may be empty.

        Returns
        -------
        ndarray
            The filtered block, float64, as long as ``block``.
        """
        return self._record.process(real_vector(block, "block", allow_empty=True))

    def filtfilt(self, x, padtype: str | None = "odd", padlen: int | None = None,
                 axis: int = -1) -> np.ndarray:
        """Zero-phase filtering of a whole record, as :func:`filtfilt` and
        :func:`sosfiltfilt`; the state is neither used nor changed."""
        rows, batch, along = _rows(x, axis)
        return _unrows(_zero_phase(self._record, rows, padtype, padlen), batch, along)


class BAFilter(_BlockFilter):
    """A transfer function ``b(z) / a(z)`` with its state, for filtering a long
    signal block by block as :func:`scipy.signal.lfilter` does with ``zi``.

    The coefficients are SciPy's: ``b`` the numerator, ``a`` the denominator,
    both divided by ``a[0]``. The state is lfilter's (transposed direct form
    II): filtering a signal in blocks of any lengths gives exactly, bit for
    bit, what one call gives.

    Parameters
    ----------
    b : array_like
        Numerator coefficients, highest power of ``z**-1`` last; 1 to 65.
    a : array_like
        Denominator coefficients, ``a[0]`` not 0.
    allow_unstable : bool, optional
        Accept a denominator with a root on or outside the unit circle.
        Default False: such a filter is refused with ValueError.

    Attributes
    ----------
    b, a : ndarray
        The normalised coefficients (``a[0] == 1``), ``order + 1`` each.
    order : int
        ``max(len(b), len(a)) - 1``.
    state : ndarray, shape (order,)
        lfilter's ``zi`` before the next block (its ``zf`` after the last
        one). Readable and settable; zero at the start.

    Examples
    --------
    >>> import numpy as np, dunvel
    >>> from scipy import signal
    >>> b, a = signal.butter(4, 0.1)
    >>> lowpass = dunvel.BAFilter(b, a)
    >>> x = np.sin(0.3 * np.arange(100))
    >>> y = np.concatenate([lowpass.process(x[:30]), lowpass.process(x[30:])])
    >>> y_scipy, zf = signal.lfilter(b, a, x, zi=np.zeros(4))
    >>> bool(np.allclose(y, y_scipy, rtol=0, atol=1e-13)), lowpass.state.shape
    (True, (4,))
    """

    def __init__(self, b, a, allow_unstable: bool = False):
        self._record = _ba_record(b, a, allow_unstable)
        self._b = self._record.b()
        self._a = self._record.a()
        self._b.flags.writeable = False
        self._a.flags.writeable = False

    @property
    def b(self) -> np.ndarray:
        """Numerator, divided by the given ``a[0]`` (read only)."""
        return self._b

    @property
    def a(self) -> np.ndarray:
        """Denominator, ``a[0] == 1`` (read only)."""
        return self._a

    @property
    def order(self) -> int:
        """The filter's order: the length of its state."""
        return self._record.order

    @property
    def state(self) -> np.ndarray:
        """lfilter's ``zi`` before the next block, shape ``(order,)``."""
        return self._record.state()

    @state.setter
    def state(self, values) -> None:
        self._record.set_state(_real_state(values, (self.order,)))

    def set_steady_state(self, x0: float) -> None:
        """Sets the state to the one after ``x0`` for ever: ``lfilter_zi(b, a) * x0``."""
        _worded(self._record.set_steady_state, "a", real_number(x0, "x0"))

    def __repr__(self) -> str:
        return f"BAFilter(b={self._b.tolist()!r}, a={self._a.tolist()!r})"


class SOSFilter(_BlockFilter):
    """A cascade of second-order sections with its state, for filtering a long
    signal block by block as :func:`scipy.signal.sosfilt` does with ``zi``.

    Each row of ``sos`` is one section ``b0 b1 b2 a0 a1 a2``, SciPy's
    ``output='sos'`` array (MATLAB's sos matrix likewise); every section is
    divided by its ``a0``. Filtering a signal in blocks of any lengths gives
    exactly, bit for bit, what one call gives.

    Parameters
    ----------
    sos : array_like, shape (n_sections, 6)
        The sections, each ``a0`` not 0.
    gain : float, optional
        Factor on the first section's numerator (MATLAB's ``g`` of
        ``[sos, g]``). Default 1.
    allow_unstable : bool, optional
        Accept a section with a pole on or outside the unit circle. Default
        False: such a filter is refused with ValueError.

    Attributes
    ----------
    sos : ndarray, shape (n_sections, 6)
        The normalised sections (``a0 == 1``), the gain in the first.
    gain : float
        As given.
    n_sections : int
    state : ndarray, shape (n_sections, 2)
        sosfilt's ``zi`` before the next block (its ``zf`` after the last
        one). Readable and settable; zero at the start.

    Examples
    --------
    >>> import numpy as np, dunvel
    >>> from scipy import signal
    >>> sos = signal.butter(6, [0.1, 0.3], btype="bandpass", output="sos")
    >>> bandpass = dunvel.SOSFilter(sos)
    >>> x = np.random.default_rng(0).standard_normal(500)
    >>> y = np.concatenate([bandpass.process(x[:123]), bandpass.process(x[123:])])
    >>> bool(np.allclose(y, signal.sosfilt(sos, x), rtol=0, atol=1e-12))
    True
    >>> smooth = bandpass.filtfilt(x)                # zero phase, as signal.sosfiltfilt
    >>> bool(np.allclose(smooth, signal.sosfiltfilt(sos, x), rtol=0, atol=1e-12))
    True
    """

    def __init__(self, sos, gain: float = 1.0, allow_unstable: bool = False):
        self._record = _sos_record(sos, gain, allow_unstable)
        self._gain = real_number(gain, "gain")
        self._sos = self._record.sos()
        self._sos.flags.writeable = False

    @property
    def sos(self) -> np.ndarray:
        """The normalised sections, the gain in the first (read only)."""
        return self._sos

    @property
    def gain(self) -> float:
        """Factor on the first section's numerator."""
        return self._gain

    @property
    def n_sections(self) -> int:
        """Number of sections."""
        return self._record.n_sections

    @property
    def state(self) -> np.ndarray:
        """sosfilt's ``zi`` before the next block, shape ``(n_sections, 2)``."""
        return self._record.state()

    @state.setter
    def state(self, values) -> None:
        self._record.set_state(_real_state(values, (self.n_sections, 2)))

    def set_steady_state(self, x0: float) -> None:
        """Sets the state to the one after ``x0`` for ever: ``sosfilt_zi(sos) * x0``."""
        _worded(self._record.set_steady_state, "sos", real_number(x0, "x0"))

    def __repr__(self) -> str:
        return f"SOSFilter(sos={self._sos.tolist()!r}, gain={self._gain!r})"


# ---- Functions as scipy.signal has them ----------------------------------------------

def sosfilt(sos, x, zi=None, axis: int = -1, *, allow_unstable: bool = False):
    """Filters ``x`` through second-order sections, as :func:`scipy.signal.sosfilt`.

    Parameters
    ----------
    sos : array_like, shape (n_sections, 6)
        The sections, rows ``b0 b1 b2 a0 a1 a2``; each divided by its ``a0``
        (not 0).
    x : array_like
        Real samples along ``axis``; any number of channels along the other
        axes.
    zi : array_like, optional
        Initial state, as SciPy shapes it: ``(n_sections,)`` followed by the
        shape of ``x`` with ``x.shape[axis]`` replaced by 2
        (``(n_sections, 2)`` for one channel). Default: from rest, and only
        ``y`` is returned.
    axis : int, optional
        The axis of ``x`` along which the samples lie. Default -1.
    allow_unstable : bool, optional
        Accept a section with a pole on or outside the unit circle. Default
        False: ValueError.

    Returns
    -------
    y : ndarray
        The filtered samples, float64, of the shape of ``x``.
    zf : ndarray
        The final state, of the shape of ``zi``; only when ``zi`` is given.

    Examples
    --------
    >>> import numpy as np, dunvel
    >>> from scipy import signal
    >>> sos = signal.cheby1(8, 1, 0.2, output="sos")
    >>> x = np.random.default_rng(1).standard_normal((2, 300))     # two channels
    >>> y, zf = dunvel.sosfilt(sos, x, zi=np.zeros((4, 2, 2)))
    >>> y_scipy, zf_scipy = signal.sosfilt(sos, x, zi=np.zeros((4, 2, 2)))
    >>> bool(np.allclose(y, y_scipy, rtol=0, atol=1e-12)), zf.shape
    (True, (4, 2, 2))
    """
    record = _sos_record(sos, 1.0, allow_unstable)
    rows, batch, along = _rows(x, axis)
    n_channels, n_sections = rows.shape[0], record.n_sections
    if zi is not None:
        # SciPy's layout: the sections first, then x's shape with the
        # samples' axis holding the two values of a section's state.
        initial = _real_array(zi, "zi", "an array")
        expected = (n_sections,) + batch[:along] + (2,) + batch[along:]
        if initial.shape != expected:
            raise ValueError(f"zi must have the shape {expected}, not {initial.shape}")
        initial = np.moveaxis(initial, along + 1, -1).reshape(n_sections, n_channels, 2)
        initial = np.moveaxis(initial, 1, 0)
    outputs = []
    final = np.empty((n_channels, n_sections, 2))
    for channel in range(n_channels):
        if zi is None:
            record.reset()
        else:
            record.set_state(np.ascontiguousarray(initial[channel], dtype=np.float64))
        outputs.append(record.process(rows[channel]))
        final[channel] = record.state()
    # One channel's output is used as it is, without a copy.
    y = outputs[0][np.newaxis] if n_channels == 1 else np.stack(outputs)
    y = _unrows(y, batch, along)
    if zi is None:
        return y
    final = np.moveaxis(final, 0, 1).reshape((n_sections,) + batch + (2,))
    return y, np.moveaxis(final, -1, along + 1)


def sosfiltfilt(sos, x, padtype: str | None = "odd", padlen: int | None = None,
                axis: int = -1) -> np.ndarray:
    """Zero-phase filtering through second-order sections, as
    :func:`scipy.signal.sosfiltfilt`.

    The record is extended at both ends (``padtype``), filtered forward from
    the steady state at its first value and backward from the steady state
    at the last value of the forward pass, and the extension cut off: the
    magnitude response is applied twice and the phase cancels.

    Parameters
    ----------
    sos : array_like, shape (n_sections, 6)
        The sections, rows ``b0 b1 b2 a0 a1 a2``; every section stable.
    x : array_like
        Real samples along ``axis``, longer than the padding; any number of
        channels along the other axes.
    padtype : {'odd', 'even', 'constant', None}, optional
        How the ends are extended: odd or even reflection about the end
        sample, the end sample repeated, or no extension. Default 'odd'.
    padlen : int, optional
        Samples added at each end. Default, as SciPy counts:
        ``3 * (2 * n_sections + 1 - min(number of b2 == 0, number of a2 == 0))``.
    axis : int, optional
        The axis of ``x`` along which the samples lie. Default -1.

    Returns
    -------
    ndarray
        The filtered samples, float64, of the shape of ``x``.

    Examples
    --------
    >>> import numpy as np, dunvel
    >>> from scipy import signal
    >>> sos = signal.butter(4, 0.05, output="sos")
    >>> x = np.cos(0.01 * np.arange(400)) + np.random.default_rng(2).standard_normal(400)
    >>> y = dunvel.sosfiltfilt(sos, x, padtype="even")
    >>> bool(np.allclose(y, signal.sosfiltfilt(sos, x, padtype="even"), rtol=0, atol=1e-12))
    True
    """
    record = _sos_record(sos, 1.0, False)
    rows, batch, along = _rows(x, axis)
    return _unrows(_zero_phase(record, rows, padtype, padlen), batch, along)


def filtfilt(b, a, x, padtype: str | None = "odd", padlen: int | None = None,
             axis: int = -1) -> np.ndarray:
    """Zero-phase filtering through a transfer function, as
    :func:`scipy.signal.filtfilt` with ``method='pad'``.

    The record is extended at both ends (``padtype``), filtered forward from
    the steady state at its first value and backward from the steady state
    at the last value of the forward pass, and the extension cut off.

    Parameters
    ----------
    b, a : array_like
        Numerator and denominator, SciPy's order; divided by ``a[0]`` (not
        0); the denominator stable.
    x : array_like
        Real samples along ``axis``, longer than the padding; any number of
        channels along the other axes.
    padtype : {'odd', 'even', 'constant', None}, optional
        How the ends are extended. Default 'odd'.
    padlen : int, optional
        Samples added at each end. Default ``3 * max(len(a), len(b))``.
    axis : int, optional
        The axis of ``x`` along which the samples lie. Default -1.

    Returns
    -------
    ndarray
        The filtered samples, float64, of the shape of ``x``.

    Examples
    --------
    >>> import numpy as np, dunvel
    >>> from scipy import signal
    >>> b, a = signal.ellip(4, 0.5, 60, 0.2, btype="highpass")
    >>> x = np.random.default_rng(3).standard_normal((300, 3))   # three channels as columns
    >>> y = dunvel.filtfilt(b, a, x, padlen=20, axis=0)
    >>> bool(np.allclose(y, signal.filtfilt(b, a, x, padlen=20, axis=0), rtol=0, atol=1e-12))
    True
    """
    record = _ba_record(b, a, False)
    rows, batch, along = _rows(x, axis)
    return _unrows(_zero_phase(record, rows, padtype, padlen), batch, along)


def sosfilt_zi(sos) -> np.ndarray:
    """The state of the sections after a unit step for ever, as
    :func:`scipy.signal.sosfilt_zi`: ``zi * x[0]`` starts :func:`sosfilt`
    in the steady state of ``x[0]``.

    Parameters
    ----------
    sos : array_like, shape (n_sections, 6)

    Returns
    -------
    ndarray, shape (n_sections, 2)

    Examples
    --------
    >>> import numpy as np, dunvel
    >>> from scipy import signal
    >>> sos = signal.butter(4, 0.2, output="sos")
    >>> bool(np.allclose(dunvel.sosfilt_zi(sos), signal.sosfilt_zi(sos), rtol=0, atol=1e-12))
    True
    """
    record = _sos_record(sos, 1.0, True)
    _worded(record.set_steady_state, "sos", 1.0)
    return record.state()


def lfilter_zi(b, a) -> np.ndarray:
    """The state of the transfer function after a unit step for ever, as
    :func:`scipy.signal.lfilter_zi`.

    Parameters
    ----------
    b, a : array_like
        Numerator and denominator, SciPy's order; ``a[0]`` not 0.

    Returns
    -------
    ndarray, shape (max(len(a), len(b)) - 1,)

    Examples
    --------
    >>> import numpy as np, dunvel
    >>> from scipy import signal
    >>> b, a = signal.butter(3, 0.1)
    >>> bool(np.allclose(dunvel.lfilter_zi(b, a), signal.lfilter_zi(b, a), rtol=0, atol=1e-12))
    True
    """
    record = _ba_record(b, a, True)
    _worded(record.set_steady_state, "a", 1.0)
    return record.state()
