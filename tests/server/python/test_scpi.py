"""kxbertd's SCPI port with pyvisa (pyvisa-py's raw socket) as the client:
identity, the error queue, a BER run, a bathtub as a list and as a block,
*OPC? on a long operation, two clients sharing a board through its lock, and
the user word of the user pattern."""
import socket
import time

import pytest
import pyvisa
import requests

from conftest import wait_for


@pytest.fixture(scope="module")
def visa():
    return pyvisa.ResourceManager("@py")


def open_client(visa, server):
    client = visa.open_resource(server.visa, read_termination="\n", write_termination="\n")
    client.timeout = 60000
    return client


@pytest.fixture
def client(visa, server):
    session = open_client(visa, server)
    yield session
    session.close()


def errors(client):
    """Every queued error, oldest first."""
    found = []
    while True:
        entry = client.query("SYST:ERR?")
        if entry.startswith("0,"):
            return found
        found.append(entry)


@pytest.fixture(scope="module")
def locked_board(visa, server):
    """Board "left" at 10.3125 Gb/s with PRBS on channel 0 (SCPI source 1), then left free."""
    setup = open_client(visa, server)
    assert setup.query("INST left;SYST:LOCK:REQ?") == "1"
    setup.write("RATE 10.3125;:SOUR1:PATT 3")
    assert setup.query("*OPC?") == "1"
    assert errors(setup) == []
    wait_for(lambda: setup.query("SENS1:LOCK?") == "1", what="pattern lock")
    setup.write("SYST:LOCK:REL")
    setup.close()
    return "left"


def test_identity_and_catalog(client):
    assert client.query("*IDN?") == "KXBERT,KXBERTD-9101,20240117,2.6.0"
    assert client.query("INST:CAT?") == '"left","right"'
    assert client.query("inst:sel right;:INSTRUMENT:SELECT?") == '"right"'
    assert client.query("INST 1;INST?") == '"left"'
    assert client.query("INST:STAT?") == "CONNECTED"
    assert client.query("DIAG:REG? 0,20") == "9101"  # the identity register, read through the board's worker


def test_error_queue_codes_and_status(client):
    client.write("*CLS")
    client.write("NO:SUCH:HEADER")
    client.write("INST 99")
    client.write("INST 'nowhere'")
    client.write("SOUR1:PATT 3")  # control without the lock
    client.write("SENS9:LOCK?")
    assert client.query("SYST:ERR:COUN?") == "5"
    assert client.query("*STB?") == "4"
    assert errors(client) == [
        '-113,"Undefined header"',
        '-222,"Data out of range"',
        '-224,"Illegal parameter value;no board nowhere"',
        '-203,"Command protected;SYSTem:LOCK:REQuest? first"',
        '-114,"Header suffix out of range;channels are 1 to 4"',
    ]
    assert client.query("*ESR?") == "48"  # command and execution errors: bits 5 and 4
    assert client.query("SYST:ERR:NEXT?") == '0,"No error"'


def test_ber_run_reports_the_seven_fields_from_one_reading(client, locked_board):
    assert client.query(f"INST {locked_board};SYST:LOCK:REQ?") == "1"
    client.write("SENS:BER:STAR")
    first = wait_for(lambda: (lambda f: f if float(f[0]) > 0 else None)(client.query("SENS1:BER?").split(",")),
                     what="counted bits")
    assert len(first) == 7
    bits, errors_, ratio = (float(v) for v in first[:3])
    assert ratio == pytest.approx(errors_ / bits)
    assert first[3:] == ["0", "1", "1", "1"]  # running, clock, data lock, counter advancing
    time.sleep(0.5)
    client.write("SENS:BER:STOP")
    time.sleep(0.5)
    stopped = client.query("SENS1:BER?").split(",")
    assert stopped[3] == "1"
    assert float(stopped[0]) >= bits
    time.sleep(0.5)
    assert client.query("SENS1:BER?").split(",") == stopped  # frozen once finished
    client.write("SYST:LOCK:REL")


def test_bathtub_as_list_and_block_after_opc(client, locked_board):
    assert client.query(f"INST {locked_board};SYST:LOCK:REQ?") == "1"
    client.write("SENS1:BATH:INIT")
    assert client.query("*OPC?") == "1"
    values = [float(v) for v in client.query("SENS1:BATH:DATA?").split(",")]
    assert len(values) == 128  # 64 points of time and BER
    times, bers = values[0::2], values[1::2]
    assert times == sorted(times)
    assert min(bers) < 1e-6 < max(bers)
    client.write("FORM REAL")
    block = client.query_binary_values("SENS1:BATH:DATA?", datatype="d", is_big_endian=False)
    assert block == pytest.approx(values, rel=1e-11)
    client.write("FORM ASC")
    rj, dj, tj, width = (float(v) for v in client.query("SENS1:JITT?").split(","))
    assert 1.0 < rj < 4.0 and 0 < dj < 20 and tj > dj
    assert errors(client) == []
    client.write("SYST:LOCK:REL")


def test_opc_holds_only_its_own_connection(visa, server, locked_board):
    owner = open_client(visa, server)
    other = open_client(visa, server)
    try:
        assert owner.query(f"INST {locked_board};SYST:LOCK:REQ?") == "1"
        owner.write("SENS1:EYE:INIT;*OPC?")
        # While the owner's *OPC? waits, the other connection is answered.
        started = time.monotonic()
        assert other.query("*IDN?").startswith("KXBERT,")
        assert other.query("SYST:LOCK:OWN?") == "OTHER"
        assert time.monotonic() - started < 5
        assert owner.read() == "1"
        assert len(owner.query("SENS1:EYE:DATA?").split(",")) == 256 * 64
    finally:
        owner.close()
        other.close()


def test_lock_belongs_to_one_client_and_a_dropped_connection_frees_it(visa, server, locked_board):
    first = open_client(visa, server)
    second = open_client(visa, server)
    try:
        assert first.query(f"INST {locked_board};SYST:LOCK:REQ?") == "1"
        assert second.query(f"INST {locked_board};SYST:LOCK:REQ?") == "0"
        assert second.query("SYST:LOCK:OWN?") == "OTHER"
        second.write("SOUR1:VOLT 400")
        assert errors(second) == ['-203,"Command protected;SYSTem:LOCK:REQuest? first"']
        assert second.query("SENS1:LOCK?") == "1"  # viewing stays open
        # The owner's setting arrives; the other client reads it back.
        first.write("SOUR1:VOLT 420")
        assert first.query("*OPC?") == "1"
        assert second.query("SOUR1:VOLT?") == "420"
        # A SCPI client that vanishes without releasing frees the lock.
        first.close()
        first = None
        wait_for(lambda: second.query("SYST:LOCK:OWN?") == "NONE", what="the lock freed")
        assert second.query("SYST:LOCK:REQ?") == "1"
        second.write("SYST:LOCK:REL")
    finally:
        if first is not None:
            first.close()
        second.close()


def test_malformed_messages_leave_the_server_answering(server):
    """Raw bytes a parser must survive, then a plain query on the same connection."""
    with socket.create_connection(("127.0.0.1", server.scpi_port), timeout=10) as raw:
        raw.sendall(b"\x00\xff\xfe garbage;;;:::\r\n*IDN?? 1,2,\n#9999\nVOLT 'open\nSOUR1:VOLT #H\n" + b"A" * 5000 + b"\n")
        raw.sendall(b"SYST:ERR:COUN?\n")
        answer = b""
        while not answer.endswith(b"\n"):
            answer += raw.recv(4096)
        assert int(answer) >= 5
        raw.sendall(b"*CLS;*IDN?\r\n")
        answer = b""
        while not answer.endswith(b"\n"):
            answer += raw.recv(4096)
        assert answer.startswith(b"KXBERT,")


def test_a_client_flooding_behind_a_held_opc_is_cut_off(server, locked_board):
    with socket.create_connection(("127.0.0.1", server.scpi_port), timeout=30) as raw:
        raw.sendall(f"INST {locked_board};SYST:LOCK:REQ?\n".encode())
        assert raw.recv(16) == b"1\n"
        raw.sendall(b"SENS1:EYE:INIT;*OPC?\n" + b"*IDN?\n" * 20000)
        received = b""
        try:
            while chunk := raw.recv(65536):
                received += chunk
        except ConnectionResetError:
            pass
        # Cut off before the held queries were answered, its lock freed.
        assert received.count(b"KXBERT") < 20000
    with socket.create_connection(("127.0.0.1", server.scpi_port), timeout=30) as other:
        other.sendall(f"INST {locked_board};SYST:LOCK:OWN?\n".encode())
        assert other.recv(64) == b"NONE\n"


def test_jitter_tolerance_overlapped_with_its_results_and_abort(visa, server, locked_board):
    runner, other = open_client(visa, server), open_client(visa, server)
    try:
        assert runner.query(f"INST {locked_board};SYST:LOCK:REQ?") == "1"
        runner.write("SENS1:JTOL:INIT SAS,1E-6,0.025,10E6,20E6,30E6")
        # Another connection is answered while the run goes on.
        other.write(f"INST {locked_board}")
        assert 0 <= float(other.query("SENS1:JOB:PROG?")) <= 1
        assert other.query("INST:STAT?") == "CONNECTED"
        assert runner.query("*OPC?") == "1"
        assert errors(runner) == []
        frequencies = [float(v) for v in runner.query("SENS1:JTOL:FREQ?").split(",")]
        amplitudes = [float(v) for v in runner.query("SENS1:JTOL:AMPL?").split(",")]
        assert frequencies == [10e6, 20e6, 30e6]
        assert len(amplitudes) == 3 and all(a > 0 for a in amplitudes)
        assert runner.query("SENS1:JTOL:PASS?") in ("0", "1")
        runner.write("FORM REAL")
        assert runner.query_binary_values("SENS1:JTOL:AMPL?", datatype="d") == pytest.approx(amplitudes, rel=1e-5)
        # The result is the board's: another connection reads it as well.
        assert [float(v) for v in other.query("SENS1:JTOL:FREQ?").split(",")] == frequencies
        runner.write("FORM ASC")
        # Aborted, the run ends with SJ off (the channel's SJ amplitude register at 0)
        # and keeps no result.
        runner.write("SENS1:JTOL:INIT SAS,1E-9,0.025")
        time.sleep(0.5)
        runner.write("ABOR")
        assert runner.query("*OPC?") == "1"
        assert int(runner.query("DIAG:REG? 0,1028")) == 0
        assert [float(v) for v in runner.query("SENS1:JTOL:FREQ?").split(",")] == frequencies
        # Refusals: a template that is not built in, no template, a channel the board lacks.
        runner.write("SENS1:JTOL:INIT '/etc/passwd'")
        runner.write("SENS1:JTOL:INIT")
        runner.write("SENS9:JTOL:INIT SAS")
        assert [e.split(",")[0] for e in errors(runner)] == ["-224", "-109", "-114"]
        # Without the lock, nothing starts.
        assert other.query("SENS1:JTOL:INIT SAS;:SYST:ERR?").startswith("-203")
    finally:
        runner.write("SYST:LOCK:REL")
        runner.close()
        other.close()


def stored(server, board, channel):
    """What the board itself keeps for the channel, read back over HTTP."""
    answer = requests.get(f"{server.url}/api/boards/{board}/channels/{channel}/stored", timeout=60)
    assert answer.status_code == 200, answer.text
    return answer.json()


# Each form an IEEE 488.2 client sends a 40-bit word in, and the word the board must keep.
USER_WORDS = [
    ("#HA5C3F0", 0xA5C3F0),
    ("#hffFFffFFff", 0xFFFFFFFFFF),
    ('"00ff00FF00"', 0x00FF00FF00),
    ("'0x123456789A'", 0x123456789A),
    ('"000000000001"', 0x1),  # leading zeros widen nothing
    ("#B1000000000000000000000000000000000000001", 0x8000000001),
    ("#Q17", 0o17),
]


def test_user_word_reaches_the_board_in_each_form_a_client_sends(client, server):
    assert client.query("INST right;SYST:LOCK:REQ?") == "1"
    try:
        for sent, word in USER_WORDS:
            client.write(f"SOUR2:PATT:UWOR {sent}")
            # The query runs once the board has taken the word.
            assert client.query("SOUR2:PATT:UWOR?") == f"#H{word:010X}", sent
            held = stored(server, "right", 1)
            assert (held["pattern_code"], held["user_word"]) == (5, word), sent
        assert client.query("SOUR2:PATT?") == "5"
        assert errors(client) == []
        # Inverted, the 9101 sends (and keeps) the word's complement.
        assert client.query("SOUR3:PATT:UWOR #H00000000FF,ON;*OPC?") == "1"
        assert stored(server, "right", 2)["user_word"] == 0xFFFFFFFF00
        # The channel's settings are the server's, whoever set them: HTTP sees the
        # word SCPI set, another pattern drops it, and SCPI answers a word set over HTTP.
        settings = server.url + "/api/boards/right/channels/1/settings"
        assert requests.get(settings, timeout=10).json()["user_word"] == "0x000000000F"  # the last, #Q17
        client.write("SOUR2:PATT 3")
        assert client.query("SOUR2:PATT:UWOR?") == "9.91E+37"
        assert requests.put(settings, json={"user_word": "DEADBEEF01"}, headers=server.headers(), timeout=60).ok
        assert client.query("SOUR2:PATT:UWOR?") == "#HDEADBEEF01"
        assert errors(client) == []
    finally:
        client.write("SYST:LOCK:REL")


# Refused values, the error each queues, and nothing sent to the board.
REFUSED_USER_WORDS = [
    ("#H10000000000", "-222"),          # 41 bits
    ('"1FFFFFFFFFF"', "-222"),          # 11 significant digits
    ("'0x12G4'", "-224"),               # not hexadecimal
    ('""', "-224"),
    ("'0x'", "-224"),
    ("255", "-224"),                    # decimal: hex sent as bare digits would be misread
    ("12AB", "-224"),                   # bare hex: not 12 with a unit
    ("DEADBEEF", "-224"),               # bare hex: a mnemonic, no value
    ("#15ABCDE", "-104"),               # a block is no word
    ("", "-109"),
    ("#H1F,ON,3", "-108"),
    ("#H1F,MAYBE", "-224"),             # the inversion is a boolean
]


def test_user_word_refusals_queue_the_standard_errors_and_change_nothing(client, server):
    assert client.query("INST right;SYST:LOCK:REQ?") == "1"
    try:
        client.write("SOUR4:PATT:UWOR #H1234567890")
        assert client.query("*OPC?") == "1"
        assert errors(client) == []
        for sent, code in REFUSED_USER_WORDS:
            client.write(f"SOUR4:PATT:UWOR {sent}".rstrip())
            assert [e.split(",")[0] for e in errors(client)] == [code], sent
        assert client.query("SOUR4:PATT:UWOR?") == "#H1234567890"
        assert stored(server, "right", 3)["user_word"] == 0x1234567890
        # A channel the board lacks, and a word without the lock.
        client.write("SOUR9:PATT:UWOR #H1")
        client.write("SYST:LOCK:REL")
        client.write("SOUR4:PATT:UWOR #H1")
        assert [e.split(",")[0] for e in errors(client)] == ["-114", "-203"]
        assert stored(server, "right", 3)["user_word"] == 0x1234567890
    finally:
        client.write("SYST:LOCK:REL")
