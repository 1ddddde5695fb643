"""LPSD spectra of series spread over a Dask cluster.

The options are checked once, on the client; every chunk of the series (all
its channels, a stretch of samples) becomes one task that computes the
chunk's state: what its samples give each frequency, the segments wholly
inside it summed and those that straddle its edges in part. A segment's
transform is a sum over its samples, so the parts of neighbouring chunks
add up to it; a tree of merge tasks combines neighbours until one state
covers the series, and the estimates are made from it. States are plain
arrays of float64, sent to any worker. A whole-series mean or line is
measured first, over the same chunks. Dask schedules the tasks, moves the
data, and recomputes what a lost worker held.
"""
from __future__ import annotations

import warnings

import numpy as np

from . import _core
from ._options import (DEFAULT_CONFIDENCE, DEFAULT_DETREND, DEFAULT_PSLL, canonical_detrend,
                       spectrum_options)
from ._progress import reporter
from .cross import CrossSpectra, TransferFunction, pair_result
from .densities import DETREND_DOC, LpsdResult

__all__ = ["coherence", "cross_spectra", "csd", "lpsd", "transfer_function"]


def _samples(block) -> np.ndarray:
    """A chunk (channels, count) as C-contiguous float64."""
    return np.ascontiguousarray(block, dtype=np.float64)


def _chunk_sums(block, first: int, n: int) -> np.ndarray:
    """Each channel's sum over a chunk (a sample that is not finite fails the
    task, naming it)."""
    x = _samples(block)
    return np.array([_core.chunk_trend_sums(row, first, n)[0] for row in x])


def _chunk_lines(block, first: int, n: int, means) -> np.ndarray:
    """Each channel's part of the line through the series less its mean:
    rows (sum of t (x - mean), sum of t**2)."""
    x = _samples(block)
    return np.array([_core.chunk_trend_sums(row, first, n, float(mean), True)[1:]
                     for row, mean in zip(x, means)])


def _chunk_state(request: tuple, block, first: int) -> np.ndarray:
    """What one chunk gives the spectra, the whole series' trend removed as
    the in-memory spectrum removes it."""
    return _core.chunk_state(request, _samples(block), first)


def _merge(request: tuple, a, b) -> np.ndarray:
    """Two neighbouring chunks' states, a then b, as one."""
    return _core.merge_chunk_states(request, a, b)


def _merge_tree(parts: list, request: tuple, split_every: int):
    """Neighbours merged in groups of split_every, level after level."""
    import dask

    merge = dask.delayed(_merge, pure=True)
    while len(parts) > 1:
        level = []
        for start in range(0, len(parts), split_every):
            group = parts[start:start + split_every]
            merged = group[0]
            for part in group[1:]:
                merged = merge(request, merged, part)
            level.append(merged)
        parts = level
    return parts[0]


def _active_client():
    """The distributed client in use, else None."""
    try:
        from distributed import get_client
        return get_client()
    except (ImportError, ValueError):
        return None


def _computed(parts: list, request: tuple, split_every: int, report):
    """The state of the whole series from the chunks' states, report (when
    not None) told the fraction of the tasks done: on a distributed client
    as the chunks' states arrive, on a local scheduler task by task."""
    import dask

    if report is None:
        return dask.compute(_merge_tree(parts, request, split_every))[0]
    client = _active_client()
    if client is not None:
        from distributed import as_completed

        futures = client.compute(parts)
        for done, _ in enumerate(as_completed(futures), 1):
            report(0.9 * done / len(futures))
        return client.compute(_merge_tree(futures, request, split_every)).result()
    from dask.callbacks import Callback

    class Told(Callback):
        def _start(self, dsk):
            self.total = max(len(dsk), 1)
            self.done = 0

        def _posttask(self, key, result, dsk, state, worker_id):
            self.done += 1
            report(min(self.done / self.total, 1.0))

    with Told():
        return dask.compute(_merge_tree(parts, request, split_every))[0]


def _as_dask_array(series, chunks, name: str = "series"):
    import dask.array as da

    if isinstance(series, da.Array):
        array = series if chunks is None else series.rechunk(chunks)
    else:
        array = da.from_array(series, chunks="auto" if chunks is None else chunks)
    kind = array.dtype.kind
    if kind not in "biuf":
        raise TypeError(f"{name} must hold real numbers, not {array.dtype}")
    return array


def _channels(series, chunks, axis, name: str = "series"):
    """The series as a Dask array of shape (channels, n), every channel in
    each chunk; and whether it was two-dimensional."""
    x = _as_dask_array(series, chunks, name)
    if x.ndim == 1:
        rows = False
        x = x[None, :]
    elif x.ndim == 2:
        rows = True
        if isinstance(axis, bool) or not isinstance(axis, (int, np.integer)):
            raise TypeError(f"axis must be an integer, not {type(axis).__name__}")
        if not -2 <= axis < 2:
            raise ValueError(f"axis {axis} is out of range for {name} of shape {x.shape}")
        if axis % 2 == 0:
            x = x.T
    else:
        raise ValueError(f"{name} must be one-dimensional, or two-dimensional with one "
                         f"channel along one axis, not of shape {x.shape}")
    if x.shape[0] < 1 or x.shape[1] < 1:
        raise ValueError(f"{name} must not be empty")
    if len(x.chunks[0]) > 1:
        x = x.rechunk({0: -1})
    return x, rows


def _whole_state(x, fs, window, psll, jdes, kdes, kmin, fmin, fmax, overlap, detrend,
                 confidence, split_every, threads_per_task, progress, label: str):
    """The request and the state of the whole series of the channels x (a
    Dask array (C, n)), its chunks' states made and merged by Dask."""
    import dask

    channels, n = (int(s) for s in x.shape)
    o = spectrum_options(n, fs, window, psll, jdes, kdes, kmin, fmin, fmax, overlap, detrend,
                         confidence)
    if isinstance(split_every, bool) or not (isinstance(split_every, int) and split_every >= 2):
        raise ValueError(f"split_every must be a whole number of at least 2, not {split_every!r}")
    if isinstance(threads_per_task, bool) or not (isinstance(threads_per_task, int)
                                                  and threads_per_task >= 0):
        raise ValueError(f"threads_per_task must be a whole number, not {threads_per_task!r}")
    blocks = list(x.to_delayed().ravel())
    starts = [int(s) for s in np.concatenate([[0], np.cumsum(x.chunks[1])[:-1]])]

    trends = []
    if o.detrend in ("series-mean", "series-linear"):
        sums = dask.compute(*[dask.delayed(_chunk_sums)(b, s, n) for b, s in zip(blocks, starts)])
        means = np.sum(sums, axis=0) / n
        slopes = np.zeros(channels)
        if o.detrend == "series-linear" and n > 1:
            lines = dask.compute(*[dask.delayed(_chunk_lines)(b, s, n, means)
                                   for b, s in zip(blocks, starts)])
            total = np.sum(lines, axis=0)
            slopes = total[:, 0] / total[:, 1]
        word = "mean" if o.detrend == "series-mean" else "linear"
        trends = [(word, float(m), float(k)) for m, k in zip(means, slopes)]

    arguments = o.engine_arguments()
    request = (n, channels, *arguments, int(threads_per_task), trends)
    state = dask.delayed(_chunk_state, pure=True)
    parts = [state(request, b, s) for b, s in zip(blocks, starts)]
    with reporter(progress, label) as report:
        return request, _computed(parts, request, split_every, report)


def _spectra(x, rows: bool, *options) -> dict:
    """The estimates of the channels x (a Dask array (C, n)) as the
    in-memory analysis' dict; options as _whole_state's."""
    result = _core.spectra_from_state(*_whole_state(x, *options), rows)
    result["detrend"] = canonical_detrend(result["detrend"])
    for text in result.pop("warnings"):
        warnings.warn(text, RuntimeWarning, stacklevel=3)
    return result


_COMMON = """fs, window, psll, jdes, kdes, kmin, fmin, fmax, confidence :
        As for :func:`dunvel.lpsd`: the plan is made for the series'
        length; ``fs`` defaults to 1.0.
    overlap : float, optional
        Fraction of a segment shared with the next, from 0 to below 1;
        default: the window's recommended overlap, as in memory.
    detrend : str or False, optional
        {detrend} A whole-series mean or line is measured over the cluster
        first, in one pass (two for ``"series-linear"``).
    chunks : optional
        Chunks for :func:`dask.array.from_array` or a rechunk of a Dask
        array (along the samples; every chunk holds every channel);
        default: the array's own, or Dask's ``"auto"``.
    split_every : int, optional
        Neighbouring states merged per task of the combining tree, >= 2.
    threads_per_task : int, optional
        Threads one chunk's task uses; default 1, Dask running the tasks side
        by side.
    progress : bool or callable, optional
        ``True`` draws a progress bar on the standard error stream (with
        ``tqdm`` where it is installed); a callable is handed the fraction
        of the tasks done, 0 to 1: on a distributed client as the chunks'
        states arrive, on a local scheduler task by task. Default None."""

_NOTES = """Notes
    -----
    The computation runs on the Dask scheduler in use (a
    :class:`distributed.Client` when one is active). The results equal the
    in-memory estimate for the same samples and options to within rounding
    (about 1e-13 relative): a segment cut by a chunk's edge is summed in
    two parts; the plan, ``K``, ``shift`` and ``enbw`` are exact. A worker
    lost while the tasks run changes nothing: Dask recomputes its tasks."""


def _documented(function):
    function.__doc__ = (function.__doc__.replace("{common}", _COMMON.replace("{detrend}",
                                                                            DETREND_DOC))
                        .replace("{notes}", _NOTES))
    return function


@_documented
def lpsd(series, fs: float = 1.0, window: str = "Kaiser", psll: float = DEFAULT_PSLL,
         jdes: int = 1000, kdes: float = 100, kmin: int = 2, fmin: float | None = None,
         fmax: float | None = None, overlap: float | None = None,
         detrend: str | bool = DEFAULT_DETREND, confidence: float = DEFAULT_CONFIDENCE, *,
         axis: int = -1, chunks=None, split_every: int = 8,
         threads_per_task: int = 1, progress=None) -> LpsdResult:
    """LPSD spectrum of a series spread over a Dask cluster.

    Parameters
    ----------
    series : dask.array.Array or array_like
        Real; one-dimensional, or two-dimensional with the samples along
        ``axis`` and the channels along the other. A Dask array is used with
        its chunks; anything else that :func:`dask.array.from_array` takes
        (a NumPy array or memmap, an h5py dataset, ...) is wrapped with
        ``chunks``.
    {common}
    axis : int, optional
        The axis of a two-dimensional series along which the samples lie;
        default -1, the last.

    Returns
    -------
    LpsdResult
        As :func:`dunvel.lpsd` gives it for the same samples and options
        (of several channels with ``pxy`` and ``coherence``).

    {notes}

    Examples
    --------
    >>> import numpy as np, dask.array as da, dunvel.dask
    >>> x = da.from_array(np.random.default_rng(1).standard_normal(2**16), chunks=2**13)
    >>> result = dunvel.dask.lpsd(x, 1.0, jdes=50)
    >>> bool(abs(np.median(result.pxx) / 2.0 - 1) < 0.1)   # white noise: 2 sigma**2 / fs
    True
    """
    x, rows = _channels(series, chunks, axis)
    return LpsdResult(**_spectra(x, rows, fs, window, psll, jdes, kdes, kmin, fmin, fmax, overlap,
                                 detrend, confidence, split_every, threads_per_task, progress,
                                 "dunvel.dask.lpsd"))


def _pair(x, y, chunks):
    """x and y as one Dask array of two channels."""
    import dask.array as da

    first = _as_dask_array(x, chunks, "x")
    second = _as_dask_array(y, chunks, "y")
    for name, part in (("x", first), ("y", second)):
        if part.ndim != 1:
            raise ValueError(f"{name} must be one-dimensional, not of shape {part.shape}")
    if first.shape[0] != second.shape[0]:
        raise ValueError(f"x and y must be equally long, not {first.shape[0]} and "
                         f"{second.shape[0]}")
    if first.shape[0] < 1:
        raise ValueError("x and y must not be empty")
    second = second.rechunk(first.chunks)
    return da.stack([first, second]).rechunk({0: -1})


def _cross(x, y, kind, fs, window, psll, jdes, kdes, kmin, fmin, fmax, overlap, detrend,
           confidence, chunks, split_every, threads_per_task, progress):
    """The estimates of the pair (x, y) as kind, made from the spectra of
    the two channels as the in-memory analysis makes them."""
    label = "dunvel.dask.transfer_function" if kind is TransferFunction else \
        "dunvel.dask.cross_spectra"
    request, whole = _whole_state(_pair(x, y, chunks), fs, window, psll, jdes, kdes, kmin,
                                  fmin, fmax, overlap, detrend, confidence, split_every,
                                  threads_per_task, progress, label)
    return pair_result(kind, _core.cross_from_state(request, whole))


@_documented
def cross_spectra(x, y, fs: float = 1.0, window: str = "Kaiser", psll: float = DEFAULT_PSLL,
                  jdes: int = 1000, kdes: float = 100, kmin: int = 2, fmin: float | None = None,
                  fmax: float | None = None, *, overlap: float | None = None,
                  detrend: str | bool = DEFAULT_DETREND, confidence: float = DEFAULT_CONFIDENCE,
                  chunks=None, split_every: int = 8, threads_per_task: int = 1,
                  progress=None) -> CrossSpectra:
    """Every estimate of the pair ``(x, y)`` spread over a Dask cluster, as
    :func:`dunvel.cross_spectra` gives it in memory.

    Parameters
    ----------
    x, y : dask.array.Array or array_like
        The two series, one-dimensional, real, equally long; ``x`` is the
        input, ``y`` the output. ``y`` is cut into the chunks of ``x``.
    {common}

    Returns
    -------
    CrossSpectra
        Unpacks as ``f, pxy``.

    {notes}
    """
    return _cross(x, y, CrossSpectra, fs, window, psll, jdes, kdes, kmin, fmin, fmax, overlap,
                  detrend, confidence, chunks, split_every, threads_per_task, progress)


def csd(x, y, fs: float = 1.0, window: str = "Kaiser", psll: float = DEFAULT_PSLL, **options):
    """Cross-spectral density ``(f, pxy)`` of ``x`` and ``y`` spread over a
    Dask cluster; options as for :func:`cross_spectra`."""
    r = cross_spectra(x, y, fs, window, psll, **options)
    return r.f, r.pxy


def coherence(x, y, fs: float = 1.0, window: str = "Kaiser", psll: float = DEFAULT_PSLL,
              **options):
    """Magnitude-squared coherence ``(f, cxy)`` of ``x`` and ``y`` spread over a
    Dask cluster; options as for :func:`cross_spectra`."""
    r = cross_spectra(x, y, fs, window, psll, **options)
    return r.f, r.coherence


def transfer_function(x, y, fs: float = 1.0, window: str = "Kaiser",
                      psll: float = DEFAULT_PSLL, **options) -> TransferFunction:
    """Transfer function from ``x`` to ``y`` with its uncertainty, spread over
    a Dask cluster: every estimate of :func:`cross_spectra`, unpacking as
    ``f, H``."""
    return _cross(x, y, TransferFunction, fs, window, psll,
                  *_cross_options(**options))


def _cross_options(jdes: int = 1000, kdes: float = 100, kmin: int = 2, fmin=None, fmax=None, *,
                   overlap=None, detrend=DEFAULT_DETREND, confidence=DEFAULT_CONFIDENCE,
                   chunks=None, split_every: int = 8, threads_per_task: int = 1,
                   progress=None) -> tuple:
    return (jdes, kdes, kmin, fmin, fmax, overlap, detrend, confidence, chunks, split_every,
            threads_per_task, progress)
