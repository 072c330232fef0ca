"""For the examples' --emulate: an emulated 9101 whose link has RJ 2 ps and DJ 10 ps."""
from kxbert.emulator import Emulator

LINK = {"rjPs": 2.0, "djPs": 10.0, "noiseMv": 8.0, "amplitudeMv": 300, "transitionPs": 40, "seed": 2024}


def emulated_board():
    return Emulator(board_id=9101, link=LINK)
