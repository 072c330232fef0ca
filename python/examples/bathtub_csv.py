#!/usr/bin/python3
"""Scans a channel's bathtub and writes its points to CSV (time_ps,ber),
with the dual-Dirac figures on the terminal.

    bathtub_csv.py 192.168.1.50 --channel 0 --rate 10.3125 --output bathtub.csv
    bathtub_csv.py --emulate --output bathtub.csv     # an emulated board, no hardware
"""
import argparse
import contextlib
import csv
import sys

import kxbert
from _emulated import emulated_board


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("address", nargs="?", help="the board's IPv4 address")
    parser.add_argument("--emulate", action="store_true", help="start an emulated board instead")
    parser.add_argument("--channel", type=int, default=0)
    parser.add_argument("--rate", type=float, default=10.0, help="line rate in Gb/s")
    parser.add_argument("--pattern", type=int, default=3, help="built-in pattern code")
    parser.add_argument("--clock-dir", default="./clk/")
    parser.add_argument("--output", default="bathtub.csv")
    args = parser.parse_args()
    if bool(args.address) == args.emulate:
        parser.error("give either a board's address or --emulate")

    with contextlib.ExitStack() as stack:
        address = stack.enter_context(emulated_board()).address if args.emulate else args.address
        board = stack.enter_context(kxbert.Board(address, clock_dir=args.clock_dir))
        board.set_line_rate(args.rate)
        board.set_pattern(args.channel, args.pattern)
        try:
            time_ps, ber = board.bathtub(args.channel)
            figures = board.dual_dirac(args.channel)
        except kxbert.BoardError as error:
            sys.exit(f"bathtub_csv: {error}")

    with open(args.output, "w", newline="") as file:
        writer = csv.writer(file)
        writer.writerow(["time_ps", "ber"])
        writer.writerows(zip(time_ps.tolist(), ber.tolist()))
    print(f"{len(time_ps)} points written to {args.output}")
    print(f"RJ {figures.rj_ps:.3f} ps, DJ {figures.dj_ps:.3f} ps, "
          f"TJ at {figures.target_ber:g} {figures.total_jitter_ps:.3f} ps")


if __name__ == "__main__":
    main()
