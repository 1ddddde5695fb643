"""A spectrum with dunvel: white noise, a slow random walk and a sinusoid,
sampled at 10 Hz, analysed on a logarithmic frequency axis.

Prints the amplitude spectral density at a few frequencies next to the
truth, the sinusoid's amplitude read off a flat-top spectrum, and writes
the plot to spectrum.png (or the file named on the command line).

    python3 examples/python/noise_density.py [out.png]
"""
import sys

import matplotlib
import numpy as np

import dunvel

matplotlib.use("Agg")  # write files, no window

fs = 10.0                # Hz
n = 2**20                # about 29 hours of data
noise_density = 1e-3     # V/sqrt(Hz), white
walk_step = 2e-4         # V per sample, random walk: rises as 1/f at low frequencies
f0, amplitude = 1.2345, 0.05  # the sinusoid: Hz, V

rng = np.random.default_rng(2026)
t = np.arange(n) / fs
x = (noise_density * np.sqrt(fs / 2) * rng.standard_normal(n)
     + walk_step * np.cumsum(rng.standard_normal(n))
     + amplitude * np.sin(2 * np.pi * f0 * t))

spectrum = dunvel.lpsd(x, fs, window="Kaiser", psll=200)
print(f"{spectrum.f.size} frequencies from {spectrum.fmin:.3g} to {spectrum.fmax:.3g} Hz, "
      f"Kaiser window, {spectrum.detrend} removed")

# The one-sided density of the walk: (step^2 / fs) * 2 / (2 sin(pi f / fs))^2.
print(f"{'f (Hz)':>10} {'ASD (V/rtHz)':>14} {'truth':>10} {'L':>9} {'K':>5}")
for target in (1e-4, 1e-3, 1e-2, 0.1, 0.5, 3.0):
    j = int(np.argmin(np.abs(np.log(spectrum.f / target))))
    f = spectrum.f[j]
    walk = 2 * walk_step**2 / fs / (2 * np.sin(np.pi * f / fs)) ** 2
    truth = np.sqrt(noise_density**2 + walk)
    print(f"{f:10.4g} {spectrum.asd[j]:14.4g} {truth:10.4g} {spectrum.L[j]:9.0f} {spectrum.K[j]:5.0f}")

# A flat-top window reads a sinusoid's amplitude off the power spectrum.
near = dunvel.lpsd(x, fs, window="Flattop", psll=200, fmin=1.1, fmax=1.4, jdes=100)
peak = int(np.argmax(near.p))
print(f"sinusoid: {np.sqrt(2 * near.p[peak]):.4f} V at {near.f[peak]:.4f} Hz "
      f"(truth {amplitude} V at {f0} Hz)")

output = sys.argv[1] if len(sys.argv) > 1 else "spectrum.png"
ax = dunvel.plot_asd(spectrum, label="x")
ax.set_title("dunvel.lpsd: white noise, random walk and a sinusoid")
ax.figure.savefig(output, dpi=120)
print(f"wrote {output}")
