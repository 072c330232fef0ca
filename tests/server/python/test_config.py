"""kxbertd's command line and configuration file: what it refuses before
holding any board, and a configuration file's boards and ports."""
import asyncio
import json
import subprocess

import pytest
import requests
import websockets

from conftest import KXBERTD, Board, Server, wait_for


@pytest.mark.parametrize("arguments, says", [
    ([], "no board"),
    (["--board", "noequals"], "NAME=ADDRESS"),
    (["--board", "a=not.an.address"], "not a dotted-quad"),
    (["--board", "a=127.0.0.2", "--board", "a=127.0.0.3"], "given twice"),
    (["--board", "a b=127.0.0.2"], "letters, digits"),
    ([f"--board=b{i}=127.0.0.{i + 2}" for i in range(33)], "at most 32"),
    (["--board", "a=127.0.0.2", "--http-address", "0.0.0.0"], "--allow-remote"),
    (["--board", "a=127.0.0.2", "--scpi-address", "192.0.2.1"], "--allow-remote"),
    (["--config", "/nonexistent/kxbertd.json"], "cannot read"),
])
def test_refused_before_any_board_is_held(arguments, says, tmp_path):
    done = subprocess.run([KXBERTD, "--token-file", str(tmp_path / "token")] + arguments, capture_output=True,
                          text=True, timeout=30)
    assert done.returncode == 2, done.stdout + done.stderr
    assert says in done.stderr
    assert not (tmp_path / "token").exists()


def test_configuration_file_gives_boards_and_listeners(folder, tmp_path):
    board = Board(folder).start()
    try:
        config = tmp_path / "kxbertd.json"
        config.write_text(json.dumps({"boards": [{"name": "desk", "address": board.address}],
                                      "scpi": {"port": 0}, "http": {"port": 0}, "poll_period_ms": 100}))
        server = Server({}, folder, ["--config", str(config)])
        try:
            assert [b["name"] for b in server.boards()] == ["desk"]
            first = server.board("desk")["polls"]
            wait_for(lambda: server.board("desk")["polls"] >= first + 5, seconds=5, what="polls every 100 ms")
        finally:
            server.stop()
    finally:
        board.stop()


def test_listening_beyond_loopback_needs_the_token_even_to_view(folder):
    board = Board(folder).start()
    try:
        # All interfaces, loopback among them: the token rule follows the bind.
        server = Server({"desk": board}, folder, ["--http-address", "0.0.0.0", "--allow-remote"], wait=False)
        try:
            assert requests.get(server.url + "/api/boards", timeout=10).status_code == 401
            assert requests.get(server.url + "/ws", timeout=10).status_code == 401
            with pytest.raises(websockets.InvalidStatusCode) as refused:
                async def connect():
                    await websockets.connect(f"ws://127.0.0.1:{server.http_port}/ws")
                asyncio.run(connect())
            assert refused.value.status_code == 401
            answer = requests.get(server.url + "/api/boards", headers=server.headers(), timeout=10)
            assert answer.status_code == 200 and answer.json()["boards"][0]["name"] == "desk"
        finally:
            server.stop()
    finally:
        board.stop()
