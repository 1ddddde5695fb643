"""Speed of the Python package against the same work elsewhere, measured in
one run: dunvel.lpsd_core and dunvel.lpsd against the Octave commands on the
same series and plan (the same engine underneath, so the ratio is the cost
of each surface), and IIRFilter.process against scipy.signal.lfilter.

    build/python-env/bin/python bench/python/compare.py [build-dir]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np
from scipy import signal

import dunvel

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "build"
REPEATS = 3
N = 2**22
FS = 10.0
OPTIONS = dict(window="Kaiser", psll=200, jdes=500)


def best_seconds(call):
    best = float("inf")
    for _ in range(REPEATS):
        start = time.perf_counter()
        call()
        best = min(best, time.perf_counter() - start)
    return best


def octave_seconds(x, plan):
    octave = shutil.which("octave-cli")
    if octave is None or not (BUILD / "octave" / "dunvel_lpsd_core.mex").exists():
        return None, None
    with tempfile.TemporaryDirectory() as folder:
        x.tofile(os.path.join(folder, "x.bin"))
        script = f"""
addpath('{BUILD / "octave"}'); addpath('{ROOT / "octave"}');
fid = fopen('{folder}/x.bin'); x = fread(fid, Inf, 'double'); fclose(fid);
w = dunvel_taperkit('Kaiser', 64, 200);
plan = dunvel_lpsd_plan(numel(x), {FS}, 'Window', 'Kaiser', 'PSLL', 200, 'Jdes', 500);
core = Inf; whole = Inf;
for k = 1:{REPEATS}
  tic; evalc('[P, Pxx, enbw] = dunvel_lpsd_core(x, {FS}, plan.f, plan.r, plan.m, plan.L, w);'); core = min(core, toc);
  tic; [Pxx, f] = dunvel_lpsd(x, {FS}, 'Window', 'Kaiser', 'PSLL', 200, 'Jdes', 500); whole = min(whole, toc);
end
printf('%.9g %.9g\\n', core, whole);
"""
        out = subprocess.run([octave, "--no-gui", "--norc", "--no-history", "--quiet", "--eval", script],
                             capture_output=True, text=True, check=True).stdout.split()
    return float(out[-2]), float(out[-1])


def main():
    x = np.random.default_rng(1).standard_normal(N)
    plan = dunvel.lpsd_plan(N, FS, **OPTIONS)
    core = best_seconds(lambda: dunvel.lpsd_core(x, FS, plan.m, plan.L, "Kaiser", psll=200))
    whole = best_seconds(lambda: dunvel.lpsd(x, FS, **OPTIONS))
    octave_core, octave_whole = octave_seconds(x, plan)
    print(f"LPSD, 2^22 samples, {plan.f.size} frequencies, Kaiser 200 dB (best of {REPEATS}):")
    print(f"  dunvel.lpsd_core {core:8.3f} s", end="")
    print(f"   Octave dunvel_lpsd_core {octave_core:8.3f} s   ratio {core / octave_core:.3f}"
          if octave_core else "   (no Octave)")
    print(f"  dunvel.lpsd      {whole:8.3f} s", end="")
    print(f"   Octave dunvel_lpsd      {octave_whole:8.3f} s   ratio {whole / octave_whole:.3f}"
          if octave_whole else "   (no Octave)")

    b, a = signal.butter(8, 0.05)
    flt = dunvel.IIRFilter.from_ba(b, a)
    ours = best_seconds(lambda: flt.process(x))
    scipy = best_seconds(lambda: signal.lfilter(b, a, x))
    print(f"IIR filter, 8th-order Butterworth, 2^22 samples (best of {REPEATS}):")
    print(f"  IIRFilter.process {N / ours / 1e6:8.1f} Msamples/s   scipy.signal.lfilter "
          f"{N / scipy / 1e6:8.1f} Msamples/s   ratio {scipy / ours:.3f}")


if __name__ == "__main__":
    main()
