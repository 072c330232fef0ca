"""Faults: a board killed and started again in the middle of a scan, a
client that goes away mid-job. The job fails with the reason, the board
comes back on its own, and the other board never stalls."""
import socket
import time

import pytest
import requests

from conftest import Board, Server, wait_for


@pytest.fixture
def setup(folder):
    boards = {name: Board(folder).start() for name in ("victim", "bystander")}
    server = Server(boards, folder)
    for name in boards:
        url = f"{server.url}/api/boards/{name}"
        assert requests.put(url + "/rate", json={"line_rate_gbps": 10.3125}, headers=server.headers(),
                            timeout=60).status_code == 200
        assert requests.put(url + "/channels/0/settings", json={"pattern_code": 3}, headers=server.headers(),
                            timeout=60).status_code == 200
    yield server, boards
    server.stop()
    for board in boards.values():
        board.stop()


def test_board_killed_mid_scan_fails_the_job_and_comes_back(setup):
    server, boards = setup
    wait_for(lambda: requests.get(server.url + "/api/boards/victim/live", timeout=10).json()["channels"][0]["locked"],
             what="pattern lock")
    job = requests.post(server.url + "/api/boards/victim/jobs", json={"kind": "eye", "channel": 0},
                        headers=server.headers(), timeout=30).json()
    time.sleep(0.15)
    boards["victim"].kill()
    bystander_before = server.board("bystander")["polls"]
    failed = wait_for(lambda: (lambda j: j if j["state"] != "running" else None)(
        requests.get(f"{server.url}/api/jobs/{job['id']}", timeout=30).json()), what="the job's end")
    assert failed["state"] == "failed"
    assert "connection lost" in failed["reason"] or "lost" in failed["reason"]
    wait_for(lambda: server.board("victim")["state"] in ("lost", "reconnecting"), what="the board shown lost")
    # Meanwhile the other board is polled and answers as before.
    wait_for(lambda: server.board("bystander")["polls"] >= bystander_before + 3, seconds=5, what="bystander polls")
    assert requests.get(server.url + "/api/boards/bystander/live", timeout=5).json()["state"] == "connected"
    # Started again on the same address, the board is taken back.
    boards["victim"].start()
    wait_for(lambda: server.board("victim")["state"] == "connected", seconds=30, what="the board back")
    again = requests.post(server.url + "/api/boards/victim/jobs", json={"kind": "histogram", "channel": 0},
                          headers=server.headers(), timeout=30).json()
    finished = wait_for(lambda: (lambda j: j if j["state"] != "running" else None)(
        requests.get(f"{server.url}/api/jobs/{again['id']}", timeout=30).json()), what="a job after the return")
    assert finished["state"] == "done"


def test_requests_to_a_lost_board_fail_at_once(setup):
    server, boards = setup
    boards["victim"].kill()
    wait_for(lambda: server.board("victim")["state"] != "connected", what="the board shown lost")
    started = time.monotonic()
    answer = requests.put(server.url + "/api/boards/victim/channels/0/settings", json={"output_level_mv": 300},
                          headers=server.headers(), timeout=30)
    assert answer.status_code in (502, 503)
    assert time.monotonic() - started < 5
    with socket.create_connection(("127.0.0.1", server.scpi_port), timeout=10) as raw:
        raw.sendall(b"INST victim;SYST:LOCK:REQ?;:SOUR1:VOLT 300;:SYST:ERR?\n")
        answer = b""
        while not answer.endswith(b"\n"):
            answer += raw.recv(4096)
        assert answer.startswith(b'1;-241,"Hardware missing;board victim is')


def test_a_client_gone_mid_job_leaves_the_job_and_frees_its_lock(setup):
    server, _ = setup
    wait_for(lambda: requests.get(server.url + "/api/boards/bystander/live", timeout=10).json()["channels"][0]["locked"],
             what="pattern lock")
    raw = socket.create_connection(("127.0.0.1", server.scpi_port), timeout=10)
    raw.sendall(b"INST bystander;SYST:LOCK:REQ?\n")
    assert raw.recv(16) == b"1\n"
    raw.sendall(b"SENS1:EYE:INIT;*OPC?\n")
    time.sleep(0.1)
    raw.close()  # gone while its *OPC? waits
    jobs = wait_for(lambda: [j for j in requests.get(server.url + "/api/boards/bystander/jobs", timeout=10).json()["jobs"]
                             if j["state"] != "running"] or None, what="the job's end")
    assert jobs[-1]["state"] == "done"
    with socket.create_connection(("127.0.0.1", server.scpi_port), timeout=10) as other:
        other.sendall(b"INST bystander;SYST:LOCK:OWN?\n")
        assert other.recv(64) == b"NONE\n"
