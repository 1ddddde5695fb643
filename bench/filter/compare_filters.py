"""Speed of the filters in the usual order against SciPy and Octave, on one core.

For orders 2 to 12 of a Butterworth low-pass (scipy.signal.butter at 0.1 of
Nyquist), 2^24 samples: dunvel.sosfilt against scipy.signal.sosfilt, the
block-continuous dunvel.BAFilter against scipy.signal.lfilter, and Octave's
filter on the same (b, a), each the best of three runs taken in turn (one
run of each, then the next), as millions of samples per second and ratios.

    env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE \\
        build/python-env/bin/python bench/filter/compare_filters.py
"""
import os
import shutil
import subprocess
import tempfile
import time

import numpy as np
from scipy import signal

import dunvel

N = 1 << 24
ORDERS = (2, 4, 6, 8, 10, 12)
RUNS = 3


def rate(seconds: float) -> float:
    return N / seconds / 1e6


def octave_rates(designs) -> dict:
    """Msamples/s of Octave's filter(b, a, x) per order, or {} without Octave."""
    if shutil.which("octave-cli") is None:
        return {}
    with tempfile.TemporaryDirectory() as folder:
        script = os.path.join(folder, "speed.m")
        lines = [f"x = randn({N}, 1);"]
        for order, (b, a) in designs.items():
            lines.append(f"b = {np.array2string(b, separator=',', precision=17)};"
                         f" a = {np.array2string(a, separator=',', precision=17)};")
            lines.append(f"best = Inf; for k = 1:{RUNS}, tic; y = filter(b, a, x); "
                         f"best = min(best, toc); end; printf('%d %.9g\\n', {order}, best);")
        with open(script, "w") as f:
            f.write("\n".join(lines) + "\n")
        out = subprocess.run(["taskset", "-c", str(os.sched_getaffinity(0).pop()), "octave-cli",
                              "--no-gui", "--norc", "--quiet", script],
                             capture_output=True, text=True, check=True).stdout
    return {int(order): rate(float(seconds))
            for order, seconds in (line.split() for line in out.splitlines() if line.strip())}


def main() -> None:
    core = min(os.sched_getaffinity(0))
    os.sched_setaffinity(0, {core})
    x = np.random.default_rng(1).standard_normal(N)
    designs = {order: signal.butter(order, 0.1) for order in ORDERS}
    rows = []
    for order in ORDERS:
        sos = signal.butter(order, 0.1, output="sos")
        b, a = designs[order]
        runs = {
            "scipy.sosfilt": lambda: signal.sosfilt(sos, x),
            "dunvel.sosfilt": lambda: dunvel.sosfilt(sos, x),
            "scipy.lfilter": lambda: signal.lfilter(b, a, x),
            "dunvel.BAFilter": lambda: dunvel.BAFilter(b, a).process(x),
        }
        best = {name: float("inf") for name in runs}
        for _ in range(RUNS):
            for name, run in runs.items():
                start = time.perf_counter()
                run()
                best[name] = min(best[name], time.perf_counter() - start)
        rows.append((order, {name: rate(seconds) for name, seconds in best.items()}))
    octave = octave_rates(designs)
    print(f"one core (cpu {core}), {N} samples, Msamples/s; ratios dunvel / reference")
    print("order  sosfilt  dunvel.sosfilt  ratio   lfilter  dunvel.BAFilter  ratio   "
          "Octave filter  BAFilter/Octave")
    for order, r in rows:
        oct_rate = octave.get(order, float("nan"))
        print(f"{order:5d} {r['scipy.sosfilt']:8.1f} {r['dunvel.sosfilt']:15.1f} "
              f"{r['dunvel.sosfilt'] / r['scipy.sosfilt']:6.2f} {r['scipy.lfilter']:9.1f} "
              f"{r['dunvel.BAFilter']:16.1f} {r['dunvel.BAFilter'] / r['scipy.lfilter']:6.2f} "
              f"{oct_rate:14.1f} {r['dunvel.BAFilter'] / oct_rate:16.2f}")


if __name__ == "__main__":
    main()
