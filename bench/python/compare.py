"""Speed of the Python package against the same work elsewhere, measured in
one run: dunvel.lpsd_core and dunvel.lpsd against the Octave commands on the
same series and plan (the same engine underneath, so the ratio is the cost
of each surface), dunvel.lpsd with consecutive segments and no detrending
against dunvel.lpsd_core on the same plan, six channels in one dunvel.lpsd
call against six one-channel calls, and IIRFilter.process against
scipy.signal.lfilter. The
two sides take turns, several rounds, and each ratio is the median of the
rounds' ratios, so that a change of the machine's load between the two
sides counts less.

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
ROUNDS = 3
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
        return 0.0, 0.0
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
    rounds = []
    for _ in range(ROUNDS):
        core = best_seconds(lambda: dunvel.lpsd_core(x, FS, plan.m, plan.L, "Kaiser", psll=200))
        whole = best_seconds(lambda: dunvel.lpsd(x, FS, **OPTIONS))
        rounds.append((core, whole) + octave_seconds(x, plan))
    core, whole, octave_core, octave_whole = np.median(np.array(rounds, dtype=float), axis=0)
    ratios = [(c / oc, w / ow) if oc else (np.nan, np.nan) for c, w, oc, ow in rounds]
    core_ratio, whole_ratio = np.median(ratios, axis=0)
    print(f"LPSD, 2^22 samples, {plan.f.size} frequencies, Kaiser 200 dB "
          f"(median of {ROUNDS} rounds of best of {REPEATS}):")
    if np.isnan(core_ratio):
        print(f"  dunvel.lpsd_core {core:8.3f} s, dunvel.lpsd {whole:8.3f} s (no Octave)")
    else:
        print(f"  dunvel.lpsd_core {core:8.3f} s   Octave dunvel_lpsd_core {octave_core:8.3f} s"
              f"   ratio {core_ratio:.3f}")
        print(f"  dunvel.lpsd      {whole:8.3f} s   Octave dunvel_lpsd      {octave_whole:8.3f} s"
              f"   ratio {whole_ratio:.3f}")

    # The one call with consecutive segments and nothing removed runs the
    # core's own sums: against lpsd_core on the plan that call made.
    plain = dict(OPTIONS, overlap=0.0, detrend=False)
    same = dunvel.lpsd(x, FS, **plain)
    ratios = []
    for _ in range(ROUNDS):
        core = best_seconds(lambda: dunvel.lpsd_core(x, FS, same.m, same.L, "Kaiser", psll=200))
        one = best_seconds(lambda: dunvel.lpsd(x, FS, **plain))
        ratios.append((one / core, core, one))
    ratio, core, one = np.median(np.array(ratios), axis=0)
    print(f"  dunvel.lpsd(overlap=0, detrend=False) {one:8.3f} s   dunvel.lpsd_core on its plan "
          f"{core:8.3f} s   ratio {ratio:.3f}")

    # Six channels in one call (every pair's cross-spectrum with them) against
    # six one-channel calls, with the window's overlap and with none.
    channels = np.random.default_rng(2).standard_normal((6, N))
    for overlap in (None, 0.0):
        ratios = []
        for _ in range(ROUNDS):
            one = best_seconds(lambda: dunvel.lpsd(channels, FS, overlap=overlap, **OPTIONS))
            six = best_seconds(lambda: [dunvel.lpsd(c, FS, overlap=overlap, **OPTIONS)
                                        for c in channels])
            ratios.append((one / six, one, six))
        ratio, one, six = np.median(np.array(ratios), axis=0)
        label = "the window's overlap" if overlap is None else "overlap 0"
        print(f"  dunvel.lpsd of 6 channels, {label}: {one:8.3f} s   6 one-channel calls "
              f"{six:8.3f} s   ratio {ratio:.3f}")

    b, a = signal.butter(8, 0.05)
    flt = dunvel.IIRFilter.from_ba(b, a)
    rates = []
    for _ in range(ROUNDS):
        rates.append((best_seconds(lambda: flt.process(x)),
                      best_seconds(lambda: signal.lfilter(b, a, x))))
    ours, scipy = np.median(np.array(rates), axis=0)
    ratio = np.median([s / o for o, s in rates])
    print(f"IIR filter, 8th-order Butterworth, 2^22 samples (median of {ROUNDS} rounds):")
    print(f"  IIRFilter.process {N / ours / 1e6:8.1f} Msamples/s   scipy.signal.lfilter "
          f"{N / scipy / 1e6:8.1f} Msamples/s   ratio {ratio:.3f}")


if __name__ == "__main__":
    main()
