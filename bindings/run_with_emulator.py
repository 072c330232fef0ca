#!/usr/bin/python3
"""Runs a program against an emulated 9101 (the C# example, the installed C consumer).

  run_with_emulator.py [--expect TEXT]... PROGRAM [ARGUMENT...]

The program gets the emulator's address and then a clock folder of its own;
its exit code is the result, and each --expect text must be in its output.
"""
import subprocess
import sys
import tempfile

from kxbert.emulator import Emulator

LINK = {"rjPs": 2.0, "djPs": 10.0, "noiseMv": 8.0, "amplitudeMv": 300, "transitionPs": 40, "seed": 2024}


def main():
    arguments = sys.argv[1:]
    expected = []
    while arguments[:1] == ["--expect"]:
        expected.append(arguments[1])
        arguments = arguments[2:]
    with Emulator(board_id=9101, link=LINK, config={"serial": 20240117}) as emulator, \
            tempfile.TemporaryDirectory() as clocks:
        done = subprocess.run(arguments + [emulator.address, clocks + "/"], capture_output=True, text=True,
                              timeout=120)
    sys.stdout.write(done.stdout)
    sys.stderr.write(done.stderr)
    missing = [text for text in expected if text not in done.stdout]
    for text in missing:
        print(f"run_with_emulator: the output lacks '{text}'", file=sys.stderr)
    return done.returncode or (1 if missing else 0)


if __name__ == "__main__":
    sys.exit(main())
