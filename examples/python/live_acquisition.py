"""A live spectrum with dunvel.Stream: a simulated two-channel acquisition
(a noisy sensor and a witness channel that sees much of the same
disturbance), read in blocks of varying size as a data-acquisition card
delivers them, fed to a stream planned for the whole run. Every few blocks
the estimates so far are printed; nothing but the stream's own state is
kept between blocks.

At the end the stream holds the spectrum of the whole run; with --check the
run is also recorded and the stream's result compared with dunvel.lpsd of
the recording.

    python3 examples/python/live_acquisition.py [--check]
"""
import sys

import numpy as np

import dunvel

fs = 100.0                 # Hz
seconds = 1200             # the run: 20 minutes
n = int(fs * seconds)
f_line = 7.5               # Hz: a line the sensor sees
f_look = 0.1               # Hz: where the disturbance dominates
check = "--check" in sys.argv[1:]


class Acquisition:
    """A card that delivers what it has sampled since the last read: blocks
    of 0.2 to 1.3 s of two channels, (2, count), as int16 counts."""

    def __init__(self, rng):
        self.rng = rng
        self.sampled = 0
        self.disturbance_state = 0.0

    def read(self):
        count = min(int(self.rng.uniform(0.2, 1.3) * fs), n - self.sampled)
        t = (self.sampled + np.arange(count)) / fs
        # The disturbance: red noise (a first-order low-pass of white noise).
        white = self.rng.standard_normal(count)
        disturbance = np.empty(count)
        state = self.disturbance_state
        for i in range(count):
            state = 0.99 * state + 0.1 * white[i]
            disturbance[i] = state
        self.disturbance_state = state
        line = 0.3 * np.sin(2 * np.pi * f_line * t)
        sensor = disturbance + line + 0.05 * self.rng.standard_normal(count)
        witness = 0.8 * disturbance + 0.05 * self.rng.standard_normal(count)
        self.sampled += count
        return np.round(np.vstack([sensor, witness]) * 1000).astype(np.int16)


stream = dunvel.Stream(n, fs, channels=2, jdes=200, window="HFT90D")
print(f"planned: {n} samples of 2 channels at {fs:g} Hz, {stream.plan.f.size} frequencies "
      f"from {stream.plan.fmin:.3g} to {stream.plan.fmax:.3g} Hz")
card = Acquisition(np.random.default_rng(2027))
recorded = []
blocks = 0
while stream.pushed < n:
    block = card.read()
    stream.push(block)
    if check:
        recorded.append(block)
    blocks += 1
    if blocks % 400 == 0 or stream.pushed == n:
        so_far = stream.result()
        done = so_far.K > 0
        j = int(np.argmin(np.abs(so_far.f - f_look)))
        print(f"{stream.pushed / fs:7.1f} s: {done.sum():4d} of {done.size} frequencies "
              f"estimated; at {so_far.f[j]:.3f} Hz ASD {np.sqrt(so_far.pxx[0, j]):.4g} "
              f"counts/rtHz, coherence with the witness {so_far.coherence[0, 1, j]:.3f}")

final = stream.result()
# A flat-top window reads a line's amplitude off the power spectrum.
band = np.flatnonzero((final.f > 2) & (final.f < 20))
j = band[int(np.argmax(final.p[0, band]))]
print(f"strongest line from 2 to 20 Hz: {np.sqrt(2 * final.p[0, j]):.1f} counts at "
      f"{final.f[j]:.3f} Hz")
print(f"{blocks} blocks; the lowest frequency {final.f[0]:.4g} Hz averaged {final.K[0]:.0f} "
      f"segments, the highest {final.K[-1]:.0f}")
if check:
    whole = dunvel.lpsd(np.hstack(recorded), fs, jdes=200, window="HFT90D", detrend="constant")
    worst = float(np.max(np.abs(final.pxx / whole.pxx - 1)))
    print(f"largest relative difference from dunvel.lpsd of the recording: {worst:.1e}")
