#!/usr/bin/python3
"""The installed Python package, imported from a clean folder: it finds the
installed library and emulator, and the README's example runs with it.

  python_installed_test.py PREFIX README
"""
import os
import pathlib
import re
import subprocess
import sys
import tempfile


def main():
    prefix, readme = pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2])
    package_dir = prefix / "lib" / "python3" / "dist-packages"
    environment = {key: value for key, value in os.environ.items()
                   if key not in ("PYTHONPATH", "KXBERT_LIBRARY", "KXBERT_SIM", "LD_LIBRARY_PATH")}
    environment["PYTHONPATH"] = str(package_dir)
    environment["PYTHONDONTWRITEBYTECODE"] = "1"
    environment["MPLBACKEND"] = "Agg"
    section = readme.read_text().split("\n## From Python\n", 1)[1]
    example = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    check = (
        "import kxbert, kxbert.emulator\n"
        f"assert kxbert.__file__.startswith({str(package_dir)!r}), kxbert.__file__\n"
        "path, why = kxbert.library_path()\n"
        f"assert path == {str(prefix / 'lib' / 'libKXBert_API.so')!r}, path\n"
        "assert why == 'beside the package (where it was installed)', why\n"
        f"assert kxbert.emulator.find_emulator() == {str(prefix / 'bin' / 'kxbert-sim')!r}\n"
        "print('installed package: library and emulator found')\n")
    failed = False
    with tempfile.TemporaryDirectory() as clean:
        for name, code in (("check", check), ("README example", example)):
            done = subprocess.run([sys.executable, "-c", code], cwd=clean, env=environment, capture_output=True,
                                  text=True, timeout=120)
            sys.stdout.write(done.stdout)
            if done.returncode != 0:
                print(f"python_installed_test: the {name} failed:\n{done.stderr}", file=sys.stderr)
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
