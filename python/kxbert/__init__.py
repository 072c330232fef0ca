"""kxbert: drive bit-error-rate-test boards from Python.

    import kxbert
    with kxbert.Board("192.168.1.50") as board:
        print(board.board_id, board.firmware_revision)

`kxbert.Board` is the bench script's interface; `kxbert.raw` holds every
export of the library, typed with ctypes, for what Board does not cover;
`kxbert.emulator.Emulator` starts an emulated board for tests.
"""
from ._library import LibraryNotFound, library_path
from .errors import BoardError, RefusedArgument
from .board import Bathtub, Board, BoardModel, DualDirac, Eye, FittedFigure, LikelihoodFit, board_model
from . import raw

__all__ = ["Bathtub", "Board", "BoardError", "BoardModel", "DualDirac", "Eye", "FittedFigure", "LibraryNotFound",
           "LikelihoodFit", "RefusedArgument", "board_model", "library_path", "raw"]
