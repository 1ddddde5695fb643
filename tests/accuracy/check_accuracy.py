#!/usr/bin/python3
"""check_accuracy.py: holds the window samples and DFT kernel values that
accuracy_values prints against mpmath at 120 bits.

- Kernel values: within 4*2^-53 of the sine and cosine of the exact product
  i*phi (phi being the double the core computes).
- Cosine-sum windows: within 4*2^-53 * sum|c_k| of the exact sum with the
  double coefficients (the terms cancel near the ends, so the error counts
  on the scale of the terms); Welch, Bartlett and Rectangular within 4*2^-53.
- Kaiser: I0(alpha*pi*sqrt(1 - z^2)) / I0(alpha*pi) with exact pi and z;
  for each alpha, over all lengths, the largest and the mean relative error
  are no larger than those of I0 sample by sample (netlibi0). Both carry the
  error of the rational approximations and of the rounded argument, whose
  effect grows with alpha; single samples may fall either side.

usage: check_accuracy.py <accuracy_values program>
"""
import subprocess
import sys

from mpmath import mp, mpf, cos, sin, pi, sqrt, besseli

mp.prec = 120
U = mpf(2) ** -53

# The catalogue's cosine sums, coefficients as given (each the double nearest
# to the decimal), FTHP in its unshifted form with signs alternating.
COSINE_SUMS = {
    "Hanning": [0.5, -0.5],
    "Hamming": [0.54, -0.46],
    "Nuttall3": [0.375, -0.5, 0.125],
    "Nuttall4": [0.3125, -0.46875, 0.1875, -0.03125],
    "Nuttall3a": [0.40897, -0.5, 0.09103],
    "Nuttall3b": [0.4243801, -0.4973406, 0.0782793],
    "Nuttall4a": [0.338946, -0.481973, 0.161054, -0.018027],
    "BH92": [0.35875, -0.48829, 0.14128, -0.01168],
    "Nuttall4b": [0.355768, -0.487396, 0.144232, -0.012604],
    "Nuttall4c": [0.3635819, -0.4891775, 0.1365995, -0.0106411],
    "SFT3F": [0.26526, -0.5, 0.23474],
    "SFT3M": [0.28235, -0.52105, 0.19659],
    "FTNI": [0.2810639, -0.5208972, 0.1980399],
    "SFT4F": [0.21706, -0.42103, 0.28294, -0.07897],
    "SFT5F": [0.1881, -0.36923, 0.28702, -0.13077, 0.02488],
    "SFT4M": [0.241906, -0.460841, 0.255381, -0.041872],
    "FTHP": [1, -1.912510941, 1.079173272, -0.1832630879],
    "HFT70": [1, -1.90796, 1.07349, -0.18199],
    "FTSRS": [1, -1.93, 1.29, -0.388, 0.028],
    "SFT5M": [0.209671, -0.407331, 0.281225, -0.092669, 0.0091036],
    "HFT90D": [1, -1.942604, 1.340318, -0.440811, 0.043097],
    "HFT95": [1, -1.9383379, 1.3045202, -0.402827, 0.0350665],
    "HFT116D": [1, -1.9575375, 1.4780705, -0.6367431, 0.1228389, -0.0066288],
    "HFT144D": [1, -1.96760033, 1.57983607, -0.81123644, 0.22583558, -0.02773848, 0.0009036],
    "HFT169D": [1, -1.97441843, 1.65409889, -0.95788187, 0.3367342, -0.06364622, 0.00521942,
                -0.00010599],
    "HFT196D": [1, -1.97928042, 1.710288951, -1.081629853, 0.448734314, -0.112376628,
                0.015122992, -0.000871252, 0.000011896],
    "HFT223D": [1, -1.98298997309, 1.75556083063, -1.19037717712, 0.56155440797,
                -0.17296769663, 0.03233247087, -0.00324954578, 0.0001380104, -0.00000132725],
    "HFT248D": [1, -1.985844164102, 1.791176438506, -1.282075284005, 0.667777530266,
                -0.240160796576, 0.056656381764, -0.008134974479, 0.00062454465,
                -0.000019808998, 0.000000132974],
}


def exact_window(name, n, j):
    """The exact sample and the scale its error is measured on."""
    z = mpf(j) / n
    if name in COSINE_SUMS:
        c = [mpf(v) for v in COSINE_SUMS[name]]
        return sum(ck * cos(2 * pi * k * z) for k, ck in enumerate(c)), sum(abs(v) for v in c)
    if name == "Rectangular":
        return mpf(1), mpf(1)
    if name == "Welch":
        t = 2 * z - 1
        return 1 - t * t, mpf(1)
    if name == "Bartlett":
        t = 2 * z
        return (2 - t if t > 1 else t), mpf(1)
    raise ValueError("no reference for window " + name)


def value(text):
    return mpf(float.fromhex(text))


def main(program):
    lines = subprocess.run([program], check=True, capture_output=True, text=True).stdout.split("\n")
    failures = []
    worst = {"K": mpf(0), "W": mpf(0)}
    kaiser_cases = {}
    for line in lines:
        f = line.split()
        if not f:
            continue
        if f[0] == "K":
            L, phi, i = int(f[1]), value(f[2]), int(f[3])
            angle = mpf(i) * phi
            err = max(abs(value(f[4]) - cos(angle)), abs(value(f[5]) - sin(angle))) / U
            worst["K"] = max(worst["K"], err)
            if err > 4:
                failures.append(f"kernel L={L} i={i}: {float(err):.2f} units of 2^-53")
        elif f[0] == "W":
            name, n, j = f[1], int(f[2]), int(f[3])
            exact, scale = exact_window(name, n, j)
            err = abs(value(f[4]) - exact) / (U * scale)
            worst["W"] = max(worst["W"], err)
            if err > 4:
                failures.append(f"window {name} N={n} j={j}: {float(err):.2f} units")
        elif f[0] == "Q":
            alpha, n, j = value(f[1]), int(f[2]), int(f[3])
            z = 2 * mpf(j) / n - 1
            exact = besseli(0, alpha * pi * sqrt(1 - z * z)) / besseli(0, alpha * pi)
            new = abs(value(f[4]) - exact) / (exact * U)
            before = abs(value(f[5]) - exact) / (exact * U)
            case = kaiser_cases.setdefault(f[1], [mpf(0), mpf(0), mpf(0), mpf(0), 0])
            case[0], case[1] = max(case[0], new), max(case[1], before)
            case[2], case[3], case[4] = case[2] + new, case[3] + before, case[4] + 1
    worst_kaiser = mpf(0)
    for alpha, (new, before, new_sum, before_sum, count) in sorted(kaiser_cases.items()):
        worst_kaiser = max(worst_kaiser, new)
        if new > before or new_sum > before_sum:
            failures.append(f"Kaiser alpha={float.fromhex(alpha):.4f}: largest and mean relative "
                            f"error {float(new):.2f}, {float(new_sum / count):.2f} units of 2^-53; "
                            f"I0 sample by sample {float(before):.2f}, {float(before_sum / count):.2f}")
    print(f"largest errors, units of 2^-53: kernels {float(worst['K']):.2f}, "
          f"cosine sums {float(worst['W']):.2f} (of sum|c|), Kaiser {float(worst_kaiser):.2f} (relative)")
    for msg in failures[:40]:
        print("FAIL " + msg)
    if failures:
        print(f"{len(failures)} values outside their bounds")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
