"""The options every estimate takes, in one vocabulary: checked here once,
with one message per check, and turned into the words the C++ analysis
takes. lpsd, the cross functions and dunvel.dask all read their options
through these helpers, so that a word or a default means the same in each.
"""
from __future__ import annotations

from dataclasses import dataclass

from ._arrays import at_least_one, optional_number, positive_number, real_number, whole_number
from .windows import DESIGNED, canonical_name

# The side-lobe level of a designed window when none is given.
DEFAULT_PSLL = 150.0
# The level of the densities' intervals when none is given.
DEFAULT_CONFIDENCE = 0.68
# What is removed when nothing is said: the whole series' mean, as on every
# other surface, so that the same data give the same numbers everywhere.
DEFAULT_DETREND = "series-mean"

# Every detrend word taken, and the canonical word it stands for. SciPy's
# words mean what they mean in scipy.signal.welch (per segment); the
# series-wide modes have words of their own; "mean", "segment-mean" and
# "segment-linear" are the older spellings of dunvel.lpsd.
DETREND_WORDS = {
    "none": "none",
    "constant": "constant",
    "linear": "linear",
    "series-mean": "series-mean",
    "series-linear": "series-linear",
    "mean": "series-mean",
    "segment-mean": "constant",
    "segment-linear": "linear",
}
# The canonical words, as the result field ``detrend`` holds them.
DETREND_MODES = ("none", "constant", "linear", "series-mean", "series-linear")
# The C++ analysis' word for each canonical word, and back.
_ENGINE_WORDS = {
    "none": "none",
    "constant": "segment-mean",
    "linear": "segment-linear",
    "series-mean": "mean",
    "series-linear": "linear",
}
_FROM_ENGINE = {engine: word for word, engine in _ENGINE_WORDS.items()}
# The modes a series analysed in consecutive pieces (read in blocks, or
# spread over Dask) can have: those of the whole series.
SERIES_MODES = ("none", "series-mean", "series-linear")

# The sampling frequencies a plan can be made for.
_MIN_FS, _MAX_FS = 1e-100, 1e100
_MAX_JDES = 10_000_000


def detrend_mode(detrend) -> str:
    """The canonical word of a detrend option: False or a word of
    DETREND_WORDS in any case; True and anything else are refused."""
    if detrend is False:
        return "none"
    if isinstance(detrend, bool):
        raise ValueError("detrend must be False or a word, not True: say what to remove, "
                         "e.g. 'constant' or 'linear'")
    if not isinstance(detrend, str):
        raise TypeError(f"detrend must be False or a str, not {type(detrend).__name__}")
    word = DETREND_WORDS.get(detrend.lower())
    if word is None:
        raise ValueError("detrend must be False, 'none', 'constant', 'linear', 'series-mean' or "
                         f"'series-linear', not {detrend!r}")
    return word


def engine_detrend(mode: str) -> str:
    """The C++ analysis' word for a canonical detrend word."""
    return _ENGINE_WORDS[mode]


def canonical_detrend(engine_word: str) -> str:
    """The canonical word for the word the C++ analysis reports."""
    return _FROM_ENGINE[engine_word]


def series_mode(mode: str, where: str) -> str:
    """A canonical mode that a series analysed in consecutive pieces can
    have; per-segment modes are refused, naming where."""
    if mode not in SERIES_MODES:
        raise ValueError(f"detrend of {where} must be False, 'none', 'series-mean' or "
                         f"'series-linear', not {mode!r}")
    return mode


def overlap_fraction(overlap) -> float:
    """The overlap as the engine takes it: -1 for the window's own (None)."""
    if overlap is None:
        return -1.0
    fraction = real_number(overlap, "overlap")
    if not 0 <= fraction < 1:
        raise ValueError(f"overlap must lie in [0, 1), not {fraction}")
    return fraction


def confidence_level(confidence) -> float:
    level = real_number(confidence, "confidence")
    if not 0 < level < 1:
        raise ValueError(f"confidence must lie in (0, 1), not {level}")
    return level


def sampling_frequency(fs) -> float:
    rate = positive_number(fs, "fs")
    if not _MIN_FS <= rate <= _MAX_FS:
        raise ValueError(f"fs must lie from {_MIN_FS:g} to {_MAX_FS:g}, not {rate:g}")
    return rate


def _level(name: str, psll) -> float:
    """The side-lobe level of a designed window, checked as the plan takes it."""
    level = real_number(psll, "psll")
    low, high = (25, 250) if name == "Kaiser" else (0, 248)
    if not (level == int(level) and low <= level <= high):
        raise ValueError(f"psll of a {name} window must be a whole number of dB from {low} to "
                         f"{high}, not {level:g}")
    return level


def _band_edge(value, name: str, fs: float) -> float:
    """A band edge: 0 for the default (None), else above 0 and at most fs/2."""
    edge = optional_number(value, name)
    if edge is None:
        return 0.0
    if edge > fs / 2:
        raise ValueError(f"{name} must be at most fs/2 = {fs / 2:g}, not {edge:g}")
    return edge


@dataclass(frozen=True)
class PlanOptions:
    window: str
    psll: float
    jdes: int
    kdes: float
    kmin: int
    fmin: float  # 0 for the default
    fmax: float  # 0 for the default


def plan_options(n: int, fs: float, window, psll, jdes, kdes, kmin, fmin, fmax) -> PlanOptions:
    """The plan's options for n samples at fs, checked; fs checked already."""
    name = canonical_name(window)
    level = _level(name, DEFAULT_PSLL if psll is None else psll) if name in DESIGNED \
        else DEFAULT_PSLL
    count = whole_number(jdes, "jdes", minimum=2)
    if count > _MAX_JDES:
        raise ValueError(f"jdes must be at most {_MAX_JDES}, not {count}")
    least = whole_number(kmin, "kmin", minimum=1)
    if n // least < 1:
        raise ValueError(f"{n} samples are too few for kmin = {least} segments")
    return PlanOptions(window=name, psll=level, jdes=count, kdes=at_least_one(kdes, "kdes"),
                       kmin=least, fmin=_band_edge(fmin, "fmin", fs),
                       fmax=_band_edge(fmax, "fmax", fs))


@dataclass(frozen=True)
class SpectrumOptions:
    """Every option of an estimate, checked, in the C++ analysis' words."""

    fs: float
    plan: PlanOptions
    overlap: float   # -1: the window's recommended overlap
    detrend: str     # the canonical word
    confidence: float

    def engine_arguments(self) -> tuple:
        """(fs, window, psll, jdes, kdes, kmin, fmin, fmax, overlap, detrend,
        confidence) as the binding's analyses take them."""
        p = self.plan
        return (self.fs, p.window, p.psll, p.jdes, p.kdes, p.kmin, p.fmin, p.fmax, self.overlap,
                engine_detrend(self.detrend), self.confidence)


def spectrum_options(n: int, fs, window, psll, jdes, kdes, kmin, fmin, fmax, overlap, detrend,
                     confidence) -> SpectrumOptions:
    """The options of an estimate of n samples, checked in one order for
    every function: fs, the plan's, the overlap, detrend, confidence."""
    rate = sampling_frequency(fs)
    plan = plan_options(n, rate, window, psll, jdes, kdes, kmin, fmin, fmax)
    return SpectrumOptions(fs=rate, plan=plan, overlap=overlap_fraction(overlap),
                           detrend=detrend_mode(detrend), confidence=confidence_level(confidence))
