"""Where the package finds the library, in a fresh interpreter each time."""
import os
import subprocess
import sys

from conftest import BUILD_DIR

SHOW = "import kxbert; print(*kxbert.library_path(), sep='|')"


def run(code, **environment):
    env = {k: v for k, v in os.environ.items() if k != "KXBERT_LIBRARY"}
    env.update(environment)
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env)


def test_the_build_tree_when_nothing_is_named():
    shown = run(SHOW)
    assert shown.returncode == 0, shown.stderr
    assert shown.stdout.strip() == f"{BUILD_DIR / 'libKXBert_API.so'}|the build tree"


def test_kxbert_library_comes_first(tmp_path):
    copy = tmp_path / "libKXBert_API.so"
    copy.write_bytes((BUILD_DIR / "libKXBert_API.so").read_bytes())
    shown = run(SHOW, KXBERT_LIBRARY=str(copy))
    assert shown.stdout.strip() == f"{copy}|KXBERT_LIBRARY"


def test_a_named_file_that_is_missing_is_an_error_that_says_where_it_looked(tmp_path):
    missing = tmp_path / "nowhere.so"
    shown = run(SHOW, KXBERT_LIBRARY=str(missing))
    assert shown.returncode != 0
    assert "LibraryNotFound" in shown.stderr
    assert f"{missing} (KXBERT_LIBRARY): no such file" in shown.stderr
    # Importing alone needs no library: it is loaded on the first call.
    assert run("import kxbert", KXBERT_LIBRARY=str(missing)).returncode == 0
