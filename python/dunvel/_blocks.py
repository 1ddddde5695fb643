"""Series that are read in blocks instead of being held whole.

A series is read in blocks when it is not an array in memory: a ``.npy``
path, a ``numpy.memmap``, or anything that slices like a one-dimensional
array (an ``h5py`` dataset, a ``zarr`` array, ...). Files the library can
read itself (``.npy`` files, and memmaps of little-endian float64, float32,
int16 or int32 samples) are read by it without the GIL; anything else is
sliced block by block from Python.
"""
from __future__ import annotations

import mmap
import os
from dataclasses import dataclass

import numpy as np

from . import _core

# NumPy types the library's raw reader takes, by their little-endian name.
_RAW_FORMATS = {"<f8": "float64", "<f4": "float32", "<i2": "int16", "<i4": "int32"}
_REAL_KINDS = "biuf"


@dataclass(frozen=True)
class BlockSeries:
    """How to read a series in blocks: a file the library opens (``path``,
    ``format``, ``header`` bytes), else ``read(first, count)``."""

    length: int
    path: str = ""
    format: str = ""
    header: int = 0
    read: object = None


def _memmap_file(x: np.memmap):
    """(path, format, byte offset of x[0]) of a memmap the library can read
    itself, else None (a copy-on-write map may hold changes the file does not)."""
    raw = _RAW_FORMATS.get(x.dtype.str)
    mapping = getattr(x, "_mmap", None)
    if (raw is None or x.ndim != 1 or x.strides[0] != x.itemsize or x.filename is None
            or not isinstance(mapping, mmap.mmap) or getattr(x, "mode", "r") == "c"):
        return None
    start = x.offset - x.offset % mmap.ALLOCATIONGRANULARITY
    base = np.frombuffer(mapping, dtype=np.uint8).ctypes.data
    return os.fspath(x.filename), raw, start + (x.ctypes.data - base)


def _slicer(x, name: str):
    """read(first, count) of a sliceable series, as float64."""
    def read(first: int, count: int) -> np.ndarray:
        block = np.asarray(x[first:first + count])
        if block.dtype.kind not in _REAL_KINDS:
            raise TypeError(f"{name} must hold real numbers, not {block.dtype}")
        return np.ascontiguousarray(block, dtype=np.float64)
    return read


def block_series(x, name: str = "x", *, always: bool = False) -> BlockSeries | None:
    """How to read ``x`` in blocks, or None when it is an array in memory
    (unless ``always``: then an array in memory is sliced too)."""
    if isinstance(x, (str, os.PathLike)):
        path = os.fspath(x)
        if not path.lower().endswith(".npy"):
            raise ValueError(f"{name} as a file name must name a .npy file, not {path!r}")
        # The library reads the header, checks the file and counts its samples.
        return BlockSeries(length=_core.file_length(path, "npy", 0), path=path, format="npy")
    is_memmap = isinstance(x, np.memmap)
    if isinstance(x, np.ndarray) and not is_memmap and not always:
        return None
    shape = getattr(x, "shape", None)
    dtype = getattr(x, "dtype", None)
    if shape is None or dtype is None or not hasattr(x, "__getitem__"):
        if always:
            x = np.asarray(x)
            shape, dtype = x.shape, x.dtype
        else:
            return None
    dtype = np.dtype(dtype)
    if dtype.kind == "c":
        raise TypeError(f"{name} must hold real numbers, not complex ({dtype})")
    if dtype.kind not in _REAL_KINDS:
        raise TypeError(f"{name} must hold real numbers, not {dtype}")
    if len(shape) != 1:
        raise ValueError(f"{name} must be one-dimensional, not of shape {tuple(shape)}: a series "
                         "read in blocks holds one channel")
    length = int(shape[0])
    if length == 0:
        raise ValueError(f"{name} must not be empty")
    if is_memmap:
        found = _memmap_file(x)
        if found is not None:
            path, raw, offset = found
            return BlockSeries(length=length, path=path, format=raw, header=offset)
    return BlockSeries(length=length, read=_slicer(x, name))
