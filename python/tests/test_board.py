"""kxbert.Board against an emulated board: what a bench script does, and
every failure raising with the instance's reason."""
import ctypes

import numpy as np
import pytest

import kxbert
from kxbert import raw
from kxbert.emulator import Emulator


@pytest.fixture(scope="module")
def board(emulator, tmp_path_factory):
    with kxbert.Board(emulator.address, clock_dir=str(tmp_path_factory.mktemp("clk"))) as connected:
        connected.set_line_rate(10.0)
        connected.set_pattern(0, 3)
        connected.set_pattern(2, 3)
        yield connected


def test_identity(board):
    assert board.board_id == 9101
    assert board.serial_number == 20240117
    assert board.firmware_revision == pytest.approx(2.3)
    assert board.temperature_c(0) == 41.0
    assert kxbert.Board.library_revision() == 2.6


def test_bathtub_is_a_pair_of_numpy_arrays_whose_walls_the_decomposition_finds(board):
    time_ps, ber = board.bathtub(0)
    assert isinstance(time_ps, np.ndarray) and isinstance(ber, np.ndarray)
    assert time_ps.shape == ber.shape == (64,)  # a 64-step board, nothing of the unwritten rest
    assert np.all(np.diff(time_ps) > 0) and time_ps[-1] < 100.0
    assert ber[0] > 0.1 and ber[-1] > 0.1 and ber[32] == 0.0
    figures = board.dual_dirac(0)
    # The link model has RJ 2 ps and DJ 10 ps; the board's 1.5625 ps steps blur them a little.
    assert figures.rj_ps == pytest.approx(2.0, abs=0.5)
    assert 5.0 < figures.dj_ps < 12.0
    assert figures.eye_width_ps + figures.total_jitter_ps == pytest.approx(100.0)
    assert figures.completed_ber.min() <= 1e-15
    assert board.deep_eye_width_ps(0) == pytest.approx(figures.eye_width_ps)


def test_bathtub_carries_the_likelihood_fit_of_its_counts(board):
    bathtub = board.bathtub(0)
    fit = bathtub.fit
    assert fit is not None and fit.accepted, fit
    assert fit.refusal == ""
    # The link model: RJ 2 ps, DJ 10 ps, TJ 37.354 ps at 1e-12 (kxbert-sim --print-truth 10).
    assert fit.rj_ps.low <= 2.0 <= fit.rj_ps.high
    assert fit.total_jitter_ps.low <= 37.354 + 0.01 and 37.354 - 0.01 <= fit.total_jitter_ps.high
    assert fit.eye_width_ps.value + fit.total_jitter_ps.value == pytest.approx(100.0)
    assert min(fit.informative_points) >= 2 and fit.p_value > 1e-3
    assert bathtub.time_ps is bathtub[0] and bathtub.ber is bathtub[1]
    assert board.bathtub_fit(0, target_ber=1e-9).total_jitter_ps.value < fit.total_jitter_ps.value
    assert board.bathtub_fit(3) is None  # no bathtub of that channel yet


def test_eye_is_a_map_of_rows_and_columns_with_its_axes(board):
    eye = board.eye(0)
    assert eye.ber.shape == (256, 64)
    assert eye.time_ps.shape == (64,) and eye.voltage_mv.shape == (256,)
    assert np.all(np.diff(eye.voltage_mv) > 0)
    assert np.ptp(eye.time_ps) == pytest.approx(63 * 1.5625)
    assert eye.ber.min() == 0.0 and eye.ber.max() > 0.1  # an open centre, closed edges
    edges = board.eye_edges(0)
    assert 0 < edges["left_ps"] < edges["right_ps"] < 100
    assert edges["bottom_mv"] < edges["top_mv"]


def test_pam4_histogram_and_snr(board):
    level, count = board.pam4_histogram(2)
    assert level.shape == count.shape == (160,)
    assert level[0] == -5.0 and level[1] - level[0] == pytest.approx(1 / 16)
    assert count.sum() > 0
    assert board.pam4_snr_db(2) == pytest.approx(21.9, abs=0.5)


def test_counters(board):
    ber = board.instant_ber(gate=1000)
    assert ber.shape == (8,)
    assert ber[0] == 0.0 and ber[1] == pytest.approx(0.5, abs=0.01)  # channel 1 has no signal
    fec = board.fec_counters()
    assert set(fec) == {"counter_a_bank_two", "counter_a_bank_one", "counter_b"}
    assert all(values.shape == (4,) for values in fec.values())


def test_module_identity_and_monitors(board):
    assert board.qsfp_present(1)
    identity = board.qsfp_identity(1)
    assert identity["vendor_name"] == "KXBERT OPTICS"
    assert identity["part_number"] == "KXQ28-100G-SR4"
    assert identity["vendor_oui"] == "02:4b:58"
    monitors = board.qsfp_monitors(1)
    assert monitors["temperature_c"] == pytest.approx(35.0)
    assert monitors["vcc_v"] == pytest.approx(3.3, abs=0.01)


def test_stressors_are_set_or_raise(board):
    board.enable_stressors(0)
    board.set_sj(0, frequency_mhz=10.0, amplitude=0)
    with pytest.raises(kxbert.BoardError) as raised:
        board.set_pre_emphasis_percent(0, 101)
    assert raised.value.function == "APIPreEmphasis"


@pytest.mark.parametrize("action, function, reason", [
    (lambda b: b.bathtub(1), "APIGetBathTub", "no lock"),
    (lambda b: b.eye(3), "APIGetEye", "no lock"),
    (lambda b: b.pam4_snr_db(40), "APIGetPam4SignalToNoiseRatio", None),
    (lambda b: b.set_output_level_mv(9, 300.0), "APIOutputLevel", "no such channel"),
])
def test_failures_raise_with_the_export_and_the_reason(board, action, function, reason):
    with pytest.raises(kxbert.BoardError) as raised:
        action(board)
    assert raised.value.function == function
    assert raised.value.instance == board.instance
    if reason is not None:
        assert raised.value.reason == reason
    assert function in str(raised.value)


def test_connecting_where_no_board_answers_raises_and_frees_the_instance():
    board = kxbert.Board("127.254.254.254", instance=30)
    with pytest.raises(kxbert.BoardError) as raised:
        board.connect()
    assert raised.value.function == "APIConnect"
    assert raised.value.reason == "no board answers"
    kxbert.Board("127.254.254.254", instance=30)._claim(30)  # free again
    kxbert.Board("127.254.254.254", instance=30)._release()


def test_boards_take_free_instances_and_give_them_back():
    # Boards of their own: a board serves one host connection at a time.
    with Emulator(board_id=7279) as one, Emulator(board_id=9101) as other:
        with kxbert.Board(one.address) as first, kxbert.Board(other.address) as second:
            assert first.instance != second.instance
            assert (first.board_id, second.board_id) == (7279, 9101)
            with pytest.raises(kxbert.BoardError, match="in use"):
                kxbert.Board(one.address, instance=first.instance).connect()
            taken = first.instance
        with kxbert.Board(other.address, instance=taken) as again:
            assert again.board_id == 9101


@pytest.mark.parametrize("instance", [-1, 32, 255])
def test_instance_numbers_without_an_instance_are_refused(instance):
    with pytest.raises(ValueError):
        kxbert.Board("127.0.0.1", instance=instance)


def test_user_word_wider_than_forty_bits_is_refused_before_the_board(board):
    with pytest.raises(ValueError):
        board.set_user_word(0, 1 << 40)
    board.set_user_word(0, 0xFF00FF00FF)  # the high bit of the low half goes as a negative int32
    board.set_pattern(0, 3)


def test_raw_exports_are_typed_and_unknown_names_are_not_exports():
    assert raw.APIGetAPIRev() == 2.6
    assert raw.APIConnect.argtypes == [ctypes.c_uint32, ctypes.c_char_p]
    with pytest.raises(ctypes.ArgumentError):
        raw.APIConnect(0, "a str, not bytes")
    with pytest.raises(AttributeError):
        raw.APINothing
    assert "APIGetBathTub" in dir(raw)
    assert raw.parameters("APIGetBathTub") == ("instance", "channel", "time", "ber")


def test_an_emulator_that_cannot_start_says_why(tmp_path):
    with pytest.raises(Exception, match="unknown board id"):
        Emulator(board_id=1).start()


@pytest.mark.parametrize("board_id, function, outcome", [
    (9775, None, {"clock_source": 2}),  # its auxiliary clock: no clock file needed
    (7279, "APILineRateConfiguration", None),  # no clock file in the folder
    (8475, "APILineRateConfiguration_8475", None),
    (7883, "APILineRateConfigurationBert79B", None),
])
def test_line_rate_takes_the_configuration_of_the_model(board_id, function, outcome, tmp_path):
    with Emulator(board_id=board_id) as other, kxbert.Board(other.address, clock_dir=str(tmp_path)) as board:
        if function is None:
            assert board.set_line_rate(10.3125) == outcome
        else:
            with pytest.raises(kxbert.BoardError) as raised:
                board.set_line_rate(10.3125)
            assert raised.value.function == function


def test_board_model_is_the_librarys_own_table():
    assert kxbert.board_model(9101) == kxbert.BoardModel(9101, True, 4, 64, "generated_plan")
    assert kxbert.board_model(8475) == kxbert.BoardModel(8475, True, 8, 129, "dual_rate_groups")
    assert kxbert.board_model(1234) == kxbert.BoardModel(1234, False, 4, 129, "general")


# ---- arguments refused as the command line refuses them, each naming the argument

@pytest.mark.parametrize("action, function, reason, says", [
    (lambda b: b.bathtub(4), "APIGetBathTub", "no such channel", "channel 4: this board has channels 0 to 3"),
    (lambda b: b.bathtub(-1), "APIGetBathTub", "no such channel", "channel -1: this board has channels 0 to 3"),
    (lambda b: b.eye_edges(4), "APIGetEyeMeasurements", "no such channel", "channel 4:"),
    (lambda b: b.set_pattern(7, 3), "APISetPRBSPattern", "no such channel", "channel 7:"),
    (lambda b: b.set_line_rate(0), "set_line_rate", "refused argument", "gbps 0: not a line rate in Gb/s"),
    (lambda b: b.set_line_rate(float("nan")), "set_line_rate", "refused argument", "gbps nan:"),
    (lambda b: b.set_output_level_mv(0, -5), "APIOutputLevel", "refused argument",
     "millivolts -5: an output level in mV from 0 to 2000"),
    (lambda b: b.set_post_emphasis_percent(0, -1), "APIPostEmphasis", "refused argument", "percent -1:"),
    (lambda b: b.instant_ber(gate=171799), "APIDoInstantBER", "refused argument", "gate 171799:"),
])
def test_arguments_the_command_line_refuses_are_refused_before_the_board(board, action, function, reason, says):
    with pytest.raises(kxbert.RefusedArgument) as raised:
        action(board)
    assert isinstance(raised.value, ValueError)
    assert (raised.value.function, raised.value.reason) == (function, reason)
    assert says in str(raised.value)


@pytest.mark.parametrize("action, function", [
    (lambda b: b.pam4_histogram(0), "APIGetPam4Histogram"),
    (lambda b: b.pam4_snr_db(0), "APIGetPam4SignalToNoiseRatio"),
])
def test_an_nrz_channel_has_no_pam4_histogram_nor_snr(board, action, function):
    # Channel 0 signals NRZ and is locked: its receiver answers the page with
    # its bathtub counts, which must not come back as a histogram.
    assert board.pattern_locked(0)
    with pytest.raises(kxbert.BoardError) as raised:
        action(board)
    assert raised.value.function == function
    assert raised.value.reason == "channel 0 reports no PAM4 signal-to-noise figure: is it signalling PAM4?"


@pytest.mark.parametrize("board_id, says", [
    (9101, "gbps 1e+09: no Si5346 plan for 1000000000 Gb/s"),
    (7279, "gbps 1e+09: no clock file {clk}/1000000000.clk"),
    (8475, "gbps 1e+09: no clock file {clk}/1000000000_1000000000.clk"),
])
def test_a_line_rate_without_a_clock_file_or_plan_says_which(board_id, says, tmp_path):
    with Emulator(board_id=board_id) as other, kxbert.Board(other.address, clock_dir=str(tmp_path)) as board:
        with pytest.raises(kxbert.BoardError) as raised:
            board.set_line_rate(1e9)
    assert says.format(clk=tmp_path) in raised.value.reason


def test_an_instant_ber_before_any_gate_says_to_set_one():
    with Emulator(board_id=7279) as other, kxbert.Board(other.address, instance=29) as board:
        with pytest.raises(kxbert.RefusedArgument, match=r"gate: no gate set"):
            board.instant_ber()
        assert board.instant_ber(gate=1000).shape == (8,)


def test_a_host_name_is_looked_up_and_one_that_names_no_host_is_refused():
    assert kxbert.Board("localhost")._dotted_quad() == "127.0.0.1"
    board = kxbert.Board("no-such-board.invalid", instance=28)
    with pytest.raises(kxbert.RefusedArgument) as raised:
        board.connect()
    assert raised.value.function == "APIConnect"
    assert "address 'no-such-board.invalid': no IPv4 address for this host name" in str(raised.value)
    kxbert.Board("127.0.0.1", instance=28)._claim(28)  # given back
    kxbert.Board("127.0.0.1", instance=28)._release()
