"""The command line dunvel: its tables against dunvel.lpsd and
dunvel.cross_spectra of the same samples with the same options, for every
kind of file it reads; its refusals (one line, exit status 2, no
traceback); its help; the files it writes through result.save and the
plotting functions."""
import argparse
import inspect
import io
import re
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import dunvel
from dunvel import cli

FS = 10.0
N = 4000
# Options of the tables checked on every kind of file: every one reaches
# the estimate as the package's keyword of the same name.
OPTIONS = ["--jdes", "40", "--window", "hanning", "--detrend", "linear"]
KEYWORDS = dict(jdes=40, window="hanning", detrend="linear")
DOCS = Path(__file__).resolve().parents[2] / "docs" / "cli.md"
PNG = b"\x89PNG\r\n\x1a\n"


@pytest.fixture(scope="module")
def samples():
    """Three channels as columns: whole numbers, so that int16 holds them."""
    rng = np.random.default_rng(20270101)
    noise = np.round(1000 * rng.standard_normal((N, 3)))
    noise[:, 1] += np.round(0.5 * noise[:, 0])
    noise[:, 2] += np.round(np.convolve(noise[:, 0], [0.3, 0.2, 0.1])[:N])
    return noise


def run(argv, capsys):
    """(status, stdout, stderr) of main(argv)."""
    status = cli.main([str(word) for word in argv])
    out, err = capsys.readouterr()
    return status, out, err


def table(out: str) -> np.ndarray:
    return np.loadtxt(io.StringIO(out), comments="#", ndmin=2)


def have_h5py():
    try:
        import h5py  # noqa: F401
    except ImportError:
        return False
    return True


needs_h5py = pytest.mark.skipif(not have_h5py(), reason="needs h5py (python3-h5py)")


# ---- Files of every kind: (arguments after FILE, the channels they hold as columns) ---

def npy_1d(path, x):
    np.save(path / "one.npy", x[:, 0])
    return [path / "one.npy"], x[:, :1]


def npy_columns(path, x):
    np.save(path / "cols.npy", x)
    return [path / "cols.npy"], x


def npy_rows(path, x):
    np.save(path / "rows.npy", x.T)
    return [path / "rows.npy", "--axis", "1"], x


def npy_fortran(path, x):
    np.save(path / "fortran.npy", np.asfortranarray(x))
    return [path / "fortran.npy"], x


def raw_int16_interleaved(path, x):
    x.astype("<i2").tofile(path / "rec.bin")
    return [path / "rec.bin", "--format", "int16", "--file-channels", "3"], x


def raw_float32_sequential(path, x):
    # A header of 12 bytes and a trailer that --count leaves out.
    with open(path / "rec.f32", "wb") as f:
        f.write(b"HEADER\x00\x01\x02\x03\x04\x05")
        f.write(x.T.astype("<f4").tobytes())
        f.write(b"trailer")
    return [path / "rec.f32", "--format", "float32", "--file-channels", "3", "--sequential",
            "--header", "12", "--count", str(N)], x


def raw_int32_interleaved(path, x):
    x.astype("<i4").tofile(path / "rec.i32")
    return [path / "rec.i32", "--format", "int32", "--file-channels", "3", "--interleaved"], x


def csv_text(path, x):
    np.savetxt(path / "rec.csv", x, delimiter=",", header="a,b,c")
    return [path / "rec.csv"], x


def blank_text(path, x):
    np.savetxt(path / "rec.txt", x, header="three columns, blanks between", comments="# ")
    return [path / "rec.txt"], x


def text_rows(path, x):
    np.savetxt(path / "rows.dat", x.T, delimiter=";")
    return [path / "rows.dat", "--axis", "1"], x


def hdf5_dataset(path, x):
    import h5py
    with h5py.File(path / "rec.h5", "w") as f:
        f.create_dataset("/run/adc", data=x)
        f.create_dataset("/run/other", data=np.zeros(3))
    return [path / "rec.h5", "--dataset", "/run/adc"], x


def hdf5_only_dataset_rows(path, x):
    import h5py
    with h5py.File(path / "only.hdf5", "w") as f:
        f.create_dataset("samples", data=x.T.astype(np.float32))
    return [path / "only.hdf5", "--axis", "1"], x.astype(np.float32).astype(np.float64)


FILES = [npy_1d, npy_columns, npy_rows, npy_fortran, raw_int16_interleaved,
         raw_float32_sequential, raw_int32_interleaved, csv_text, blank_text, text_rows,
         pytest.param(hdf5_dataset, marks=needs_h5py),
         pytest.param(hdf5_only_dataset_rows, marks=needs_h5py)]
FILE_IDS = lambda f: f.__name__  # noqa: E731


def channel_choices(held):
    """Every channel, one channel, and channels out of order (a subset no
    view can give), of the channels a file holds."""
    if held == 1:
        return [None, [0]]
    return [None, [1], [2, 0], [0, 2]]


@pytest.mark.parametrize("make", FILES, ids=FILE_IDS)
def test_spectrum_table_is_lpsd_of_the_same_samples(make, samples, tmp_path, capsys):
    arguments, columns = make(tmp_path, samples)
    for chosen in channel_choices(columns.shape[1]):
        extra = [] if chosen is None else ["--channels", ",".join(map(str, chosen))]
        status, out, err = run(["spectrum", *arguments, "--fs", FS, *OPTIONS, *extra], capsys)
        assert (status, err) == (0, "")
        picked = columns if chosen is None else columns[:, chosen]
        series = picked[:, 0] if picked.shape[1] == 1 else picked
        expected = dunvel.lpsd(series, FS, axis=0, **KEYWORDS)
        printed = table(out)
        np.testing.assert_array_equal(printed[:, 0], expected.f)
        np.testing.assert_array_equal(printed[:, 1:].T, np.atleast_2d(expected.asd))
        numbers = list(range(columns.shape[1])) if chosen is None else chosen
        labels = out.splitlines()[1].split("  ")
        assert [word for word in labels if word.startswith("ASD")] == [
            f"ASD ch{c} [V/sqrt(Hz)]" for c in numbers]


PAIR_FILES = [npy_columns, npy_rows, raw_int16_interleaved, raw_float32_sequential, csv_text,
              pytest.param(hdf5_dataset, marks=needs_h5py)]


@pytest.mark.parametrize("make", PAIR_FILES, ids=FILE_IDS)
@pytest.mark.parametrize("channels", [(0, 2), (2, 1)], ids=["0-to-2", "2-to-1"])
def test_coherence_and_transfer_tables_are_cross_spectra_of_the_same_samples(
        make, channels, samples, tmp_path, capsys):
    arguments, columns = make(tmp_path, samples)
    source, target = channels
    expected = dunvel.cross_spectra(columns[:, source], columns[:, target], FS, **KEYWORDS)
    pair = ["--input", source, "--output", target]
    status, out, err = run(["coherence", *arguments, "--fs", FS, *OPTIONS, *pair], capsys)
    assert (status, err) == (0, "")
    printed = table(out)
    np.testing.assert_array_equal(printed[:, 0], expected.f)
    np.testing.assert_array_equal(printed[:, 1], expected.coherence)
    status, out, err = run(["transfer", *arguments, "--fs", FS, *OPTIONS, *pair], capsys)
    assert (status, err) == (0, "")
    printed = table(out)
    np.testing.assert_array_equal(printed[:, 0], expected.f)
    np.testing.assert_array_equal(printed[:, 1], expected.magnitude)
    np.testing.assert_array_equal(printed[:, 2], np.degrees(expected.phase))
    assert f"from channel {source} to channel {target}" in out.splitlines()[0]


# (command line options, the package's keywords): each option reaches the estimate.
OPTION_CASES = {
    "defaults": ([], {}),
    "flattop-and-level": (["--window", "Flattop", "--psll", "90", "--jdes", "30"],
                          dict(window="Flattop", psll=90, jdes=30)),
    "catalogue-window-no-overlap": (["--window", "HFT95", "--overlap", "0", "--jdes", "25"],
                                    dict(window="HFT95", overlap=0.0, jdes=25)),
    "detrend-any-case": (["--detrend", "CONSTANT", "--jdes", "20"],
                         dict(detrend="constant", jdes=20)),
    "detrend-none": (["--detrend", "none", "--jdes", "20"], dict(detrend="none", jdes=20)),
    "detrend-series-linear": (["--detrend", "series-linear", "--jdes", "20"],
                              dict(detrend="series-linear", jdes=20)),
    "band": (["--fmin", "0.1", "--fmax", "2.5", "--jdes", "30"],
             dict(fmin=0.1, fmax=2.5, jdes=30)),
    "averages": (["--kdes", "20", "--kmin", "4", "--jdes", "30"],
                 dict(kdes=20.0, kmin=4, jdes=30)),
}


@pytest.mark.parametrize("case", sorted(OPTION_CASES))
def test_options_reach_the_estimates(case, samples, tmp_path, capsys):
    options, keywords = OPTION_CASES[case]
    np.save(tmp_path / "x.npy", samples)
    status, out, _ = run(["spectrum", tmp_path / "x.npy", "--fs", FS, "--channels", "0,1",
                          *options], capsys)
    assert status == 0
    expected = dunvel.lpsd(samples[:, :2], FS, axis=0, **keywords)
    np.testing.assert_array_equal(table(out)[:, 1:].T, expected.asd)
    status, out, _ = run(["transfer", tmp_path / "x.npy", "--fs", FS, "--input", 0,
                          "--output", 1, *options], capsys)
    assert status == 0
    pair = dunvel.transfer_function(samples[:, 0], samples[:, 1], FS, **keywords)
    np.testing.assert_array_equal(table(out)[:, 1], pair.magnitude)


def test_the_heading_says_what_was_analysed(samples, tmp_path, capsys):
    np.save(tmp_path / "x.npy", samples)
    status, out, _ = run(["spectrum", tmp_path / "x.npy", "--fs", FS, "--channels", "2",
                          "--unit", "m", "--jdes", "20"], capsys)
    expected = dunvel.lpsd(samples[:, 2], FS, jdes=20)
    heading, labels = out.splitlines()[:2]
    assert heading.startswith(f"# dunvel spectrum of channel 2 of {tmp_path / 'x.npy'}, "
                              f"fs 10 Hz: {expected.f.size} frequencies from ")
    assert heading.endswith(f"{expected.window} window, overlap {expected.overlap:.4g}, "
                            f"detrend series-mean")
    assert labels.split() == ["#", "f", "[Hz]", "ASD", "ch2", "[m/sqrt(Hz)]"]


def test_warnings_of_the_estimate_are_lines_on_stderr(samples, tmp_path, capsys):
    np.save(tmp_path / "x.npy", samples[:, 0])
    status, out, err = run(["spectrum", tmp_path / "x.npy", "--fs", FS, "--fmin", "1e-6",
                            "--jdes", "10"], capsys)
    assert status == 0 and out
    assert err.startswith("dunvel: warning: below f = ") and err.count("\n") == 1


def test_windows_lists_every_name_window_takes(capsys):
    status, out, _ = run(["windows"], capsys)
    assert status == 0
    assert out.splitlines() == ["Kaiser", "Flattop"] + dunvel.window_names()


# ---- The program as a process --------------------------------------------------------

def process(*argv, cwd):
    return subprocess.run([sys.executable, "-m", "dunvel", *map(str, argv)], cwd=cwd,
                          capture_output=True, text=True)


def test_python_m_dunvel_prints_what_main_prints(samples, tmp_path, capsys):
    np.save(tmp_path / "x.npy", samples)
    argv = ["spectrum", tmp_path / "x.npy", "--fs", FS, "--jdes", "30"]
    done = process(*argv, cwd=tmp_path)
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout == run(argv, capsys)[1]
    version = process("--version", cwd=tmp_path)
    assert (version.returncode, version.stdout) == (0, f"dunvel {dunvel.__version__}\n")


def test_console_script_is_installed_beside_the_interpreter(tmp_path):
    script = Path(sys.executable).parent / "dunvel"
    if not script.exists():
        pytest.skip(f"no console script {script}: the package is not installed here")
    done = subprocess.run([str(script), "--version"], capture_output=True, text=True)
    assert (done.returncode, done.stdout) == (0, f"dunvel {dunvel.__version__}\n")


def test_reading_a_npy_file_imports_neither_h5py_nor_matplotlib(samples, tmp_path):
    np.save(tmp_path / "x.npy", samples)
    program = ("import sys; from dunvel.cli import main; "
               f"status = main(['spectrum', {str(tmp_path / 'x.npy')!r}, '--fs', '10']); "
               "print(status, [m for m in ('h5py', 'matplotlib') if m in sys.modules])")
    done = subprocess.run([sys.executable, "-c", program], cwd=tmp_path, capture_output=True,
                          text=True)
    assert done.stdout.splitlines()[-1] == "0 []"


class GoneReader(io.StringIO):
    """A standard output whose reader went away (dunvel ... | head)."""

    def write(self, text):
        raise BrokenPipeError(32, "Broken pipe")

    def fileno(self):
        raise io.UnsupportedOperation("no file descriptor")


def test_a_reader_that_goes_away_ends_the_program_quietly(samples, tmp_path, capsys,
                                                           monkeypatch):
    np.save(tmp_path / "x.npy", samples)
    monkeypatch.setattr(sys, "stdout", GoneReader())
    assert cli.main(["spectrum", str(tmp_path / "x.npy"), "--fs", "10"]) == cli.BROKEN_PIPE
    assert capsys.readouterr().err == ""


# ---- Progress and Ctrl-C -------------------------------------------------------------

@pytest.mark.parametrize("flag, shown", [([], False), (["--progress"], True),
                                         (["--no-progress"], False)])
def test_progress_bar_on_stderr_when_asked(flag, shown, samples, tmp_path, capsys):
    np.save(tmp_path / "x.npy", samples)
    status, out, err = run(["spectrum", tmp_path / "x.npy", "--fs", FS, "--jdes", "20",
                            *flag], capsys)
    assert status == 0 and out
    # Without a terminal on stderr (as here) there is no bar unless asked.
    assert ("100%" in err) is shown


def test_ctrl_c_exits_130_quietly(samples, tmp_path, capsys, monkeypatch):
    np.save(tmp_path / "x.npy", samples)

    def interrupted(*args, **kwargs):
        raise KeyboardInterrupt

    monkeypatch.setattr(dunvel.densities, "lpsd", interrupted)
    monkeypatch.setattr(dunvel.cross, "transfer_function", interrupted)
    assert run(["spectrum", tmp_path / "x.npy", "--fs", FS], capsys) == (130, "", "")
    assert run(["transfer", tmp_path / "x.npy", "--fs", FS, "--input", "0", "--output", "1"],
               capsys) == (130, "", "")


# ---- Refusals --------------------------------------------------------------------------

@pytest.fixture
def files(tmp_path, samples):
    """A folder of files good and bad, by name."""
    np.save(tmp_path / "x.npy", samples)
    np.save(tmp_path / "one.npy", samples[:, 0])
    np.save(tmp_path / "three.npy", np.zeros((4, 4, 4)))
    with_nan = samples.copy()
    with_nan[100, 1] = np.nan
    np.save(tmp_path / "nan.npy", with_nan)
    np.savetxt(tmp_path / "nan.csv", with_nan, delimiter=",")
    (tmp_path / "garbage.npy").write_bytes(b"not a numpy file at all")
    (tmp_path / "words.csv").write_text("time,volts\n0,1\n1,2\n")
    (tmp_path / "empty.txt").write_text("# nothing but a comment\n")
    (tmp_path / "odd.bin").write_bytes(b"\x00" * 7)
    (tmp_path / "x.bin").write_bytes(samples.astype("<i2").tobytes())
    (tmp_path / "folder").mkdir()
    if have_h5py():
        import h5py
        with h5py.File(tmp_path / "two.h5", "w") as f:
            f["a"] = samples
            f["b"] = samples
            f.create_group("g")
    return tmp_path


x = ["spectrum", "x.npy", "--fs", "10"]
pair = ["coherence", "x.npy", "--fs", "10"]
# (arguments, words the message holds)
BAD_USES = {
    "no-command": ([], "required: COMMAND"),
    "unknown-command": (["spectra", "x.npy"], "invalid choice: 'spectra'"),
    "unknown-option": (x + ["--jdess", "10"], "unrecognized arguments: --jdess"),
    "no-fs": (["spectrum", "x.npy"], "required: --fs"),
    "no-file": (["spectrum", "--fs", "10"], "required: FILE"),
    "fs-not-a-number": (["spectrum", "x.npy", "--fs", "ten"], "--fs: invalid float value"),
    "fs-zero": (["spectrum", "x.npy", "--fs", "0"], "--fs must be above 0"),
    "fs-nan": (["spectrum", "x.npy", "--fs", "nan"], "--fs must be finite"),
    "channel-out-of-range": (x + ["--channels", "3"], "channel 3 is out of range: x.npy holds "
                                                      "3 channels, 0 to 2"),
    "channel-negative": (x + ["--channels", "-1"], "channel numbers count from 0"),
    "channel-twice": (x + ["--channels", "0,0"], "names a channel twice"),
    "channel-not-a-number": (x + ["--channels", "a"], "'a' is not a channel number"),
    "channel-of-one": (["spectrum", "one.npy", "--fs", "10", "--channels", "1"],
                       "holds 1 channel, 0"),
    "input-out-of-range": (pair + ["--input", "5", "--output", "0"], "--input channel 5 is out "
                                                                     "of range"),
    "output-out-of-range": (pair + ["--input", "0", "--output", "9"], "--output channel 9 is "
                                                                      "out of range"),
    "no-output": (pair + ["--input", "0"], "required: --output"),
    "same-channel": (pair + ["--input", "1", "--output", "1"], "the same channel, 1"),
    "pair-of-one-channel": (["transfer", "one.npy", "--fs", "10", "--input", "0", "--output",
                             "1"], "holds one channel; transfer needs two"),
    "no-such-file": (["spectrum", "missing.npy", "--fs", "10"], "cannot open missing.npy: No "
                                                                "such file"),
    "a-folder": (["spectrum", "folder", "--fs", "10"], "folder is a directory"),
    "not-a-npy-file": (["spectrum", "garbage.npy", "--fs", "10"], "is not a .npy file"),
    "three-dimensions": (["spectrum", "three.npy", "--fs", "10"], "three.npy"),
    "not-finite": (["spectrum", "nan.npy", "--fs", "10", "--channels", "2,1"],
                   "nan.npy: sample 100 of channel 1 is NaN"),
    "not-finite-pair": (["transfer", "nan.npy", "--fs", "10", "--input", "1", "--output", "0"],
                        "nan.npy: sample 100 of channel 1 is NaN"),
    "not-finite-text": (["spectrum", "nan.csv", "--fs", "10"],
                        "nan.csv: sample 100 of channel 1 is nan"),
    "words-in-text": (["spectrum", "words.csv", "--fs", "10"], "cannot read words.csv as text "
                                                               "columns of numbers"),
    "empty-text": (["spectrum", "empty.txt", "--fs", "10"], "empty.txt holds no numbers"),
    "raw-not-whole-frames": (["spectrum", "odd.bin", "--fs", "10", "--format", "int16"],
                             "are not a whole number of int16 samples (2 bytes each)"),
    "raw-count-too-large": (["spectrum", "x.bin", "--fs", "10", "--format", "int16",
                             "--file-channels", "3", "--count", "4001"], "needs 24006 bytes"),
    "raw-header-too-large": (["spectrum", "odd.bin", "--fs", "10", "--format", "int16",
                              "--header", "8"], "beyond the end of odd.bin"),
    "raw-option-of-npy": (x + ["--header", "4"], "--header is for raw samples"),
    "axis-of-raw": (["spectrum", "x.bin", "--fs", "10", "--format", "int16", "--axis", "1"],
                    "--axis is for .npy, HDF5 and text files"),
    "axis-of-one-dimension": (["spectrum", "one.npy", "--fs", "10", "--axis", "1"],
                              "--axis 1 is out of range"),
    "unknown-format": (x + ["--format", "wav"], "invalid choice: 'wav'"),
    "unknown-window": (x + ["--window", "nope"], "--window: unknown window 'nope'"),
    "psll-out-of-range": (x + ["--psll", "3"], "--psll of a Kaiser window must be"),
    "overlap-out-of-range": (x + ["--overlap", "1.5"], "--overlap must lie in [0, 1)"),
    "jdes-too-small": (x + ["--jdes", "1"], "--jdes must be at least 2"),
    "jdes-not-whole": (x + ["--jdes", "2.5"], "'2.5' is not a whole number"),
    "fmax-above-nyquist": (x + ["--fmax", "6"], "--fmax must be at most fs/2"),
    "confidence-out-of-range": (x + ["--confidence", "1"], "--confidence must lie in (0, 1)"),
    "unknown-detrend": (x + ["--detrend", "quadratic"], "invalid choice: 'quadratic'"),
    "too-few-samples": (x + ["--kmin", "5000"], "4000 samples are too few for kmin = 5000"),
    "out-suffix": (x + ["--out", "result.txt"], "--out must name a .h5, .hdf5, .npz, .csv file"),
    "out-folder-missing": (x + ["--out", "nowhere/result.npz"], "does not exist"),
    "plot-folder-missing": (x + ["--plot", "nowhere/asd.png"], "does not exist"),
    "out-overwrites-input": (["spectrum", "nan.csv", "--fs", "10", "--out", "nan.csv"],
                             "would overwrite the file analysed"),
    "hdf5-no-dataset-named": (["spectrum", "two.h5", "--fs", "10"], "two.h5 holds 2 datasets "
                                                                    "(/a, /b); name one"),
    "hdf5-no-such-dataset": (["spectrum", "two.h5", "--fs", "10", "--dataset", "/c"],
                             "two.h5 holds no dataset /c"),
    "hdf5-group": (["spectrum", "two.h5", "--fs", "10", "--dataset", "g"], "is a group"),
    "dataset-of-npy": (x + ["--dataset", "/a"], "--dataset is for HDF5 files"),
}
HDF5_CASES = {"hdf5-no-dataset-named", "hdf5-no-such-dataset", "hdf5-group"}


@pytest.mark.parametrize("case", sorted(BAD_USES))
def test_bad_use_is_one_line_and_status_2(case, files, capsys, monkeypatch):
    if case in HDF5_CASES and not have_h5py():
        pytest.skip("needs h5py (python3-h5py)")
    monkeypatch.chdir(files)
    arguments, words = BAD_USES[case]
    status, out, err = run(arguments, capsys)
    assert status == 2
    assert out == ""
    assert err.startswith("dunvel: error: ") and err.endswith("\n") and err.count("\n") == 1
    assert words in err


@pytest.mark.parametrize("case", ["no-fs", "no-such-file", "not-finite", "unknown-window",
                                  "words-in-text"])
def test_bad_use_of_the_process_shows_no_traceback(case, files):
    arguments, words = BAD_USES[case]
    done = process(*arguments, cwd=files)
    assert done.returncode == 2
    assert done.stdout == ""
    assert done.stderr.startswith("dunvel: error: ") and done.stderr.count("\n") == 1
    assert words in done.stderr and "Traceback" not in done.stderr


def test_a_file_name_with_a_newline_stays_on_one_line(files, capsys, monkeypatch):
    monkeypatch.chdir(files)
    status, _, err = run(["spectrum", "two\nlines.npy", "--fs", "10"], capsys)
    assert status == 2 and err.count("\n") == 1 and "two\\nlines.npy" in err


# ---- Help ------------------------------------------------------------------------------

@pytest.mark.parametrize("command", ["spectrum", "coherence", "transfer", "windows"])
def test_help_of_each_command_has_its_usage_and_an_example(command, capsys):
    status, out, err = run([command, "--help"], capsys)
    assert (status, err) == (0, "")
    assert out.startswith(f"usage: dunvel {command}")
    example = out.split("example:\n", 1)[1].splitlines()[0]
    assert example.startswith(f"  dunvel {command}")
    if command != "windows":
        assert "numbered from 0" in out


def test_help_of_the_program_lists_the_commands_and_exit_statuses(capsys):
    status, out, _ = run(["--help"], capsys)
    assert status == 0 and out.startswith("usage: dunvel")
    for command in ("spectrum", "coherence", "transfer", "windows"):
        assert f"\n  {command} " in out
    for code in (0, 1, 2, 130):
        assert f"\n  {code} " in out
    assert "dunvel spectrum data.npy --fs 100 | head" in out


def test_every_example_of_the_help_parses(capsys):
    parser = cli._parser()
    helps = [run(["--help"], capsys)[1]] + [run([c, "--help"], capsys)[1]
                                             for c in ("spectrum", "coherence", "transfer")]
    examples = [line.split()[1:] for text in helps for line in text.splitlines()
                if line.startswith("  dunvel ")]
    assert len(examples) == 6
    for words in examples:
        words = [w for w in words if w not in ("|", "head")]
        assert parser.parse_args(words).command == words[0]


def options_of(command):
    parser = cli._parser()
    sub = next(a for a in parser._actions if isinstance(a, argparse._SubParsersAction))
    return {s for action in sub.choices[command]._actions for s in action.option_strings
            if s.startswith("--") and s != "--help"}


def test_docs_name_every_option_and_no_other():
    text = DOCS.read_text()
    named = set()
    for command in ("spectrum", "coherence", "transfer", "windows"):
        named |= options_of(command)
        assert f"dunvel {command}" in text
    for option in named:
        assert f"`{option}" in text, f"docs/cli.md does not describe {option}"
    documented = set(re.findall(r"`(--[a-z][a-z-]*)", text))
    assert documented - named - {"--version", "--help"} == set()
    for code in (0, 1, 2, 130, 141):
        assert f"| {code} |" in text


@pytest.mark.parametrize("word", ["window", "psll", "jdes", "kdes", "kmin", "detrend",
                                  "confidence"])
def test_docs_and_help_give_the_defaults_of_lpsd(word, capsys):
    default = inspect.signature(dunvel.lpsd).parameters[word].default
    shown = default if isinstance(default, str) else f"{default:g}"
    row = next(line for line in DOCS.read_text().splitlines()
               if line.startswith(f"| `--{word} "))
    assert row.rstrip(" |").endswith(f"| `{shown}`" if isinstance(default, str) else
                                     f"| {shown}")
    help_text = " ".join(run(["spectrum", "--help"], capsys)[1].split())
    help_text = help_text.split("the analysis", 1)[1]
    # The option's entry runs up to the next option and its metavar.
    entry = re.split(r" --[a-z-]+ [A-Z]+ ", help_text.split(f"--{word} ", 1)[1])[0]
    assert f"{shown} (default)" in entry or f"(default {shown})" in entry


# ---- Files written: result.save, dunvel.load, the plotting functions ------------------

@pytest.mark.parametrize("suffix", [".h5", ".npz", ".csv"])
def test_out_writes_what_load_gives_back(suffix, samples, tmp_path, capsys):
    if suffix == ".h5" and not have_h5py():
        pytest.skip("needs h5py (python3-h5py)")
    np.save(tmp_path / "x.npy", samples)
    data = tmp_path / "x.npy"
    cases = [
        (["spectrum", data, "--channels", "0,2", "--unit", "m"],
         dunvel.lpsd(samples[:, [0, 2]], FS, axis=0, confidence=0.9, **KEYWORDS)),
        (["coherence", data, "--input", "0", "--output", "1"],
         dunvel.cross_spectra(samples[:, 0], samples[:, 1], FS, confidence=0.9, **KEYWORDS)),
        (["transfer", data, "--input", "2", "--output", "0"],
         dunvel.transfer_function(samples[:, 2], samples[:, 0], FS, confidence=0.9,
                                  **KEYWORDS)),
    ]
    for arguments, expected in cases:
        path = tmp_path / f"{arguments[0]}{suffix}"
        status, out, err = run([*arguments, "--fs", FS, *OPTIONS, "--confidence", "0.9",
                                "--out", path], capsys)
        assert (status, err) == (0, "")
        assert out.startswith(f"dunvel: wrote {path}: ") and out.count("\n") == 1
        loaded = dunvel.load(path)
        assert type(loaded) is type(expected)
        assert loaded == expected
        if arguments[0] == "spectrum":
            assert loaded.unit == "m"


def test_plot_of_a_spectrum_is_a_png_and_the_table_stays_on_stdout(samples, tmp_path,
                                                                  capsys, pyplot):
    np.save(tmp_path / "x.npy", samples)
    figure = tmp_path / "asd.png"
    status, out, err = run(["spectrum", tmp_path / "x.npy", "--fs", FS, "--jdes", "20",
                            "--plot", figure], capsys)
    assert status == 0
    assert table(out).shape[1] == 4
    assert err == f"dunvel: wrote {figure}: ASD of channels 0 to 2 of {tmp_path / 'x.npy'}\n"
    assert figure.read_bytes()[:8] == PNG


@pytest.mark.parametrize("command", ["coherence", "transfer"])
def test_plot_of_a_pair_is_a_png(command, samples, tmp_path, capsys, pyplot):
    np.save(tmp_path / "x.npy", samples)
    figure = tmp_path / f"{command}.png"
    status, out, err = run([command, tmp_path / "x.npy", "--fs", FS, "--jdes", "20",
                            "--input", "0", "--output", "1", "--plot", figure], capsys)
    assert status == 0 and table(out).shape[1] == (2 if command == "coherence" else 3)
    assert err.startswith(f"dunvel: wrote {figure}: ")
    assert figure.read_bytes()[:8] == PNG


def test_out_and_plot_together_say_both_on_stdout(samples, tmp_path, capsys, pyplot):
    np.save(tmp_path / "x.npy", samples)
    status, out, err = run(["spectrum", tmp_path / "x.npy", "--fs", FS, "--jdes", "20",
                            "--out", tmp_path / "r.npz", "--plot", tmp_path / "asd.svg"],
                           capsys)
    assert (status, err) == (0, "")
    assert [line.split(":")[1] for line in out.splitlines()] == [
        f" wrote {tmp_path / 'r.npz'}", f" wrote {tmp_path / 'asd.svg'}"]


def test_plot_suffix_matplotlib_does_not_write_is_refused(samples, tmp_path, capsys, pyplot):
    np.save(tmp_path / "x.npy", samples)
    status, out, err = run(["spectrum", tmp_path / "x.npy", "--fs", FS, "--plot",
                            tmp_path / "asd.docx"], capsys)
    assert status == 2 and out == ""
    assert err.startswith("dunvel: error: --plot must name a file Matplotlib writes (")
