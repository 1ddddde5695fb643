"""Series that are read in blocks instead of being held whole.

A series is read in blocks when it is not an array in memory: a ``.npy``
path, a ``numpy.memmap``, or anything that slices like an array (an
``h5py`` dataset, a ``zarr`` array, ...), of one channel or, two-
dimensional, of several. Files the library can read itself (``.npy``
files, and memmaps and their views of little-endian float64, float32, int16
or int32 samples, at their own offset and strides) are read by it without
the GIL; anything else (a copy-on-write map, another type) is sliced block
by block from Python.
"""
from __future__ import annotations

import mmap
import operator
import os
from dataclasses import dataclass

import numpy as np

from . import _core

# NumPy types the library's raw reader takes, by their little-endian name.
_RAW_FORMATS = {"<f8": "float64", "<f4": "float32", "<i2": "int16", "<i4": "int32"}
_REAL_KINDS = "biuf"


# ---- Channels read in blocks ---------------------------------------------------

@dataclass(frozen=True)
class BlockChannels:
    """A series of ``channels`` channels of ``length`` samples read in blocks
    (``source``, opened); ``rows``: it was two-dimensional, so that its
    results hold one row per channel even for one channel."""

    source: object
    length: int
    channels: int
    rows: bool


def _integer_axis(axis) -> int:
    if isinstance(axis, (bool, np.bool_)):
        raise TypeError("axis must be an integer, not bool")
    try:
        return operator.index(axis)
    except TypeError:
        raise TypeError(f"axis must be an integer, not {type(axis).__name__}") from None


def _sample_axis(axis, ndim: int, name: str, shape) -> int:
    """The axis of the samples of a series of ndim dimensions, 0 or 1."""
    along = _integer_axis(axis)
    if not -ndim <= along < ndim:
        raise ValueError(f"axis {along} is out of range for {name} of shape {tuple(shape)}")
    return along % ndim


def _real_dtype(dtype, name: str) -> np.dtype:
    dtype = np.dtype(dtype)
    if dtype.kind == "c":
        raise TypeError(f"{name} must hold real numbers, not complex ({dtype})")
    if dtype.kind not in _REAL_KINDS:
        raise TypeError(f"{name} must hold real numbers, not {dtype}")
    return dtype


def _memmap_view(x: np.memmap, along: int):
    """(path, format, byte offset of the first sample of the first channel,
    channel stride, sample stride) of a memmap view the library can read
    itself, else None: another type than its raw ones, or a copy-on-write
    map, which may hold changes the file does not."""
    raw = _RAW_FORMATS.get(x.dtype.str)
    mapping = getattr(x, "_mmap", None)
    if (raw is None or x.filename is None or not isinstance(mapping, mmap.mmap)
            or getattr(x, "mode", "r") == "c"):
        return None
    start = x.offset - x.offset % mmap.ALLOCATIONGRANULARITY
    base = np.frombuffer(mapping, dtype=np.uint8).ctypes.data
    offset = start + (x.ctypes.data - base)
    if x.ndim == 1:
        return os.fspath(x.filename), raw, offset, 0, x.strides[0]
    return os.fspath(x.filename), raw, offset, x.strides[1 - along], x.strides[along]


def _channel_slicer(x, along: int, ndim: int, name: str):
    """read(first, count) of a sliceable series: (channels, count) float64."""
    def read(first: int, count: int) -> np.ndarray:
        if ndim == 1:
            block = np.asarray(x[first:first + count])
        elif along == 1:
            block = np.asarray(x[:, first:first + count])
        else:
            block = np.asarray(x[first:first + count, :]).T
        if block.dtype.kind not in _REAL_KINDS:
            raise TypeError(f"{name} must hold real numbers, not {block.dtype}")
        return np.ascontiguousarray(block, dtype=np.float64)
    return read


def _npy_shape(path: str):
    """The shape an .npy file's header gives (the library has checked it)."""
    with open(path, "rb") as f:
        version = np.lib.format.read_magic(f)
        if version == (1, 0):
            return np.lib.format.read_array_header_1_0(f)[0]
        if version == (2, 0):
            return np.lib.format.read_array_header_2_0(f)[0]
        return np.lib.format._read_array_header(f, version)[0]


def channel_source(x, name: str = "x", axis=-1, *, always: bool = False) -> BlockChannels | None:
    """How to read the channels of ``x`` in blocks, or None when it is an
    array in memory (unless ``always``: then an array in memory is sliced
    too). One- or two-dimensional, the samples along ``axis``: a ``.npy``
    path and a memmap of the library's raw types are read by the library,
    a memmap view through its own offset and strides; anything else that
    slices like an array is sliced block by block from Python."""
    if isinstance(x, (str, os.PathLike)):
        path = os.fspath(x)
        if not path.lower().endswith(".npy"):
            raise ValueError(f"{name} as a file name must name a .npy file, not {path!r}")
        along = _integer_axis(axis)
        if not -2 <= along < 2:
            raise ValueError(f"axis {along} is out of range for {name}, a file of one or two "
                             "dimensions")
        # The library reads the header, checks the file and counts its samples.
        source = _core.npy_source(path, along % 2)
        shape = _npy_shape(path)
        if len(shape) == 1:
            _sample_axis(along, 1, name, shape)
        return BlockChannels(source=source, length=source.length, channels=source.channels,
                             rows=len(shape) == 2)
    is_memmap = isinstance(x, np.memmap)
    if isinstance(x, np.ndarray) and not is_memmap and not always:
        return None
    shape = getattr(x, "shape", None)
    dtype = getattr(x, "dtype", None)
    if shape is None or dtype is None or not hasattr(x, "__getitem__"):
        if not always:
            return None
        x = np.asarray(x)
        shape, dtype = x.shape, x.dtype
    _real_dtype(dtype, name)
    shape = tuple(int(s) for s in shape)
    if len(shape) not in (1, 2):
        raise ValueError(f"{name} must be one-dimensional, or two-dimensional with one channel "
                         f"along one axis, not of shape {shape}")
    along = _sample_axis(axis, len(shape), name, shape)
    length = shape[along]
    channels = 1 if len(shape) == 1 else shape[1 - along]
    if length == 0 or channels == 0:
        raise ValueError(f"{name} must not be empty (of shape {shape})")
    if is_memmap:
        found = _memmap_view(x, along)
        if found is not None:
            path, raw, offset, channel_stride, sample_stride = found
            source = _core.view_source(path, raw, offset, channels, length, channel_stride,
                                       sample_stride)
            return BlockChannels(source=source, length=length, channels=channels,
                                 rows=len(shape) == 2)
    source = _core.reader_source(_channel_slicer(x, along, len(shape), name), length, channels,
                                 name)
    return BlockChannels(source=source, length=length, channels=channels, rows=len(shape) == 2)


def joined(parts: list[BlockChannels]) -> BlockChannels:
    """The channels of every part, one part after another, as one series."""
    source = _core.joined_source([part.source for part in parts])
    return BlockChannels(source=source, length=source.length, channels=source.channels,
                         rows=True)
