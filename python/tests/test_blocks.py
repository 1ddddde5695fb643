"""dunvel.lpsd and dunvel.lpsd_core on series read in blocks: a .npy path, memmaps (read by
the library, or sliced when it cannot read them), h5py datasets and arrays
given a block_size all give the in-memory numbers; bad sources are refused
with messages naming what is wrong, and a reader's own exception comes
through."""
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
    return [
        ("npy_path", str(tmp_path / "x.npy"), x),
        ("memmap_int16_behind_a_header", counts, counts),
        ("memmap_view_from_sample_3", counts[3:], counts[3:]),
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

@pytest.mark.parametrize("detrend", ["none", "mean", "linear"])
def test_lpsd_of_every_source_is_the_in_memory_one_in_consecutive_segments(tmp_path, series,
                                                                             detrend):
    for name, source, values in sources(tmp_path, series):
        got = dunvel.lpsd(source, 4.0, jdes=40, detrend=detrend, block_size=5003)
        want = dunvel.lpsd(np.asarray(values, dtype=np.float64), 4.0, jdes=40, detrend=detrend,
                           overlap=0)
        try:
            for field in ("f", "enbw", "K", "shift", "dof"):
                np.testing.assert_array_equal(getattr(got, field), getattr(want, field))
            for field in ("pxx", "p", "lower", "upper"):
                np.testing.assert_allclose(getattr(got, field), getattr(want, field), rtol=1e-13,
                                           atol=0)
            assert (got.overlap, got.detrend) == (0.0, detrend)
        except AssertionError as error:
            raise AssertionError(f"{name}: {error}") from None


def test_lpsd_refuses_what_a_series_in_blocks_cannot_give(tmp_path, series):
    np.save(tmp_path / "x.npy", series)
    with pytest.raises(ValueError, match="overlap of a series read in blocks must be None or 0"):
        dunvel.lpsd(tmp_path / "x.npy", 4.0, overlap=0.5)
    with pytest.raises(ValueError, match="detrend of a series read in blocks must be"):
        dunvel.lpsd(tmp_path / "x.npy", 4.0, detrend="segment-mean")
    with pytest.raises(OSError, match="cannot open '.*gone.npy': No such file or directory"):
        dunvel.lpsd(tmp_path / "gone.npy", 4.0)
    with pytest.raises(KeyError, match="chunk 2000 is gone"):
        dunvel.lpsd(Failing(), 4.0, jdes=10, block_size=1000)
