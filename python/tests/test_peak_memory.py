"""Peak resident memory of one dunvel.lpsd call on a long series: at most
300 MB above what the process held just before it (the interpreter, NumPy
and the series itself), for one thread and for many.

Each measurement runs in a child process of its own, so that nothing the
test run allocated before counts. The child keeps to the first k CPUs of its
affinity before anything starts a thread: the engine takes as many threads
as the affinity allows (the default, threads as the work is worth, is all of
them for a series this long), so k is the number of threads the call uses.
The series is made (and so written, every page resident) before the
baseline is read; the kernel's high-water mark is then reset to the current
size, so that the peak read after the call is the call's own.
"""
import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

N = 2**24
LIMIT_MB = 300  # MB of 2**20 bytes, the unit /proc counts in (kB of 1024)

pytestmark = pytest.mark.skipif(
    not os.path.exists("/proc/self/status") or not hasattr(os, "sched_setaffinity"),
    reason="needs /proc/self/status and os.sched_setaffinity (Linux)")

# The measurement itself, shared with the benchmark that prints it for any length.
MEASURE = Path(__file__).resolve().parents[2] / "bench" / "python" / "peak_memory.py"


def available_cpus():
    if not hasattr(os, "sched_getaffinity"):
        return 1
    return len(os.sched_getaffinity(0))


THREADS = sorted({1, 2, 4, min(15, available_cpus())})


@pytest.mark.parametrize("threads", THREADS, ids=lambda k: f"threads={k}")
def test_one_call_holds_at_most_300_mb_above_the_series(threads):
    if threads > available_cpus():
        pytest.skip(f"{threads} threads need {threads} CPUs, this process has {available_cpus()}")
    run = subprocess.run([sys.executable, str(MEASURE), "--child", str(N), str(threads)],
                         capture_output=True, text=True, timeout=240)
    assert run.returncode == 0, run.stderr
    figures = json.loads(run.stdout.strip().splitlines()[-1])
    assert figures["frequencies"] > 100, "the call made no real spectrum"
    above_mb = (figures["peak_kb"] - figures["baseline_kb"]) / 1024
    series_mb = figures["series_bytes"] / 2**20
    assert above_mb <= LIMIT_MB, (
        f"{threads} threads: peak {above_mb:.0f} MB above the {series_mb:.0f} MB series "
        f"and the interpreter (at most {LIMIT_MB} MB)")
