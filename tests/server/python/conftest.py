"""kxbertd against emulated boards: each test module starts its own boards
(kxbert-sim on addresses of their own in 127.0.0.0/8) and its own server on
free ports, so parallel runs never collide."""
import json
import os
import pathlib
import random
import re
import select
import signal
import subprocess
import tempfile
import time

import pytest
import requests

BUILD_DIR = pathlib.Path(os.environ.get("KXBERT_BUILD_DIR", pathlib.Path(__file__).resolve().parents[3] / "build"))
KXBERTD = os.environ.get("KXBERTD", str(BUILD_DIR / "kxbertd"))
KXBERT_SIM = os.environ.get("KXBERT_SIM", str(BUILD_DIR / "kxbert-sim"))

# RJ 2 ps rms, DJ 10 ps: a bathtub with several points on each wall at 10 Gb/s.
LINK = {"rjPs": 2.0, "djPs": 10.0, "noiseMv": 8.0, "amplitudeMv": 300, "transitionPs": 40, "seed": 2024}
BOARD = {"boardId": 9101, "serial": 20240117, "firmware": 2.3, "temperatures": [41, 42, 43, 44, 45],
         "storedLineRates": [10.3125, 10.3125, 25.78125, 53.125], "link": LINK}


def _first_line(process, seconds=10.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        ready, _, _ = select.select([process.stdout], [], [], 0.1)
        if ready:
            return process.stdout.readline()
        if process.poll() is not None:
            return process.stdout.read() or ""
    return ""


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


class Board:
    """An emulated board that can be killed and started again on the same address."""

    def __init__(self, folder, memory=False):
        self.config = pathlib.Path(folder) / f"board{random.randint(0, 1 << 30)}.json"
        self.config.write_text(json.dumps(BOARD))
        # With a memory file the board keeps its memory across restarts, and a
        # test may change what it stores behind the host's back.
        self.memory = self.config.with_suffix(".mem") if memory else None
        self.address = None
        self.process = None

    def start(self):
        for _ in range(8):
            address = self.address or f"127.{random.randint(1, 254)}.{random.randint(0, 255)}.{random.randint(1, 254)}"
            memory = ["--memory", str(self.memory)] if self.memory else []
            process = subprocess.Popen([KXBERT_SIM, "--listen", address, "--config", str(self.config)] + memory,
                                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            if "listening on" in _first_line(process):
                self.process, self.address = process, address
                return self
            _end(process)
            if self.address:  # the same address again: give the old socket a moment
                time.sleep(0.5)
        raise RuntimeError("kxbert-sim did not start")

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait()
        self.process.stdout.close()
        self.process = None

    def stop(self):
        if self.process:
            _end(self.process)
            self.process = None


class Server:
    """kxbertd on free ports, holding the given boards by name."""

    def __init__(self, boards, folder, extra=(), wait=True):
        self.token_file = pathlib.Path(folder) / "token"
        arguments = [KXBERTD, "--scpi-port", "0", "--http-port", "0", "--poll-ms", "200",
                     "--token-file", str(self.token_file), "--clock-dir", str(pathlib.Path(folder) / "clk")]
        for name, board in boards.items():
            arguments += ["--board", f"{name}={board.address}"]
        arguments += list(extra)
        self.process = subprocess.Popen(arguments, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = _first_line(self.process)
        found = re.search(r"SCPI on ([\d.]+):(\d+), HTTP on ([\d.]+):(\d+)", line)
        if not found:
            _end(self.process)
            raise RuntimeError("kxbertd did not start: " + line)
        self.scpi_port = int(found.group(2))
        self.http_port = int(found.group(4))
        token = re.search(r"token ([0-9a-f]+)", self.process.stdout.readline())  # printed with the first line
        if not token:
            _end(self.process)
            raise RuntimeError("kxbertd printed no token")
        self.token = token.group(1)
        self.url = f"http://127.0.0.1:{self.http_port}"
        self.visa = f"TCPIP::127.0.0.1::{self.scpi_port}::SOCKET"
        if wait:
            wait_for(lambda: all(b["state"] == "connected" for b in self.boards()), what="every board connected")

    def boards(self):
        return requests.get(self.url + "/api/boards", timeout=30).json()["boards"]

    def board(self, name):
        return requests.get(f"{self.url}/api/boards/{name}", timeout=30).json()

    def headers(self):
        return {"Authorization": f"Bearer {self.token}"}

    def stop(self):
        """Ends the server as a service manager does (SIGTERM) and checks that it
        went cleanly: exit status 0 and no sanitizer report in its output."""
        process = self.process
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
                raise AssertionError("kxbertd did not end within 60 s of SIGTERM")
        said = process.stdout.read() if process.stdout else ""
        _end(process)
        assert "Sanitizer" not in said, "kxbertd's sanitizers reported:\n" + said[-6000:]
        assert process.returncode in (0, -signal.SIGTERM), f"kxbertd ended with {process.returncode}:\n{said[-3000:]}"


def wait_for(condition, seconds=30.0, what="the condition"):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"{what} did not come within {seconds} s")


@pytest.fixture(scope="module")
def folder():
    with tempfile.TemporaryDirectory(prefix="kxbertd-test-") as path:
        yield path


@pytest.fixture(scope="module")
def boards(folder):
    started = {name: Board(folder).start() for name in ("left", "right")}
    yield started
    for board in started.values():
        board.stop()


@pytest.fixture(scope="module")
def server(boards, folder):
    running = Server(boards, folder)
    yield running
    running.stop()
