"""The examples run as a user runs them, against an emulated board (briefly)."""
import csv
import os
import subprocess
import sys

from conftest import SOURCE_DIR

EXAMPLES = SOURCE_DIR / "python" / "examples"


def run(script, *arguments, cwd):
    environment = dict(os.environ)
    environment.pop("DISPLAY", None)
    environment.pop("MPLBACKEND", None)  # the script itself must fall back to drawing into files
    return subprocess.run([sys.executable, str(EXAMPLES / script), *arguments], capture_output=True, text=True,
                          cwd=cwd, env=environment, timeout=120)


def test_sj_sweep_draws_ber_rising_with_the_amplitude(tmp_path):
    done = run("sj_sweep.py", "--emulate", "--points", "5", "--largest", "4000", "--plot", "sweep.png",
               "--csv", "sweep.csv", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "sweep.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    rows = list(csv.DictReader((tmp_path / "sweep.csv").open()))
    assert [float(row["amplitude"]) for row in rows] == [0, 1000, 2000, 3000, 4000]
    ber = [float(row["ber"]) for row in rows]
    assert ber[0] == 0.0 and ber[-1] > 1e-4


def test_bathtub_csv_writes_the_points(tmp_path):
    done = run("bathtub_csv.py", "--emulate", "--output", "tub.csv", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    rows = list(csv.reader((tmp_path / "tub.csv").open()))
    assert rows[0] == ["time_ps", "ber"] and len(rows) == 65
    assert "RJ 2.1" in done.stdout


def test_examples_refuse_a_missing_board_address(tmp_path):
    done = run("bathtub_csv.py", cwd=tmp_path)
    assert done.returncode == 2 and "--emulate" in done.stderr
