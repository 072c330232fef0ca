"""Finding and loading the shared library.

Looked for, in this order:
  1. the file KXBERT_LIBRARY names;
  2. beside the package: in its folder, or where the installation that laid
     the package out put the library;
  3. the build tree the package was generated in;
  4. the system's library path (the dynamic loader's search).
"""
import ctypes
import ctypes.util
import os
import pathlib
import sys

try:
    from . import _location
except ImportError:  # the bare source folder, never generated
    _location = None

_PACKAGE_DIR = pathlib.Path(__file__).resolve().parent
if sys.platform == "win32":
    _FILE_NAMES = ["KXBert_API.dll"]
    _LOADER = getattr(ctypes, "WinDLL", ctypes.CDLL)  # __stdcall on 32-bit Windows
else:
    _FILE_NAMES = ["libKXBert_API.so"]
    _LOADER = ctypes.CDLL

_loaded = None  # (library, path, why)


class LibraryNotFound(OSError):
    """No KXBert_API library could be loaded; the message lists where it looked and why each failed."""


def _candidates():
    """(path or name, why it is looked at) in the order of the search."""
    environment = os.environ.get("KXBERT_LIBRARY")
    if environment:
        yield environment, "KXBERT_LIBRARY"
    for name in _FILE_NAMES:
        yield str(_PACKAGE_DIR / name), "beside the package"
    installed = getattr(_location, "INSTALLED_LIBRARY_DIR", None)
    if installed:
        for name in _FILE_NAMES:
            yield str((_PACKAGE_DIR / installed).resolve() / name), "beside the package (where it was installed)"
    build_tree = getattr(_location, "BUILD_TREE", None)
    if build_tree:
        for name in _FILE_NAMES:
            yield str(pathlib.Path(build_tree) / name), "the build tree"
    found = ctypes.util.find_library("KXBert_API")
    if found:
        yield found, "the system's library path"
    for name in _FILE_NAMES:
        yield name, "the system's library path"


def load():
    """The loaded library (loading it on the first call)."""
    global _loaded
    if _loaded is not None:
        return _loaded[0]
    tried = []
    for candidate, why in _candidates():
        if os.sep in candidate and not os.path.isfile(candidate):
            tried.append(f"  {candidate} ({why}): no such file")
            if why == "KXBERT_LIBRARY":
                break  # a named file that is not there is an error of its own
            continue
        try:
            library = _LOADER(candidate)
        except OSError as problem:
            tried.append(f"  {candidate} ({why}): {problem}")
            if why == "KXBERT_LIBRARY":
                break
            continue
        _loaded = (library, candidate, why)
        return library
    raise LibraryNotFound("kxbert: no KXBert_API library could be loaded; looked at:\n" + "\n".join(tried))


def library_path():
    """(where the loaded library came from, why it was taken); loads it when not loaded yet."""
    load()
    return _loaded[1], _loaded[2]
