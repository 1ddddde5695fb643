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


# A cross-spectrum of two series read in blocks, each sliced from a source
# that makes its samples on request: the series (2 x 2**25 samples, 512 MB)
# never exists whole, so the call's peak above the baseline is its own and
# must stay below the series' size.
CROSS_N = 2**25
CROSS_LIMIT_MB = 450

CROSS_CHILD = """
import json, os, sys
os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:4])
import numpy as np
import dunvel

n = int(sys.argv[1])
noise = np.random.default_rng(0).standard_normal(2**20 + 7)


class Made:
    # Samples on request: noise of period 2**20 + 7, and y a copy of x in part.
    shape = (n,)
    dtype = np.dtype(np.float64)

    def __init__(self, gain):
        self.gain = gain

    def __getitem__(self, s):
        i = np.arange(s.start, s.stop) % noise.size
        return noise[i] * self.gain + np.sin(i * 1e-3)


def kb(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])


try:
    with open("/proc/self/clear_refs", "w") as refs:
        refs.write("5")
except OSError:
    pass
baseline = kb("VmHWM")
r = dunvel.cross_spectra(Made(1.0), Made(0.5), 1.0)
print(json.dumps({"baseline_kb": baseline, "peak_kb": kb("VmHWM"),
                  "frequencies": int(r.f.size), "coherence": float(np.median(r.coherence))}))
"""


def test_a_cross_spectrum_read_in_blocks_holds_less_than_its_series():
    run = subprocess.run([sys.executable, "-c", CROSS_CHILD, str(CROSS_N)], capture_output=True,
                         text=True, timeout=280)
    assert run.returncode == 0, run.stderr
    figures = json.loads(run.stdout.strip().splitlines()[-1])
    assert figures["frequencies"] > 100 and figures["coherence"] > 0.99
    above_mb = (figures["peak_kb"] - figures["baseline_kb"]) / 1024
    series_mb = 2 * CROSS_N * 8 / 2**20
    assert above_mb <= CROSS_LIMIT_MB < series_mb, (
        f"peak {above_mb:.0f} MB above the interpreter for a {series_mb:.0f} MB pair read in "
        f"blocks (at most {CROSS_LIMIT_MB} MB)")
