"""Block-continuous IIR filtering: a filter object that carries its state
from one block to the next, forward or forward-backward (zero phase)."""
from __future__ import annotations

import numpy as np

from . import _core
from ._arrays import real_number, real_vector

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
        values = np.asarray(histories)
        if values.dtype.kind not in "biuf":
            raise TypeError(f"state must hold real numbers, not {values.dtype}")
        expected = (2, self.ntaps - 1)
        if values.shape != expected:
            raise ValueError(f"state must have the shape {expected}, not {values.shape}")
        self._record.set_state(np.ascontiguousarray(values, dtype=np.float64))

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

    def filtfilt(self, block) -> np.ndarray:
        """Filters ``block`` forward and then backward in time (zero phase).

        The magnitude response is applied twice and the phase cancels. The
        forward pass starts from the present state, and the backward pass from
        the state the forward pass leaves; afterwards :attr:`state` holds
        the backward pass's histories, so consecutive calls do not continue
        a signal: use it on whole records.

        Parameters
        ----------
        block : array_like
            One-dimensional real samples; may be empty.

        Returns
        -------
        ndarray
            The filtered block, float64, as long as ``block``.
        """
        return self._record.filtfilt(real_vector(block, "block", allow_empty=True))

    def __repr__(self) -> str:
        return (f"IIRFilter(a={self._a.tolist()!r}, b={self._b.tolist()!r}, gain={self._gain!r}, "
                f"name={self.name!r}, fs={self.fs!r})")
