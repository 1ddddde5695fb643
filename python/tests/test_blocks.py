"""dunvel.lpsd and dunvel.lpsd_core on series read in blocks: a .npy path, memmaps and
their views (read by the library, or sliced when it cannot read them), h5py
datasets and arrays given a block_size all give the in-memory numbers of
exactly their samples; bad sources, crafted files and what is not a regular
file are refused with messages naming what is wrong, and a reader's own
exception comes through."""
import numpy as np
import pytest

import dunvel


def reference(values, plan, **kw):
    return dunvel.lpsd_core(np.asarray(values, dtype=np.float64), 4.0, plan.m, plan.L, **kw)


def assert_same(got, want):
    np.testing.assert_array_equal(got.enbw, want.enbw)
    np.testing.assert_allclose(got.p, want.p, rtol=1e-13, atol=0)
    np.testing.assert_allclose(got.pxx, want.pxx, rtol=1e-13, atol=0)


@pytest.fixture
def series(rng):
    return rng.standard_normal(40009) * 3 + 1.5


def sources(tmp_path, x):
    """(name, source, the values it holds) for every kind read in blocks."""
    h5py = pytest.importorskip("h5py")
    np.save(tmp_path / "x.npy", x)
    raw = tmp_path / "x.raw"
    with open(raw, "wb") as f:
        f.write(b"h" * 24)
        x.astype("<i2").tofile(f)
    counts = np.memmap(raw, dtype="<i2", mode="r", offset=24)
    big = np.memmap(tmp_path / "x.be", dtype=">f8", mode="w+", shape=x.shape)
    big[:] = x
    big.flush()
    single = np.memmap(tmp_path / "x.f32", dtype="<f4", mode="w+", shape=x.shape)
    single[:] = x
    single.flush()
    with h5py.File(tmp_path / "x.h5", "w") as f:
        f["x"] = x
    dataset = h5py.File(tmp_path / "x.h5", "r")["x"]
    whole = np.memmap(tmp_path / "x.f64", dtype="<f8", mode="w+", shape=x.shape)
    whole[:] = x
    whole.flush()
    middle = np.memmap(tmp_path / "x.f64", dtype="<f8", mode="r", offset=8 * 1000, shape=(30000,))
    np.save(tmp_path / "rows.npy", np.vstack([x, -x[::-1]]))
    rows = np.load(tmp_path / "rows.npy", mmap_mode="r")
    return [
        ("npy_path", str(tmp_path / "x.npy"), x),
        ("memmap_int16_behind_a_header", counts, counts),
        ("memmap_view_from_sample_3", counts[3:], counts[3:]),
        ("memmap_view_ending_early", counts[:30000], counts[:30000]),
        ("memmap_view_inside", counts[100:30100], counts[100:30100]),
        ("memmap_of_an_offset_and_shape", middle, x[1000:31000]),
        ("memmap_row_0_of_an_npy_matrix", rows[0], x),
        ("memmap_row_1_of_an_npy_matrix", rows[1], -x[::-1]),
        ("memmap_float32", single, single),
        ("memmap_big_endian_sliced", big, big),
        ("h5py_dataset", dataset, x),
    ]


@pytest.mark.parametrize("block_size", [None, 1000, 4097, 10**6])
def test_every_source_gives_the_in_memory_spectrum(tmp_path, series, block_size):
    for name, source, values in sources(tmp_path, series):
        plan = dunvel.lpsd_plan(len(values), 4.0, jdes=40)
        got = dunvel.lpsd_core(source, 4.0, plan.m, plan.L, block_size=block_size)
        try:
            assert_same(got, reference(values, plan))
        except AssertionError as error:
            raise AssertionError(f"{name}: {error}") from None


def test_an_array_in_memory_read_in_blocks_of_one_sample(rng):
    x = rng.standard_normal(3001)
    plan = dunvel.lpsd_plan(x.size, 4.0, jdes=10, window="Hanning")
    got = dunvel.lpsd_core(x, 4.0, plan.m, plan.L, window="Hanning", block_size=1)
    assert_same(got, reference(x, plan, window="Hanning"))


def test_missing_and_truncated_files_name_the_file_and_the_offset(tmp_path, series):
    plan = dunvel.lpsd_plan(series.size, 4.0, jdes=10)
    missing = tmp_path / "missing.npy"
    with pytest.raises(OSError, match=f"cannot open '{missing}': No such file or directory"):
        dunvel.lpsd_core(missing, 4.0, plan.m, plan.L)
    np.save(tmp_path / "x.npy", series)
    cut = tmp_path / "cut.npy"
    cut.write_bytes((tmp_path / "x.npy").read_bytes()[:5000])
    with pytest.raises(OSError, match=f"'{cut}' is truncated: its 40009 samples need 320200 "
                                      "bytes, the file ends at byte 5000"):
        dunvel.lpsd_core(cut, 4.0, plan.m, plan.L)
    with pytest.raises(ValueError, match="must name a .npy file"):
        dunvel.lpsd_core(tmp_path / "x.raw", 4.0, plan.m, plan.L)


def npy_bytes(header: bytes, data: bytes = bytes(64)) -> bytes:
    """An .npy file of version 1 with the given header dictionary."""
    while (10 + len(header) + 1) % 64:
        header += b" "
    header += b"\n"
    return b"\x93NUMPY\x01\x00" + len(header).to_bytes(2, "little") + header + data


def npy_header(descr: str, shape: str) -> bytes:
    return ("{'descr': '%s', 'fortran_order': False, 'shape': %s, }" % (descr, shape)).encode()


@pytest.mark.parametrize("content, message", [
    pytest.param(npy_header("<f8", "(2305843009213693952,)"),
                 r"holds an array of shape \(2305843009213693952,\) \(byte 51\), "
                 r"which does not fit the file",
                 id="shape_past_64_bits_of_bytes"),
    pytest.param(npy_header("<f4", "(4611686018427387904,)"),
                 r"holds an array of shape \(4611686018427387904,\) \(byte 51\), "
                 r"which does not fit the file",
                 id="float32_shape_past_64_bits_of_bytes"),
    pytest.param(npy_header("<f8", "(4294967296, 4294967296)"),
                 r"holds an array of shape \(4294967296, 4294967296\) \(byte 51\), "
                 r"(not a series|whose number of samples overflows 64 bits)",
                 id="matrix_whose_count_overflows"),
    pytest.param(b"{'descr': '<f8', 'fortran_order': False, 'shape': (\xff,), }",
                 r"gives the shape '\(\\xff,\)' \(byte 60\), which is not a .npy shape",
                 id="byte_0xff_in_shape"),
    pytest.param("{'descr': '<f8', 'fortran_order': False, 'shape': (é,), }".encode(),
                 r"gives the shape '\(\\xc3\\xa9,\)' \(byte 60\), which is not a .npy shape",
                 id="non_ascii_shape"),
    pytest.param(npy_header(">f8", "(8,)"), r"holds samples of type '>f8' \(byte 20\)",
                 id="big_endian"),
])
def test_crafted_npy_files_are_refused_with_their_reason(tmp_path, content, message):
    path = tmp_path / "crafted.npy"
    path.write_bytes(npy_bytes(content))
    for call in (lambda: dunvel.lpsd(path, 1.0),
                 lambda: dunvel.lpsd_core(path, 1.0, [1.0], [4.0])):
        with pytest.raises(OSError, match=message):
            call()


def test_a_file_holding_a_nan_is_refused_as_a_value(tmp_path, series):
    spoiled = series.copy()
    spoiled[1234] = np.nan
    np.save(tmp_path / "nan.npy", spoiled)
    with pytest.raises(ValueError, match="x must hold finite numbers only: sample 1234 is NaN"):
        dunvel.lpsd(tmp_path / "nan.npy", 4.0)


def test_what_is_not_a_regular_file_is_refused_at_once(tmp_path):
    import os
    fifo = tmp_path / "pipe.npy"
    os.mkfifo(fifo)
    device = tmp_path / "zero.npy"
    device.symlink_to("/dev/zero")
    folder = tmp_path / "folder.npy"
    folder.mkdir()
    for path, reason in [(fifo, "it is a FIFO \\(named pipe\\), not a regular file"),
                         (device, "it is a character device, not a regular file"),
                         (folder, "Is a directory")]:
        with pytest.raises(OSError, match=f"cannot open '{path}': {reason}"):
            dunvel.lpsd(path, 1.0)


def test_memmaps_and_datasets_of_the_wrong_kind_are_refused(tmp_path):
    h5py = pytest.importorskip("h5py")
    plan = dunvel.lpsd_plan(1000, 4.0, jdes=10)
    (tmp_path / "z").write_bytes(bytes(32000))
    with pytest.raises(TypeError, match=r"x must hold real numbers, not complex \(complex128\)"):
        dunvel.lpsd_core(np.memmap(tmp_path / "z", dtype=complex, mode="r"), 4.0, plan.m, plan.L)
    with pytest.raises(TypeError, match="x must hold real numbers"):
        dunvel.lpsd_core(np.memmap(tmp_path / "z", dtype="i4,f4", mode="r"), 4.0, plan.m, plan.L)
    with h5py.File(tmp_path / "m.h5", "w") as f:
        f["m"] = np.zeros((10, 100))
        with pytest.raises(ValueError, match=r"x must be one-dimensional, not of shape \(10, 100\)"):
            dunvel.lpsd_core(f["m"], 4.0, plan.m, plan.L)
    with pytest.raises(ValueError, match="outside 1 ... len"):
        dunvel.lpsd_core(np.memmap(tmp_path / "z", dtype="<f8", mode="r"), 4.0, [3.0], [4001.0])


class Failing:
    """Slices like a series until sample 2500, then fails as a store might."""

    shape = (5000,)
    dtype = np.dtype(np.float64)

    def __getitem__(self, s):
        if s.stop > 2500:
            raise KeyError(f"chunk {s.start} is gone")
        return np.ones(s.stop - s.start)


def test_a_readers_own_exception_comes_through_and_nothing_is_returned():
    with pytest.raises(KeyError, match="chunk 2000 is gone"):
        dunvel.lpsd_core(Failing(), 4.0, [3.0], [100.0], block_size=1000)


# ---- dunvel.lpsd --------------------------------------------------------------------

@pytest.mark.parametrize("detrend, overlap", [
    ("none", 0.0), ("series-mean", None), ("series-linear", 0.25), ("constant", None),
    ("linear", 0.6),
])
def test_lpsd_of_every_source_is_the_in_memory_one_with_every_option(tmp_path, series, detrend,
                                                                     overlap):
    for name, source, values in sources(tmp_path, series):
        got = dunvel.lpsd(source, 4.0, jdes=40, detrend=detrend, overlap=overlap, block_size=5003)
        want = dunvel.lpsd(np.asarray(values, dtype=np.float64), 4.0, jdes=40, detrend=detrend,
                           overlap=overlap)
        try:
            for field in ("f", "enbw", "K", "shift", "dof", "pxx", "p", "lower", "upper"):
                np.testing.assert_array_equal(getattr(got, field), getattr(want, field))
            assert (got.overlap, got.detrend) == (want.overlap, detrend)
        except AssertionError as error:
            raise AssertionError(f"{name}: {error}") from None


def test_lpsd_of_a_missing_file_or_a_failing_reader_raises_their_error(tmp_path):
    with pytest.raises(OSError, match="cannot open '.*gone.npy': No such file or directory"):
        dunvel.lpsd(tmp_path / "gone.npy", 4.0)
    with pytest.raises(KeyError, match="chunk 2000 is gone"):
        dunvel.lpsd(Failing(), 4.0, jdes=10, block_size=1000)
