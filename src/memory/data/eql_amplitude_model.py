#!/usr/bin/env python3
"""The built-in amplitude tables of the EQL output drivers (normal and
high-voltage), 4 channels x 30 line-rate bands each, as eql_amplitude_tables.csv.

The model
---------
The output stage is a 6-bit DAC (steps 0..63) driving the line through a
driver. The reference board's channel 0, normal driver, measured in the
lowest band (1.0 to 1.5 Gb/s), gives half the differential swing in mV as

    f0(s) = 0.000936 s^3 - 0.1051 s^2 + 8.568 s + 0.6347

(step 63 gives about 357 mV, so about 714 mV of swing), and the inverse cubic
fitted to the same measurement (REFERENCE_MV_TO_STEP). Every other row
scales that curve:

    f(s) = g(driver, channel, band) * f0(s)
    g    = driver gain x channel gain x rate gain

- driver gain: 1.0 for the normal driver, 1.6 for the high-voltage driver;
- channel gain: a few percent of spread between the four channels;
- rate gain: the driver rolls off like a single pole at 20 GHz seen at the
  Nyquist frequency of the band's centre rate, normalised to the lowest band:
      sqrt((1 + (r0 / 2fc)^2) / (1 + (r / 2fc)^2)),  r0 = 1.25 Gb/s
  so the swing falls by about a fifth from the lowest to the highest band.

A Step->mV row holds the four coefficients of f (a3, a2, a1, a0). The mV->Step
row of the same driver, channel and band is the least-squares cubic
s = b3 x^3 + b2 x^2 + b1 x + b0 through the 64 points (x = f(s), s), which
inverts f within one step over 0..63. The reference channel's lowest band of
the normal driver keeps its measured rows.

Bands: band 0 covers [1.0, 1.5) Gb/s, band b (1..29) covers [b + 0.5, b + 1.5).
"""
import math
import os

REFERENCE_STEP_TO_MV = (0.000936, -0.1051, 8.568, 0.6347)
REFERENCE_MV_TO_STEP = (-8.27686374998063e-07, 0.000544952221276911, 0.0874251126971346, 0.0445022254750185)

DRIVER_GAIN = {"normal": 1.0, "hv": 1.6}
CHANNEL_GAIN = (1.000, 0.982, 1.015, 0.994)
DRIVER_POLE_GHZ = 20.0
CHANNELS = 4
BANDS = 30
STEPS = 64
TABLES = (("step_to_mv", "normal"), ("mv_to_step", "normal"), ("hv_step_to_mv", "hv"), ("hv_mv_to_step", "hv"))


def band_centre_gbps(band):
    return 1.25 if band == 0 else band + 1.0


def rate_gain(band):
    def response(rate):
        return 1.0 + (rate / (2.0 * DRIVER_POLE_GHZ)) ** 2
    return math.sqrt(response(band_centre_gbps(0)) / response(band_centre_gbps(band)))


def cubic(c, x):
    return ((c[0] * x + c[1]) * x + c[2]) * x + c[3]


def solve(matrix, rhs):
    """Gaussian elimination with partial pivoting."""
    n = len(rhs)
    m = [row[:] + [value] for row, value in zip(matrix, rhs)]
    for i in range(n):
        pivot = max(range(i, n), key=lambda r: abs(m[r][i]))
        m[i], m[pivot] = m[pivot], m[i]
        for r in range(n):
            if r != i:
                factor = m[r][i] / m[i][i]
                for k in range(i, n + 1):
                    m[r][k] -= factor * m[i][k]
    return [m[i][n] / m[i][i] for i in range(n)]


def inverse_cubic(step_to_mv):
    """Least-squares cubic step(x) through (f(s), s), s = 0..63."""
    xs = [cubic(step_to_mv, s) for s in range(STEPS)]
    scale = max(xs)
    us = [x / scale for x in xs]  # fitted in x / scale: better conditioned
    normal = [[sum(u ** (6 - i - j) for u in us) for j in range(4)] for i in range(4)]
    rhs = [sum(s * u ** (3 - i) for s, u in enumerate(us)) for i in range(4)]
    b = solve(normal, rhs)
    return (b[0] / scale ** 3, b[1] / scale ** 2, b[2] / scale, b[3])


def step_to_mv_row(driver, channel, band):
    if driver == "normal" and channel == 0 and band == 0:
        return REFERENCE_STEP_TO_MV
    gain = DRIVER_GAIN[driver] * CHANNEL_GAIN[channel] * rate_gain(band)
    return tuple(gain * c for c in REFERENCE_STEP_TO_MV)


def mv_to_step_row(driver, channel, band):
    if driver == "normal" and channel == 0 and band == 0:
        return REFERENCE_MV_TO_STEP
    return inverse_cubic(step_to_mv_row(driver, channel, band))


def header():
    lines = __doc__.strip().splitlines()
    lines += ["", "Written by eql_amplitude_model.py beside this file: change the model there and run",
              "it (python3 eql_amplitude_model.py) rather than editing rows by hand. The library",
              "compiles this file in; lines starting with # are comments."]
    return ["# " + line if line else "#" for line in lines]


def main():
    out = header()
    out.append("#")
    out.append("# One row per (table, channel, band), in the order of the calibration block.")
    out.append("table,channel,band,a3,a2,a1,a0")
    for table, driver in TABLES:
        row_of = mv_to_step_row if "mv_to_step" in table else step_to_mv_row
        for channel in range(CHANNELS):
            for band in range(BANDS):
                row = row_of(driver, channel, band)
                out.append(",".join([table, str(channel), str(band)] + [repr(float(c)) for c in row]))
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "eql_amplitude_tables.csv")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
