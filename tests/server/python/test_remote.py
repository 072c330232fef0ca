"""kxbert.remote.Board: the local Board's methods over kxbertd's API, with
the same kinds of results and refusals."""
import numpy as np
import pytest

from kxbert.errors import BoardError, RefusedArgument
from kxbert.remote import Board

from conftest import wait_for


def test_remote_board_reads_sets_and_scans(server):
    with Board(server.url, "right", token=server.token) as board:
        assert board.board_id == 9101 and board.serial_number() == 20240117
        assert board.state() == "connected"
        board.set_line_rate(10.3125)
        board.set_pattern(0, 3)
        wait_for(lambda: board.pattern_locked(0), what="pattern lock")
        board.set_output_level_mv(0, 400)
        time_ps, ber = board.bathtub(0)
        assert len(time_ps) == len(ber) == 64 and np.all(np.diff(time_ps) > 0)
        done = [job for job in board.jobs() if job["kind"] == "bathtub" and job["state"] == "done"]
        assert done and all(job["board"] == "right" for job in board.jobs())
        with pytest.raises(RefusedArgument):
            board.set_pre_emphasis_percent(0, 250)
        with pytest.raises(BoardError, match="no channel 9"):
            board.bathtub(9)


def test_remote_board_without_token_may_view_but_not_change(server):
    with Board(server.url, "right") as viewer:
        assert viewer.board_id == 9101
        with pytest.raises(BoardError, match="token"):
            viewer.set_output_level_mv(0, 300)
