"""kxbert --server: the command line through kxbertd prints what it prints
against the board directly, with the same exit codes.

Each model runs on two emulated boards with the same description and seed:
the test drives one directly and reaches the other through the server, with
the same commands in the same order, and compares what kxbert prints."""
import concurrent.futures
import json
import os
import pathlib
import subprocess
import time

import pytest
import requests

import conftest
from conftest import Board, Server, wait_for

KXBERT = str(conftest.BUILD_DIR / "kxbert")

# A Si5326 board of 129 phase steps, a Si5346 board of 64 and an eight-channel Si5346 board.
MODELS = [7279, 9101, 8475]


def run(arguments, env=None, timeout=240):
    process = subprocess.run([KXBERT] + arguments, capture_output=True, text=True, timeout=timeout,
                             env=env or os.environ)
    return process.returncode, process.stdout, process.stderr


def _twin(folder, board_id):
    description = dict(conftest.BOARD, boardId=board_id)
    if board_id == 8475:
        description["storedLineRates"] = [10.3125] * 8
    boards = []
    for _ in range(2):
        board = Board(folder)
        board.config.write_text(json.dumps(description))
        boards.append(board.start())
    return boards


@pytest.fixture(scope="module")
def lab(folder):
    direct, held = {}, {}
    for board_id in MODELS:
        direct[board_id], held[board_id] = _twin(folder, board_id)
    server = Server({f"m{board_id}": board for board_id, board in held.items()}, folder)
    env = dict(os.environ, KXBERTD_TOKEN=server.token)
    yield {"direct": direct, "held": held, "server": server, "env": env, "folder": pathlib.Path(folder)}
    server.stop()
    for board in list(direct.values()) + list(held.values()):
        board.stop()


def both(lab, board_id, command, *arguments):
    """(direct, through the server): exit code, stdout and stderr, the board
    named the same way in both."""
    folder = lab["folder"]
    direct_address = lab["direct"][board_id].address
    name = f"m{board_id}"
    # The server loads clock files from its own directory; the direct runs
    # get one of their own, so that each writes the file it loads.
    served_clocks, direct_clocks = str(folder / "clk"), str(folder / "clk-direct")
    # The two boards are apart: both runs go at once (the board's pauses
    # take most of their time).
    with concurrent.futures.ThreadPoolExecutor(2) as runs:
        direct = runs.submit(run, [command, direct_address,
                                   *[a.replace("OUT", str(folder / "direct")).replace("CLK", direct_clocks)
                                     for a in arguments]])
        served = runs.submit(run, ["--server", lab["server"].url, command, name,
                                   *[a.replace("OUT", str(folder / "served")).replace("CLK", served_clocks)
                                     for a in arguments]], env=lab["env"])
        direct, served = direct.result(), served.result()

    def same_names(result):
        code, out, err = result
        return tuple([code] + [text.replace(direct_address, name).replace(direct_clocks, served_clocks)
                               for text in (out, err)])

    return same_names(direct), served


# The subcommands in the order a session runs them; each but restore (twelve
# seconds of the board's pauses) with --json too.
# OUT is a file name the two runs each get their own of, CLK their clock
# directories. RATE stands for what the model's clock plan needs.
SESSION = [
    ("info",),
    ("rate", "10.3125", "--clock-dir", "CLK", "--write-clock-file", "RATE"),
    ("status",),
    ("pattern", "--channel", "1", "31", "--invert"),
    ("pattern", "--channel", "0", "7"),
    ("level", "--channel", "0", "450"),
    ("emphasis", "--channel", "0", "--pre", "10", "--post", "20"),
    ("stress", "--channel", "0", "--sj-mhz", "2", "--sj", "300"),
    ("stress", "--channel", "0", "--off"),
    ("sample", "--channel", "0", "--ps", "20", "--mv", "0"),
    ("ber", "--gate", "40"),
    ("bathtub", "--channel", "0", "--csv", "OUT.csv"),
    ("restore", "--clock-dir", "CLK"),
    ("info",),
]


@pytest.mark.parametrize("board_id", MODELS)
def test_every_subcommand_prints_the_same_through_the_server(lab, board_id):
    # A Si5326 plan needs the chip's reference and ratio, which the emulated board states.
    rate_facts = ["--reference-mhz", "125", "--ratio", "64"] if board_id == 7279 else []
    for step in SESSION:
        step = [part for a in step for part in (rate_facts if a == "RATE" else [a])]
        for json_flag in ([], ["--json"]) if step[0] != "restore" else ([],):
            command, *arguments = step
            (code, out, err), (served_code, served_out, served_err) = both(lab, board_id, command, *arguments,
                                                                           *json_flag)
            what = f"kxbert {' '.join(step + json_flag)} on a {board_id}"
            assert served_code == code, f"{what}: exit {served_code} through the server, {code} directly\n{served_err}"
            assert served_out == out, f"{what} printed otherwise through the server"
            assert served_err == err, f"{what} said otherwise through the server"
        if command == "bathtub":
            direct_csv = (lab["folder"] / "direct.csv").read_text()
            assert direct_csv and (lab["folder"] / "served.csv").read_text() == direct_csv


def test_a_board_the_server_does_not_hold_is_no_board(lab):
    code, _, err = run(["--server", lab["server"].url, "info", "nowhere"], env=lab["env"])
    assert code == 1 and "holds no board nowhere" in err
    # An address it was not configured with is no board either: the server
    # connects nowhere for a client.
    code, _, err = run(["--server", lab["server"].url, "info", "127.0.0.1"], env=lab["env"])
    assert code == 1 and "holds no board 127.0.0.1" in err
    code, _, err = run(["--server", "http://127.0.0.1:1", "info", "m7279"], env=lab["env"])
    assert code == 1 and "kxbertd at 127.0.0.1:1" in err


def test_without_the_token_a_client_reads_but_changes_nothing(lab, tmp_path):
    env = {k: v for k, v in os.environ.items() if k not in ("KXBERTD_TOKEN", "XDG_RUNTIME_DIR")}
    env["HOME"] = str(tmp_path)  # no token file where the server keeps one
    server = lab["server"]
    code, out, _ = run(["--server", server.url, "info", "m9101"], env=env)
    assert code == 0 and "9101" in out
    before = requests.get(f"{server.url}/api/boards/m9101/channels/0/stored", timeout=30).json()
    code, _, err = run(["--server", server.url, "level", "m9101", "--channel", "0", "321"], env=env)
    assert code == 1 and "token" in err
    after = requests.get(f"{server.url}/api/boards/m9101/channels/0/stored", timeout=30).json()
    assert after == before
    # The token from a file named on the command line.
    token_file = tmp_path / "token"
    token_file.write_text(server.token + "\n")
    code, _, err = run(["--server", server.url, "--token-file", str(token_file), "level", "m9101", "--channel", "0",
                        "321"], env=env)
    assert code == 0, err


def test_ber_watch_keeps_counting_while_another_client_sets_a_stressor(lab):
    server = lab["server"]
    watch = subprocess.Popen([KXBERT, "--server", server.url, "ber", "m7279", "--watch", "--interval", "0.3",
                              "--duration", "4", "--json"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, env=lab["env"])
    time.sleep(1.2)
    changed = requests.put(f"{server.url}/api/boards/m7279/channels/1/settings",
                           json={"sj_frequency_mhz": 1.0, "sj_code": 200}, headers=server.headers(), timeout=60)
    out, err = watch.communicate(timeout=60)
    assert changed.status_code == 200, changed.text
    assert watch.returncode == 0, err
    assert "connection lost" not in err
    readings = json.loads(out)
    assert readings


def test_a_board_lost_mid_session_is_reported_as_kxbert_reports_a_lost_link(lab):
    server = lab["server"]
    board = lab["held"][8475]
    board.kill()
    try:
        wait_for(lambda: server.board("m8475")["state"] != "connected", what="the board seen as lost")
        code, _, err = run(["--server", server.url, "info", "m8475"], env=lab["env"])
        assert code == 1 and "m8475" in err
    finally:
        board.start()
        wait_for(lambda: server.board("m8475")["state"] == "connected", what="the board back")
    code, out, _ = run(["--server", server.url, "info", "m8475"], env=lab["env"])
    assert code == 0 and "8475" in out
