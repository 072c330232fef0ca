"""Every kxbert subcommand that takes --json prints one document that its
schema in tools/schemas/ accepts, run as a script runs it against an
emulated board.

    json_schemas_test.py KXBERT KXBERT_SIM SCHEMA_DIR

A subcommand that takes --json and has no schema fails the test, and so does
one that has no run below and does not answer `kxbert SUBCOMMAND ADDRESS
--json` on its own.
"""
import json
import random
import re
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import jsonschema

KXBERT, KXBERT_SIM, SCHEMA_DIR = sys.argv[1], sys.argv[2], Path(sys.argv[3])

# A 9101 whose channel 2 signals PAM4, with the QSFP cages every model has;
# a 9457 for a rate written with its clock file and the restore that replays it.
BOARD = {"boardId": 9101, "pam4Channels": [2], "storedLineRates": [10.0, 10.0, 10.0, 10.0]}
OTHER_BOARD = {"boardId": 9457}


def runs(address, other, clocks):
    """The runs, in an order that leaves each scan a locked channel: set-up
    first, stressors switched off again before the scans."""
    a = address
    return [
        ("info", [a]),
        ("clockfile", ["25.78125", "--dir", clocks]),
        ("clockfile", ["25.78125", "--board", "9457", "--dir", clocks]),
        ("clockfile", ["25.78125", "--board", "7883", "--dir", clocks, "--reference-mhz", "125", "--ratio", "64"]),
        ("rate", [a, "10", "--clock-dir", clocks]),
        ("pattern", [a, "--channel", "0", "3"]),
        ("pattern", [a, "--channel", "2", "3"]),
        ("pattern", [a, "--channel", "1", "--user", "0x00FF00FF00", "--invert"]),
        ("level", [a, "--channel", "0", "420"]),
        ("emphasis", [a, "--channel", "0", "--pre", "10", "--post", "25"]),
        ("stress", [a, "--channel", "3", "--sj-mhz", "10", "--sj", "400", "--pm-rj", "500", "--am-rj", "100",
                    "--buj", "200"]),
        ("stress", [a, "--channel", "3", "--off"]),
        ("fm", [a, "--off"]),
        ("sample", [a, "--channel", "0", "--ps", "50", "--mv", "0"]),
        ("ber", [a]),
        ("ber", [a, "--channel", "0", "--watch", "--interval", "0.1", "--duration", "0.3"]),
        ("module", [a]),
        ("bathtub", [a, "--channel", "0", "--centre"]),
        ("bathtub", [a, "--channel", "0", "--vertical"]),
        ("eye", [a, "--channel", "0"]),
        ("eye", [a, "--channel", "0", "--mask", "10,20,30,70,80,90,-50,0,50,-300,300,-100,100"]),
        ("histogram", [a, "--channel", "2"]),
        ("jtol", [a, "--channel", "0", "--template", "sas", "--ber", "1e-6", "--frequencies", "100000000",
                  "--sj-ps-per-code", "0.025", "--settle-ms", "0"]),
        ("rate", [other, "10.3125", "--clock-dir", clocks, "--write-clock-file"]),
        ("restore", [other, "--clock-dir", clocks]),
        ("status", [a]),
        ("status", [other]),
    ]


def subcommands_taking_json():
    help_text = subprocess.run([KXBERT, "--help"], capture_output=True, text=True, check=True).stdout
    listed = help_text.split("SUBCOMMANDS:", 1)[1] if "SUBCOMMANDS:" in help_text else help_text.split(
        "Subcommands:", 1)[1]
    names = re.findall(r"^\s{2}(\w+)\b", listed, re.M)
    taking = []
    for name in names:
        sub_help = subprocess.run([KXBERT, name, "--help"], capture_output=True, text=True).stdout
        if re.search(r"^\s*--json\b", sub_help, re.M):
            taking.append(name)
    return names, taking


def start_board(folder, description):
    config = Path(folder) / f"board-{description['boardId']}.json"
    config.write_text(json.dumps(description))
    for _ in range(20):
        address = f"127.{random.randint(1, 254)}.{random.randint(1, 254)}.{random.randint(2, 254)}"
        board = subprocess.Popen([KXBERT_SIM, "--listen", address, "--config", str(config)],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = board.stdout.readline()
        if "listening on" in line:
            return board, address
        board.wait(timeout=10)
    raise RuntimeError("no loopback address to listen on")


def main():
    failures = []
    names, taking = subcommands_taking_json()
    if "info" not in names:
        print(f"json_schemas_test: no subcommands found in kxbert --help: {names}")
        return 1
    schemas = {}
    for name in taking:
        path = SCHEMA_DIR / f"{name}.schema.json"
        if not path.is_file():
            failures.append(f"{name}: takes --json but has no schema {path}")
            continue
        schema = json.loads(path.read_text())
        jsonschema.Draft202012Validator.check_schema(schema)
        schemas[name] = jsonschema.Draft202012Validator(schema)
    for stray in sorted(set(p.name.split(".")[0] for p in SCHEMA_DIR.glob("*.schema.json")) - set(taking)):
        failures.append(f"{stray}: a schema for a subcommand that takes no --json")

    with tempfile.TemporaryDirectory(prefix="kxbert-schemas-") as folder:
        board, address = start_board(folder, BOARD)
        other_board, other = start_board(folder, OTHER_BOARD)
        try:
            clocks = str(Path(folder) / "clk")
            planned = runs(address, other, clocks)
            ran = set(name for name, _ in planned)
            # A subcommand with no run of its own is asked as `NAME ADDRESS --json`.
            planned += [(name, [address]) for name in taking if name not in ran]
            for name, args in planned:
                if name not in taking:
                    failures.append(f"{name}: a run here, but `kxbert {name} --help` offers no --json")
                    continue
                command = [KXBERT, name, *args, "--json"]
                done = subprocess.run(command, capture_output=True, text=True, timeout=300)
                shown = " ".join(command[1:])
                if done.returncode != 0:
                    failures.append(f"{shown}: exit {done.returncode}: {done.stderr.strip()}")
                    continue
                try:
                    document = json.loads(done.stdout)
                except json.JSONDecodeError as error:
                    failures.append(f"{shown}: stdout is not one JSON document ({error}): {done.stdout[:200]!r}")
                    continue
                if name not in schemas:
                    continue
                for error in schemas[name].iter_errors(document):
                    where = "/".join(str(p) for p in error.absolute_path) or "(document)"
                    failures.append(f"{shown}: {where}: {error.message}")
        finally:
            for running in (board, other_board):
                running.terminate()
                running.wait(timeout=10)

    for failure in failures:
        print(f"json_schemas_test: {failure}")
    print(f"json_schemas_test: {len(taking)} subcommands take --json; {len(failures)} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
