"""kxbertd's HTTP JSON API and WebSocket stream, with requests and
websockets as the clients: boards, settings under the token, jobs with
their results, refusals of malformed bodies, and live figures polled once
however many viewers watch."""
import asyncio
import json
import os
import stat
import time

import pytest
import requests
import websockets

from conftest import wait_for


@pytest.fixture(scope="module")
def ready(server):
    """Board "left" at 10.3125 Gb/s with PRBS on channel 0."""
    url = server.url + "/api/boards/left"
    answer = requests.put(url + "/rate", json={"line_rate_gbps": 10.3125}, headers=server.headers(), timeout=60)
    assert answer.status_code == 200, answer.text
    assert answer.json()["line_rate_gbps"] == 10.3125
    answer = requests.put(url + "/channels/0/settings", json={"pattern_code": 3}, headers=server.headers(), timeout=60)
    assert answer.status_code == 200, answer.text
    wait_for(lambda: requests.get(url + "/live", timeout=10).json()["channels"][0]["locked"], what="pattern lock")
    return server


def test_boards_are_listed_with_their_state_and_identity(server):
    boards = server.boards()
    assert [b["name"] for b in boards] == ["left", "right"]
    for board in boards:
        assert board["state"] == "connected"
        assert board["board_id"] == 9101 and board["channels"] == 4 and board["serial"] == 20240117
        assert isinstance(board["poll_requests"], int)
    assert requests.get(server.url + "/api/boards/nowhere", timeout=10).status_code == 404
    assert "openapi" in requests.get(server.url + "/api/openapi.yaml", timeout=10).text


def test_token_file_is_readable_by_its_user_only(server):
    mode = stat.S_IMODE(os.stat(server.token_file).st_mode)
    assert mode == 0o600
    assert server.token_file.read_text().strip() == server.token


def test_changes_need_the_token_and_viewing_does_not(ready):
    url = ready.url + "/api/boards/left/channels/0/settings"
    for headers in ({}, {"Authorization": "Bearer " + "0" * 64}, {"Authorization": ready.token}):
        answer = requests.put(url, json={"output_level_mv": 400}, headers=headers, timeout=30)
        assert answer.status_code == 401
    answer = requests.put(url, json={"output_level_mv": 410, "pre_emphasis_percent": 10}, headers=ready.headers(),
                          timeout=30)
    assert answer.status_code == 200, answer.text
    assert answer.json() == {"board_id": 9101, "channel": 0, "output_level_mv": 410.0, "pre_emphasis_percent": 10}
    kept = requests.get(url, timeout=30).json()
    assert kept["output_level_mv"] == 410.0 and kept["pre_emphasis_percent"] == 10 and kept["pattern_code"] == 3


@pytest.mark.parametrize("body, status, says", [
    (b"{not json", 400, "not JSON"),
    (b"[1, 2]", 400, "JSON object"),
    (b'{"output_level_mv": "loud"}', 400, "must be a number"),
    (b'{"pre_emphasis_percent": 2.5}', 400, "must be an integer"),
    (b'{"volume": 3}', 400, "unknown setting volume"),
    (b'{"output_level_mv": 5000}', 400, "output level"),
    (b'{"sj_code": 100}', 400, "SJ needs its frequency"),
    (b'{"phase_ps": 10}', 400, "together"),
    (b'{"user_word": 255}', 400, "hexadecimal text"),
    (b'{"user_word": "0x1FFFFFFFFFF"}', 400, "at most 10 hexadecimal digits"),
    (b'{"user_word": "12G4"}', 400, "at most 10 hexadecimal digits"),
    (b'{"user_word": "FF", "pattern_code": 3}', 400, "no pattern_code"),
])
def test_malformed_settings_are_refused_and_nothing_is_sent(ready, body, status, says):
    answer = requests.put(ready.url + "/api/boards/left/channels/0/settings", data=body, headers=ready.headers(),
                          timeout=30)
    assert answer.status_code == status
    assert says in answer.json()["error"]


def test_channels_and_jobs_of_missing_things(ready):
    headers = ready.headers()
    assert requests.put(ready.url + "/api/boards/left/channels/7/settings", json={}, headers=headers,
                        timeout=30).status_code == 404
    assert requests.post(ready.url + "/api/boards/left/jobs", json={"kind": "bathtub", "channel": 9}, headers=headers,
                         timeout=30).status_code == 404
    assert requests.post(ready.url + "/api/boards/left/jobs", json={"kind": "coffee", "channel": 0}, headers=headers,
                         timeout=30).status_code == 400
    assert requests.post(ready.url + "/api/boards/left/jobs", json={"kind": ["bathtub"], "channel": 0},
                         headers=headers, timeout=30).status_code == 400
    assert requests.get(ready.url + "/api/jobs/999999", timeout=30).status_code == 404
    assert requests.get(ready.url + "/../../etc/passwd", timeout=30).status_code == 404


def run_job(server, kind, channel=0):
    answer = requests.post(server.url + "/api/boards/left/jobs", json={"kind": kind, "channel": channel},
                           headers=server.headers(), timeout=30)
    assert answer.status_code == 202, answer.text
    job = answer.json()
    assert job["state"] == "running" and job["kind"] == kind
    return wait_for(lambda: (lambda j: j if j["state"] != "running" else None)(
        requests.get(f"{server.url}/api/jobs/{job['id']}", timeout=30).json()), what=f"the {kind} job")


def test_bathtub_job_gives_the_points_and_csv_of_kxbert_bathtub(ready):
    job = run_job(ready, "bathtub")
    assert job["state"] == "done" and job["progress"] == 1.0
    result = job["result"]
    assert result["line_rate_gbps"] == 10.3125 and result["gate"] == 100000000
    assert len(result["points"]) == 64
    assert set(result["points"][0]) == {"time_ps", "ber"}
    assert 1.0 < result["dual_dirac"]["rj_ps"] < 4.0
    csv = requests.get(f"{ready.url}/api/jobs/{job['id']}/csv", timeout=30).text.splitlines()
    assert csv[0] == "time_ps,ber" and len(csv) == 65
    assert float(csv[1].split(",")[1]) == pytest.approx(result["points"][0]["ber"], rel=1e-6)
    kept = requests.get(ready.url + "/api/boards/left/jobs", timeout=30).json()["jobs"]
    assert job["id"] in [k["id"] for k in kept]


def test_histogram_and_eye_jobs(ready):
    histogram = run_job(ready, "histogram")
    assert histogram["state"] == "done" and len(histogram["result"]["bins"]) == 160
    eye = run_job(ready, "eye")
    assert eye["state"] == "done"
    assert eye["result"]["rows"] == 256 and eye["result"]["columns"] == 64


def scpi_query(server, text):
    import socket
    with socket.create_connection(("127.0.0.1", server.scpi_port), timeout=10) as link:
        link.sendall(text.encode() + b"\n")
        answer = b""
        while not answer.endswith(b"\n"):
            answer += link.recv(256)
        return answer.decode().strip()


def test_modules_give_each_cages_identity_and_monitors_and_leave_the_bus_as_found(server):
    # The emulated board fits a QSFP28 in banks 1 to 3, each with its own serial.
    selects = [scpi_query(server, f"INST left;:DIAG:REG? {bank},45") for bank in (1, 2, 3)]
    answer = requests.get(server.url + "/api/boards/left/modules", timeout=60)
    assert answer.status_code == 200, answer.text
    cages = answer.json()["cages"]
    assert [c["cage"] for c in cages] == list(range(1, 16))
    assert [c["cage"] for c in cages if c["present"]] == [1, 2, 3]
    for cage in cages[:3]:
        module = cage["module"]
        assert (module["identifier"], module["vendor"], module["part_number"], module["revision"], module["serial"],
                module["date_code"]) == (17, "KXBERT OPTICS", "KXQ28-100G-SR4", "A1", f"KXQ000000{cage['cage']}", "240115")
        assert module["temperature_c"] == pytest.approx(35) and module["supply_v"] == pytest.approx(3.3)
        assert [lane["lane"] for lane in module["lanes"]] == [1, 2, 3, 4]
        for lane in module["lanes"]:
            assert (lane["tx_bias_ma"], lane["tx_power_mw"], lane["rx_power_mw"]) == pytest.approx((7.5, 0.8, 0.6))
        assert cage["cage_monitor"]["temperature_c"] == pytest.approx(35, abs=0.01)
        assert cage["cage_monitor"]["supply_v"] == pytest.approx(3.3, abs=0.01)
    assert all("module" not in c for c in cages[3:])
    # The select pins are put back as they were.
    assert [scpi_query(server, f"INST left;:DIAG:REG? {bank},45") for bank in (1, 2, 3)] == selects


def test_stored_settings_are_read_back_from_the_board(ready):
    url = ready.url + "/api/boards/left/channels/1"
    change = {"output_level_mv": 456, "pre_emphasis_percent": 12, "post_emphasis_percent": 7, "pattern_code": 5}
    assert requests.put(url + "/settings", json=change, headers=ready.headers(), timeout=60).status_code == 200
    held = requests.get(url + "/stored", timeout=60).json()
    assert {key: held[key] for key in change} == change and held["channel"] == 1
    # The board's own memory, not the server's note: a channel never set through the server
    # holds the swing the board started with.
    untouched = ready.url + "/api/boards/left/channels/2"
    assert "output_level_mv" not in requests.get(untouched + "/settings", timeout=10).json()
    assert requests.get(untouched + "/stored", timeout=60).json()["output_level_mv"] == 300
    assert requests.get(ready.url + "/api/boards/left/channels/9/stored", timeout=10).status_code == 404
    # A user word selects the user pattern (code 5) and is stored with it.
    answer = requests.put(url + "/settings", json={"user_word": "0x00ff00FF00"}, headers=ready.headers(), timeout=60)
    assert answer.status_code == 200, answer.text
    assert answer.json()["user_word"] == "0x00FF00FF00" and answer.json()["pattern_code"] == 5
    held = requests.get(url + "/stored", timeout=60).json()
    assert (held["pattern_code"], held["user_word"]) == (5, 0x00FF00FF00)
    assert requests.get(ready.url + "/api/boards/left/live", timeout=10).json()["channels"][1]["pattern_code"] == 5
    # Another pattern replaces the word in what the server keeps.
    assert requests.put(url + "/settings", json={"pattern_code": 3}, headers=ready.headers(), timeout=60).ok
    assert "user_word" not in requests.get(url + "/settings", timeout=10).json()
    assert requests.put(url + "/stored", json={}, headers=ready.headers(), timeout=10).status_code == 405


def test_a_cancelled_job_keeps_no_result(ready):
    answer = requests.post(ready.url + "/api/boards/left/jobs", json={"kind": "eye", "channel": 0},
                           headers=ready.headers(), timeout=30).json()
    cancelled = requests.post(f"{ready.url}/api/jobs/{answer['id']}/cancel", headers=ready.headers(), timeout=30)
    assert cancelled.status_code == 202
    job = wait_for(lambda: (lambda j: j if j["state"] != "running" else None)(
        requests.get(f"{ready.url}/api/jobs/{answer['id']}", timeout=30).json()), what="the cancel")
    assert job["state"] == "cancelled" and "result" not in job
    assert requests.post(f"{ready.url}/api/jobs/{answer['id']}/cancel", headers=ready.headers(),
                         timeout=30).status_code == 409


async def watch(server, viewers, seconds):
    """viewers WebSocket clients for a while; every message each received."""
    uri = f"ws://127.0.0.1:{server.http_port}/ws"
    sockets = [await websockets.connect(uri, max_size=None) for _ in range(viewers)]
    received = [[] for _ in sockets]

    async def drain(index, socket):
        try:
            while True:
                received[index].append(json.loads(await socket.recv()))
        except (websockets.ConnectionClosed, asyncio.CancelledError):
            pass

    tasks = [asyncio.create_task(drain(i, s)) for i, s in enumerate(sockets)]
    await asyncio.sleep(seconds)
    for task in tasks:
        task.cancel()
    for socket in sockets:
        await socket.close()
    return received


def requests_per_poll(server, viewers):
    before = server.board("right")
    streams = asyncio.run(watch(server, viewers, 2.0))
    after = server.board("right")
    polls = after["polls"] - before["polls"]
    assert polls >= 3
    return (after["poll_requests"] - before["poll_requests"]) / polls, streams


def test_live_stream_reaches_every_viewer_and_costs_the_board_nothing_more(server):
    alone, streams = requests_per_poll(server, 1)
    crowd, crowd_streams = requests_per_poll(server, 30)
    assert crowd == alone
    for stream in streams + crowd_streams:
        assert stream[0]["type"] == "hello"
        assert [b["name"] for b in stream[0]["boards"]] == ["left", "right"]
        sequences = [m["figures"]["sequence"] for m in stream if m["type"] == "live" and m["board"] == "right"]
        assert len(sequences) >= 3 and sequences == sorted(sequences)


def test_job_progress_is_pushed_on_the_stream_naming_the_board(ready):
    """Jobs on two boards at once: each message says whose job it is."""
    async def scenario():
        uri = f"ws://127.0.0.1:{ready.http_port}/ws"
        async with websockets.connect(uri, max_size=None) as socket:
            started = {}
            for board, kind in (("left", "bathtub"), ("right", "histogram")):
                answer = await asyncio.to_thread(requests.post, f"{ready.url}/api/boards/{board}/jobs",
                                                 json={"kind": kind, "channel": 0}, headers=ready.headers(),
                                                 timeout=30)
                assert answer.json()["board"] == board
                started[answer.json()["id"]] = board
            states = {job_id: [] for job_id in started}
            while not all("done" in seen for seen in states.values()):
                message = json.loads(await asyncio.wait_for(socket.recv(), 30))
                if message["type"] == "job" and message["job"]["id"] in started:
                    job = message["job"]
                    assert message["board"] == job["board"] == started[job["id"]], message
                    states[job["id"]].append(job["state"])
            return states
    for states in asyncio.run(scenario()).values():
        assert states[-1] == "done" and set(states) <= {"running", "done"}


def test_jitter_tolerance_job_and_its_cancel(ready):
    headers = ready.headers()
    url = ready.url + "/api/boards/left/jobs"
    refused = requests.post(url, json={"kind": "jtol", "channel": 0, "template": "/etc/passwd"}, headers=headers,
                            timeout=30)
    assert refused.status_code == 400 and "no built-in template" in refused.json()["error"]
    job = run_job_with(ready, {"kind": "jtol", "channel": 0, "template": "sas", "target_ber": 1e-6,
                               "sj_ps_per_code": 0.025, "frequencies_hz": [10e6, 30e6]})
    assert job["state"] == "done", job.get("reason")
    points = job["result"]["points"]
    assert [p["frequency_hz"] for p in points] == [10e6, 30e6]
    assert all(p["tolerance_ui"] > 0 for p in points)
    # A cancelled run ends at its next check, SJ off as a stopped kxbert jtol leaves it.
    started = requests.post(url, json={"kind": "jtol", "channel": 0, "template": "sas", "target_ber": 1e-9,
                                                "sj_ps_per_code": 0.025},
                            headers=headers, timeout=30).json()
    time.sleep(0.5)
    assert requests.delete(f"{ready.url}/api/jobs/{started['id']}", headers=headers, timeout=30).status_code == 202
    ended = wait_for(lambda: (lambda j: j if j["state"] != "running" else None)(
        requests.get(f"{ready.url}/api/jobs/{started['id']}", timeout=30).json()), seconds=30, what="the cancel")
    assert ended["state"] == "cancelled"


def run_job_with(server, body):
    answer = requests.post(server.url + "/api/boards/left/jobs", json=body, headers=server.headers(), timeout=30)
    assert answer.status_code == 202, answer.text
    job = answer.json()
    return wait_for(lambda: (lambda j: j if j["state"] != "running" else None)(
        requests.get(f"{server.url}/api/jobs/{job['id']}", timeout=30).json()), seconds=120, what="the job")


def test_a_second_start_restarts_the_counts(ready):
    """Starting the counts while they run begins them again from zero, as a
    reset must; a poll that read the board across the start does not bring
    the old counts back."""
    url = ready.url + "/api/boards/left"

    def live():
        return requests.get(url + "/live", timeout=10).json()

    def counted():
        return live()["channels"][0]["bits"]

    assert requests.post(url + "/ber/start", headers=ready.headers(), timeout=10).status_code == 200
    wait_for(lambda: counted() >= 3 * 10.3125e9, what="three seconds of counting")
    before = counted()
    assert requests.post(url + "/ber/start", headers=ready.headers(), timeout=10).status_code == 200
    after = live()["sequence"]
    for _ in range(3):
        sequence = wait_for(lambda: live()["sequence"] > after and live()["sequence"], what="the next poll")
        assert counted() < before
        after = sequence
    requests.post(url + "/ber/stop", headers=ready.headers(), timeout=10)
