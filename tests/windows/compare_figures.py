#!/usr/bin/python3
"""Compares two runs of host_characterisation line by line.

  compare_figures.py LINUX_OUTPUT WINDOWS_OUTPUT

Every line must match; within a line, words that are numbers must agree to a
relative 1e-12 (the two platforms' C libraries compute logarithms and powers
that may differ in the last bits), every other word exactly. Prints the lines
that differ and the largest relative difference found; exits 1 on a
difference.
"""
import sys

TOLERANCE = 1e-12


def number(word):
    try:
        return float(word)
    except ValueError:
        return None


def main():
    linux = open(sys.argv[1]).read().replace("\r", "").splitlines()
    windows = open(sys.argv[2]).read().replace("\r", "").splitlines()
    differences = 0
    largest = 0.0
    if len(linux) != len(windows):
        print(f"compare_figures: {len(linux)} lines on Linux, {len(windows)} on Windows")
        differences += 1
    for index, (a, b) in enumerate(zip(linux, windows), start=1):
        words_a, words_b = a.split(), b.split()
        same = len(words_a) == len(words_b)
        for x, y in zip(words_a, words_b):
            if x == y:
                continue
            nx, ny = number(x), number(y)
            if nx is None or ny is None:
                same = False
                continue
            scale = max(abs(nx), abs(ny))
            relative = abs(nx - ny) / scale if scale > 0 else 0.0
            largest = max(largest, relative)
            if relative > TOLERANCE:
                same = False
        if not same:
            differences += 1
            print(f"line {index} differs:\n  Linux:   {a[:300]}\n  Windows: {b[:300]}")
    print(f"compare_figures: {len(linux)} lines, largest relative difference of a figure {largest:.3g}")
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
