"""The progress option of the estimates: None or False says nothing, True
draws a bar on the standard error stream (with tqdm where it is installed,
else one line rewritten in place), a callable is handed the fraction done,
0 to 1. The library reports on the calling thread, at least every half
second while a series read in blocks is analysed; a call that the library
does not follow (an array in memory) reports 0 at its start and 1 at its
end, so that every call that returns has reported 1."""
from __future__ import annotations

import contextlib
import sys


class _Line:
    """A plain progress line on stderr: ``what: 42%``, rewritten in place."""

    def __init__(self, what: str):
        self.what = what
        self.shown = -1

    def __call__(self, fraction: float) -> None:
        percent = int(100 * min(max(fraction, 0.0), 1.0))
        if percent != self.shown:
            self.shown = percent
            sys.stderr.write(f"\r{self.what}: {percent:3d}%")
            sys.stderr.flush()

    def close(self) -> None:
        if self.shown >= 0:
            sys.stderr.write("\n")
            sys.stderr.flush()


class _Bar:
    """A tqdm bar of 100 steps on stderr."""

    def __init__(self, tqdm, what: str):
        self.bar = tqdm(total=100, desc=what, unit="%", file=sys.stderr, leave=True,
                        bar_format="{desc}: {percentage:3.0f}%|{bar}| [{elapsed}<{remaining}]")
        self.done = 0

    def __call__(self, fraction: float) -> None:
        steps = int(100 * min(max(fraction, 0.0), 1.0))
        if steps > self.done:
            self.bar.update(steps - self.done)
            self.done = steps

    def close(self) -> None:
        self.bar.close()


def _bar(what: str):
    try:
        from tqdm import tqdm
    except ImportError:
        return _Line(what)
    return _Bar(tqdm, what)


class _Tracked:
    """A progress callable that remembers the last fraction it was given."""

    def __init__(self, report):
        self.report = report
        self.last = None

    def __call__(self, fraction: float) -> None:
        self.last = fraction
        self.report(fraction)


@contextlib.contextmanager
def reporter(progress, what: str):
    """The callable the library is handed for ``progress`` (None for none)
    while the block runs; it is told 1 when the block ends without having
    reached it, and a bar is closed at the end."""
    if progress is None or progress is False:
        yield None
        return
    if progress is True:
        shown = _bar(what)
    elif callable(progress):
        shown = None
    else:
        raise TypeError(f"progress must be True, False, None or a callable, not "
                        f"{type(progress).__name__}")
    tracked = _Tracked(progress if shown is None else shown)
    try:
        tracked(0.0)
        yield tracked
        if tracked.last != 1.0:
            tracked(1.0)
    finally:
        if shown is not None:
            shown.close()
