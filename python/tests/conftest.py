"""Shared fixtures: an emulated 9101 whose link has a known jitter model."""
import os
import pathlib

import pytest

from kxbert.emulator import Emulator

SOURCE_DIR = pathlib.Path(os.environ.get("KXBERT_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
BUILD_DIR = pathlib.Path(os.environ.get("KXBERT_BUILD_DIR", SOURCE_DIR / "build"))

# RJ 2 ps rms, DJ 10 ps: a bathtub with several points on each wall at 10 Gb/s.
LINK = {"rjPs": 2.0, "djPs": 10.0, "noiseMv": 8.0, "amplitudeMv": 300, "transitionPs": 40, "seed": 2024}


@pytest.fixture(scope="module")
def emulator():
    with Emulator(board_id=9101, link=LINK, config={"serial": 20240117, "firmware": 2.3, "pam4Channels": [2],
                                                   "temperatures": [41, 42, 43, 44, 45]}) as running:
        yield running
