"""An emulated board for tests: `kxbert-sim` on a free loopback address.

    from kxbert.emulator import Emulator

    @pytest.fixture
    def board_address():
        with Emulator(board_id=9101) as emulator:
            yield emulator.address

The board listens on port 6653 of an address of its own in 127.0.0.0/8, so
several emulators (and several test processes) run side by side.
"""
from __future__ import annotations

import json
import os
import pathlib
import random
import select
import shutil
import subprocess
import tempfile
import time
from typing import Optional

try:
    from . import _location
except ImportError:
    _location = None

_START_ATTEMPTS = 8
_START_SECONDS = 10.0


class EmulatorError(RuntimeError):
    """The emulated board could not be started."""


def find_emulator() -> str:
    """kxbert-sim by KXBERT_SIM, then beside the build tree's library or the installed programs, then PATH."""
    candidates = [os.environ.get("KXBERT_SIM")]
    for attribute in ("BUILD_TREE", "INSTALLED_PROGRAM_DIR"):
        folder = getattr(_location, attribute, None)
        if folder:
            base = pathlib.Path(__file__).resolve().parent
            candidates.append(str((base / folder / "kxbert-sim").resolve()))
    candidates.append(shutil.which("kxbert-sim"))
    for candidate in candidates:
        if candidate and os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            return candidate
    raise EmulatorError("no kxbert-sim found: set KXBERT_SIM to the program, or put it on PATH")


class Emulator:
    """An emulated board, started on entry (or by start()) and stopped on exit.

    board_id: the model (9101, 7279, ...); link: the link model as the
    emulator's JSON takes it ({"rjPs": 2.0, "djPs": 10.0, ...}); config: any
    further fields of the board description ("serial", "firmware",
    "storedLineRates", "pam4Channels", ...).
    """

    def __init__(self, board_id: int = 9101, link: Optional[dict] = None, *, config: Optional[dict] = None,
                 program: Optional[str] = None):
        self.description = dict(config or {})
        self.description["boardId"] = board_id
        if link is not None:
            self.description["link"] = dict(link)
        self.program = program or find_emulator()
        self.address: Optional[str] = None
        self._process: Optional[subprocess.Popen] = None
        self._folder: Optional[tempfile.TemporaryDirectory] = None

    def start(self) -> "Emulator":
        if self._process is not None:
            return self
        self._folder = tempfile.TemporaryDirectory(prefix="kxbert-sim-")
        config = pathlib.Path(self._folder.name) / "board.json"
        config.write_text(json.dumps(self.description))
        problems = []
        for _ in range(_START_ATTEMPTS):
            address = f"127.{random.randint(1, 254)}.{random.randint(0, 255)}.{random.randint(1, 254)}"
            process = subprocess.Popen([self.program, "--listen", address, "--config", str(config)],
                                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            line = self._first_line(process)
            if "listening on" in line:
                self._process, self.address = process, address
                return self
            self._end(process)
            problems.append(line.strip() or "no answer")
            if process.returncode == 2:  # bad arguments: another address will not help
                break
        self._folder.cleanup()
        raise EmulatorError("kxbert-sim did not start: " + "; ".join(problems))

    @staticmethod
    def _first_line(process):
        deadline = time.monotonic() + _START_SECONDS
        while time.monotonic() < deadline:
            ready, _, _ = select.select([process.stdout], [], [], 0.1)
            if ready:
                return process.stdout.readline()
            if process.poll() is not None:
                return process.stdout.read()
        return ""

    @staticmethod
    def _end(process):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        if process.stdout:
            process.stdout.close()

    def stop(self) -> None:
        if self._process is not None:
            self._end(self._process)
            self._process = None
        if self._folder is not None:
            self._folder.cleanup()
            self._folder = None

    def __enter__(self) -> "Emulator":
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()
