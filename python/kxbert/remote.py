"""A board held by kxbertd, reached over its HTTP API with the methods of
kxbert.Board that the API carries.

    from kxbert.remote import Board
    with Board("http://127.0.0.1:8080", "bench", token=open(TOKEN_FILE).read().strip()) as board:
        board.set_pattern(0, 3)
        time_ps, ber = board.bathtub(0)

Viewing needs no token; every change does (the server prints it at start and
keeps it in its token file). Failures raise kxbert.errors.BoardError with the
server's reason, as the local Board does with the library's.
"""
from __future__ import annotations

import time
from typing import Optional

import numpy as np
import requests

from .errors import BoardError, RefusedArgument

_JOB_POLL_S = 0.05


class Board:
    """One board of a kxbertd server, by its configured name."""

    def __init__(self, url: str, name: str, *, token: Optional[str] = None, timeout_s: float = 300.0):
        self.url = url.rstrip("/")
        self.name = name
        self.timeout_s = timeout_s
        self._session = requests.Session()
        if token:
            self._session.headers["Authorization"] = f"Bearer {token}"

    def __enter__(self) -> "Board":
        return self

    def __exit__(self, *exc) -> None:
        self._session.close()

    # The server's answers, or its refusal as the local Board raises it.
    def _request(self, method: str, path: str, what: str, body: Optional[dict] = None):
        answer = self._session.request(method, f"{self.url}/api/{path}", json=body, timeout=self.timeout_s)
        if answer.status_code in (200, 202):
            return answer.json()
        try:
            reason = answer.json().get("error", answer.text)
        except ValueError:
            reason = answer.text
        if answer.status_code == 400:
            raise RefusedArgument(what, "refused argument", reason)
        raise BoardError(what, reason)

    def _board(self, path: str = "") -> str:
        return f"boards/{self.name}" + (f"/{path}" if path else "")

    def _settings(self, channel: int, what: str, **settings) -> None:
        self._request("PUT", self._board(f"channels/{int(channel)}/settings"), what, settings)

    def _job(self, kind: str, channel: int, what: str, gate: Optional[int] = None) -> dict:
        body = {"kind": kind, "channel": int(channel)}
        if gate is not None:
            body["gate"] = int(gate)
        job = self._request("POST", self._board("jobs"), what, body)
        deadline = time.monotonic() + self.timeout_s
        while job["state"] == "running":
            if time.monotonic() > deadline:
                self._request("POST", f"jobs/{job['id']}/cancel", what)
                raise BoardError(what, f"no result within {self.timeout_s} s")
            time.sleep(_JOB_POLL_S)
            job = self._request("GET", f"jobs/{job['id']}", what)
        if job["state"] != "done":
            raise BoardError(what, job.get("reason", job["state"]))
        return job["result"]

    def jobs(self) -> list[dict]:
        """This board's running jobs and its last finished ones, oldest first; each
        names its board ("board") and carries its id, kind, channel, state and progress,
        as the server's stream pushes them in its "job" messages."""
        return self._request("GET", self._board("jobs"), "jobs")["jobs"]

    # Identity and state.
    def state(self) -> str:
        """connected, lost, reconnecting or connecting."""
        return self._request("GET", self._board(), "state")["state"]

    @property
    def board_id(self) -> int:
        return int(self._request("GET", self._board(), "APIReadBoardID").get("board_id", 0))

    def serial_number(self) -> int:
        return int(self._request("GET", self._board(), "APIReadSerialNumber")["serial"])

    def firmware_revision(self) -> float:
        return float(self._request("GET", self._board(), "APIReadFirmwareRevision")["firmware"])

    def temperature_c(self, block: int = 0) -> float:
        return float(self.live()["temperature_c"])

    def live(self) -> dict:
        """The figures of the server's last poll of the board."""
        return self._request("GET", self._board("live"), "live")

    # Settings.
    def set_line_rate(self, gbps: float, clock_source: Optional[int] = None) -> dict:
        body = {"line_rate_gbps": float(gbps)}
        if clock_source is not None:
            body["clock_source"] = int(clock_source)
        return self._request("PUT", self._board("rate"), "set_line_rate", body)

    def set_pattern(self, channel: int, code: int, *, invert: bool = False) -> None:
        self._settings(channel, "APISetPRBSPattern", pattern_code=int(code), pattern_inverted=bool(invert))

    def pattern_locked(self, channel: int) -> bool:
        channels = self.live()["channels"]
        if not 0 <= channel < len(channels):
            raise RefusedArgument("APIPRBSVerfication", "refused argument", f"no channel {channel}")
        return bool(channels[channel]["locked"])

    def set_output_level_mv(self, channel: int, millivolts: float) -> None:
        self._settings(channel, "APIOutputLevel", output_level_mv=float(millivolts))

    def set_pre_emphasis_percent(self, channel: int, percent: int) -> None:
        self._settings(channel, "APIPreEmphasis", pre_emphasis_percent=int(percent))

    def set_post_emphasis_percent(self, channel: int, percent: int) -> None:
        self._settings(channel, "APIPostEmphasis", post_emphasis_percent=int(percent))

    def set_ber_gate(self, units: int) -> None:
        self._request("PUT", self._board("gate"), "APISetBERCounter", {"gate": int(units)})

    def instant_ber(self) -> np.ndarray:
        channels = self._request("POST", self._board("ber/instant"), "APIDoInstantBER")["channels"]
        return np.array([c["ber"] for c in channels])

    def enable_real_time_ber(self, enable: bool = True) -> None:
        self._request("POST", self._board("ber/start" if enable else "ber/stop"), "APIRealTimeBEREnable")

    # Scans, run as jobs on the server.
    def bathtub(self, channel: int, gate: Optional[int] = None) -> tuple[np.ndarray, np.ndarray]:
        points = self._job("bathtub", channel, "APIGetBathTub", gate)["points"]
        return np.array([p["time_ps"] for p in points]), np.array([p["ber"] for p in points])

    def pam4_histogram(self, channel: int) -> tuple[np.ndarray, np.ndarray]:
        bins = self._job("histogram", channel, "APIGetPam4Histogram")["bins"]
        return np.array([b["level"] for b in bins]), np.array([b["count"] for b in bins])

    def eye_map(self, channel: int) -> tuple[np.ndarray, np.ndarray, np.ndarray]:
        """(time in ps per column, voltage in mV per row, BER rows x columns)."""
        result = self._job("eye", channel, "APIGetEye")
        return np.array(result["time_ps"]), np.array(result["voltage_mv"]), np.array(result["ber"])
