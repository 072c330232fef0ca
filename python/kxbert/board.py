"""kxbert.Board: one board on the network, through one instance of the library."""
from __future__ import annotations

import ctypes
import math
import numbers
import os
import socket
import threading
from dataclasses import dataclass
from typing import Optional

import numpy as np

from . import raw
from .errors import BoardError, RefusedArgument

INSTANCES = 32
BATHTUB_CAPACITY = 129
CURVE_CAPACITY = 1024  # the decomposition's completed curve
EYE_ROWS = 256
EYE_CAPACITY = 32768
PAM4_BINS = 160
CHANNELS = 8
USER_PATTERN_CODE = 5

# How a model takes a line rate, as KXBert_BoardModel numbers it (the
# library's own model table; kxbert/board_model.h).
_RATE_CONFIGURATION_NAMES = {
    0: "general",           # APILineRateConfiguration, a clock file named by the rate
    1: "generated_plan",    # APITDALineRateConfigurationBert1B, a Si5346 plan computed for the rate
    2: "auxiliary_clock",   # APILineRateConfigurationBert79Brv2 on its auxiliary clock (source 2)
    3: "dual_rate_groups",  # APILineRateConfiguration_8475, both groups at the rate
    4: "paired_clocks",     # APILineRateConfigurationBert79B for both pairs, rate registers in Mb/s
}
_DEFAULT_BATHTUB_GATE = 100000
_DEFAULT_SIXTY_FOUR_STEP_BATHTUB_GATE = 100000000
_SI5346_REFERENCE_MHZ = 50.0
_DEFAULT_PLL_B_MHZ = 100.0
_AUXILIARY_CLOCK_SOURCE = 2
_BOARD_PORT = 6653
_DEFAULT_CLOCK_DIR = "./clk/"
# What the command line takes: the instant measurement forms gate x 25,000
# bits in 32 bits; an output level far beyond any board's driver.
_LARGEST_INSTANT_GATE = 171798
_LARGEST_SCAN_GATE = 0xFFFFFFFF
_LARGEST_LEVEL_MV = 2000.0
# A Si5346 plan has no pattern-clock divider band at exactly 3 Gb/s nor from 32 Gb/s up.
_SI5346_PLANNED_BELOW_GBPS = 32.0

_taken = set()


@dataclass(frozen=True)
class BoardModel:
    """What the library knows of a board model (KXBert_BoardModel)."""
    board_id: int
    known: bool
    channel_count: int
    phase_steps: int          # a unit interval in 64 or 129 sampling steps
    rate_configuration: str   # "general", "generated_plan", "auxiliary_clock", ...


def board_model(board_id: int) -> BoardModel:
    """The library's description of the model with this identity code; an
    unknown code is described as the library treats it (known=False)."""
    channels, steps, rate = ctypes.c_int32(), ctypes.c_int32(), ctypes.c_int32()
    known = raw.KXBert_BoardModel(board_id, ctypes.byref(channels), ctypes.byref(steps), ctypes.byref(rate))
    return BoardModel(board_id, bool(known), channels.value, steps.value,
                      _RATE_CONFIGURATION_NAMES.get(rate.value, "general"))
_taken_lock = threading.Lock()


@dataclass
class Eye:
    """An eye map: ber[row, column], row i at voltage_mv[i], column j at time_ps[j]."""
    ber: np.ndarray
    time_ps: np.ndarray
    voltage_mv: np.ndarray


@dataclass
class DualDirac:
    """A bathtub's dual-Dirac decomposition (ps) and its figures at target_ber."""
    rj_ps: float
    dj_ps: float
    total_jitter_ps: Optional[float]
    eye_width_ps: Optional[float]
    target_ber: float
    completed_time_ps: np.ndarray  # the measured points with both walls continued to 1e-15
    completed_ber: np.ndarray


# Where KXBert_BathtubFit puts each figure (kxbert/bathtub_fit.h).
_FIT_FIGURES = 22
_FIT_INDEX = {
    "rj_ps": (0, 1, 2), "dj_ps": (3, 4, 5), "total_jitter_ps": (6, 7, 8), "eye_width_ps": (9, 10, 11),
}
_FIT_TRANSITION_DENSITY, _FIT_DEVIANCE, _FIT_DEGREES, _FIT_P_VALUE = 12, 13, 14, 15
_FIT_LEFT_INFORMATIVE, _FIT_RIGHT_INFORMATIVE = 16, 17


@dataclass(frozen=True)
class FittedFigure:
    """A figure of the likelihood fit with its 95 % confidence interval."""
    value: float
    low: float
    high: float


@dataclass(frozen=True)
class LikelihoodFit:
    """The maximum-likelihood fit of a bathtub's counts (KXBert_BathtubFit), figures at target_ber.

    `accepted` is False with the reason in `refusal` where the counts cannot
    carry the figures; the figures of a converged fit are still there, for
    inspection.
    """
    accepted: bool
    refusal: str
    rj_ps: FittedFigure
    dj_ps: FittedFigure
    total_jitter_ps: FittedFigure
    eye_width_ps: FittedFigure
    transition_density: float
    deviance: float
    degrees_of_freedom: int
    p_value: float
    informative_points: tuple[int, int]  # left wall, right wall
    target_ber: float


class Bathtub(tuple):
    """A horizontal bathtub: unpacks as (time_ps, ber); `fit` is the likelihood
    fit of its counts at BER 1e-12 (None when the library has none)."""

    def __new__(cls, time_ps, ber, fit):
        bathtub = super().__new__(cls, (time_ps, ber))
        bathtub.fit = fit
        return bathtub

    @property
    def time_ps(self) -> np.ndarray:
        return self[0]

    @property
    def ber(self) -> np.ndarray:
        return self[1]


def _doubles(count, fill=0.0):
    array = (ctypes.c_double * count)()
    for i in range(count):
        array[i] = fill
    return array


def _as_numpy(array, count=None):
    return np.array(array[: len(array) if count is None else count], dtype=float)


class Board:
    """A board at an IPv4 address or a host name, driven through one library instance.

    Use it as a context manager: it connects on entry and disconnects on exit.

        with kxbert.Board("192.168.1.50") as board:
            board.set_line_rate(10.3125)

    `instance` (0 to 31) picks the library instance; without one the board
    takes the lowest instance no other Board of this process holds. Every
    failure raises BoardError with the export's name and the instance's last
    failure reason; an argument the command line would refuse (a channel the
    board lacks, a line rate that is no number above 0, ...) raises
    RefusedArgument, a BoardError and a ValueError, before anything is sent.

    The library dials dotted-quad IPv4 addresses only; a host name
    ("localhost", "bert-3.lab") is looked up here, when connecting, as any
    Python program's socket would look it up.
    """

    def __init__(self, address: str, instance: Optional[int] = None, *, clock_dir: Optional[str] = None):
        if instance is not None and not 0 <= instance < INSTANCES:
            raise ValueError(f"instance {instance}: the library has instances 0 to {INSTANCES - 1}")
        self.address = address
        self.instance = instance
        self.clock_dir = clock_dir
        self._connected = False
        self._bathtubs = {}
        self._channel_count = 0

    # ---- connection -----------------------------------------------------

    def connect(self) -> "Board":
        """Connects (reads identity, calibration and stored rates; takes a moment)."""
        if self._connected:
            return self
        self.instance = self._claim(self.instance)
        try:
            if self.clock_dir is not None:
                directory = self.clock_dir if self.clock_dir.endswith(("/", "\\")) else self.clock_dir + "/"
                self._check("APIConfigureApplication", directory.encode(), b"", b"", 0, 0)
            self._check("APIConnect", self._dotted_quad().encode())
            self._channel_count = board_model(self.board_id).channel_count
        except BaseException:
            self._release()
            raise
        self._connected = True
        return self

    def _dotted_quad(self) -> str:
        """The board's IPv4 address: the address itself, or what its host name resolves to."""
        if not isinstance(self.address, str) or not self.address:
            raise RefusedArgument("APIConnect", "refused argument",
                                  f"address {self.address!r}: not an IPv4 address or a host name",
                                  instance=self.instance)
        try:
            found = socket.getaddrinfo(self.address, _BOARD_PORT, socket.AF_INET, socket.SOCK_STREAM)
        except (socket.gaierror, UnicodeError) as error:
            reason = error.strerror if isinstance(error, socket.gaierror) else str(error)
            raise RefusedArgument("APIConnect", "refused argument",
                                  f"address {self.address!r}: no IPv4 address for this host name ({reason})",
                                  instance=self.instance) from None
        return found[0][4][0]

    def disconnect(self) -> None:
        if not self._connected:
            return
        try:
            raw.APIDisconnect(self.instance)
        finally:
            self._connected = False
            self._release()

    def __enter__(self) -> "Board":
        return self.connect()

    def __exit__(self, *exc) -> None:
        self.disconnect()

    @staticmethod
    def _claim(instance):
        with _taken_lock:
            if instance is None:
                free = [n for n in range(INSTANCES) if n not in _taken]
                if not free:
                    raise BoardError("Board", f"all {INSTANCES} instances are in use")
                instance = free[0]
            elif instance in _taken:
                raise BoardError("Board", f"instance {instance} is in use by another Board", instance=instance)
            _taken.add(instance)
            return instance

    def _release(self):
        with _taken_lock:
            _taken.discard(self.instance)

    # ---- calling the library ----------------------------------------------

    def last_failure(self) -> tuple[int, str]:
        """(number, text) of why the instance's last call failed; (0, "") after one that did not."""
        text = ctypes.create_string_buffer(128)
        code = raw.KXBert_LastFailure(self.instance, text, len(text))
        return code, text.value.decode(errors="replace")

    def _raise(self, name):
        code, reason = self.last_failure()
        raise BoardError(name, reason, code, self.instance)

    def _check(self, name, *arguments, ok=lambda result: bool(result)):
        """Calls export `name` on this instance; raises when `ok` says the result is a failure."""
        result = getattr(raw, name)(self.instance, *arguments)
        if not ok(result):
            self._raise(name)
        return result

    def _call_checking_record(self, name, *arguments):
        """For exports whose result cannot say failure (void, a measured double): the failure record does."""
        result = getattr(raw, name)(self.instance, *arguments)
        code, _ = self.last_failure()
        if code != 0:
            self._raise(name)
        return result

    def _refuse(self, name, reason, detail):
        raise RefusedArgument(name, reason, detail, instance=self.instance)

    def _channel(self, channel, name):
        """The channel, when this board has it; refused, naming it, otherwise."""
        count = self._channel_count or CHANNELS
        if isinstance(channel, bool) or not isinstance(channel, numbers.Integral) or not 0 <= channel < count:
            self._refuse(name, "no such channel", f"channel {channel!r}: this board has channels 0 to {count - 1}")
        return int(channel)

    def _number(self, value, name, argument, low, high, unit):
        """A finite number from low to high; refused, naming the argument, otherwise."""
        if isinstance(value, bool) or not isinstance(value, numbers.Real) or not math.isfinite(value) \
                or not low <= value <= high:
            self._refuse(name, "refused argument", f"{argument} {value!r}: {unit} from {low:g} to {high:g}")
        return value

    # ---- identity and temperatures ----------------------------------------

    @staticmethod
    def library_revision() -> float:
        """The library's revision (2.6)."""
        return raw.APIGetAPIRev()

    @property
    def board_id(self) -> int:
        """The board's identity code (9101, 7279, ...)."""
        return self._check("APIReadBoardID")

    @property
    def serial_number(self) -> int:
        serial = ctypes.c_uint64()
        long_format = ctypes.c_uint32()
        self._check("APIReadSerialNumber", ctypes.byref(serial), ctypes.byref(long_format))
        return serial.value

    @property
    def firmware_revision(self) -> float:
        return self._call_checking_record("APIReadFirmwareRevision")

    def temperature_c(self, block: int = 0) -> float:
        """The temperature of a block of the board, in degrees Celsius."""
        return self._call_checking_record("APITempRead", block)

    # ---- line rate ------------------------------------------------------------

    def set_line_rate(self, gbps: float, clock_source: Optional[int] = None) -> dict:
        """Sets every channel to `gbps` Gb/s with the configuration the model takes.

        The 1B boards (9101) generate their clock plan into the clock folder
        (`clock_dir`); the others read a clock file from it, except the 9775 on
        its auxiliary clock (clock source 2, its default). Returns what the
        configuration reports (the PLL frequencies in MHz of a generated plan).
        """
        if isinstance(gbps, bool) or not isinstance(gbps, numbers.Real) or not math.isfinite(gbps) or gbps <= 0:
            self._refuse("set_line_rate", "refused argument",
                         f"gbps {gbps!r}: not a line rate in Gb/s (a number above 0)")
        kind = board_model(self.board_id).rate_configuration
        source = 0 if clock_source is None else clock_source
        try:
            return self._configure_line_rate(kind, gbps, source, clock_source)
        except RefusedArgument:
            raise
        except BoardError as error:
            # A clock file missing or unusable, or (for a generated plan) no
            # plan at all, which the library leaves without a reason.
            if error.reason not in ("file problem", ""):
                raise
            raise BoardError(error.function, f"gbps {gbps:g}: {self._clock_file_problem(kind, gbps)}",
                             error.code, self.instance) from None

    def _clock_file_problem(self, kind, gbps):
        """Why a configuration found no usable clock file, in the command line's words."""
        directory = self.clock_dir or _DEFAULT_CLOCK_DIR
        if not directory.endswith(("/", "\\")):
            directory += "/"
        rate = f"{gbps:.10g}"
        if kind == "generated_plan":
            path = f"{directory}{rate}.clk"
            if gbps >= _SI5346_PLANNED_BELOW_GBPS or gbps == 3.0:
                return (f"no Si5346 plan for {rate} Gb/s: no pattern-clock divider band covers it "
                        f"(there is none at exactly 3 Gb/s, nor from 32 Gb/s up); nothing written to {path}")
            if not os.path.isdir(directory):
                return f"cannot create the clock directory {directory} (only its last level is created)"
            return f"no Si5346 plan for {rate} Gb/s, or the board did not take it ({path})"
        paired = kind in ("dual_rate_groups", "paired_clocks", "auxiliary_clock")
        path = f"{directory}{rate}_{rate}.clk" if paired else f"{directory}{rate}.clk"
        if not os.path.exists(path):
            return f"no clock file {path}"
        return f"clock file {path} could not be used (wrong number of pairs or a malformed line)"

    def _configure_line_rate(self, kind, gbps, source, clock_source):
        if kind == "generated_plan":
            fin_bert = ctypes.c_double(_SI5346_REFERENCE_MHZ)
            fout_bert = ctypes.c_double(0.0)  # derived from the rate
            fin_dso = ctypes.c_double(_SI5346_REFERENCE_MHZ)
            fout_dso = ctypes.c_double(_DEFAULT_PLL_B_MHZ)
            self._check("APITDALineRateConfigurationBert1B", gbps, source, ctypes.byref(fin_bert),
                        ctypes.byref(fout_bert), ctypes.byref(fin_dso), ctypes.byref(fout_dso))
            return {"pll_a_mhz": fout_bert.value, "pll_b_mhz": fout_dso.value}
        if kind == "auxiliary_clock":
            source = _AUXILIARY_CLOCK_SOURCE if clock_source is None else clock_source
            pairs = [0] if source == _AUXILIARY_CLOCK_SOURCE else [0, 1]
            for pair in pairs:
                self._check("APILineRateConfigurationBert79Brv2", pair, gbps, gbps, source, 0)
            return {"clock_source": source}
        if kind == "dual_rate_groups":
            self._check("APILineRateConfiguration_8475", gbps, gbps)
            return {}
        if kind == "paired_clocks":
            mbps = int(round(gbps * 1000))
            for pair in (0, 1):
                self._check("APILineRateConfigurationBert79B", pair, gbps, gbps, source, mbps, mbps)
            return {}
        self._check("APILineRateConfiguration", gbps, source)
        return {}

    # ---- patterns, output level and emphasis ------------------------------

    def set_pattern(self, channel: int, code: int, *, invert: bool = False, option1: int = 0,
                    option2: int = 0) -> None:
        """Selects built-in pattern `code` (the board's numbering) on a channel."""
        channel = self._channel(channel, "APISetPRBSPattern")
        self._check("APISetPRBSPattern", channel, code, option1, int(invert), option2)

    def set_user_word(self, channel: int, word: int, *, invert: bool = False) -> None:
        """Selects the user pattern and loads a 40-bit NRZ word."""
        channel = self._channel(channel, "APISetTxUserPattern")
        if not 0 <= word < 1 << 40:
            self._refuse("APISetTxUserPattern", "refused argument", f"word {word:#x}: wider than 40 bits")
        low = word & 0xFFFFFFFF
        self._check("APISetPRBSPattern", channel, USER_PATTERN_CODE, 0, int(invert), 0)
        self._check("APISetTxUserPattern", channel, low - (1 << 32) if low >= 1 << 31 else low, word >> 32)

    def pattern_locked(self, channel: int) -> bool:
        """Whether the channel's detector holds pattern lock."""
        channel = self._channel(channel, "APIPRBSVerfication")
        return raw.APIPRBSVerfication(self.instance, channel) != 0

    def set_output_level_mv(self, channel: int, millivolts: float) -> None:
        """The channel's output amplitude in mV, 0 to 2000 (the board fits it to its driver)."""
        channel = self._channel(channel, "APIOutputLevel")
        self._number(millivolts, "APIOutputLevel", "millivolts", 0.0, _LARGEST_LEVEL_MV, "an output level in mV")
        self._check("APIOutputLevel", channel, millivolts)

    def set_pre_emphasis_percent(self, channel: int, percent: int) -> None:
        """Pre-emphasis, 0 to 100 %."""
        channel = self._channel(channel, "APIPreEmphasis")
        self._number(percent, "APIPreEmphasis", "percent", 0, 100, "a pre-emphasis in percent")
        self._check("APIPreEmphasis", channel, percent)

    def set_post_emphasis_percent(self, channel: int, percent: int) -> None:
        """Post-emphasis, 0 to 100 %."""
        channel = self._channel(channel, "APIPostEmphasis")
        self._number(percent, "APIPostEmphasis", "percent", 0, 100, "a post-emphasis in percent")
        self._check("APIPostEmphasis", channel, percent)

    # ---- bit-error ratio and FEC counters ---------------------------------

    def set_ber_gate(self, units: int) -> None:
        """The instant measurement's gate in units of 25,000 bits (a scan's gate in the board's units)."""
        if isinstance(units, bool) or not isinstance(units, numbers.Integral) or not 1 <= units <= _LARGEST_SCAN_GATE:
            self._refuse("APISetBERCounter", "refused argument",
                         f"units {units!r}: a gate from 1 to {_LARGEST_SCAN_GATE}")
        self._check("APISetBERCounter", units)

    def instant_ber(self, gate: Optional[int] = None) -> np.ndarray:
        """One instant measurement of every channel: an array of 8 bit-error ratios.

        `gate` (1 to 171798 units of 25,000 bits) sets the gate first; without
        one, the gate set last (set_ber_gate) is used, and there must be one."""
        if gate is not None:
            if isinstance(gate, bool) or not isinstance(gate, numbers.Integral) or \
                    not 1 <= gate <= _LARGEST_INSTANT_GATE:
                self._refuse("APIDoInstantBER", "refused argument",
                             f"gate {gate!r}: from 1 to {_LARGEST_INSTANT_GATE} units of 25,000 bits")
            self.set_ber_gate(gate)
        ber = _doubles(CHANNELS)
        if not raw.APIDoInstantBER(self.instance, ber):
            code, reason = self.last_failure()
            if not reason:
                # The library refuses to divide by a gate it never set.
                self._refuse("APIDoInstantBER", "refused argument",
                             "gate: no gate set; pass instant_ber(gate=...) or call set_ber_gate() first")
            raise BoardError("APIDoInstantBER", reason, code, self.instance)
        return _as_numpy(ber)

    def enable_real_time_ber(self, enable: bool = True) -> None:
        self._check("APIRealTimeBEREnable", int(enable))

    def real_time_ber(self) -> tuple[np.ndarray, int]:
        """(the 8 real-time counters, the error count); a count beyond 32 bits reads 0xFFFFFFFF."""
        counters = (ctypes.c_uint32 * CHANNELS)()
        errors = ctypes.c_uint32()
        self._check("APIReadRealTimeBER", counters, ctypes.byref(errors))
        return np.array(counters[:], dtype=np.uint64), errors.value

    def fec_counters(self) -> dict:
        """The real-time FEC counters, 4 each: counter A of banks two and one, counter B."""
        a2, a1, b = ((ctypes.c_uint32 * 4)() for _ in range(3))
        self._check("APIReadRealTimeBER_FEC", a2, a1, b)
        return {"counter_a_bank_two": np.array(a2[:], dtype=np.uint64),
                "counter_a_bank_one": np.array(a1[:], dtype=np.uint64),
                "counter_b": np.array(b[:], dtype=np.uint64)}

    # ---- stressors --------------------------------------------------------------

    def enable_stressors(self, channel: int, enable: bool = True) -> None:
        """The common enable of SJ, RJ and BUJ, which some boards need before a stressor acts."""
        channel = self._channel(channel, "APIEnableSJRJBUJ")
        self._check("APIEnableSJRJBUJ", channel, int(enable))

    def enable_pm(self, channel: int, enable: bool = True) -> None:
        """Phase modulation (the carrier of SJ and PM-RJ)."""
        channel = self._channel(channel, "APIPMEnable")
        self._check("APIPMEnable", channel, int(enable))

    def set_sj(self, channel: int, *, frequency_mhz: Optional[float] = None,
               amplitude: Optional[float] = None) -> None:
        """Sinusoidal jitter: its frequency in MHz and its amplitude (the board's SJ code, or ps while
        the channel's SJ calibration is loaded with use_sj_calibration)."""
        channel = self._channel(channel, "APISetPMFrequency")
        if frequency_mhz is not None:
            self._check("APISetPMFrequency", channel, frequency_mhz)
        if amplitude is not None:
            self._check("APIPMSJAmplitude", channel, amplitude)

    def use_sj_calibration(self, channel: int, use: bool = True) -> np.ndarray:
        """Loads (or drops) the channel's SJ calibration; returns its values."""
        channel = self._channel(channel, "APIOptimizedSJ")
        values = _doubles(70)
        if use:
            self._check("APIOptimizedSJ", channel, values)
        else:
            self._check("APIUnOptimizedSJ", channel)
        return _as_numpy(values)

    def set_rj(self, channel: int, amplitude: float, *, enable: bool = True) -> None:
        """Random jitter by phase modulation, amplitude in the board's RJ units."""
        channel = self._channel(channel, "APIPMRJEnable")
        self._check("APIPMRJEnable", channel, int(enable))
        if enable:
            self._check("APIPMRJAmplitude", channel, amplitude)

    def set_buj(self, channel: int, *, frequency: int, amplitude: int, setting: int = 0,
                enable: bool = True) -> None:
        """Bounded uncorrelated jitter, frequency and amplitude in the board's units."""
        channel = self._channel(channel, "APIEnableBUJ")
        self._check("APIEnableBUJ", channel, int(enable))
        if enable:
            self._check("APISetBUJfreq", channel, frequency)
            self._check("APISetBUJamplitude", channel, amplitude, setting)

    def set_am(self, channel: int, *, enable: bool = True, rj_amplitude: Optional[float] = None) -> None:
        """Amplitude modulation, with its random part's amplitude in the board's units."""
        channel = self._channel(channel, "APIAMEnable")
        self._check("APIAMEnable", channel, int(enable))
        if rj_amplitude is not None:
            self._check("APIAMRJAmplitude", channel, rj_amplitude)

    def set_fm(self, *, enable: bool = True, frequency: Optional[float] = None,
               amplitude: Optional[int] = None) -> None:
        """Frequency modulation of the line clock, in the board's units."""
        self._check("APIEnable_DisableFM", int(enable))
        if frequency is not None:
            self._check("APISetFMFrequency", frequency)
        if amplitude is not None:
            self._check("APISetFMAmplitude", amplitude)

    # ---- scans --------------------------------------------------------------------

    def _require_lock(self, channel, name):
        channel = self._channel(channel, name)
        if not self.pattern_locked(channel):
            raise BoardError(name, "no lock", instance=self.instance)

    def bathtub(self, channel: int, gate: Optional[int] = None) -> Bathtub:
        """A horizontal bathtub: (time in ps, BER), 129 points (64 on the 64-step boards),
        with the likelihood fit of its counts in `.fit`.

        `gate` is the scan's gate in the board's units (default 100000, which
        counts a point down to about 4e-10; 100000000 on the 64-step boards,
        which count gate x 10 bits a point). The channel needs pattern lock;
        without it BoardError says "no lock".
        """
        channel = self._channel(channel, "APIGetBathTub")
        self._require_lock(channel, "APIGetBathTub")
        if gate is None:
            sixty_four = board_model(self.board_id).phase_steps == 64
            gate = _DEFAULT_SIXTY_FOUR_STEP_BATHTUB_GATE if sixty_four else _DEFAULT_BATHTUB_GATE
        self.set_ber_gate(gate)
        time, ber = _doubles(BATHTUB_CAPACITY, np.nan), _doubles(BATHTUB_CAPACITY, np.nan)
        self._check("APIGetBathTub", channel, time, ber)
        time_ps, values = _as_numpy(time), _as_numpy(ber)
        written = ~np.isnan(time_ps)
        if not written.any():
            self._raise("APIGetBathTub")
        self._bathtubs[channel] = (time_ps[written], values[written])
        return Bathtub(time_ps[written], values[written], self.bathtub_fit(channel))

    def bathtub_fit(self, channel: int, target_ber: float = 1e-12) -> Optional[LikelihoodFit]:
        """The likelihood fit of the counts of the channel's last bathtub, or None without one."""
        figures = _doubles(_FIT_FIGURES)
        reason = ctypes.create_string_buffer(160)
        result = raw.KXBert_BathtubFit(self.instance, channel, target_ber, figures, _FIT_FIGURES, reason,
                                       len(reason))
        if result < 0:
            return None
        figure = {name: FittedFigure(*(figures[i] for i in indices)) for name, indices in _FIT_INDEX.items()}
        return LikelihoodFit(accepted=result == 1, refusal=reason.value.decode(), **figure,
                             transition_density=figures[_FIT_TRANSITION_DENSITY], deviance=figures[_FIT_DEVIANCE],
                             degrees_of_freedom=int(figures[_FIT_DEGREES]), p_value=figures[_FIT_P_VALUE],
                             informative_points=(int(figures[_FIT_LEFT_INFORMATIVE]),
                                                 int(figures[_FIT_RIGHT_INFORMATIVE])),
                             target_ber=target_ber)

    def eye(self, channel: int) -> Eye:
        """An eye map: a 2-D array of BER (256 threshold rows x 128 or 64 time columns) and its axes."""
        channel = self._channel(channel, "APIGetEye")
        self._require_lock(channel, "APIGetEye")
        time, voltage, ber = (_doubles(EYE_CAPACITY, np.nan) for _ in range(3))
        self._check("APIGetEye", channel, time, voltage, ber)
        time_all, voltage_all, ber_all = _as_numpy(time), _as_numpy(voltage), _as_numpy(ber)
        cells = int(np.count_nonzero(~np.isnan(ber_all)))
        columns = cells // EYE_ROWS
        if columns == 0:
            self._raise("APIGetEye")
        shape = (EYE_ROWS, columns)
        grid = ber_all[: EYE_ROWS * columns].reshape(shape)
        return Eye(ber=grid, time_ps=time_all[: EYE_ROWS * columns].reshape(shape)[0, :].copy(),
                   voltage_mv=voltage_all[: EYE_ROWS * columns].reshape(shape)[:, 0].copy())

    def eye_edges(self, channel: int, threshold_ber: float = 1e-3) -> dict:
        """The last eye's edges where its BER falls below threshold: left and right in ps, bottom and top in mV."""
        channel = self._channel(channel, "APIGetEyeMeasurements")
        values = [ctypes.c_double() for _ in range(4)]
        self._check("APIGetEyeMeasurements", channel, threshold_ber, *(ctypes.byref(v) for v in values))
        return dict(zip(("left_ps", "right_ps", "bottom_mv", "top_mv"), (v.value for v in values)))

    def pam4_histogram(self, channel: int) -> tuple[np.ndarray, np.ndarray]:
        """A PAM4 channel's level histogram: (level, count) of 160 bins.

        An NRZ receiver answers the same page with its bathtub counts; what
        tells the two apart is that it gives no PAM4 signal-to-noise figure,
        so a channel without one raises instead of returning those counts."""
        channel = self._channel(channel, "APIGetPam4Histogram")
        self._require_lock(channel, "APIGetPam4Histogram")
        level, count = _doubles(PAM4_BINS), _doubles(PAM4_BINS)
        self._check("APIGetPam4Histogram", channel, level, count)
        self._pam4_snr("APIGetPam4Histogram", channel)
        levels, counts = _as_numpy(level), _as_numpy(count)
        if not np.clip(counts, 0, None).sum() > 0:
            raise BoardError("APIGetPam4Histogram", f"channel {channel} counted no symbol: is it signalling PAM4?",
                             instance=self.instance)
        return levels, counts

    def pam4_snr_db(self, channel: int) -> float:
        """A PAM4 channel's signal-to-noise ratio in dB; a channel that gives no figure (an NRZ one) raises."""
        channel = self._channel(channel, "APIGetPam4SignalToNoiseRatio")
        return self._pam4_snr("APIGetPam4SignalToNoiseRatio", channel)

    def _pam4_snr(self, name, channel):
        value = ctypes.c_double()
        self._check("APIGetPam4SignalToNoiseRatio", channel, ctypes.byref(value))
        if not value.value > 0:
            raise BoardError(name, f"channel {channel} reports no PAM4 signal-to-noise figure: is it signalling PAM4?",
                             instance=self.instance)
        return value.value

    # ---- jitter figures ---------------------------------------------------------

    def dual_dirac(self, channel: int, target_ber: float = 1e-12) -> DualDirac:
        """Splits the channel's last bathtub (take one with bathtub() first) into RJ and DJ."""
        channel = self._channel(channel, "APICalculateBathtubDualDirac")
        if channel not in self._bathtubs:
            raise BoardError("APICalculateBathtubDualDirac", "no data: take a bathtub of the channel first",
                             instance=self.instance)
        measured_time, measured_ber = self._bathtubs[channel]
        position, ber = _doubles(CURVE_CAPACITY), _doubles(CURVE_CAPACITY)
        position[: len(measured_time)] = measured_time.tolist()
        ber[: len(measured_ber)] = measured_ber.tolist()
        self._check("APICalculateBathtubDualDirac", channel, position, ber, ok=lambda result: result == 1)
        dj, rj = ctypes.c_double(), ctypes.c_double()
        self._check("APIReadRJDJ", channel, ctypes.byref(dj), ctypes.byref(rj))
        completed_time, completed_ber = _as_numpy(position), _as_numpy(ber)
        used = np.flatnonzero((completed_time != 0) | (completed_ber != 0))
        end = used[-1] + 1 if used.size else 0
        return DualDirac(rj_ps=rj.value, dj_ps=dj.value,
                         total_jitter_ps=self._figure("APICalculateJitter", channel, target_ber),
                         eye_width_ps=self._figure("APICalculateDeep_EyeWidth", channel, target_ber),
                         target_ber=target_ber, completed_time_ps=completed_time[:end],
                         completed_ber=completed_ber[:end])

    def _figure(self, name, channel, target_ber):
        value = ctypes.c_double(-1)
        if getattr(raw, name)(self.instance, channel, target_ber, ctypes.byref(value)) == 0:
            return None
        return value.value

    def total_jitter_ps(self, channel: int, target_ber: float = 1e-12) -> float:
        """Total jitter at target_ber, from the channel's decomposition or its stored bathtub."""
        return self._check_figure("APICalculateJitter", channel, target_ber)

    def deep_eye_width_ps(self, channel: int, target_ber: float = 1e-12) -> float:
        """The eye's width at target_ber."""
        return self._check_figure("APICalculateDeep_EyeWidth", channel, target_ber)

    def deep_eye_height_mv(self, channel: int, target_ber: float = 1e-12) -> float:
        """The eye's height at target_ber, from the vertical bathtub's decomposition."""
        return self._check_figure("APICalculateDeep_eyeHeight", channel, target_ber)

    def _check_figure(self, name, channel, target_ber):
        channel = self._channel(channel, name)
        value = ctypes.c_double(-1)
        self._check(name, channel, target_ber, ctypes.byref(value))
        return value.value

    # ---- pluggable modules -----------------------------------------------------

    def qsfp_present(self, cage: int = 1) -> bool:
        """Whether a module sits in the QSFP cage (its register bank, 0 to 15)."""
        state = ctypes.c_uint8()
        self._check("APIQSFP_MODPRS", cage, ctypes.byref(state))
        return state.value != 0

    def qsfp_identity(self, cage: int = 1) -> dict:
        """The identity of the module in a QSFP cage, from its upper page 00h."""
        self._check("APIQSFP_MODSEL", cage, 1)
        try:
            page = (ctypes.c_uint8 * 1)()
            self._check("APIQSFP_Block_Read", 0xA0, 1, 127, page)
            before = page[0]
            if before != 0:
                page[0] = 0
                self._check("APIQSFP_Block_Write", 0xA0, 1, 127, page)
            memory = (ctypes.c_uint8 * 128)()
            try:
                self._check("APIQSFP_Block_Read", 0xA0, 128, 128, memory)
            finally:
                if before != 0:
                    page[0] = before
                    raw.APIQSFP_Block_Write(self.instance, 0xA0, 1, 127, page)
        finally:
            raw.APIQSFP_MODSEL(self.instance, cage, 0)
        data = bytes(memory)

        def text(first, last):
            return data[first - 128:last - 127].decode("ascii", errors="replace").strip()

        return {"identifier": data[0], "vendor_name": text(148, 163), "vendor_oui": data[37:40].hex(":"),
                "part_number": text(168, 183), "revision": text(184, 185), "serial_number": text(196, 211),
                "date_code": text(212, 219)}

    def qsfp_monitors(self, cage: int = 1) -> dict:
        """The cage's monitors: temperature in degrees Celsius, supplies in V, TX current in mA,
        the 3.3 V supply current in A."""
        def read(name, port=cage):
            value = ctypes.c_double()
            self._check(name, port, ctypes.byref(value))
            return value.value

        return {"temperature_c": read("APIQSFP_Get_temperature"), "vcc_v": read("APIQSFP_GetVCC"),
                "vcc_tx_v": read("APIQSFP_Get_VCCTX"), "vcc_rx_v": read("APIQSFP_Get_VCCRX"),
                "tx_current_ma": read("APIQSFP_Get_TX_Current"),
                "supply_current_a": read("APIQSFP_P3V3_Current_Monitor")}

    # ---- restore -------------------------------------------------------------------

    def restore(self) -> None:
        """Replays the configuration the board keeps in its memory."""
        self._check("APIRestoreAllConfig")

