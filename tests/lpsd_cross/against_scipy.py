"""The several-channel engine against scipy.signal.csd, welch and coherence.

At whole bin numbers m of a segment length L, with SciPy given the engine's
own window samples, nperseg=L, noverlap=L-shift and the same per-segment
detrending, the auto-densities, the complex cross-spectral densities and the
coherence agree within 1e-12 relative. Bins are chosen clear of each window's
main lobe around zero frequency (where removing a segment's trend cancels
most of the bin in both programs alike).

Usage: against_scipy.py CROSS_DUMP. Exits 77 (skipped) without SciPy.
"""
import os
import subprocess
import sys
import tempfile

try:
    import numpy as np
    import scipy.signal as signal
except ImportError:
    print("SciPy is not installed: skipped")
    sys.exit(77)

TOLERANCE = 1e-12
FS = 10.0
DETRENDS = {0: False, 1: "constant", 2: "linear"}

# (what it shows, window type, psll, L, overlap, detrend, bins)
CASES = [
    ("Hanning, no overlap, no detrending", 3, 0, 256, 0.0, 0, [3, 7, 100]),
    ("Hanning, half overlap, mean", 3, 0, 1000, 0.5, 1, [3, 50, 499]),
    ("Hanning, odd length, linear", 3, 0, 4097, 0.5, 2, [5, 333]),
    ("Kaiser 150 dB, its own overlap, linear", -2, 150, 1024, 0.7, 2, [8, 97]),
    ("HFT248D, 84 %, mean", 30, 0, 2048, 0.841, 1, [14, 600]),
    ("Rectangular, 25 %, none", 0, 0, 300, 0.25, 0, [2, 77, 149]),
    ("Nuttall4c, 90 %, linear", 12, 0, 512, 0.9, 2, [6, 255]),
]


def channels(nx, seed=5):
    """Three related channels with offsets and a ramp."""
    rng = np.random.default_rng(seed)
    x = rng.standard_normal((3, nx))
    x[1] = 0.5 * x[0] + x[1] + 3.0 + 1e-3 * np.arange(nx)
    x[2] = np.convolve(x[0], [0.3, 0.5, -0.2], "same") + 0.1 * x[2] - 7.0
    return x


def run_dump(dump, path, x, wintype, psll, L, overlap, detrend, bins):
    args = [dump, path, str(x.shape[1]), str(x.shape[0]), repr(FS), str(wintype),
            str(psll), repr(overlap), str(detrend), str(L)] + [str(m) for m in bins]
    lines = subprocess.run(args, capture_output=True, text=True, check=True).stdout.splitlines()
    window = np.array([float(v) for v in lines[0].split()[1:]])
    results, current = [], None
    for line in lines[1:]:
        words = line.split()
        if words[0] == "freq":
            current = {"m": int(float(words[1])), "shift": int(words[5]), "psd": {}, "csd": {}}
            results.append(current)
        elif words[0] == "psd":
            current["psd"][int(words[1])] = float(words[2])
        else:
            current["csd"][(int(words[1]), int(words[2]))] = (
                complex(float(words[3]), float(words[4])), float(words[5]))
    return window, results


def relative(a, b):
    return abs(a - b) / abs(b)


def main():
    dump = sys.argv[1]
    x = channels(20000)
    worst, failures = 0.0, []
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "x.bin")
        x.astype("<f8").tofile(path)
        for name, wintype, psll, L, overlap, detrend, bins in CASES:
            window, results = run_dump(dump, path, x, wintype, psll, L, overlap, detrend, bins)
            assert len(window) == L
            for r in results:
                common = dict(fs=FS, window=window, nperseg=L, noverlap=L - r["shift"],
                              detrend=DETRENDS[detrend], scaling="density")
                m = r["m"]
                checks = []
                for c, value in r["psd"].items():
                    checks.append(("psd %d" % c, value, signal.welch(x[c], **common)[1][m]))
                for (a, b), (value, coherence) in r["csd"].items():
                    checks.append(("csd %d %d" % (a, b), value,
                                   signal.csd(x[a], x[b], **common)[1][m]))
                    del common["scaling"]
                    checks.append(("coherence %d %d" % (a, b), coherence,
                                   signal.coherence(x[a], x[b], **common)[1][m]))
                    common["scaling"] = "density"
                for what, ours, theirs in checks:
                    e = relative(ours, theirs)
                    worst = max(worst, e)
                    if not e <= TOLERANCE:
                        failures.append("%s, m = %d, %s: %r against SciPy's %r (%.3g relative)"
                                        % (name, m, what, ours, theirs, e))
    print("largest relative difference: %.3g" % worst)
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
