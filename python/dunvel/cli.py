"""The command line ``dunvel``: the spectrum of the channels of a file, or the
coherence or transfer function of two of its channels, printed as a table,
written to a result file or drawn into a figure.

The file is read in blocks where the package can (a ``.npy`` file, raw
samples through a memory map, an HDF5 dataset) and never held whole; a text
file of columns is loaded. Every refusal is one line on the standard error
stream and exit status 2.
"""
from __future__ import annotations

import argparse
import contextlib
import inspect
import os
import re
import sys
import textwrap
import warnings
from dataclasses import dataclass

import numpy as np

from . import __version__
from ._blocks import _npy_shape, channel_source
from ._options import DETREND_WORDS
from . import densities

# The defaults of the analysis' options, as dunvel.lpsd has them, for the help.
_DEFAULTS = {name: parameter.default
             for name, parameter in inspect.signature(densities.lpsd).parameters.items()}

# Exit statuses.
OK = 0
FAILED = 1        # the work could not be done for a reason other than the request
BAD_USE = 2       # the request was refused: options, files, channels, the analysis' refusals
BROKEN_PIPE = 141  # the reader of the standard output went away (128 + SIGPIPE)
INTERRUPTED = 130  # Ctrl-C (128 + SIGINT)

# Raw sample types, as the package's raw reader takes them: little-endian.
RAW_TYPES = {"int16": "<i2", "int32": "<i4", "float32": "<f4", "float64": "<f8"}
FORMATS = ("npy", "hdf5", "text") + tuple(RAW_TYPES)
# Suffixes that name a file format without --format.
_HDF5_SUFFIXES = (".h5", ".hdf5", ".he5")
# Suffixes result.save chooses its format by.
RESULT_SUFFIXES = (".h5", ".hdf5", ".npz", ".csv")
# Options of the analysis, as the package names them (the same words with
# "--" in front on the command line).
_ANALYSIS_WORDS = ("fs", "window", "psll", "jdes", "kdes", "kmin", "fmin", "fmax", "overlap",
                   "detrend", "confidence")
# The width the help is laid out in, whatever the terminal, so that it reads
# the same everywhere.
_HELP_WIDTH = 88


class CommandError(Exception):
    """A refusal of the command, shown as one line; status as it exits."""

    def __init__(self, message: str, status: int = BAD_USE):
        super().__init__(message)
        self.status = status


class _Parser(argparse.ArgumentParser):
    """argparse with its refusals raised as CommandError rather than printed
    under the usage and exited from."""

    def error(self, message):
        raise CommandError(f"{message} (see {self.prog} --help)")


def _formatter(prog):
    return argparse.RawDescriptionHelpFormatter(prog, width=_HELP_WIDTH, max_help_position=30)


def _shown(text) -> str:
    """Text of a file name or a message on one line: control characters
    (a newline in a file name) escaped."""
    text = str(text)
    if text.isprintable():
        return text
    return "".join(c if c.isprintable() else repr(c)[1:-1] for c in text)


# ---- Arguments -------------------------------------------------------------------

def _channel_number(text: str) -> int:
    try:
        number = int(text, 10)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a channel number") from None
    if number < 0:
        raise argparse.ArgumentTypeError(f"channel numbers count from 0, not {number}")
    return number


def _channel_list(text: str) -> list[int]:
    numbers = [_channel_number(word.strip()) for word in text.split(",")]
    if len(set(numbers)) != len(numbers):
        raise argparse.ArgumentTypeError(f"{text!r} names a channel twice")
    return numbers


def _whole(text: str) -> int:
    try:
        return int(text, 10)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a whole number") from None


def _byte_count(text: str) -> int:
    number = _whole(text)
    if number < 0:
        raise argparse.ArgumentTypeError(f"a number of bytes must be at least 0, not {number}")
    return number


def _sample_count(text: str) -> int:
    number = _whole(text)
    if number < 1:
        raise argparse.ArgumentTypeError(f"a number of samples must be at least 1, not {number}")
    return number


def _file_channels(text: str) -> int:
    number = _whole(text)
    if number < 1:
        raise argparse.ArgumentTypeError(f"a file holds at least 1 channel, not {number}")
    return number


def _detrend_word(text: str) -> str:
    return text.lower()


_EPILOG_FILES = """\
files:
  FILE.npy                  1-D, or 2-D with the channels as columns (--axis 1: as rows)
  FILE.h5 --dataset /path   an HDF5 dataset, 1-D or 2-D as a .npy file (needs h5py)
  FILE --format int16 ...   raw little-endian samples: int16, int32, float32 or float64,
                            --file-channels of them, --interleaved or --sequential
  FILE.csv, FILE.txt, ...   text: one column per channel, separated by commas, semicolons
                            or blanks; lines beginning with # are skipped

Channels are numbered from 0, in the file's order."""

_EXIT_STATUSES = """\
exit status:
  0    done
  1    failed: a module it needs is missing (h5py, Matplotlib), or an unexpected failure
  2    refused: bad use, a file that does not exist or cannot be read, a channel out of
       range, options the analysis refuses
  130  interrupted (Ctrl-C)
  141  the reader of the table went away before its end (as 'dunvel ... | head' does)"""


def _add_input(parser: argparse.ArgumentParser) -> None:
    group = parser.add_argument_group("the file")
    group.add_argument("file", metavar="FILE", help="the samples (see 'files' below)")
    group.add_argument("--fs", type=float, required=True, metavar="HZ",
                       help="sampling frequency in Hz (required)")
    group.add_argument("--format", choices=FORMATS, metavar="FORMAT",
                       help="npy, hdf5, text, or raw samples: int16, int32, float32, float64 "
                            "(default: by the suffix; text for any other)")
    group.add_argument("--axis", type=int, choices=(0, 1), metavar="AXIS",
                       help="axis of a 2-D .npy, HDF5 or text array along which the samples "
                            "run: 0 (default, one channel per column) or 1 (one per row)")
    group.add_argument("--dataset", metavar="PATH",
                       help="the dataset of an HDF5 file (may be left out when the file holds "
                            "one)")
    group.add_argument("--file-channels", type=_file_channels, metavar="N",
                       help="raw: channels stored in the file (default 1)")
    layout = group.add_mutually_exclusive_group()
    layout.add_argument("--interleaved", dest="sequential", action="store_false", default=None,
                        help="raw: frames of one sample of every channel (default)")
    layout.add_argument("--sequential", dest="sequential", action="store_true", default=None,
                        help="raw: the channels one after another, each --count samples")
    group.add_argument("--header", type=_byte_count, metavar="BYTES",
                       help="raw: bytes before the first sample (default 0)")
    group.add_argument("--count", type=_sample_count, metavar="N",
                       help="raw: samples of each channel (default: as many as the file holds)")


def _add_analysis(parser: argparse.ArgumentParser) -> None:
    group = parser.add_argument_group("the analysis (defaults as dunvel.lpsd has them)")
    group.add_argument("--window", metavar="NAME",
                       help=f"{_DEFAULTS['window']} (default), Flattop or a catalogue name, "
                            "any case ('dunvel windows' lists them)")
    group.add_argument("--psll", type=float, metavar="DB",
                       help=f"peak side-lobe level of a Kaiser or Flattop window, whole dB "
                            f"(default {_DEFAULTS['psll']:g})")
    group.add_argument("--jdes", type=_whole, metavar="N",
                       help=f"desired number of frequencies (default {_DEFAULTS['jdes']})")
    group.add_argument("--kdes", type=float, metavar="N",
                       help=f"desired number of averages (default {_DEFAULTS['kdes']:g})")
    group.add_argument("--kmin", type=_whole, metavar="N",
                       help=f"least number of averages (default {_DEFAULTS['kmin']})")
    group.add_argument("--fmin", type=float, metavar="HZ",
                       help="lowest frequency (default: the lowest the window allows)")
    group.add_argument("--fmax", type=float, metavar="HZ",
                       help="highest frequency (default: the highest below fs/2 the window "
                            "allows)")
    group.add_argument("--overlap", type=float, metavar="FRACTION",
                       help="fraction of a segment shared with the next, 0 to below 1 "
                            "(default: the window's recommended overlap)")
    group.add_argument("--detrend", type=_detrend_word, choices=sorted(DETREND_WORDS),
                       metavar="WORD",
                       help=f"what is removed before the transform: {_DEFAULTS['detrend']} "
                            f"(default) or series-linear, of the whole series; constant or "
                            f"linear, of each segment; none. Any case; mean, segment-mean "
                            f"and segment-linear spell series-mean, constant and linear")
    group.add_argument("--confidence", type=float, metavar="LEVEL",
                       help=f"level of the intervals kept in --out, above 0 and below 1 "
                            f"(default {_DEFAULTS['confidence']:g})")


def _add_output(parser: argparse.ArgumentParser, plot_help: str, unit: bool = False) -> None:
    group = parser.add_argument_group("the output")
    group.add_argument("--out", metavar="RESULT",
                       help="write the result to RESULT (.h5, .hdf5, .npz or .csv) instead "
                            "of printing the table")
    group.add_argument("--plot", metavar="FIGURE", help=plot_help)
    if unit:
        group.add_argument("--unit", metavar="UNIT",
                           help="unit of the samples, for the table, the figure and --out "
                                "(default: V in the table and the figure, none in --out)")
    group.add_argument("--progress", action=argparse.BooleanOptionalAction, default=None,
                       help="draw a progress bar on the standard error stream (default: when "
                            "it is a terminal)")


def _wrapped(text: str) -> str:
    return textwrap.fill(text, width=_HELP_WIDTH)


# The commands, each with its line of the program's help.
_COMMANDS = (
    ("spectrum", "amplitude spectral density of channels"),
    ("coherence", "magnitude-squared coherence of two channels"),
    ("transfer", "transfer function from one channel to another"),
    ("windows", "the names --window takes"),
)


def _parser() -> _Parser:
    listed = "\n".join(f"  {name:<11}{summary}" for name, summary in _COMMANDS)
    parser = _Parser(
        prog="dunvel", formatter_class=_formatter,
        description=_wrapped("Spectra on a logarithmic frequency axis (LPSD) of the channels "
                             "of a file: .npy, HDF5, raw samples or text columns, read in "
                             "blocks where they can be.") + f"\n\ncommands:\n{listed}",
        epilog="examples:\n"
               "  dunvel spectrum data.npy --fs 100 | head\n"
               "  dunvel coherence rec.bin --format int16 --file-channels 4 --fs 1000 "
               "--input 0 --output 3\n"
               "  dunvel transfer run.h5 --dataset /adc --fs 2e3 --input 0 --output 1 "
               "--plot bode.png\n\n"
               + _wrapped("Channels are numbered from 0. 'dunvel COMMAND --help' tells more.")
               + "\n\n" + _EXIT_STATUSES)
    parser.add_argument("--version", action="version", version=f"dunvel {__version__}",
                        help="print the version and exit")
    commands = parser.add_subparsers(dest="command", metavar="COMMAND", parser_class=_Parser,
                                     help=", ".join(name for name, _ in _COMMANDS))
    commands.required = True

    spectrum = commands.add_parser(
        "spectrum", formatter_class=_formatter,
        description=_wrapped("The amplitude spectral density of one or several channels of "
                             "FILE (dunvel.lpsd). Without --out, prints a table: the "
                             "frequency and the ASD of each channel, in units of the "
                             "samples per root hertz."),
        epilog="example:\n  dunvel spectrum data.npy --fs 100 --channels 0,2 --window "
               "Hanning --plot asd.png\n\n" + _EPILOG_FILES)
    _add_input(spectrum)
    channels = spectrum.add_argument_group("the channels (numbered from 0)")
    channels.add_argument("--channels", type=_channel_list, metavar="LIST",
                          help="channels to analyse, e.g. 0,2 (default: every channel)")
    _add_analysis(spectrum)
    _add_output(spectrum, "draw the ASD (dunvel.plot_asd) into FIGURE (.png, .pdf, .svg, ...)",
                unit=True)
    spectrum.set_defaults(run=_run_spectrum)

    for name, description, plot_help, example in (
            ("coherence",
             "The magnitude-squared coherence of two channels of FILE (dunvel.cross_spectra). "
             "Without --out, prints a table: the frequency and the coherence, 0 to 1.",
             "draw the coherence (dunvel.plot_coherence) into FIGURE (.png, .pdf, ...)",
             "dunvel coherence pair.csv --fs 50 --input 0 --output 1 --jdes 200"),
            ("transfer",
             "The transfer function from the input channel to the output channel of FILE, "
             "pxy / pxx (dunvel.transfer_function). Without --out, prints a table: the "
             "frequency, the magnitude and the phase in degrees.",
             "draw the Bode plot (dunvel.plot_bode) into FIGURE (.png, .pdf, ...)",
             "dunvel transfer loop.npy --fs 1e3 --input 1 --output 0 --out tf.h5")):
        command = commands.add_parser(name, formatter_class=_formatter,
                                      description=_wrapped(description),
                                      epilog=f"example:\n  {example}\n\n{_EPILOG_FILES}")
        _add_input(command)
        channels = command.add_argument_group("the channels (numbered from 0)")
        channels.add_argument("--input", type=_channel_number, required=True, metavar="CH",
                              help="the input channel, x (required)")
        channels.add_argument("--output", type=_channel_number, required=True, metavar="CH",
                              help="the output channel, y (required)")
        _add_analysis(command)
        _add_output(command, plot_help)
        command.set_defaults(run=_run_pair)

    windows = commands.add_parser(
        "windows", formatter_class=_formatter,
        description=_wrapped("Lists the names --window takes, one a line: Kaiser and "
                             "Flattop (designed for --psll), then the catalogue."),
        epilog="example:\n  dunvel windows | grep HFT")
    windows.set_defaults(run=_run_windows)
    return parser


# ---- Reading the file ------------------------------------------------------------

class _Selected:
    """Some channels of a series that slices like an array (an h5py dataset,
    a memory map), presented with the samples along the first axis and only
    those channels; each slice of samples reads one block of the channels
    from the lowest to the highest named."""

    def __init__(self, base, along: int, columns: list[int]):
        self.base = base
        self.along = along
        self.columns = columns
        self.first = min(columns)
        self.last = max(columns) + 1
        self.picked = [c - self.first for c in columns]
        length = base.shape[along]
        self.shape = (length,) if len(columns) == 1 else (length, len(columns))
        self.dtype = base.dtype

    def __getitem__(self, key):
        samples = key[0] if isinstance(key, tuple) else key
        if self.along == 0:
            block = np.asarray(self.base[samples, self.first:self.last])
        else:
            block = np.asarray(self.base[self.first:self.last, samples]).T
        block = block[:, self.picked]
        return block[:, 0] if len(self.columns) == 1 else block


@dataclass
class _Source:
    """The channels of the file: ``series`` (1-D, or 2-D with the samples
    along ``along``) of ``channels`` channels of ``length`` samples."""

    name: str
    series: object
    channels: int
    length: int
    along: int = 0
    # The path itself, for a .npy file the library reads by its name.
    path: str | None = None

    def select(self, columns: list[int] | None):
        """(series, axis) of the channels named, in that order, for the
        estimates: the file itself, a view of it, or one read block by block."""
        if columns is None or columns == list(range(self.channels)):
            if self.path is not None:
                return self.path, self.along
            return self.series, self.along
        series = self.series
        if len(columns) == 1 and series.ndim == 1:
            return (self.path or series), 0
        if isinstance(series, np.ndarray):
            # A memory map (or an array in memory): a view where the
            # channels are evenly spaced and increasing, read by the
            # library; else the block reader.
            step = columns[1] - columns[0] if len(columns) > 1 else 1
            if step > 0 and columns == list(range(columns[0], columns[-1] + 1, step)):
                picked = slice(columns[0], columns[-1] + 1, step)
                if len(columns) == 1:
                    picked = columns[0]
                view = series[:, picked] if self.along == 0 else series[picked, :]
                return view, (0 if view.ndim == 1 else self.along)
            if not isinstance(series, np.memmap):
                return np.take(series, columns, axis=1 - self.along), self.along
        return _Selected(series, self.along, columns), 0


def _readable(path: str) -> None:
    """Refuses a path that does not name a file this process can read."""
    try:
        with open(path, "rb"):
            pass
    except IsADirectoryError:
        raise CommandError(f"{_shown(path)} is a directory, not a file") from None
    except OSError as error:
        raise CommandError(f"cannot open {_shown(path)}: {error.strerror or error}") from None


def _file_format(args) -> str:
    if args.format is not None:
        return args.format
    lower = args.file.lower()
    if lower.endswith(".npy"):
        return "npy"
    if lower.endswith(_HDF5_SUFFIXES) or args.dataset is not None:
        return "hdf5"
    return "text"


_FORMAT_NOUNS = {"npy": "a .npy file", "hdf5": "an HDF5 file", "text": "a text file"}


def _refuse_options_of_other_formats(args, form: str) -> None:
    raw_options = {"--file-channels": args.file_channels, "--header": args.header,
                   "--count": args.count, "--interleaved/--sequential": args.sequential}
    if form not in RAW_TYPES:
        for option, value in raw_options.items():
            if value is not None:
                raise CommandError(f"{option} is for raw samples (--format "
                                   f"{'|'.join(RAW_TYPES)}), not {_FORMAT_NOUNS[form]}")
    elif args.axis is not None:
        raise CommandError("--axis is for .npy, HDF5 and text files; the layout of raw "
                           "samples is --interleaved or --sequential")
    if args.dataset is not None and form != "hdf5":
        noun = _FORMAT_NOUNS.get(form, "raw samples")
        raise CommandError(f"--dataset is for HDF5 files, not {noun}")


def _two_dimensional(name: str, shape, along: int) -> tuple[int, int]:
    """(channels, length) of an array of the shape, the samples along ``along``."""
    if len(shape) == 1:
        if along != 0:
            raise CommandError(f"--axis {along} is out of range for {name}, of one dimension")
        return 1, int(shape[0])
    if len(shape) != 2:
        raise CommandError(f"{name} must hold a 1-D or 2-D array, not one of shape "
                           f"{tuple(shape)}")
    return int(shape[1 - along]), int(shape[along])


def _npy_source(args) -> _Source:
    along = args.axis or 0
    try:
        dimensions = len(_npy_shape(args.file))
    except Exception:  # not a .npy file: the library says what is wrong with it below
        dimensions = None
    # The library checks the header against the file, with messages naming
    # the file and the byte.
    channel_source(args.file, _shown(args.file), axis=along if dimensions == 2 else 0)
    mapped = np.load(args.file, mmap_mode="r", allow_pickle=False)
    channels, length = _two_dimensional(_shown(args.file), mapped.shape, along)
    return _Source(_shown(args.file), mapped, channels, length, along, path=args.file)


def _raw_source(args) -> _Source:
    name = _shown(args.file)
    dtype = np.dtype(RAW_TYPES[args.format])
    channels = args.file_channels or 1
    header = args.header or 0
    size = os.path.getsize(args.file)
    if header > size:
        raise CommandError(f"--header {header} is beyond the end of {name}, of {size} bytes")
    frame = channels * dtype.itemsize
    available = size - header
    if args.count is None:
        if available % frame:
            what = (f"{args.format} samples ({frame} bytes each)" if channels == 1 else
                    f"{args.format} samples of {channels} channels ({frame} bytes at a time)")
            raise CommandError(f"the {available} bytes of {name} after its header are not a "
                               f"whole number of {what}; give --count")
        length = available // frame
    else:
        length = args.count
        if length * frame > available:
            raise CommandError(f"--count {length} of {channels} channel(s) needs "
                               f"{length * frame} bytes after the header, but {name} holds "
                               f"{available}")
    if length == 0:
        raise CommandError(f"{name} holds no sample after its header of {header} bytes")
    if channels == 1:
        shape, along = (length,), 0
    elif args.sequential:
        shape, along = (channels, length), 1
    else:
        shape, along = (length, channels), 0
    mapped = np.memmap(args.file, dtype=dtype, mode="r", offset=header, shape=shape)
    return _Source(name, mapped, channels, length, along)


def _hdf5_source(args, stack: contextlib.ExitStack) -> _Source:
    name = _shown(args.file)
    try:
        import h5py
    except ImportError:
        raise CommandError("reading HDF5 files needs h5py (Debian: apt-get install "
                           "python3-h5py; or pip install h5py)", status=FAILED) from None
    try:
        opened = stack.enter_context(h5py.File(args.file, "r"))
    except OSError as error:
        raise CommandError(f"cannot read {name} as an HDF5 file ({_shown(error)})") from None
    if args.dataset is None:
        found = []
        opened.visititems(lambda path, item: found.append(path)
                          if isinstance(item, h5py.Dataset) else None)
        if len(found) != 1:
            listed = ", ".join("/" + path for path in found[:5]) + (", ..." if len(found) > 5
                                                                    else "")
            raise CommandError(f"{name} holds {len(found)} datasets"
                               + (f" ({listed})" if found else "")
                               + "; name one with --dataset")
        dataset_path = found[0]
    else:
        dataset_path = args.dataset
    where = f"{name}:{_shown(dataset_path)}"
    try:
        dataset = opened[dataset_path]
    except (KeyError, ValueError):
        raise CommandError(f"{name} holds no dataset {_shown(dataset_path)}") from None
    if not isinstance(dataset, h5py.Dataset):
        raise CommandError(f"{where} is a group, not a dataset")
    if dataset.dtype.kind not in "biuf":
        raise CommandError(f"{where} must hold real numbers, not {dataset.dtype}")
    along = args.axis or 0
    channels, length = _two_dimensional(where, dataset.shape, along)
    if length == 0 or channels == 0:
        raise CommandError(f"{where} holds no sample")
    return _Source(where, dataset, channels, length, along)


def _delimiter(path: str):
    """The column separator of a text file, from its first line of numbers:
    a comma, a semicolon, or blanks (None)."""
    with open(path, "r", errors="replace") as text:
        for line in text:
            line = line.strip()
            if line and not line.startswith("#"):
                for mark in (",", ";"):
                    if mark in line:
                        return mark
                return None
    return None


def _text_source(args) -> _Source:
    name = _shown(args.file)
    with warnings.catch_warnings():
        # An empty file is refused below, in words of its own.
        warnings.simplefilter("ignore", UserWarning)
        try:
            data = np.loadtxt(args.file, comments="#", delimiter=_delimiter(args.file),
                              ndmin=2, dtype=np.float64)
        except ValueError as error:
            raise CommandError(
                f"cannot read {name} as text columns of numbers ({_shown(error)}); a raw file "
                "needs --format int16|int32|float32|float64") from None
        except UnicodeDecodeError:
            raise CommandError(f"cannot read {name} as text; a raw file needs --format "
                               "int16|int32|float32|float64") from None
    if data.size == 0:
        raise CommandError(f"{name} holds no numbers")
    along = args.axis or 0
    bad = np.argwhere(~np.isfinite(data))
    if bad.size:
        row, column = (int(i) for i in bad[0])
        sample, channel = (row, column) if along == 0 else (column, row)
        raise CommandError(f"{name}: sample {sample} of channel {channel} is "
                           f"{data[row, column]}; the samples must be finite")
    if data.shape[1] == 1 and along == 0:
        data = data[:, 0]
    channels, length = _two_dimensional(name, data.shape, along)
    return _Source(name, data, channels, length, along)


def _open_source(args, stack: contextlib.ExitStack) -> _Source:
    form = _file_format(args)
    _refuse_options_of_other_formats(args, form)
    _readable(args.file)
    if form == "npy":
        return _npy_source(args)
    if form == "hdf5":
        return _hdf5_source(args, stack)
    if form == "text":
        return _text_source(args)
    return _raw_source(args)


def _check_channels(source: _Source, columns, what: str = "channel") -> None:
    for column in columns:
        if column >= source.channels:
            held = ("1 channel, 0" if source.channels == 1
                    else f"{source.channels} channels, 0 to {source.channels - 1}")
            raise CommandError(f"{what} {column} is out of range: {source.name} holds {held}")


# ---- Running the analysis --------------------------------------------------------

def _analysis_options(args) -> dict:
    """The analysis options given, by the package's names; those not given
    take the package's defaults."""
    options = {word: getattr(args, word) for word in _ANALYSIS_WORDS[1:]}
    return {word: value for word, value in options.items() if value is not None}


def _progress(args):
    if args.progress is not None:
        return args.progress
    stream = sys.stderr
    return bool(getattr(stream, "isatty", None) and stream.isatty())


_FINITE = re.compile(r"^(?:x|x and y) must hold finite numbers only"
                     r"(?:: sample (\d+)(?: of channel (\d+))? is (.+))?$")


def _refusal(error: Exception, source: _Source, channels: list[int]) -> CommandError:
    """The package's refusal in the command line's words: its options with
    "--", its channels by their numbers in the file."""
    message = _shown(error)
    finite = _FINITE.match(message)
    if finite:
        sample, position, value = finite.groups()
        if sample is None:
            return CommandError(f"{source.name} holds samples that are not finite")
        channel = channels[int(position or 1) - 1]
        return CommandError(f"{source.name}: sample {sample} of channel {channel} is {value}; "
                            "the samples must be finite")
    message = message.replace("dunvel.window_names()", "the names 'dunvel windows' lists")
    word = re.match(r"(\w+)\b", message)
    if word and word.group(1) in _ANALYSIS_WORDS:
        message = "--" + message
    return CommandError(message)


@contextlib.contextmanager
def _analysis(source: _Source, channels: list[int]):
    """Runs the block as one analysis: its refusals become CommandErrors in
    the command line's words, the package's warnings (RuntimeWarning) lines
    on the standard error."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", RuntimeWarning)
        try:
            yield
        except (ValueError, TypeError, OSError) as error:
            raise _refusal(error, source, channels) from None
    for warning in caught:
        if not issubclass(warning.category, RuntimeWarning):
            continue
        text = _shown(warning.message)
        if text.startswith("dunvel: "):
            text = text[len("dunvel: "):]
        print(f"dunvel: warning: {text}", file=sys.stderr)


def _check_outputs(args) -> None:
    """Refuses, before any work, what --out and --plot could not write."""
    named = []
    if args.out is not None:
        if not args.out.lower().endswith(RESULT_SUFFIXES):
            raise CommandError(f"--out must name a {', '.join(RESULT_SUFFIXES)} file, not "
                               f"{_shown(args.out)}")
        named.append(("--out", args.out))
    if args.plot is not None:
        named.append(("--plot", args.plot))
    for option, path in named:
        folder = os.path.dirname(os.path.abspath(path))
        if not os.path.isdir(folder):
            raise CommandError(f"{option} {_shown(path)}: the folder {_shown(folder)} does not "
                               "exist")
        if os.path.isdir(path):
            raise CommandError(f"{option} {_shown(path)} is a folder")
        with contextlib.suppress(OSError):
            if os.path.samefile(path, args.file):
                raise CommandError(f"{option} {_shown(path)} would overwrite the file analysed")


def _plotter(name: str):
    """The package's plotting function of that name."""
    return getattr(sys.modules[__package__], name)


def _pyplot():
    """matplotlib.pyplot drawing into files."""
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as pyplot
    except ImportError:
        raise CommandError("--plot needs Matplotlib (Debian: apt-get install "
                           "python3-matplotlib; or pip install matplotlib)",
                           status=FAILED) from None
    return pyplot


def _check_plot(args):
    """pyplot, for a --plot whose suffix Matplotlib writes; None without --plot."""
    if args.plot is None:
        return None
    pyplot = _pyplot()
    figure = pyplot.figure()
    try:
        supported = figure.canvas.get_supported_filetypes()
    finally:
        pyplot.close(figure)
    suffix = os.path.splitext(args.plot)[1].lower().lstrip(".")
    if suffix not in supported:
        raise CommandError(f"--plot must name a file Matplotlib writes ("
                           f"{', '.join('.' + s for s in sorted(supported))}), not "
                           f"{_shown(args.plot)}")
    return pyplot


def _draw(pyplot, plotter: str, result, path: str, **options) -> None:
    drawn = _plotter(plotter)(result, **options)
    axes = drawn[0] if isinstance(drawn, (tuple, list, np.ndarray)) else drawn
    figure = axes.figure
    try:
        figure.savefig(path)
    finally:
        pyplot.close(figure)


def _number(value) -> str:
    """A number as the shortest text that reads back as the same float."""
    return repr(float(value))


def _table(heading: str, labels: list[str], columns: list[np.ndarray]) -> str:
    """A heading line, a line of column labels (both beginning with "#", as
    np.loadtxt and gnuplot skip them) and rows of aligned numbers."""
    cells = [[_number(v) for v in column] for column in columns]
    widths = [max([len(label) + (2 if i == 0 else 0)] + [len(c) for c in column])
              for i, (label, column) in enumerate(zip(labels, cells))]
    lines = [f"# {heading}",
             "# " + "  ".join(label.ljust(widths[i] - (2 if i == 0 else 0))
                              for i, label in enumerate(labels)).rstrip()]
    for row in zip(*cells):
        lines.append("  ".join(c.ljust(w) for c, w in zip(row, widths)).rstrip())
    return "\n".join(lines) + "\n"


def _said(args, table: str, written: list[str]) -> None:
    """The table on the standard output and the lines saying what was
    written on the standard error; with --out, no table and those lines on
    the standard output."""
    if args.out is None:
        sys.stdout.write(table)
        sys.stdout.flush()
        for line in written:
            print(line, file=sys.stderr)
    else:
        for line in written:
            print(line)
        sys.stdout.flush()


def _channel_words(channels: list[int]) -> str:
    """"channel 2", "channels 2, 0", "channels 0 to 7"."""
    if len(channels) == 1:
        return f"channel {channels[0]}"
    if len(channels) > 2 and channels == list(range(channels[0], channels[-1] + 1)):
        return f"channels {channels[0]} to {channels[-1]}"
    return "channels " + ", ".join(map(str, channels))


def _span(result) -> str:
    f = result.f
    return (f"{f.size} frequencies" + (f" from {f[0]:.4g} to {f[-1]:.4g} Hz" if f.size else "")
            + f", {result.window} window, overlap {result.overlap:.4g}, detrend "
              f"{result.detrend}")


def _run_spectrum(args) -> int:
    from .densities import lpsd
    _check_outputs(args)
    pyplot = _check_plot(args)
    with contextlib.ExitStack() as stack:
        source = _open_source(args, stack)
        channels = args.channels if args.channels is not None else list(range(source.channels))
        _check_channels(source, channels)
        series, axis = source.select(channels)
        with _analysis(source, channels):
            result = lpsd(series, args.fs, axis=axis, progress=_progress(args),
                          **_analysis_options(args))
    if args.unit is not None:
        result = result.with_units(args.unit)
    unit = args.unit if args.unit is not None else "V"
    what = f"spectrum of {_channel_words(channels)} of {source.name}"
    written = []
    if args.out is not None:
        with _analysis(source, channels):
            result.save(args.out)
        written.append(f"dunvel: wrote {_shown(args.out)}: {what}, {_span(result)}")
    if pyplot is not None:
        # The lines are labelled by the file's channel numbers.
        labels = [f"channel {c}" for c in channels]
        options = {"label": labels if len(labels) > 1 else labels[0]}
        if args.unit is not None:
            options["unit"] = args.unit
        _draw(pyplot, "plot_asd", result, args.plot, **options)
        written.append(f"dunvel: wrote {_shown(args.plot)}: ASD of {what[len('spectrum of '):]}")
    table = ""
    if args.out is None:
        asd = np.atleast_2d(result.asd)
        table = _table(f"dunvel {what}, fs {args.fs:g} Hz: {_span(result)}",
                       ["f [Hz]"] + [f"ASD ch{c} [{unit}/sqrt(Hz)]" for c in channels],
                       [result.f] + list(asd))
    _said(args, table, written)
    return OK


def _run_pair(args) -> int:
    from .cross import cross_spectra, transfer_function
    coherence = args.command == "coherence"
    plotter = "plot_coherence" if coherence else "plot_bode"
    _check_outputs(args)
    if args.input == args.output:
        raise CommandError(f"--input and --output name the same channel, {args.input}")
    pyplot = _check_plot(args)
    with contextlib.ExitStack() as stack:
        source = _open_source(args, stack)
        if source.channels < 2:
            raise CommandError(f"{source.name} holds one channel; {args.command} needs two")
        _check_channels(source, [args.input], "--input channel")
        _check_channels(source, [args.output], "--output channel")
        x, _ = source.select([args.input])
        y, _ = source.select([args.output])
        estimate = cross_spectra if coherence else transfer_function
        with _analysis(source, [args.input, args.output]):
            result = estimate(x, y, args.fs, progress=_progress(args),
                              **_analysis_options(args))
    what = (f"{'coherence' if coherence else 'transfer function'} from channel {args.input} "
            f"to channel {args.output} of {source.name}")
    written = []
    if args.out is not None:
        with _analysis(source, [args.input, args.output]):
            result.save(args.out)
        written.append(f"dunvel: wrote {_shown(args.out)}: {what}, {_span(result)}")
    if pyplot is not None:
        _draw(pyplot, plotter, result, args.plot)
        written.append(f"dunvel: wrote {_shown(args.plot)}: "
                       f"{'coherence' if coherence else 'Bode plot'} "
                       f"{what[what.index('from'):]}")
    table = ""
    if args.out is None:
        heading = f"dunvel {what}, fs {args.fs:g} Hz: {_span(result)}"
        if coherence:
            table = _table(heading, ["f [Hz]", "coherence"], [result.f, result.coherence])
        else:
            table = _table(heading, ["f [Hz]", "magnitude", "phase [deg]"],
                           [result.f, result.magnitude, np.degrees(result.phase)])
    _said(args, table, written)
    return OK


def _run_windows(args) -> int:
    from .windows import DESIGNED, window_names
    sys.stdout.write("".join(f"{name}\n" for name in list(DESIGNED) + window_names()))
    sys.stdout.flush()
    return OK


# ---- The program -----------------------------------------------------------------

def _quiet_stdout() -> None:
    """Points the standard output at the null device, so that Python's
    last flush at exit finds no reader gone."""
    with contextlib.suppress(OSError, ValueError, AttributeError):
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, sys.stdout.fileno())
        os.close(null)


def main(argv=None) -> int:
    """Runs the command line with the arguments ``argv`` (default: those of
    the process) and returns its exit status: 0 done, 1 failed, 2 refused,
    130 interrupted."""
    try:
        args = _parser().parse_args(argv)
        return args.run(args)
    except CommandError as error:
        print(f"dunvel: error: {_shown(error)}", file=sys.stderr)
        return error.status
    except SystemExit as done:
        # --help and --version.
        code = done.code
        return code if isinstance(code, int) else (OK if code is None else FAILED)
    except KeyboardInterrupt:
        return INTERRUPTED
    except BrokenPipeError:
        _quiet_stdout()
        return BROKEN_PIPE
    except (ValueError, TypeError, OSError) as error:
        print(f"dunvel: error: {_shown(error)}", file=sys.stderr)
        return BAD_USE
    except ImportError as error:
        # A module that writing or drawing needs (h5py for an .h5 result).
        print(f"dunvel: error: {_shown(error)}", file=sys.stderr)
        return FAILED
    except MemoryError:
        print("dunvel: error: out of memory", file=sys.stderr)
        return FAILED
    except Exception as error:  # an unexpected failure still ends in one line
        print(f"dunvel: error: {type(error).__name__}: {_shown(error)}", file=sys.stderr)
        return FAILED
