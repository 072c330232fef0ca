"""The layers check on small trees: what it must report and what it must let pass."""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import check_layers  # noqa: E402


def tree(tmp_path, files):
    for path, text in files.items():
        full = tmp_path / path
        full.parent.mkdir(parents=True, exist_ok=True)
        full.write_text(text)
    return str(tmp_path)


LAYERS = "# ground first\nlink   # the wire\ncore\nscans\n"


def test_includes_down_and_within_a_folder_pass(tmp_path):
    root = tree(tmp_path, {
        "src/layers.txt": LAYERS,
        "src/link/hw.h": "#pragma once\n",
        "src/core/part.h": '#include "link/hw.h"\n#include <vector>\n',
        "src/scans/scan.cpp": '#include "scans/scan.h"\n#include "core/part.h"\n#include "KXBert_API.h"\n',
        "src/scans/scan.h": "",
        "tools/cmd.cpp": '#include "KXBert_API.h"\n#include "kxbert/last_failure.h"\n#include "common.h"\n',
        "tools/common.h": "",
    })
    assert check_layers.check(root) == []


def test_an_upward_include_is_named_by_file_and_line(tmp_path):
    root = tree(tmp_path, {
        "src/layers.txt": LAYERS,
        "src/core/part.h": '#pragma once\n\n#include "scans/scan.h"\n',
        "src/scans/scan.h": "",
    })
    faults = check_layers.check(root)
    assert any(f.startswith("src/core/part.h:3:") and "scans/scan.h" in f for f in faults), faults


def test_a_cycle_between_folders_is_reported(tmp_path):
    root = tree(tmp_path, {
        "src/layers.txt": LAYERS,
        "src/core/a.h": '#include "scans/b.h"\n',
        "src/scans/b.h": '#include "core/a.h"\n',
    })
    faults = check_layers.check(root)
    assert any("cycle" in f and "core" in f and "scans" in f for f in faults), faults


def test_a_folder_the_layers_file_does_not_place_is_refused(tmp_path):
    root = tree(tmp_path, {"src/layers.txt": LAYERS, "src/extra/x.cpp": ""})
    assert any(f.startswith("src/extra:") for f in check_layers.check(root))


def test_tools_and_the_emulator_include_nothing_of_the_library(tmp_path):
    root = tree(tmp_path, {
        "src/layers.txt": LAYERS,
        "src/core/part.h": "",
        "tools/cmd.cpp": '#include "core/part.h"\n',
        "jtol/run.cpp": '\n#include "scans/scan.h"\n',
        "sim/board/board.cpp": '#include "core/part.h"\n#include "board/own.h"\n',
        "sim/board/own.h": "",
    })
    faults = check_layers.check(root)
    assert "tools/cmd.cpp:1: includes core/part.h of the library's inside" in faults
    assert any(f.startswith("jtol/run.cpp:2:") for f in faults)
    assert any(f.startswith("sim/board/board.cpp:1:") for f in faults)
    assert not any("own.h" in f for f in faults)


def test_the_repository_itself():
    repository = os.path.join(os.path.dirname(__file__), "..", "..")
    assert check_layers.check(repository) == []
