"""Results to keep: files of every kind of result in every format read back
exactly, the CSV layout read with the csv module, damaged and crafted files
refused with their messages, a repr of one line, an HTML table that escapes
the user's text, channels by index against the engine's own numbers for that
channel alone, and exact comparison."""
import csv
import dataclasses
import doctest
import io
import os
import pickle
import re
import sys
import tracemalloc
import zipfile
from pathlib import Path

import numpy as np
import pytest

import dunvel
import dunvel.results

FS = 20.0
try:
    import h5py  # noqa: F401
    HAS_H5PY = True
except ImportError:
    HAS_H5PY = False
needs_h5py = pytest.mark.skipif(not HAS_H5PY, reason="needs h5py (python3-h5py)")
FORMATS = [pytest.param(".h5", marks=needs_h5py), pytest.param(".hdf5", marks=needs_h5py),
           ".npz", ".csv"]


@pytest.fixture(scope="module")
def x():
    rng = np.random.default_rng(314)
    base = rng.standard_normal((3, 12000))
    base[1] += 0.6 * base[0]
    base[2] += 0.3 * base[1]
    return base


def lpsd(series):
    return dunvel.lpsd(series, FS, jdes=40)


@pytest.fixture(scope="module")
def results(x):
    return {
        "one channel": lpsd(x[0]),
        "one channel, unit": lpsd(x[1]).with_units("m/s^2", "mHz"),
        "three channels": lpsd(x).with_units("V"),
        "one channel of a matrix": lpsd(x[:1]),
        "cross_spectra": dunvel.cross_spectra(x[0], x[1], FS, jdes=40).with_units(("V", "m")),
        "transfer_function": dunvel.transfer_function(x[0], x[2], FS, jdes=40,
                                                      confidence=0.9).with_units("V"),
    }


def assert_identical(got, want):
    """Every field, units too, equal exactly: same type, shape, dtype, and
    elements (NaN where NaN is)."""
    assert type(got) is type(want)
    for field in dataclasses.fields(want):
        a, b = getattr(got, field.name), getattr(want, field.name)
        if isinstance(b, np.ndarray):
            assert isinstance(a, np.ndarray) and a.dtype == b.dtype and a.shape == b.shape, \
                field.name
            np.testing.assert_array_equal(a, b, err_msg=field.name)
            assert np.array_equal(np.signbit(a.real), np.signbit(b.real)), field.name
        else:
            assert a == b and type(a) is type(b), (field.name, a, b)


# ---- round trips -------------------------------------------------------------------

KINDS = ["one channel", "one channel, unit", "three channels", "one channel of a matrix",
         "cross_spectra", "transfer_function"]


@pytest.mark.parametrize("suffix", FORMATS)
@pytest.mark.parametrize("kind", KINDS)
def test_every_result_comes_back_from_every_format(results, tmp_path, kind, suffix):
    original = results[kind]
    path = tmp_path / f"result{suffix}"
    original.save(path)
    back = dunvel.load(path)
    assert_identical(back, original)
    assert back == original
    assert dunvel.load(str(path)) == original


def test_special_numbers_come_back_from_the_csv_exactly(results, tmp_path):
    special = np.array([np.nan, np.inf, -np.inf, -0.0, 5e-324, 0.1, 1 / 3, 1.7976931348623157e308,
                        2.2250738585072014e-308, -1e-300])
    one = results["one channel"]
    values = np.resize(special, one.pxx.size)
    crafted = dataclasses.replace(one, pxx=values, overlap=1 / 3, fmin=0.1 + 0.2)
    crafted.save(tmp_path / "special.csv")
    assert_identical(dunvel.load(tmp_path / "special.csv"), crafted)


def compressed_copy(source, target):
    """The file saved again with its arrays deflated, as a user may keep it."""
    if target.suffix == ".npz":
        with np.load(source, allow_pickle=False) as archive:
            np.savez_compressed(target, **{name: archive[name] for name in archive.files})
        return
    import h5py
    with h5py.File(source, "r") as plain, h5py.File(target, "w") as small:
        small.attrs.update(plain.attrs)
        for name, data in plain.items():
            copy = small.create_dataset(name, data=data[()], compression="gzip", shuffle=True)
            copy.attrs.update(data.attrs)


@pytest.mark.parametrize("suffix", [pytest.param(".h5", marks=needs_h5py), ".npz"])
def test_a_file_compressed_afterwards_comes_back(tmp_path, suffix):
    # A silent series: arrays of few distinct values, which deflate to a
    # fraction of their bytes, within what load allows a file.
    quiet = dunvel.lpsd(np.zeros((3, 12000)), FS, jdes=2000).with_units("V")
    quiet.save(tmp_path / f"plain{suffix}")
    small = tmp_path / f"small{suffix}"
    compressed_copy(tmp_path / f"plain{suffix}", small)
    arrays = sum(value.nbytes for value in vars(quiet).values() if isinstance(value, np.ndarray))
    assert small.stat().st_size < arrays
    assert_identical(dunvel.load(small), quiet)


@needs_h5py
def test_the_hdf5_file_reads_with_h5py_alone(results, tmp_path):
    import h5py
    r = results["three channels"]
    r.save(tmp_path / "r.h5")
    with h5py.File(tmp_path / "r.h5", "r") as file:
        assert file.attrs["dunvel_version"] == dunvel.__version__
        assert file.attrs["dunvel_class"] == "LpsdResult"
        assert file.attrs["unit"] == "V" and file.attrs["frequency_unit"] == "Hz"
        assert file.attrs["window"] == "Kaiser" and file.attrs["overlap"] == r.overlap
        np.testing.assert_array_equal(file["pxy"][()], r.pxy)
        assert file["pxx"].attrs["unit"] == "V^2/Hz" and file["f"].attrs["unit"] == "Hz"
        assert file["K"].attrs["unit"] == "1"


def test_the_npz_archive_reads_with_numpy_without_pickles(results, tmp_path):
    r = results["cross_spectra"]
    r.save(tmp_path / "r.npz")
    with np.load(tmp_path / "r.npz", allow_pickle=False) as archive:
        entries = {name: archive[name] for name in archive.files}
    assert entries["dunvel_version"][()] == dunvel.__version__
    assert entries["dunvel_class"][()] == "CrossSpectra"
    assert tuple(entries["unit"]) == ("V", "m")
    units = dict(entries["units"].tolist())
    assert units["pxy"] == "V*m/Hz" and units["H"] == "m/V" and units["phase"] == "rad"
    np.testing.assert_array_equal(entries["H"], r.H)
    assert entries["coverage"][()] == r.coverage


def test_the_csv_layout(results, tmp_path):
    r = results["three channels"][[0, 2]]
    path = tmp_path / "two.csv"
    r.save(path)
    text = path.read_text(encoding="utf-8")
    header = [line for line in text.splitlines() if line.startswith("# ")]
    assert header[:4] == ["# dunvel " + dunvel.__version__, "# class: LpsdResult",
                          f"# frequencies: {r.f.size}", "# channels: 2"]
    options = dict(line[2:].split(": ", 1) for line in header[1:])
    for name in ("overlap", "confidence", "fmin", "fmax", "halfwidth"):
        assert float(options[name]) == getattr(r, name)
        assert len(re.sub(r"[-.]|e.*", "", options[name]).lstrip("0")) <= 17
    assert (options["window"], options["detrend"]) == ("Kaiser", "series-mean")
    assert (options["unit"], options["frequency_unit"]) == ("V", "Hz")
    rows = list(csv.reader(line for line in text.splitlines() if not line.startswith("#")))
    names, table = rows[0], np.array(rows[1:], dtype=float)
    assert names == [
        "f", "pxx_0", "pxx_1", "p_0", "p_1", "enbw", "r", "L", "m", "K", "shift", "dof",
        "lower_0", "lower_1", "upper_0", "upper_1",
        "pxy_0_0_re", "pxy_0_0_im", "pxy_0_1_re", "pxy_0_1_im",
        "pxy_1_0_re", "pxy_1_0_im", "pxy_1_1_re", "pxy_1_1_im",
        "coherence_0_0", "coherence_0_1", "coherence_1_0", "coherence_1_1"]
    assert table.shape == (r.f.size, len(names))
    column = {name: table[:, k] for k, name in enumerate(names)}
    np.testing.assert_array_equal(column["f"], r.f)
    np.testing.assert_array_equal(column["pxx_1"], r.pxx[1])
    np.testing.assert_array_equal(column["pxy_0_1_im"], r.pxy[0, 1].imag)
    np.testing.assert_array_equal(column["coherence_1_0"], r.coherence[1, 0])
    units = options["units"].split(",")
    assert len(units) == len(names)
    assert dict(zip(names, units))["pxy_0_1_re"] == "V^2/Hz"
    assert dict(zip(names, units))["L"] == "samples"


def test_the_csv_shown_in_the_docs_is_what_save_writes(results, tmp_path):
    page = (Path(__file__).resolve().parents[2] / "docs" / "results.md").read_text()
    shown = page.split("of two channels with the unit V begins:\n\n```\n")[1].split("```")[0]
    results["three channels"][[0, 2]].save(tmp_path / "two.csv")
    lines = (tmp_path / "two.csv").read_text().splitlines()
    *header, first_row = shown.splitlines()
    assert lines[:len(header)] == header
    assert lines[len(header)].startswith(first_row.rstrip("."))


def test_the_csv_of_a_pair_names_both_units(results, tmp_path):
    results["cross_spectra"].save(tmp_path / "pair.csv")
    text = (tmp_path / "pair.csv").read_text()
    assert "# unit: V, m\n" in text and "# class: CrossSpectra\n" in text
    assert "\nf,pxy_re,pxy_im,pxx,pyy,pxx_interval_0,pxx_interval_1," in text


@pytest.mark.parametrize("suffix", FORMATS)
def test_a_result_without_a_unit_keeps_none(results, tmp_path, suffix):
    results["one channel"].save(tmp_path / f"r{suffix}")
    back = dunvel.load(tmp_path / f"r{suffix}")
    assert back.unit is None and back.frequency_unit == "Hz"


@needs_h5py
@pytest.mark.skipif(not os.environ.get("DUNVEL_RESULT_WRITER"),
                    reason="needs the C++ writer of result files (DUNVEL_RESULT_WRITER)")
def test_the_csv_files_of_the_cpp_interface_load_as_the_estimates_of_the_same_samples(tmp_path):
    import subprocess
    rng = np.random.default_rng(8)
    x = rng.standard_normal((2, 30000))
    x[1] = 0.5 * x[0] + 0.2 * rng.standard_normal(x.shape[1]) + 3.0
    np.save(tmp_path / "pair.npy", x)
    subprocess.run([os.environ["DUNVEL_RESULT_WRITER"], str(tmp_path / "pair.npy"), "20", "60",
                    str(tmp_path)], check=True)
    # One version: the C++ interface's, the package's and its metadata's.
    from importlib import metadata
    first_line = (tmp_path / "spectrum.csv").read_text().splitlines()[0]
    assert first_line == f"# dunvel {dunvel.__version__}"
    assert metadata.version("dunvel") == dunvel.__version__
    spectrum = dunvel.load(tmp_path / "spectrum.csv")
    assert spectrum == dunvel.lpsd(x[0], 20.0, jdes=60) and spectrum.unit == "V"
    assert dunvel.load(tmp_path / "spectra.csv") == dunvel.lpsd(x, 20.0, jdes=60)
    pair = dunvel.load(tmp_path / "pair.csv")
    assert pair == dunvel.cross_spectra(x[0], x[1], 20.0, jdes=60)
    assert pair.unit == ("V", "m") and pair.array_units()["H"] == "m/V"


def test_the_examples_of_the_module_run():
    outcome = doctest.testmod(dunvel.results, optionflags=doctest.NORMALIZE_WHITESPACE)
    assert outcome.attempted > 0 and outcome.failed == 0


# ---- files refused -----------------------------------------------------------------

class Marker:
    """Unpickled, it would create the file named: it must never be."""

    def __init__(self, path):
        self.path = path

    def __reduce__(self):
        return (open, (self.path, "w"))


def csv_edit(edit):
    def craft(path, r):
        r.save(path)
        lines = path.read_text().split("\n")
        path.write_text("\n".join(edit(lines)))
    return craft


def replaced(old, new):
    return csv_edit(lambda lines: [new if line == old else line for line in lines])


def without(predicate):
    return csv_edit(lambda lines: [line for line in lines if not predicate(line)])


def npz_edit(edit):
    def craft(path, r):
        r.save(path)
        with np.load(path, allow_pickle=False) as archive:
            entries = {name: archive[name] for name in archive.files}
        edit(entries)
        with open(path, "wb") as stream:
            np.savez(stream, **entries)
    return craft


def h5_edit(edit):
    def craft(path, r):
        import h5py
        r.save(path)
        with h5py.File(path, "a") as file:
            edit(file)
    return craft


def written(data):
    def craft(path, r):
        path.write_bytes(data)
    return craft


def pickled(path, r):
    path.write_bytes(pickle.dumps(Marker(str(path) + ".opened")))


def one_npy(path, r):
    with open(path, "wb") as stream:
        np.save(stream, r.pxx)


def cut_column(lines):
    """The CSV without its column pxx_1."""
    at = next(k for k, line in enumerate(lines) if line.startswith("f,"))
    drop = lines[at].split(",").index("pxx_1")
    units = next(k for k, line in enumerate(lines) if line.startswith("# units: "))
    lines[units] = "# units: " + ",".join(
        cell for k, cell in enumerate(lines[units][9:].split(",")) if k != drop)
    return lines[:at] + [",".join(cell for k, cell in enumerate(line.split(",")) if k != drop)
                         for line in lines[at:] if line]


def set_attr(name, value):
    def edit(file):
        file.attrs[name] = value
    return edit


def replace_dataset(name, value):
    def edit(file):
        del file[name]
        if value is None:
            file.create_group(name)
        else:
            file[name] = value
    return edit


def replace_datasets(shapes):
    """Every dataset named in shapes declared anew with that shape and no
    values written: a file of a few kilobytes that claims the arrays."""
    def edit(file):
        for name, shape in shapes.items():
            dtype = file[name].dtype
            del file[name]
            file.create_dataset(name, shape=shape, dtype=dtype, chunks=True, compression="gzip")
    return edit


def empty_dataset(name):
    def edit(file):
        import h5py
        del file[name]
        file.create_dataset(name, data=h5py.Empty("f8"))
    return edit


def external_f(path, r):
    """f's values kept in a raw file beside the HDF5 file, which holds
    only where to find them."""
    import h5py
    outside = path.with_name("outside.bin")
    outside.write_bytes(r.f.tobytes())
    r.save(path)
    with h5py.File(path, "a") as file:
        del file["f"]
        file.create_dataset("f", shape=r.f.shape, dtype="f8",
                            external=[(str(outside), 0, r.f.nbytes)])


def virtual_f(path, r):
    """f a virtual dataset mapped onto the f of another result file."""
    import h5py
    source = path.with_name("source.h5")
    r.save(source)
    r.save(path)
    with h5py.File(path, "a") as file:
        del file["f"]
        layout = h5py.VirtualLayout(shape=r.f.shape, dtype="f8")
        layout[:] = h5py.VirtualSource(str(source), "f", shape=r.f.shape)
        file.create_virtual_dataset("f", layout)


def npy_header(shape, descr="<f8"):
    """The start of a .npy member declaring an array, without its values."""
    stream = io.BytesIO()
    np.lib.format.write_array_header_1_0(stream, {"descr": descr, "fortran_order": False,
                                                  "shape": shape})
    return stream.getvalue()


def npz_members(edit):
    """The archive rewritten, deflated, after edit changed its members'
    bytes (a dict by member name, "f.npy", ...)."""
    def craft(path, r):
        r.save(path)
        with zipfile.ZipFile(path) as archive:
            members = {name: archive.read(name) for name in archive.namelist()}
        edit(members)
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
            for name, data in members.items():
                archive.writestr(name, data)
    return craft


def claimed_shapes(nf):
    """The shapes of the three-channel result's arrays for nf frequencies."""
    shapes = {name: (nf,) for name in ("f", "enbw", "r", "L", "m", "K", "shift", "dof")}
    shapes.update({name: (3, nf) for name in ("pxx", "p", "lower", "upper")})
    shapes.update({"pxy": (3, 3, nf), "coherence": (3, 3, nf)})
    return shapes


def csv_wide(columns):
    """The header of the result, then a line of column names and as many
    rows as names, each a single 1: a small file whose rows do not fill its
    table."""
    def edit(lines):
        head = [f"# frequencies: {columns}" if line.startswith("# frequencies:") else line
                for line in lines if line.startswith("#")]
        return head + [",".join(f"c{k}" for k in range(columns))] + ["1"] * columns
    return csv_edit(edit)


def renamed_column(old, new):
    def edit(lines):
        at = next(k for k, line in enumerate(lines) if line.startswith("f,"))
        lines[at] = ",".join(new if name == old else name for name in lines[at].split(","))
        return lines
    return csv_edit(edit)


# id, suffix, how the file is made from the three-channel result, the reason
# given after "cannot load <path>: "
CRAFTED = [
    ("csv_first_line", ".csv", replaced("# dunvel 1.0.0", "f,pxx"),
     "not a dunvel result (its first line is not '# dunvel <version>')"),
    ("csv_empty", ".csv", written(b""),
     "not a dunvel result (its first line is not '# dunvel <version>')"),
    ("csv_binary", ".csv", written(b"\x89HDF\r\n\x1a\n\xff\xfe"),
     "not a dunvel result (it is not UTF-8 text)"),
    ("csv_newer_major", ".csv", replaced("# dunvel 1.0.0", "# dunvel 2.0.0"),
     "it was written by dunvel 2.0.0, a newer major version than this one (1.0.0): "
     "read it with that version"),
    ("csv_no_version", ".csv", replaced("# dunvel 1.0.0", "# dunvel latest"),
     "it names no dunvel version (found 'latest')"),
    ("csv_unknown_class", ".csv", replaced("# class: LpsdResult", "# class: os.system"),
     "it holds an unknown class 'os.system', not one of CrossSpectra, LpsdResult, "
     "TransferFunction"),
    ("csv_no_window", ".csv", without(lambda line: line.startswith("# window:")),
     "it has no window"),
    ("csv_overlap_text", ".csv", replaced("# confidence: 0.68000000000000005",
                                          "# confidence: __import__('os')"),
     "confidence must be a number, not \"__import__('os')\""),
    ("csv_engine_word", ".csv", replaced("# detrend: series-mean", "# detrend: mean"),
     "detrend must be one of none, constant, linear, series-mean, series-linear, not 'mean'"),
    ("csv_row_missing", ".csv", csv_edit(lambda lines: lines[:-2]),
     "it holds 37 rows of numbers, not the 38 frequencies of its header"),
    ("csv_cell_not_a_number", ".csv", csv_edit(
        lambda lines: lines[:-2] + [",".join([lines[-2].split(",")[0], "exec(1)"]
                                             + lines[-2].split(",")[2:])]),
     "line 53, column pxx_0: 'exec(1)' is not a number"),
    ("csv_short_row", ".csv", csv_edit(lambda lines: lines[:-2] + [lines[-2].rsplit(",", 1)[0]]),
     "line 53 has 46 values, not 47"),
    ("csv_column_missing", ".csv", csv_edit(cut_column),
     "the columns of pxx do not form an array (one is missing)"),
    ("csv_duplicate_key", ".csv", replaced("# frequency_unit: Hz", "# unit: V"),
     "line 13 gives unit a second time"),
    ("csv_bad_header_line", ".csv", replaced("# frequency_unit: Hz", "#frequency_unit Hz"),
     "line 13 is not '# key: value'"),
    ("csv_channels", ".csv", replaced("# channels: 3", "# channels: 2"),
     "its header gives '2' channels, its columns hold 3"),
    ("csv_unit_control", ".csv", replaced("# unit: V", "# unit: V\x1b[2J"),
     "unit must be a unit's text such as 'V' or 'm/s^2', without commas, control characters "
     "or surrounding spaces, not 'V\\x1b[2J'"),
    ("npz_not_a_zip", ".npz", written(b"dunvel,1.0.0\n"), "not an NPZ archive ("),
    ("npz_pickle", ".npz", pickled, "not an NPZ archive (Cannot load file containing pickled "
     "data when allow_pickle=False)"),
    ("npz_one_array", ".npz", one_npy, "not an NPZ archive (it is a single .npy array)"),
    ("npz_no_version", ".npz", npz_edit(lambda e: e.pop("dunvel_version")),
     "not a dunvel result (it has no entry dunvel_version)"),
    ("npz_object_entry", ".npz", npz_edit(lambda e: e.update(
        window=np.array([Marker("never")], dtype=object))),
     "its entry window cannot be read (Object arrays cannot be loaded when allow_pickle=False)"),
    ("npz_no_pxx", ".npz", npz_edit(lambda e: e.pop("pxx")), "it has no pxx"),
    ("npz_pxx_shape", ".npz", npz_edit(lambda e: e.update(pxx=e["pxx"][:, 1:])),
     "pxx has the shape (3, 37), not (38,) or (channels, 38) for 38 frequencies"),
    ("npz_lower_shape", ".npz", npz_edit(lambda e: e.update(lower=e["lower"][:2])),
     "lower has the shape (2, 38), not (3, 38) for 38 frequencies"),
    ("npz_f_shape", ".npz", npz_edit(lambda e: e.update(f=e["f"][None])),
     "f has the shape (1, 38): it must be one-dimensional"),
    ("npz_pxy_real", ".npz", npz_edit(lambda e: e.update(pxy=e["pxy"].real)),
     "pxy must hold complex numbers, not float64"),
    ("npz_k_text", ".npz", npz_edit(lambda e: e.update(K=np.array(["2"] * 38))),
     "K must hold real floating-point numbers, not <U1"),
    ("npz_overlap_array", ".npz", npz_edit(lambda e: e.update(overlap=np.zeros(3))),
     "overlap must be one value, not 3 of them"),
    ("npz_window_number", ".npz", npz_edit(lambda e: e.update(window=np.array(3.0))),
     "window must be a text, not 3.0"),
    ("npz_class", ".npz", npz_edit(lambda e: e.update(dunvel_class=np.array("Stream"))),
     "it holds an unknown class 'Stream', not one of CrossSpectra, LpsdResult, "
     "TransferFunction"),
    ("npz_unit_pair_of_lpsd", ".npz", npz_edit(lambda e: e.update(unit=np.array(["V", "m"]))),
     "unit must be a str (every channel of a result shares it) or None, not tuple"),
    ("h5_not_hdf5", ".h5", written(b"# dunvel 1.0.0\n"), "not an HDF5 file ("),
    ("h5_no_version", ".h5", h5_edit(lambda f: f.attrs.__delitem__("dunvel_version")),
     "not a dunvel result (it has no dunvel_version attribute)"),
    ("h5_coherence_shape", ".h5", h5_edit(replace_dataset("coherence", np.zeros((2, 2, 38)))),
     "coherence has the shape (2, 2, 38), not (3, 3, 38) for 38 frequencies"),
    ("h5_f_group", ".h5", h5_edit(replace_dataset("f", None)),
     "f is not a dataset of the file"),
    ("h5_version_number", ".h5", h5_edit(set_attr("dunvel_version", 3)),
     "it names no dunvel version (found 3)"),
    ("h5_newer_major", ".h5", h5_edit(set_attr("dunvel_version", "12.0.1")),
     "it was written by dunvel 12.0.1, a newer major version"),
    ("h5_text_dataset", ".h5", h5_edit(replace_dataset("dof", np.array([b"x"] * 38))),
     "dof must hold an array of numbers, not |S1 of shape (38,)"),
    ("h5_class_array", ".h5", h5_edit(set_attr("dunvel_class", np.arange(3))),
     "it holds an unknown class array([0, 1, 2])"),
    ("h5_external_storage", ".h5", external_f,
     "f keeps its values in another file (external storage), which load does not read"),
    ("h5_virtual_dataset", ".h5", virtual_f,
     "f keeps its values in other files (a virtual dataset), which load does not read"),
    ("h5_empty_dataspace", ".h5", h5_edit(empty_dataset("f")),
     "f holds no array (an empty dataspace)"),
    ("h5_attribute_of_many_values", ".h5", h5_edit(set_attr("window", np.array([b"Kaiser"] * 40))),
     "the attribute window holds 40 values, more than a number or a text"),
    ("h5_f_claimed_long", ".h5", h5_edit(replace_datasets({"f": (2**25,)})),
     "its arrays hold 12616466432 bytes for 33554432 frequencies and 3 channels, more than "
     "64 times the file's size ("),
    ("h5_every_array_claimed_long", ".h5", h5_edit(replace_datasets(claimed_shapes(2**22))),
     "its arrays hold 1577058304 bytes for 4194304 frequencies and 3 channels, more than "
     "64 times the file's size ("),
    ("npz_f_claimed_long", ".npz", npz_members(lambda m: m.update({"f.npy": npy_header((2**25,))})),
     "its arrays hold 12616466432 bytes for 33554432 frequencies and 3 channels, more than "
     "64 times the file's size ("),
    ("npz_every_array_claimed_long", ".npz", npz_members(lambda m: m.update(
        {f"{name}.npy": npy_header(shape, "<c16" if name == "pxy" else "<f8")
         for name, shape in claimed_shapes(2**22).items()})),
     "its arrays hold 1577058304 bytes for 4194304 frequencies and 3 channels, more than "
     "64 times the file's size ("),
    ("npz_version_claimed_long", ".npz", npz_members(lambda m: m.update(
        {"dunvel_version.npy": npy_header((2**22,), "<U8")})),
     "its entry dunvel_version holds 134217728 bytes, more than a number or a text"),
    ("npz_entry_of_raw_bytes", ".npz", npz_members(lambda m: m.update(
        {"dunvel_version.npy": b"1.0.0" + bytes(2**25)})),
     "its entry dunvel_version cannot be read (it is not a .npy array"),
    ("csv_rows_narrower_than_the_header", ".csv", csv_wide(20000),
     "line 16 has 1 values, not 20000"),
    ("csv_frequencies_of_5000_digits", ".csv", replaced("# frequencies: 38",
                                                        "# frequencies: " + "9" * 5000),
     "its header gives no number of frequencies (found '9999999999"),
    ("csv_version_of_5000_digits", ".csv", replaced("# dunvel 1.0.0",
                                                    "# dunvel " + "2" * 5000 + ".0.0"),
     "it names no dunvel version (found '2222222222"),
    ("csv_column_index_of_5000_digits", ".csv", renamed_column("pxx_1", "pxx_1" + "0" * 5000),
     "the columns of pxx do not form an array (one is missing)"),
    ("csv_column_index_of_18_digits", ".csv", renamed_column("pxx_1", "pxx_" + "9" * 18),
     "the columns of pxx do not form an array (one is missing)"),
]


@pytest.mark.parametrize("name, suffix, craft, reason", [
    pytest.param(*case, id=case[0], marks=[needs_h5py] if case[1] == ".h5" else [])
    for case in CRAFTED])
def test_a_crafted_or_damaged_file_is_refused_by_name(results, tmp_path, name, suffix, craft,
                                                      reason):
    r = results["three channels"]
    assert r.f.size == 38, "the messages above count the frequencies of this result"
    path = tmp_path / f"{name}{suffix}"
    craft(path, r)
    # A refusal takes little memory whatever the file claims: what is read
    # is bounded by the file, and arrays are checked before they are read.
    tracemalloc.start()
    try:
        with pytest.raises(ValueError) as refusal:
            dunvel.load(path)
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    message = str(refusal.value)
    assert message.startswith(f"cannot load {path}: {reason}"), message[:500]
    assert peak < 8 * 2**20, f"refusing it took {peak} bytes"
    assert not os.path.exists(str(path) + ".opened") and not os.path.exists("never")


def test_no_file_and_other_suffixes(results, tmp_path):
    with pytest.raises(FileNotFoundError):
        dunvel.load(tmp_path / "absent.npz")
    for call, doing in ((lambda p: dunvel.load(p), "load"),
                        (lambda p: results["one channel"].save(p), "save to")):
        with pytest.raises(ValueError) as refusal:
            call(tmp_path / "result.json")
        assert str(refusal.value) == (
            f"cannot {doing} {tmp_path / 'result.json'}: its suffix must be .h5 or .hdf5 (HDF5), "
            ".npz (NumPy) or .csv (text), not '.json'")
    assert not (tmp_path / "result.json").exists()


def test_without_h5py_hdf5_asks_for_it(results, tmp_path, monkeypatch):
    monkeypatch.setitem(sys.modules, "h5py", None)
    for call in (lambda: results["one channel"].save(tmp_path / "r.h5"),
                 lambda: dunvel.load(tmp_path / "r.h5")):
        with pytest.raises(ImportError) as refusal:
            call()
        assert str(refusal.value) == ("HDF5 files need h5py: install it (Debian: apt-get install "
                                      "python3-h5py; or pip install h5py)")


def test_a_window_name_with_a_line_break_is_not_written_to_a_csv(results, tmp_path):
    odd = dataclasses.replace(results["one channel"], window="Kaiser\n# class: Other")
    with pytest.raises(ValueError, match=r"cannot save to .*odd\.csv: window 'Kaiser\\n# class: "
                                         r"Other' holds a line break or a control character"):
        odd.save(tmp_path / "odd.csv")


# ---- repr and HTML ------------------------------------------------------------------

def test_the_repr_is_one_short_line_of_facts(results):
    for value in results.values():
        text = repr(value)
        assert "\n" not in text and len(text) < 160 and "array" not in text, text
    three = results["three channels"]
    match = re.fullmatch(r"LpsdResult\(3 channels, 38 frequencies from (\S+) to (\S+) Hz, Kaiser "
                         r"window, K (\d+)\.\.(\d+), overlap 0\.7337, detrend 'series-mean', "
                         r"unit 'V'\)", repr(three))
    assert match, repr(three)
    low, high, kmin, kmax = map(float, match.groups())
    assert low == pytest.approx(three.f[0], rel=1e-3) and high == pytest.approx(three.f[-1],
                                                                                   rel=1e-3)
    assert (kmin, kmax) == (three.K.min(), three.K.max())
    assert repr(results["one channel"]).startswith("LpsdResult(38 frequencies from ")
    assert repr(results["one channel, unit"]).endswith(" mHz, Kaiser window, K 4..1497, overlap "
                                                       "0.7337, detrend 'series-mean', "
                                                       "unit 'm/s^2')")
    assert repr(results["one channel of a matrix"]).startswith("LpsdResult(1 channel, ")
    assert repr(results["cross_spectra"]).startswith("CrossSpectra(38 frequencies from ")
    assert repr(results["cross_spectra"]).endswith(", unit ('V', 'm'))")
    assert repr(results["transfer_function"]).startswith("TransferFunction(38 frequencies")
    many = dataclasses.replace(results["one channel"], K=np.linspace(2, 12000, 38))
    assert ", K 2..1.2e4, " in repr(many)


def test_the_html_table_escapes_the_users_text(results):
    hostile = dataclasses.replace(results["cross_spectra"], window="<script>alert(1)</script>",
                                  unit=('<img src=x onerror="alert(2)">', "m&s"))
    page = hostile._repr_html_()
    assert "<script" not in page and "<img" not in page
    assert "&lt;script&gt;alert(1)&lt;/script&gt;" in page
    assert "x: &lt;img src=x onerror=&quot;alert(2)&quot;&gt;, y: m&amp;s" in page
    plain = results["three channels"]._repr_html_()
    assert plain.startswith('<table class="dunvel-result"><caption>LpsdResult</caption>')
    cells = dict(re.findall(r"<th[^>]*>([^<]*)</th><td[^>]*>([^<]*)</td>", plain))
    assert cells["channels"] == "3" and cells["frequencies"] == "38"
    assert (cells["window"], cells["unit"], cells["detrend"]) == ("Kaiser", "V", "series-mean")
    assert cells["arrays"].startswith("f, pxx, p, enbw") and len(plain) < 2000


# ---- channels ----------------------------------------------------------------------

# index, the rows of x that the result of that index is the spectrum of
INDICES = [
    ("first", 0, 0), ("last", 2, 2), ("negative", -1, 2), ("numpy int", np.int64(1), 1),
    ("list", [0, 2], [0, 2]), ("list reversed", [2, 0], [2, 0]), ("negative in list", [-3, -1],
                                                                  [0, 2]),
    ("one in a list", [1], [1]), ("array", np.array([1, 2]), [1, 2]),
    ("slice", slice(1, None), [1, 2]), ("slice backwards", slice(None, None, -1), [2, 1, 0]),
    ("slice of every channel", slice(None), [0, 1, 2]),
]


@pytest.mark.parametrize("index, rows", [case[1:] for case in INDICES], ids=[c[0] for c in INDICES])
def test_a_channel_index_gives_the_spectrum_of_those_channels_alone(results, x, index, rows):
    three = results["three channels"]
    picked = three[index]
    alone = lpsd(x[rows]).with_units("V")
    assert_identical(picked, alone)


@pytest.mark.parametrize("index, error, words", [
    (3, IndexError, "channel 3 is out of range for a result of 3 channels"),
    (-4, IndexError, "channel -4 is out of range for a result of 3 channels"),
    ([0, 5], IndexError, "channel 5 is out of range for a result of 3 channels"),
    (slice(5, None), IndexError, "the index slice(5, None, None) selects no channel of 3"),
    ([], IndexError, "the index [] selects no channel of 3"),
    ("pxx", TypeError, "a channel index must be an int, a list of ints or a slice, not str "
                       "(several channels: result[[0, 2]])"),
    (1.0, TypeError, "a channel index must be an int, a list of ints or a slice, not float"),
    ((0, 2), TypeError, "a channel index must be an int, a list of ints or a slice, not tuple"),
    (True, TypeError, "a channel index must be an int, a list of ints or a slice, not a bool"),
    ([0.0, 1.0], TypeError, "a list of channels must hold ints, as result[[0, 2]]"),
    ([True, False, True], TypeError, "a list of channels must hold ints, as result[[0, 2]]"),
], ids=str)
def test_a_channel_index_out_of_range_or_of_another_kind(results, index, error, words):
    with pytest.raises(error) as refusal:
        results["three channels"][index]
    assert str(refusal.value).startswith(words)


def test_a_result_of_one_channel_or_a_pair_takes_no_channel_index(results):
    with pytest.raises(TypeError, match=r"^this LpsdResult has one channel: index its arrays "
                                        r"\(result\.pxx\[j\]\), not the result$"):
        results["one channel"][0]
    with pytest.raises(TypeError, match="^a TransferFunction is one pair of channels and takes "
                                        "no channel index: x's density is its pxx, y's its pyy$"):
        results["transfer_function"][0]
    # A matrix of one channel is indexed as any matrix of channels.
    assert results["one channel of a matrix"][0] == results["one channel"]


def test_unpacking_still_gives_frequencies_and_density(results):
    three = results["three channels"]
    f, pxx = three
    assert f is three.f and pxx is three.pxx
    f, H = results["transfer_function"]
    assert H is results["transfer_function"].H
    assert three[1].f is three.f and three[[0, 1]].K is three.K


# ---- comparison --------------------------------------------------------------------

def test_equality_is_exact_and_a_bool(results, x):
    three = results["three channels"]
    assert (three == lpsd(x)) is True          # the units are not compared
    assert (three != lpsd(x)) is False
    nudged = three.pxx.copy()
    nudged[1, 7] = np.nextafter(nudged[1, 7], np.inf)
    close = dataclasses.replace(three, pxx=nudged)
    assert (three == close) is False and three != close
    np.testing.assert_allclose(close.pxx, three.pxx, rtol=1e-15)   # within a tolerance
    assert dataclasses.replace(three, window="Hanning") != three
    assert dataclasses.replace(three, overlap=0.5) != three
    assert dataclasses.replace(three, K=three.K.astype(np.float32)) != three
    assert dataclasses.replace(three, pxy=None, coherence=None) != three
    assert (three == "LpsdResult") is False and three != 3


def test_nan_equals_nan_and_the_class_must_be_the_same(results):
    one = results["one channel"]
    gaps = one.pxx.copy()
    gaps[::3] = np.nan
    assert dataclasses.replace(one, pxx=gaps) == dataclasses.replace(one, pxx=gaps.copy())
    cross = results["cross_spectra"]
    as_transfer = dunvel.TransferFunction(**{f.name: getattr(cross, f.name)
                                             for f in dataclasses.fields(cross)})
    assert as_transfer != cross and cross != as_transfer
    assert as_transfer == dunvel.TransferFunction(**vars(as_transfer))


def test_a_result_is_not_a_key(results):
    with pytest.raises(TypeError, match="unhashable"):
        {results["one channel"]}


# ---- units -------------------------------------------------------------------------

def test_the_units_of_every_array(results):
    pair = results["cross_spectra"].array_units()
    assert (pair["f"], pair["pxx"], pair["pyy"], pair["pxy"], pair["H"], pair["magnitude"],
            pair["phase"], pair["coherence"], pair["K"], pair["L"], pair["pyy_interval"]) == (
        "Hz", "V^2/Hz", "m^2/Hz", "V*m/Hz", "m/V", "m/V", "rad", "1", "1", "samples", "m^2/Hz")
    same = results["transfer_function"].array_units()
    assert same["H"] == same["magnitude_sigma"] == "1" and same["pxy"] == "V^2/Hz"
    compound = results["one channel"].with_units("m/s", "cycles/day").array_units()
    assert (compound["pxx"], compound["p"], compound["r"]) == (
        "(m/s)^2/(cycles/day)", "(m/s)^2", "cycles/day")
    unknown = results["one channel"].array_units()
    assert "pxx" not in unknown and unknown["f"] == "Hz" and unknown["dof"] == "1"
    three = results["three channels"]
    assert set(three.array_units()) == {name for name, value in vars(three).items()
                                        if isinstance(value, np.ndarray)}


def test_with_units_keeps_the_numbers_and_channels_keep_the_unit(results):
    three = results["three channels"]
    metres = three.with_units("m", frequency_unit="kHz")
    assert (metres.unit, metres.frequency_unit, three.unit) == ("m", "kHz", "V")
    assert metres == three and metres.pxx is three.pxx
    assert metres[2].unit == "m" and metres[[0, 1]].frequency_unit == "kHz"
    assert three.with_units(None).unit is None


@pytest.mark.parametrize("kind, unit, frequency_unit, error, words", [
    ("one channel", "", "Hz", ValueError, "unit must be a unit's text"),
    ("one channel", " V", "Hz", ValueError, "unit must be a unit's text"),
    ("one channel", "V,m", "Hz", ValueError, "unit must be a unit's text"),
    ("one channel", "V\nm", "Hz", ValueError, "unit must be a unit's text"),
    ("one channel", "V\u202e", "Hz", ValueError, "unit must be a unit's text"),
    ("one channel", "V", "", ValueError, "frequency_unit must be a unit's text"),
    ("one channel", 3, "Hz", TypeError, "unit must be a str (every channel of a result shares "
                                        "it) or None, not int"),
    ("three channels", ("V", "m", "A"), "Hz", TypeError, "unit must be a str"),
    ("one channel", "V", None, TypeError, "frequency_unit must be a str such as 'V' or 'm/s^2', "
                                          "not NoneType"),
    ("cross_spectra", ("V",), "Hz", ValueError, "unit of a pair must be one str or two (unit of "
                                                "x, unit of y), not 1"),
    ("cross_spectra", ("V", 2), "Hz", TypeError, "unit of y must be a str"),
    ("cross_spectra", 2.0, "Hz", TypeError, "unit must be one str or a pair (unit of x, unit of "
                                            "y), not float"),
])
def test_units_refused(results, kind, unit, frequency_unit, error, words):
    with pytest.raises(error) as refusal:
        results[kind].with_units(unit, frequency_unit)
    assert str(refusal.value).startswith(words)
