"""Spectra of a live acquisition: a plan made ahead for the length to come,
fed with blocks of samples as they arrive."""
from __future__ import annotations

import warnings

import numpy as np

from . import _core
from ._arrays import whole_number
from ._blocks import _integer_axis
from ._options import DEFAULT_CONFIDENCE, DEFAULT_PSLL, canonical_detrend, spectrum_options
from .densities import LpsdPlan, LpsdResult

__all__ = ["Stream"]

# The plan's own options, which a plan given to a stream brings along.
_PLAN_WORDS = ("window", "psll", "jdes", "kdes", "kmin", "fmin", "fmax")
# What a stream removes when nothing is said: each segment's mean (a
# whole-series trend is not known while the samples arrive).
STREAM_DETREND = "constant"


class Stream:
    """The LPSD spectra of ``channels`` channels fed block by block.

    The plan is made now, for ``planned`` samples per channel; every
    :meth:`push` adds a block of any length, and :meth:`result` gives the
    estimates over the segments completed so far without analysing again
    what came before. After the planned length the result is
    :func:`dunvel.lpsd` of the whole series with the same options. Memory
    is bounded by the plan (a few segments in progress per frequency), not
    by what was pushed.

    Parameters
    ----------
    planned : int or LpsdPlan
        The samples per channel to come, at least 1, or a plan made by
        :func:`dunvel.lpsd_plan` (its length and options are used; give
        the same ``fs``).
    fs : float, optional
        Sampling frequency, above 0. Default 1.0.
    channels : int, optional
        Channels of every block, 1 to 1024. Default 1.
    axis : int, optional
        The axis of a two-dimensional block along which the samples lie;
        default -1, the last (one channel per row).
    window, psll, jdes, kdes, kmin, fmin, fmax, overlap, confidence :
        As for :func:`dunvel.lpsd` (the plan's options not with a plan).
    detrend : str or False, optional
        ``"constant"`` (default) or ``"linear"``, each segment's mean or
        line, or ``False`` or ``"none"``; a whole-series trend cannot be
        known while the samples arrive, and is refused. (Per segment, the
        numbers match the whole series' to within about 1e-13.)

    Examples
    --------
    >>> import numpy as np, dunvel
    >>> x = np.random.default_rng(5).standard_normal((2, 20000))
    >>> live = dunvel.Stream(20000, 4.0, channels=2, jdes=40)
    >>> for start in range(0, 20000, 3000):
    ...     live.push(x[:, start:start + 3000])
    >>> whole = dunvel.lpsd(x, 4.0, jdes=40, detrend="constant")
    >>> bool(np.allclose(live.result().pxx, whole.pxx, rtol=1e-12, atol=0))
    True
    """

    def __init__(self, planned, fs: float = 1.0, *, channels: int = 1, axis: int = -1,
                 **options):
        unknown = set(options) - set(_PLAN_WORDS) - {"overlap", "detrend", "confidence"}
        if unknown:
            raise TypeError(f"Stream got an unexpected option {sorted(unknown)[0]!r}")
        if isinstance(planned, LpsdPlan):
            given = sorted(set(options) & set(_PLAN_WORDS))
            if given:
                raise TypeError(f"{given[0]} comes with the plan: give a plan or its options, "
                                "not both")
            if planned.n is None or planned.options is None:
                raise ValueError("planned must be a plan made by dunvel.lpsd_plan")
            n = planned.n
            p = planned.options
            words = dict(window=p.window, psll=p.psll, jdes=p.jdes, kdes=p.kdes, kmin=p.kmin,
                         fmin=p.fmin or None, fmax=p.fmax or None)
        else:
            n = whole_number(planned, "planned", minimum=1)
            words = {word: options.get(word, default) for word, default in zip(
                _PLAN_WORDS, ("Kaiser", DEFAULT_PSLL, 1000, 100, 2, None, None))}
        self._channels = whole_number(channels, "channels", minimum=1)
        if self._channels > 1024:
            raise ValueError(f"channels must be at most 1024, not {self._channels}")
        self._axis = _integer_axis(axis)
        detrend = options.get("detrend", STREAM_DETREND)
        o = spectrum_options(n, fs, words["window"], words["psll"], words["jdes"], words["kdes"],
                             words["kmin"], words["fmin"], words["fmax"],
                             options.get("overlap"), detrend,
                             options.get("confidence", DEFAULT_CONFIDENCE))
        if o.detrend not in ("none", "constant", "linear"):
            raise ValueError(f"detrend of a stream must be False, 'none', 'constant' or "
                             f"'linear', not {detrend!r}: a whole-series trend is not known "
                             "while the samples arrive")
        self._record = _core.StreamRecord(n, self._channels, *o.engine_arguments())
        self._plan = LpsdPlan(**self._record.plan(), n=n, options=o.plan)
        if isinstance(planned, LpsdPlan) and not np.array_equal(self._plan.f, planned.f):
            raise ValueError("the plan was made for another fs: give the plan's own")

    @property
    def plan(self) -> LpsdPlan:
        """The frequency plan of the spectra."""
        return self._plan

    @property
    def planned_length(self) -> int:
        return self._record.planned_length

    @property
    def pushed(self) -> int:
        """Samples per channel pushed so far."""
        return self._record.pushed

    @property
    def channels(self) -> int:
        return self._channels

    def push(self, block) -> None:
        """Adds the next samples of every channel: shape ``(n,)`` for one
        channel, or ``(channels, n)`` (``(n, channels)`` with ``axis=0``);
        any real type, any strides (float64 is read where it lies). More
        than the plan has left is refused."""
        array = np.asarray(block)
        if array.dtype.kind not in "biuf":
            raise TypeError(f"block must hold real numbers, not {array.dtype}")
        if array.ndim == 1:
            if self._channels != 1:
                raise ValueError(f"block must have {self._channels} channels along an axis, "
                                 f"not the shape {array.shape}")
            array = array[None, :]
        elif array.ndim == 2:
            if not -2 <= self._axis < 2:
                raise ValueError(f"axis {self._axis} is out of range for a block of shape "
                                 f"{array.shape}")
            shape = array.shape
            array = np.moveaxis(array, self._axis, -1)
            if array.shape[0] != self._channels:
                raise ValueError(f"block must have {self._channels} channels, not "
                                 f"{array.shape[0]} (shape {shape}, samples along axis "
                                 f"{self._axis})")
        else:
            raise ValueError(f"block must be one- or two-dimensional, not of shape {array.shape}")
        if array.shape[1] == 0:
            return
        left = self.planned_length - self.pushed
        if array.shape[1] > left:
            raise ValueError(f"block holds {array.shape[1]} samples, the plan has {left} left "
                             f"of {self.planned_length}")
        if not np.isfinite(array).all():
            raise ValueError("block must hold finite numbers only")
        self._record.push(array)

    def result(self) -> LpsdResult:
        """The estimates over the segments completed so far: ``K`` so far
        per frequency; a frequency without a segment yet has ``K`` 0 and
        NaN densities."""
        r = self._record.result(self._channels > 1)
        r["detrend"] = canonical_detrend(r["detrend"])
        for text in r.pop("warnings"):
            warnings.warn(text, RuntimeWarning, stacklevel=2)
        return LpsdResult(**r)

    def __repr__(self) -> str:
        return (f"Stream({self._channels} channel{'s' if self._channels > 1 else ''}, "
                f"{self.pushed} of {self.planned_length} samples pushed, "
                f"{self._plan.f.size} frequencies)")
