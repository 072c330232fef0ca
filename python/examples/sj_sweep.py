#!/usr/bin/python3
"""Sweeps the sinusoidal-jitter amplitude at a fixed SJ frequency and plots
the bit-error ratio against it.

    sj_sweep.py 192.168.1.50 --channel 0 --rate 10.3125 --frequency-mhz 10 --plot sj_sweep.png
    sj_sweep.py --emulate --plot sj_sweep.png        # an emulated board, no hardware

The amplitude is the board's SJ code (0 to 4095), or ps with --calibrated,
which loads the channel's SJ calibration first. Each point takes one instant
measurement over --gate x 25,000 bits.
"""
import argparse
import contextlib
import csv
import os
import sys

import matplotlib

if not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY"):
    matplotlib.use("Agg")  # no screen: draw into files only
import matplotlib.pyplot as plt
import numpy as np

import kxbert
from _emulated import emulated_board


def sweep(board, channel, frequency_mhz, amplitudes, gate, calibrated):
    board.enable_stressors(channel)
    if calibrated:
        board.use_sj_calibration(channel)
    board.set_sj(channel, frequency_mhz=frequency_mhz)
    ber = []
    try:
        for amplitude in amplitudes:
            board.set_sj(channel, amplitude=float(amplitude))
            ber.append(board.instant_ber(gate=gate)[channel])
    finally:
        board.set_sj(channel, amplitude=0)  # leave the generator without SJ
    return np.array(ber)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("address", nargs="?", help="the board's IPv4 address")
    parser.add_argument("--emulate", action="store_true", help="start an emulated board instead")
    parser.add_argument("--channel", type=int, default=0)
    parser.add_argument("--rate", type=float, default=10.0, help="line rate in Gb/s")
    parser.add_argument("--pattern", type=int, default=3, help="built-in pattern code")
    parser.add_argument("--frequency-mhz", type=float, default=10.0, help="SJ frequency in MHz")
    parser.add_argument("--points", type=int, default=24)
    parser.add_argument("--largest", type=float, default=4095, help="the largest amplitude swept")
    parser.add_argument("--calibrated", action="store_true", help="amplitudes in ps through the SJ calibration")
    parser.add_argument("--gate", type=int, default=1000, help="gate in units of 25,000 bits")
    parser.add_argument("--clock-dir", default="./clk/")
    parser.add_argument("--plot", default="sj_sweep.png", help="the picture (PNG, SVG or PDF)")
    parser.add_argument("--csv", help="also write amplitude,ber rows here")
    args = parser.parse_args()
    if bool(args.address) == args.emulate:
        parser.error("give either a board's address or --emulate")

    amplitudes = np.linspace(0, args.largest, args.points)
    with contextlib.ExitStack() as stack:
        address = stack.enter_context(emulated_board()).address if args.emulate else args.address
        board = stack.enter_context(kxbert.Board(address, clock_dir=args.clock_dir))
        board.set_line_rate(args.rate)
        board.set_pattern(args.channel, args.pattern)
        if not board.pattern_locked(args.channel):
            sys.exit(f"sj_sweep: no pattern lock on channel {args.channel}")
        ber = sweep(board, args.channel, args.frequency_mhz, amplitudes, args.gate, args.calibrated)

    floor = 1.0 / (args.gate * 25000.0)  # a point without errors is drawn at the gate's resolution
    figure, axes = plt.subplots(figsize=(7, 4.5))
    axes.semilogy(amplitudes, np.maximum(ber, floor), "o-")
    axes.set_xlabel("SJ amplitude (ps)" if args.calibrated else "SJ amplitude (code)")
    axes.set_ylabel("bit-error ratio")
    axes.set_title(f"channel {args.channel}, {args.rate:g} Gb/s, SJ at {args.frequency_mhz:g} MHz")
    axes.grid(True, which="both", alpha=0.3)
    figure.tight_layout()
    figure.savefig(args.plot)
    if args.csv:
        with open(args.csv, "w", newline="") as file:
            writer = csv.writer(file)
            writer.writerow(["amplitude", "ber"])
            writer.writerows(zip(amplitudes, ber))
    print(f"{len(amplitudes)} points, BER {ber.min():.2e} to {ber.max():.2e}; picture: {args.plot}")


if __name__ == "__main__":
    main()
