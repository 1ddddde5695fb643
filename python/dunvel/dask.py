"""LPSD spectra of series spread over a Dask cluster.

The plan and the window sums are made once, on the client; every chunk of
the series becomes one task that computes what the chunk gives each
frequency: the summed squared bins of the segments wholly inside it, and the
partial transforms of the (at most two) segments that straddle its edges.
A segment's transform is a sum over its samples, so the partial transforms
of neighbouring chunks add up to its bin; a tree of merge tasks combines
neighbours until one result covers the series. Dask schedules the tasks,
moves the data, and recomputes what a lost worker held.
"""
from __future__ import annotations

import numpy as np

from . import _core
from ._options import (DEFAULT_CONFIDENCE, DEFAULT_DETREND, DEFAULT_PSLL, series_mode,
                       spectrum_options)
from .densities import LpsdPlan, LpsdResult, lpsd_plan


# The library's words for the whole series' trend.
_TRENDS = {"none": "none", "series-mean": "mean", "series-linear": "linear"}


def _chunk_sum(block, first: int, n: int) -> float:
    """A chunk's sum (a sample that is not finite fails the task, naming it)."""
    x = np.ascontiguousarray(block, dtype=np.float64)
    return _core.chunk_trend_sums(x, first, n)[0]


def _chunk_line(block, first: int, n: int, mean: float) -> tuple[float, float]:
    """A chunk's part of the line through the series less its mean."""
    x = np.ascontiguousarray(block, dtype=np.float64)
    _, tx, tt = _core.chunk_trend_sums(x, first, n, mean, True)
    return tx, tt


def _chunk_part(block, first: int, n: int, m, L, window: str, psll: float, mode: str,
                mean: float, slope: float, threads: int):
    """What one chunk gives the spectrum, the whole series' trend removed by
    the library as the in-memory spectrum removes it."""
    x = np.ascontiguousarray(block, dtype=np.float64)
    return _core.chunk_bins(x, first, n, m, L, window, psll, threads, _TRENDS[mode], mean, slope)


def _merge(a, b, n: int, L):
    """Two neighbouring chunks' results as one."""
    return _core.chunk_merge(a, b, n, L)


def _merge_tree(parts: list, n: int, L, split_every: int):
    """Neighbours merged in groups of split_every, level after level."""
    import dask

    merge = dask.delayed(_merge, pure=True)
    while len(parts) > 1:
        level = []
        for start in range(0, len(parts), split_every):
            group = parts[start:start + split_every]
            merged = group[0]
            for part in group[1:]:
                merged = merge(merged, part, n, L)
            level.append(merged)
        parts = level
    return parts[0]


def _as_dask_array(series, chunks):
    import dask.array as da

    if isinstance(series, da.Array):
        array = series if chunks is None else series.rechunk(chunks)
    else:
        array = da.from_array(series, chunks="auto" if chunks is None else chunks)
    kind = array.dtype.kind
    if kind not in "biuf":
        raise TypeError(f"series must hold real numbers, not {array.dtype}")
    if array.ndim != 1:
        raise ValueError(f"series must be one-dimensional, not of shape {array.shape}")
    if array.shape[0] < 1:
        raise ValueError("series must not be empty")
    return array


def lpsd(series, fs: float = 1.0, window: str = "Kaiser", psll: float = DEFAULT_PSLL,
         jdes: int = 1000, kdes: float = 100, kmin: int = 2, fmin: float | None = None,
         fmax: float | None = None, overlap: float | None = None,
         detrend: str | bool = DEFAULT_DETREND, confidence: float = DEFAULT_CONFIDENCE, *,
         chunks=None, split_every: int = 8,
         threads_per_task: int = 1) -> LpsdResult:
    """LPSD spectrum of a series spread over a Dask cluster.

    Parameters
    ----------
    series : dask.array.Array or array_like
        One-dimensional, real. A Dask array is used with its chunks; anything
        else that :func:`dask.array.from_array` takes (a NumPy array or
        memmap, an h5py dataset, ...) is wrapped with ``chunks``.
    fs, window, psll, jdes, kdes, kmin, fmin, fmax :
        As for :func:`dunvel.lpsd`: the plan is made for ``len(series)``;
        ``fs`` defaults to 1.0.
    overlap : None or 0, optional
        The segments follow each other (None, the default, asks for that
        here, as for a series :func:`dunvel.lpsd` reads in blocks).
    detrend : str or False, optional
        The words of :func:`dunvel.lpsd` that concern the whole series:
        ``"series-mean"`` (default), ``"series-linear"``, ``False`` or
        ``"none"`` (and the older ``"mean"``); computed over the cluster in
        one pass, two for ``"series-linear"``. Per-segment modes
        (``"constant"``, ``"linear"``) are refused.
    confidence : float, optional
        Level of the intervals ``lower`` and ``upper``, above 0 and below 1.
    chunks : optional
        Chunks for :func:`dask.array.from_array` or a rechunk of a Dask
        array; default: the array's own, or Dask's ``"auto"``.
    split_every : int, optional
        Neighbouring results merged per task of the combining tree, >= 2.
    threads_per_task : int, optional
        Threads one chunk's task uses; default 1, Dask running the tasks side
        by side.

    Returns
    -------
    LpsdResult
        As :func:`dunvel.lpsd` gives it for the same samples with
        ``overlap=0``: the segments follow each other, ``K = len // L`` of
        them, with ``2 K`` degrees of freedom.

    Notes
    -----
    The computation runs on the Dask scheduler in use (a
    :class:`distributed.Client` when one is active). The results equal the
    in-memory estimate for the same samples to within rounding (about
    1e-13 relative): segments inside a chunk are summed as the in-memory
    core sums them, those across chunk edges in two or more parts; ``K``
    and ``enbw`` are exact. A worker lost while the tasks run changes
    nothing: Dask recomputes its tasks.

    Examples
    --------
    >>> import numpy as np, dask.array as da, dunvel.dask
    >>> x = da.from_array(np.random.default_rng(1).standard_normal(2**16), chunks=2**13)
    >>> result = dunvel.dask.lpsd(x, 1.0, jdes=50)
    >>> bool(abs(np.median(result.pxx) / 2.0 - 1) < 0.1)   # white noise: 2 sigma**2 / fs
    True
    """
    import dask

    x = _as_dask_array(series, chunks)
    n = int(x.shape[0])
    o = spectrum_options(n, fs, window, psll, jdes, kdes, kmin, fmin, fmax, overlap, detrend,
                         confidence)
    if o.overlap > 0:
        raise ValueError("overlap of a series spread over Dask must be None or 0: it is "
                         "analysed in consecutive segments")
    mode = series_mode(o.detrend, "a series spread over Dask")
    rate, coverage = o.fs, o.confidence
    if not (isinstance(split_every, int) and split_every >= 2):
        raise ValueError(f"split_every must be a whole number of at least 2, not {split_every!r}")
    p = o.plan
    plan: LpsdPlan = lpsd_plan(n, rate, p.window, p.psll, p.jdes, p.kdes, p.kmin,
                               p.fmin or None, p.fmax or None)
    name = plan.window
    level = p.psll if name == "Kaiser" else 0.0
    ws, ws2 = _core.window_sums(plan.L, name, level)

    blocks = list(x.to_delayed().ravel())
    starts = np.concatenate([[0], np.cumsum(x.chunks[0])[:-1]]).astype(np.int64)
    mean = slope = 0.0
    if mode != "none":
        sums = dask.compute(*[dask.delayed(_chunk_sum)(b, int(s), n)
                              for b, s in zip(blocks, starts)])
        mean = sum(sums) / n
    if mode == "series-linear" and n > 1:
        lines = dask.compute(*[dask.delayed(_chunk_line)(b, int(s), n, mean)
                               for b, s in zip(blocks, starts)])
        slope = sum(tx for tx, _ in lines) / sum(tt for _, tt in lines)

    part = dask.delayed(_chunk_part, pure=True)
    parts = [part(b, int(s), n, plan.m, plan.L, name, level, mode, mean, slope,
                  threads_per_task) for b, s in zip(blocks, starts)]
    first, count, whole, segments, _ = dask.compute(_merge_tree(parts, n, plan.L, split_every))[0]
    if first != 0 or count != n or (segments != -1).any():
        raise RuntimeError("the chunks did not cover the series")
    p, pxx, enbw = _core.results_from_sums(whole, plan.K, ws, ws2, rate)
    dof = 2.0 * plan.K
    lower, upper = _core.density_interval(pxx, dof, coverage)
    return LpsdResult(f=plan.f, pxx=pxx, p=p, enbw=enbw, r=plan.r, L=plan.L, m=plan.m, K=plan.K,
                      shift=plan.L.copy(), dof=dof, lower=lower, upper=upper, overlap=0.0,
                      confidence=coverage, fmin=plan.fmin, fmax=plan.fmax,
                      halfwidth=plan.halfwidth, window=plan.window, detrend=mode)
