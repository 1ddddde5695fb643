"""Series of one or several channels read in blocks by every estimate: .npy
files of one or two dimensions, memmaps and every kind of view of them
(rows and columns of C- and F-ordered files, slices, steps, reversed
views), copy-on-write maps and types the library does not read (sliced
from Python), h5py datasets along either axis, and pairs of any two of
these: each gives the in-memory numbers of exactly its own samples."""
import numpy as np
import pytest

import dunvel

FS = 4.0
OPTIONS = dict(jdes=30, kmin=1)


def in_memory(values, axis=-1, **options):
    return dunvel.lpsd(np.array(values, dtype=np.float64), FS, axis=axis, **OPTIONS, **options)


def assert_same(got, want):
    for field in ("f", "K", "enbw", "pxx", "p", "lower", "upper", "pxy", "coherence"):
        a, b = getattr(got, field), getattr(want, field)
        if b is None:
            assert a is None, field
        else:
            np.testing.assert_array_equal(a, b, err_msg=field)


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    """A (3, 5000) float64 matrix written in C and in F order behind a header,
    and its int16 counts; each as memmaps of the whole file."""
    folder = tmp_path_factory.mktemp("views")
    x = np.random.default_rng(11).standard_normal((3, 5000)) * 100 + 7
    maps = {}
    for order in "CF":
        path = folder / f"x_{order}.raw"
        with open(path, "wb") as f:
            f.write(b"h" * 40)
            f.write(x.tobytes(order=order))
        maps[order] = np.memmap(path, dtype="<f8", mode="r", offset=40, shape=x.shape,
                                order=order)
    counts = np.round(x).astype("<i2")
    counts.tofile(folder / "counts.raw")
    maps["i2"] = np.memmap(folder / "counts.raw", dtype="<i2", mode="r", shape=x.shape)
    return maps


VIEWS = {
    "whole": (lambda m: m, -1),
    "row_0": (lambda m: m[0], -1),
    "row_2": (lambda m: m[2], -1),
    "one_row_kept_two_dimensional": (lambda m: m[1:2], -1),
    "rows_reversed": (lambda m: m[::-1], -1),
    "column_view_samples_down": (lambda m: m.T, 0),
    "slice_of_a_row": (lambda m: m[1, 1234:4321], -1),
    "step_3": (lambda m: m[0, ::3], -1),
    "reversed_row": (lambda m: m[2, ::-1], -1),
    "reversed_with_step": (lambda m: m[1, 4000:100:-7], -1),
    "rows_and_samples_stepped": (lambda m: m[::2, 10::2], -1),
    "columns_of_the_transpose_stepped": (lambda m: m.T[::-2, :2], 0),
}


@pytest.mark.parametrize("order", ["C", "F", "i2"])
@pytest.mark.parametrize("view", VIEWS, ids=list(VIEWS))
def test_every_view_reads_exactly_its_own_samples(files, order, view):
    make, axis = VIEWS[view]
    v = make(files[order])
    assert isinstance(v, np.memmap)
    assert_same(dunvel.lpsd(v, FS, axis=axis, **OPTIONS), in_memory(v, axis))


@pytest.mark.parametrize("detrend, overlap", [("linear", None), ("series-linear", 0.5)])
def test_a_strided_view_with_every_option(files, detrend, overlap):
    v = files["F"][::-1, 7:4000:3]
    assert_same(dunvel.lpsd(v, FS, detrend=detrend, overlap=overlap, **OPTIONS),
                in_memory(v, detrend=detrend, overlap=overlap))


def test_a_copy_on_write_map_reads_its_changes(files):
    mapped = np.memmap(files["C"].filename, dtype="<f8", mode="c", offset=40, shape=(3, 5000))
    mapped[1, 100:200] = 0.0  # in memory only: the file keeps its samples
    assert_same(dunvel.lpsd(mapped[1], FS, **OPTIONS), in_memory(mapped[1]))
    assert not (np.asarray(files["C"][1, 100:200]) == 0).all()


def test_types_the_library_does_not_read_are_sliced(tmp_path):
    x = np.random.default_rng(3).integers(0, 60000, (2, 3000)).astype("<u2")
    x.tofile(tmp_path / "u2.raw")
    big = x.astype(">f4")
    big.tofile(tmp_path / "f4.be")
    for mapped in (np.memmap(tmp_path / "u2.raw", dtype="<u2", mode="r", shape=(2, 3000)),
                   np.memmap(tmp_path / "f4.be", dtype=">f4", mode="r", shape=(2, 3000))):
        assert_same(dunvel.lpsd(mapped[:, ::-1], FS, **OPTIONS), in_memory(mapped[:, ::-1]))


def test_one_sample_views_fail_as_in_memory_and_empty_views_are_refused(files):
    m = files["C"]
    with pytest.raises(ValueError) as in_memory_error:
        in_memory(np.array(m[0, 5:6]))
    with pytest.raises(ValueError) as view_error:
        dunvel.lpsd(m[0, 5:6], FS, **OPTIONS)
    assert str(view_error.value) == str(in_memory_error.value)
    for empty in (m[0, 7:7], m[:, 9:3], m[3:]):
        with pytest.raises(ValueError, match="x must (not be empty|hold at least one channel of at least one sample)"):
            dunvel.lpsd(empty, FS)


def test_bad_memmaps_are_refused(files):
    with pytest.raises(ValueError, match=r"axis 1 is out of range for x of shape \(5000,\)"):
        dunvel.lpsd(files["C"][0], FS, axis=1)
    with pytest.raises(ValueError, match="one channel along one axis, not of shape"):
        dunvel.lpsd(files["C"].reshape(3, 50, 100), FS)


# ---- .npy files ---------------------------------------------------------------------

@pytest.mark.parametrize("order", ["C", "F"])
@pytest.mark.parametrize("axis", [-1, 0])
def test_npy_files_of_channels_along_either_axis(tmp_path, order, axis):
    x = np.random.default_rng(5).standard_normal((3, 6000)) + 2
    stored = x if axis == -1 else x.T
    np.save(tmp_path / "rec.npy", np.asarray(stored, order=order))
    for detrend in ("series-mean", "constant"):
        assert_same(dunvel.lpsd(tmp_path / "rec.npy", FS, axis=axis, detrend=detrend, **OPTIONS),
                    in_memory(stored, axis, detrend=detrend))


def test_an_npy_file_of_one_row_keeps_its_row(tmp_path):
    x = np.random.default_rng(6).standard_normal((1, 4000))
    np.save(tmp_path / "row.npy", x)
    got = dunvel.lpsd(tmp_path / "row.npy", FS, **OPTIONS)
    assert got.pxx.shape == (1, got.f.size)
    assert_same(got, in_memory(x))


# ---- h5py datasets ------------------------------------------------------------------

@pytest.mark.parametrize("axis", [-1, 0])
def test_h5py_datasets_of_channels(tmp_path, axis):
    h5py = pytest.importorskip("h5py")
    x = np.random.default_rng(9).standard_normal((2, 7000)).astype(np.float32)
    stored = x if axis == -1 else x.T
    with h5py.File(tmp_path / "x.h5", "w") as f:
        f["x"] = stored
    with h5py.File(tmp_path / "x.h5", "r") as f:
        got = dunvel.lpsd(f["x"], FS, axis=axis, detrend="linear", block_size=999, **OPTIONS)
    assert_same(got, in_memory(stored, axis, detrend="linear"))


# ---- pairs ---------------------------------------------------------------------------

def pairs(tmp_path):
    """(name, x, y) of every kind a pair can be read from, and the samples."""
    h5py = pytest.importorskip("h5py")
    rng = np.random.default_rng(12)
    x = rng.standard_normal(9000)
    y = np.convolve(x, [0.5, 0.3, -0.2], mode="same") + 0.3 * rng.standard_normal(x.size)
    np.save(tmp_path / "x.npy", x)
    np.save(tmp_path / "rec.npy", np.vstack([x, y]))
    rec = np.load(tmp_path / "rec.npy", mmap_mode="r")
    with h5py.File(tmp_path / "y.h5", "w") as f:
        f["y"] = y
    dataset = h5py.File(tmp_path / "y.h5", "r")["y"]
    return x, y, [
        ("npy_path_and_memmap_row", str(tmp_path / "x.npy"), rec[1]),
        ("memmap_rows", rec[0], rec[1]),
        ("memmap_row_and_h5py", rec[0], dataset),
        ("array_and_memmap_row", x, rec[1]),
        ("arrays_in_blocks", x, y),
    ]


@pytest.mark.parametrize("detrend, overlap", [("series-mean", None), ("linear", 0.3),
                                              ("none", 0.0)])
def test_every_pair_gives_the_in_memory_estimates(tmp_path, detrend, overlap):
    x, y, cases = pairs(tmp_path)
    want = dunvel.transfer_function(x, y, FS, jdes=40, detrend=detrend, overlap=overlap)
    for name, first, second in cases:
        got = dunvel.transfer_function(first, second, FS, jdes=40, detrend=detrend,
                                       overlap=overlap, block_size=2000)
        for field in ("f", "K", "pxy", "pxx", "pyy", "pxx_interval", "pyy_interval", "coherence",
                      "H", "magnitude_sigma", "phase_sigma", "radius", "phase_interval"):
            np.testing.assert_array_equal(getattr(got, field), getattr(want, field),
                                          err_msg=f"{name}: {field}")


def test_coherence_of_a_file_with_itself_and_csd_of_a_path_pair(tmp_path):
    x = np.random.default_rng(4).standard_normal(8000)
    np.save(tmp_path / "rec.npy", x)
    f, cxy = dunvel.coherence(tmp_path / "rec.npy", tmp_path / "rec.npy", FS, jdes=30)
    np.testing.assert_array_equal(cxy, dunvel.coherence(x, x, FS, jdes=30)[1])
    np.testing.assert_allclose(cxy, 1.0, rtol=1e-12)
    f, pxy = dunvel.csd(str(tmp_path / "rec.npy"), -2 * x, FS, jdes=30)
    np.testing.assert_array_equal(pxy, dunvel.csd(x, -2 * x, FS, jdes=30)[1])


def test_pairs_that_do_not_fit_are_refused(tmp_path):
    x = np.random.default_rng(4).standard_normal(8000)
    np.save(tmp_path / "rec.npy", np.vstack([x, x]))
    np.save(tmp_path / "short.npy", x[:5000])
    with pytest.raises(ValueError, match="x must be one-dimensional: a pair is two series"):
        dunvel.coherence(tmp_path / "rec.npy", x, FS)
    with pytest.raises(ValueError, match="x and y must be equally long, not 8000 and 5000"):
        dunvel.coherence(x, tmp_path / "short.npy", FS)


def test_views_of_the_library_s_types_are_read_by_it_and_others_sliced(files, monkeypatch):
    import dunvel._blocks

    def no_slicing(*args):
        raise AssertionError("sliced from Python")
    monkeypatch.setattr(dunvel._blocks, "_channel_slicer", no_slicing)
    for order in ("C", "F", "i2"):
        for view in ("row_2", "reversed_with_step", "columns_of_the_transpose_stepped"):
            make, axis = VIEWS[view]
            dunvel.lpsd(make(files[order]), FS, axis=axis, **OPTIONS)
    cow = np.memmap(files["C"].filename, dtype="<f8", mode="c", offset=40, shape=(3, 5000))
    with pytest.raises(AssertionError, match="sliced from Python"):
        dunvel.lpsd(cow[0], FS, **OPTIONS)
