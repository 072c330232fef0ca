"""The README's examples of "From Python", "From C# and LabVIEW" and
"Installing" are the ones that work: run here, or the very text of what the
other binding tests compile and run."""
import re
import subprocess
import sys

from conftest import SOURCE_DIR

README = (SOURCE_DIR / "README.md").read_text()


def section(title):
    return README.split(f"\n## {title}\n", 1)[1].split("\n## ", 1)[0]


def blocks(title, language):
    return re.findall(rf"```{language}\n(.*?)```", section(title), re.S)


def stripped_lines(text):
    return [line.strip() for line in text.strip().splitlines()]


def test_the_python_example_runs(tmp_path):
    done = subprocess.run([sys.executable, "-c", blocks("From Python", "python")[0]], cwd=tmp_path,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[0].startswith("9101 ")
    assert lines[-2] == "(256, 64)"
    assert lines[-1] == "APIGetBathTub failed (instance 0): no lock"


def test_the_csharp_example_is_the_program_the_tests_run():
    program = stripped_lines((SOURCE_DIR / "bindings" / "dotnet" / "Example.cs").read_text())
    shown = stripped_lines(blocks("From C# and LabVIEW", "csharp")[0])
    start = program.index(shown[0])
    assert program[start:start + len(shown)] == shown


def test_the_installing_example_is_the_consumer_the_tests_build():
    consumer = (SOURCE_DIR / "tests" / "packaging" / "consumer" / "CMakeLists.txt").read_text()
    assert blocks("Installing", "cmake")[0] == consumer


def test_the_demo_builds_the_python_package_the_example_imports():
    # The example's `from kxbert.emulator import Emulator` needs the package
    # laid out in build/python, not only the tools and the emulator.
    demo = (SOURCE_DIR / "scripts" / "demo").read_text()
    built = re.findall(r'^build_tree "\$build" (.+)$', demo, re.M)
    assert built, "the demo builds nothing by build_tree"
    assert set(built[0].split()) & {"kxbert_installed", "kxbert_python"}, built[0]
