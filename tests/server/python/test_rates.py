"""What the server shows a board runs, whoever set it. The line rate: taken
at once when set, never overwritten by a poll that ran meanwhile, and kept
over a reconnect even when the rate the board stores says otherwise (the
stored rate is shown beside it: it is what a restore would replay). The
pattern: read from the board at connect and after a reconnect, "unknown"
(null) where the board cannot tell."""
import socket
import struct
import time

import pytest
import requests

from conftest import Board, Server, wait_for

# Where a 9101 keeps channel c's stored line rate (setting 1) in its memory.
STORED_RATES_BASE = 8192
STORED_SETTING_BYTES = 8
STORED_CHANNEL_STRIDE = 768
BOARD_PORT = 6653
STORED_LINE_RATE = 1
STORED_PATTERN = 5


@pytest.fixture(scope="module")
def setup(folder):
    board = Board(folder, memory=True).start()
    server = Server({"held": board}, folder)
    yield server, board
    server.stop()
    board.stop()


def put_rate(server, gbps):
    answer = requests.put(server.url + "/api/boards/held/rate", json={"line_rate_gbps": gbps},
                          headers=server.headers(), timeout=60)
    assert answer.status_code == 200, answer.text


def live(server):
    return requests.get(server.url + "/api/boards/held/live", timeout=10).json()


def shown_rates(server):
    return [c["line_rate_gbps"] for c in live(server)["channels"]]


def test_a_rate_taken_is_shown_at_once_and_by_every_poll_after(setup):
    server, _ = setup
    # Each change takes longer than a poll period, so a poll runs right after it.
    for gbps in (25.78125, 10.3125, 25.78125, 10.3125):
        put_rate(server, gbps)
        first = live(server)["sequence"]
        assert shown_rates(server) == [gbps] * 4
        while live(server)["sequence"] < first + 4:
            assert shown_rates(server) == [gbps] * 4
            time.sleep(0.02)


def store_behind_the_server(board, channel, setting, value):
    """What another host does when it stores a setting: the memory changes,
    and its connection takes the link from the server."""
    offset = STORED_RATES_BASE + setting * STORED_SETTING_BYTES + channel * STORED_CHANNEL_STRIDE
    with open(board.memory, "r+b") as memory:
        memory.seek(offset)
        memory.write(struct.pack("<d", value))
    with socket.create_connection((board.address, BOARD_PORT), timeout=10):
        time.sleep(0.3)


def wait_for_reconnect(server):
    wait_for(lambda: server.board("held")["state"] != "connected", seconds=10, what="the link taken")
    wait_for(lambda: server.board("held")["state"] == "connected", seconds=30, what="the board back")
    wait_for(lambda: live(server)["state"] == "connected", what="a poll after the return")


def test_a_reconnect_shows_the_running_rate_not_the_stored_one(setup):
    server, board = setup
    put_rate(server, 25.78125)
    store_behind_the_server(board, 0, STORED_LINE_RATE, 53.125)
    wait_for_reconnect(server)
    channels = live(server)["channels"]
    assert [c["line_rate_gbps"] for c in channels] == [25.78125] * 4
    assert [c["stored_line_rate_gbps"] for c in channels] == [53.125] + [25.78125] * 3
    visa_like = socket.create_connection(("127.0.0.1", server.scpi_port), timeout=10)
    with visa_like:
        visa_like.sendall(b"INST held;:SOUR1:RATE?\n")
        assert float(visa_like.recv(64).decode()) == 25.78125


def test_a_pattern_set_by_another_host_is_shown_after_the_reconnect(setup):
    server, board = setup
    put_rate(server, 10.3125)
    answer = requests.put(server.url + "/api/boards/held/channels/1/settings", json={"pattern_code": 3},
                          headers=server.headers(), timeout=30)
    assert answer.status_code == 200
    assert [c["pattern_code"] for c in live(server)["channels"]][1] == 3
    # Another host sets channel 0's pattern (the pattern setter stores it).
    store_behind_the_server(board, 0, STORED_PATTERN, 7)
    wait_for_reconnect(server)
    channels = live(server)["channels"]
    assert [c["pattern_code"] for c in channels][:2] == [7, 3]
    assert channels[0]["pattern_inverted"] is False
    with socket.create_connection(("127.0.0.1", server.scpi_port), timeout=10) as scpi:
        scpi.sendall(b"INST held;:SOUR1:PATT?;:SOUR2:PATT?\n")
        assert scpi.recv(64) == b"7;3\n"


def test_a_restarted_board_shows_no_running_rate_until_one_is_set(setup):
    server, board = setup
    put_rate(server, 25.78125)
    board.kill()
    board.start()
    wait_for(lambda: server.board("held")["state"] == "connected" and live(server)["state"] == "connected",
             seconds=30, what="the board back")
    wait_for(lambda: live(server)["channels"][0]["line_rate_gbps"] != 25.78125, seconds=10,
             what="the rate the restarted board forgot")
    channels = live(server)["channels"]
    # It runs none of it, whatever its memory keeps for a restore.
    assert [c["line_rate_gbps"] for c in channels] == [None] * 4
    assert [c["stored_line_rate_gbps"] for c in channels] == [25.78125] * 4
    # Nor can it tell which pattern it sends.
    assert [c["pattern_code"] for c in channels] == [None] * 4
    put_rate(server, 10.3125)
    assert shown_rates(server) == [10.3125] * 4
