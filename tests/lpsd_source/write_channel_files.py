"""Writes files of several channels with NumPy, and what each holds, for
channel_files_test.cpp: .npy files through numpy.save (both memory orders,
samples along either axis, every type), raw files through tofile (frames
of C samples, or channel after channel, behind a header), and views of a
memory-mapped .npy file whose byte offset and strides NumPy gives.

Usage: write_channel_files.py FOLDER. Writes FOLDER/manifest, one line per
case:
  layout NAME FILE FORMAT HEADER NCHAN INTERLEAVED AXIS COUNT  C N EXPECTED
  view   NAME FILE FORMAT OFFSET NCHAN LENGTH CSTRIDE SSTRIDE  C N EXPECTED
where C and N are the channels and samples per channel the file gives and
EXPECTED a raw little-endian float64 file of them, channel after channel.
Exits with 77 when NumPy is missing."""
import os
import sys

try:
    import numpy as np
except ImportError:
    sys.exit(77)

folder = sys.argv[1]
rng = np.random.default_rng(20270101)
lines = []
FORMATS = {"<f8": "float64", "<f4": "float32", "<i2": "int16", "<i4": "int32"}


def values(dtype, shape):
    dtype = np.dtype(dtype)
    if dtype.kind == "f":
        return (rng.standard_normal(shape) * 1e3).astype(dtype)
    info = np.iinfo(dtype)
    a = rng.integers(info.min, info.max, size=shape, endpoint=True, dtype=np.int64)
    a.flat[0] = info.min
    a.flat[-1] = info.max
    return a.astype(dtype)


def expected(name, channels):
    """channels: a 2-D array, one row per channel."""
    path = os.path.join(folder, name + ".expect")
    np.ascontiguousarray(channels, dtype="<f8").tofile(path)
    return "%d %d %s" % (channels.shape[0], channels.shape[1], path)


def npy_case(name, a, order, axis, nchan=0, count=-1):
    path = os.path.join(folder, name + ".npy")
    np.save(path, np.asfortranarray(a) if order == "F" else np.ascontiguousarray(a))
    if a.ndim == 1:
        channels = a.reshape(1, -1)
    else:
        channels = a if axis in (1, -1) else a.T
    if count >= 0:
        channels = channels[:, :count]
    lines.append("layout %s %s npy 0 %d 0 %d %d  %s" %
                 (name, path, nchan, axis, count, expected(name, channels)))


def raw_case(name, a, interleaved, header, count=-1, trailing=b""):
    """a: channels by samples."""
    path = os.path.join(folder, name + ".raw")
    if count >= 0:
        a = a[:, :count]
    body = (a.T if interleaved else a).astype(a.dtype.newbyteorder("<")).tobytes(order="C")
    with open(path, "wb") as f:
        f.write(b"h" * header + body + trailing)
    lines.append("layout %s %s %s %d %d %d -1 %d  %s" %
                 (name, path, FORMATS[a.dtype.str], header, a.shape[0], interleaved, count,
                  expected(name, a)))


def view_cases(name, m, views):
    """Views of the memory map m of an .npy file: channels along axis 0."""
    for label, v in views:
        v2 = v.reshape(1, -1) if v.ndim == 1 else v
        cstride = 0 if v.ndim == 1 else v.strides[0]
        sstride = v.strides[-1]
        offset = v.ctypes.data - m.ctypes.data + m.offset
        case = name + "-" + label
        lines.append("view %s %s %s %d %d %d %d %d  %s" %
                     (case, m.filename, FORMATS[m.dtype.str], offset, v2.shape[0], v2.shape[1],
                      cstride, sstride, expected(case, np.array(v2))))


for dtype in FORMATS:
    t = FORMATS[dtype]
    for order in "CF":
        a = values(dtype, (3, 50))
        npy_case("%s-%s-rows" % (t, order), a, order, -1)
        npy_case("%s-%s-axis1" % (t, order), a, order, 1, nchan=3)
        npy_case("%s-%s-columns" % (t, order), a, order, 0)
        npy_case("%s-%s-count" % (t, order), a, order, 1, count=20)
        npy_case("%s-%s-columns-count" % (t, order), values(dtype, (45, 4)), order, 0, count=2)
    npy_case("%s-series" % t, values(dtype, (40,)), "C", -1)
    a = values(dtype, (4, 37))
    raw_case("%s-frames" % t, a, 1, 13)
    raw_case("%s-planar" % t, a, 0, 13)
    raw_case("%s-frames-count" % t, a, 1, 0, count=10, trailing=b"xyz")
    raw_case("%s-planar-count" % t, a, 0, 5, count=10, trailing=b"xyz")
    raw_case("%s-one-channel" % t, values(dtype, (1, 9)), 1, 3)

# Shapes with a dimension of 1: the axis is taken as it is asked for.
column = values("<f8", (5, 1))
npy_case("column-last-axis", column, "C", -1)
npy_case("column-axis0", column, "C", 0)
npy_case("row-last-axis", values("<f8", (1, 5)), "F", -1)
npy_case("empty-channels", np.zeros((3, 0)), "C", -1)

# Larger than one piece of a strided read: frames of 3 channels, views of
# them, and a matrix whose rows lie far apart.
npy_case("long-frames", values("<f8", (3, 250000)), "F", 1)
m = np.lib.format.open_memmap(os.path.join(folder, "long-frames.npy"), mode="r")
view_cases("long", m, [("every-other", m[1, ::2]), ("reversed-frames", m[:, ::-1])])

for dtype in ("<f8", "<i2"):
    path = os.path.join(folder, "matrix%s.npy" % FORMATS[dtype])
    np.save(path, values(dtype, (6, 9)))
    m = np.lib.format.open_memmap(path, mode="r")
    view_cases(FORMATS[dtype], m, [
        ("row", m[2]), ("column", m[:, 4]), ("block", m[1:5, 2:8]),
        ("block-transposed", m[1:5, 2:8].T), ("steps", m[::2, 1::3]),
        ("reversed", m[::-1, ::-1]), ("reversed-column", m[::-1, 3]),
        ("reversed-row", m[2, ::-1]), ("one-sample", m[3:4, 5:6]),
        ("last-sample", m[5, 8:]), ("same-row-thrice", np.broadcast_to(m[2], (3, 9))),
        ("all-transposed", m.T)])

path = os.path.join(folder, "wide.npy")
np.save(path, values("<f8", (800, 600)))
m = np.lib.format.open_memmap(path, mode="r")
view_cases("wide", m, [("column", m[:, 5]), ("reversed-column", m[::-1, 500]),
                       ("columns", m[10:790, :].T), ("reversed-columns", m[::-3, ::-2].T)])

with open(os.path.join(folder, "manifest"), "w") as f:
    f.write("\n".join(lines) + "\n")
