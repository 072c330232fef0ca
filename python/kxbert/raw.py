"""Every export of KXBert_API, typed with ctypes.

    from kxbert import raw
    raw.APIConnect(0, b"192.168.1.50")

The argument and result types come from the library's headers at build
time (`_declarations.py`). Text goes in as bytes; pointers take ctypes
objects or arrays (`ctypes.byref(value)`, `(ctypes.c_double * 129)()`).
The library is loaded on the first use of an export.
"""
from . import _library
from ._declarations import DECLARATIONS, PARAMETERS

_typed = {}


def __getattr__(name):
    if name not in DECLARATIONS:
        raise AttributeError(f"KXBert_API has no export {name}")
    function = _typed.get(name)
    if function is None:
        function = getattr(_library.load(), name)
        function.restype, function.argtypes = DECLARATIONS[name][0], list(DECLARATIONS[name][1])
        _typed[name] = function
    return function


def __dir__():
    return sorted(set(globals()) | set(DECLARATIONS))


def exports():
    """The names of every export, in the headers' order."""
    return list(DECLARATIONS)


def parameters(name):
    """The parameter names of an export, as its header gives them."""
    return PARAMETERS[name]
