#!/usr/bin/python3
"""kxbertd's costs, as ratios measured in one run against emulated boards:

  1. SCPI register reads (DIAG:REG?) and BER fetches (SENS:BER:FETC?) per
     second against the same exports called directly (through ctypes) on an
     identical emulated board; goal: at least 0.5 of the direct rate. The
     direct and SCPI rates are taken in short alternating windows and their
     medians compared, so that what else the machine runs weighs on both
     alike. Beside them, the rate of a SCPI query that makes no board call
     (*IDN?): one round trip to the server, which every board query pays on
     top of its own call.
  2. Board requests per second with 1 and with 50 WebSocket viewers; goal:
     equal within 5 %.
  3. With --load-minutes M: 8 boards, 50 viewers and 10 SCPI clients for M
     minutes, the server's resident memory and open descriptors at the start
     and the end.

Run from the build tree's Python package:
  PYTHONPATH=build/python /usr/bin/python3 bench/kxbertd_ratios.py [--seconds 3] [--load-minutes 3]
"""
import argparse
import asyncio
import ctypes
import os
import pathlib
import random
import socket
import sys
import threading
import time

import requests
import websockets

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "server" / "python"))
import conftest  # noqa: E402  the tests' board and server helpers

from kxbert import raw  # noqa: E402


def rate(seconds, call):
    count, deadline = 0, time.monotonic() + seconds
    while time.monotonic() < deadline:
        call()
        count += 1
    return count / seconds


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2


def interleaved_rates(calls, seconds, window=0.25):
    """The median rate of each call over alternating windows of `window`
    seconds, about `seconds` of windows for each."""
    rates = {name: [] for name in calls}
    for _ in range(max(3, round(seconds / window))):
        for name, call in calls.items():
            rates[name].append(rate(window, call))
    return {name: median(values) for name, values in rates.items()}


class ScpiClient:
    def __init__(self, port):
        self.socket = socket.create_connection(("127.0.0.1", port))
        self.socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.file = self.socket.makefile("rwb")

    def query(self, text):
        self.file.write(text.encode() + b"\n")
        self.file.flush()
        return self.file.readline()

    def close(self):
        self.file.close()
        self.socket.close()


def compared_rates(server, board, direct_address, seconds):
    """Direct and SCPI rates of the register read and the BER fetch, and the
    SCPI rate of a query without a board call."""
    instance = 31
    assert raw.APIConnect(instance, direct_address.encode()) == 1, "no board answers directly"
    client = ScpiClient(server.scpi_port)
    try:
        client.query(f"INST {board};*OPC?")
        value = ctypes.c_uint16()
        counters = (ctypes.c_uint32 * 8)()
        counter_b = ctypes.c_uint32()
        return interleaved_rates({
            "direct register": lambda: raw.APIAccessBoardRegister(instance, 0, 0, 20, ctypes.byref(value)),
            "scpi register": lambda: client.query("DIAG:REG? 0,20"),
            "direct fetch": lambda: raw.APIReadRealTimeBER(instance, counters, ctypes.byref(counter_b)),
            "scpi fetch": lambda: client.query("SENS:BER:FETC?"),
            "scpi identity": lambda: client.query("*IDN?"),
        }, seconds)
    finally:
        client.close()
        raw.APIDisconnect(instance)


async def viewers(server, count, seconds):
    uri = f"ws://127.0.0.1:{server.http_port}/ws"
    sockets = [await websockets.connect(uri, max_size=None) for _ in range(count)]

    async def drain(ws):
        try:
            async for _ in ws:
                pass
        except websockets.ConnectionClosed:
            pass

    tasks = [asyncio.create_task(drain(ws)) for ws in sockets]
    before = server.board("b0")
    started = time.monotonic()
    await asyncio.sleep(seconds)
    after = server.board("b0")
    elapsed = time.monotonic() - started
    for task in tasks:
        task.cancel()
    for ws in sockets:
        await ws.close()
    return (after["poll_requests"] - before["poll_requests"]) / elapsed


def process_figures(pid):
    rss_kb = next(int(line.split()[1]) for line in open(f"/proc/{pid}/status") if line.startswith("VmRSS"))
    return rss_kb, len(os.listdir(f"/proc/{pid}/fd"))


def load_run(server, names, minutes):
    stop = threading.Event()
    failures = []

    def scpi_worker(index):
        try:
            client = ScpiClient(server.scpi_port)
            while not stop.is_set():
                client.query(f"INST {names[index % len(names)]};:SENS1:BER?;:DIAG:REG? 0,20;:SYST:ERR?")
            client.close()
        except OSError as error:
            failures.append(str(error))

    async def watchers():
        uri = f"ws://127.0.0.1:{server.http_port}/ws"
        sockets = [await websockets.connect(uri, max_size=None) for _ in range(50)]

        async def drain(ws):
            try:
                async for _ in ws:
                    if stop.is_set():
                        break
            except websockets.ConnectionClosed:
                failures.append("a viewer was dropped")

        await asyncio.gather(*(drain(ws) for ws in sockets))
        for ws in sockets:
            await ws.close()

    threads = [threading.Thread(target=scpi_worker, args=(i,)) for i in range(10)]
    viewer_thread = threading.Thread(target=lambda: asyncio.run(watchers()))
    for thread in threads + [viewer_thread]:
        thread.start()
    time.sleep(5)
    start = process_figures(server.process.pid)
    time.sleep(minutes * 60)
    end = process_figures(server.process.pid)
    stop.set()
    for thread in threads + [viewer_thread]:
        thread.join(timeout=30)
    return start, end, failures


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seconds", type=float, default=3.0)
    parser.add_argument("--load-minutes", type=float, default=0.0)
    options = parser.parse_args()
    with __import__("tempfile").TemporaryDirectory(prefix="kxbertd-bench-") as folder:
        count = 8 if options.load_minutes > 0 else 1
        boards = {f"b{i}": conftest.Board(folder).start() for i in range(count)}
        # The direct calls go to a board of their own, the same model with the
        # same description: a board takes one host connection at a time.
        direct_board = conftest.Board(folder)
        try:
            direct_board.start()
            server = conftest.Server(boards, folder)  # polls every 200 ms
            try:
                r = compared_rates(server, "b0", direct_board.address, options.seconds)
                print(f"register read   direct {r['direct register']:9.0f}/s  through SCPI {r['scpi register']:9.0f}/s  "
                      f"ratio {r['scpi register'] / r['direct register']:.2f} (goal >= 0.5)")
                print(f"BER fetch       direct {r['direct fetch']:9.0f}/s  through SCPI {r['scpi fetch']:9.0f}/s  "
                      f"ratio {r['scpi fetch'] / r['direct fetch']:.2f} (goal >= 0.5)")
                print(f"no board call   *IDN? through SCPI {r['scpi identity']:9.0f}/s  "
                      f"({r['scpi identity'] / r['direct register']:.2f} of a direct register read)")
                one = asyncio.run(viewers(server, 1, max(options.seconds, 3.0)))
                fifty = asyncio.run(viewers(server, 50, max(options.seconds, 3.0)))
                print(f"board requests  1 viewer {one:7.1f}/s  50 viewers {fifty:7.1f}/s  "
                      f"ratio {fifty / one:.3f} (goal 1 +- 0.05)")
                if options.load_minutes > 0:
                    (rss0, fds0), (rss1, fds1), failures = load_run(server, list(boards), options.load_minutes)
                    print(f"load run        8 boards, 50 viewers, 10 SCPI clients, {options.load_minutes:g} min: "
                          f"resident {rss0} -> {rss1} kB, descriptors {fds0} -> {fds1}, failures {len(failures)}")
            finally:
                server.stop()
        finally:
            direct_board.stop()
            for board in boards.values():
                board.stop()


if __name__ == "__main__":
    main()
