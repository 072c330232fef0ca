#!/usr/bin/python3
"""What can be read from a Windows build of KXBert_API without running it.

  check_dll.py --tree BUILD_TREE --triplet i686-w64-mingw32 --header KXBert_API.h
               [--also-header kxbert/last_failure.h ...] --work DIR

Checks, with the MinGW binutils and compiler of the triplet:
  - KXBert_API.dll, KXBert_API.def, libKXBert_API.dll.a and KXBert_API.lib lie
    side by side in the tree's top folder;
  - the DLL is a PE file for the triplet's machine;
  - its export table holds exactly the functions the headers declare, under
    their plain names, and nothing else;
  - it imports from Windows system DLLs only (no C++, GCC or thread runtime);
  - it carries a version resource;
  - a C program that takes the address of every function through the header
    links against each import library with the stdcall fix-ups turned off, so
    on 32-bit x86 every argument size the header implies matches the DLL.
Prints one line per finding and exits 1 when any check fails.
"""
import argparse
import pathlib
import re
import subprocess
import sys

MACHINES = {"i686-w64-mingw32": "pei-i386", "x86_64-w64-mingw32": "pei-x86-64"}

# Windows' own DLLs and the C runtime every MinGW program links.
SYSTEM_DLLS = {
    "kernel32.dll", "ws2_32.dll", "msvcrt.dll", "advapi32.dll", "user32.dll", "ntdll.dll",
    "ucrtbase.dll", "shell32.dll", "ole32.dll", "version.dll",
}

failures = []


def check(condition, what):
    print(("ok     " if condition else "FAILED ") + what)
    if not condition:
        failures.append(what)
    return condition


def run(command):
    return subprocess.run(command, capture_output=True, text=True)


def header_names(header):
    text = pathlib.Path(header).read_text()
    return re.findall(r"KXBERT_CALL\s+([A-Za-z_][A-Za-z0-9_]*)\s*\(", text)


def export_names(objdump_text):
    """The names of the export table's name pointer table."""
    names = []
    inside = False
    for line in objdump_text.splitlines():
        if line.startswith("[Ordinal/Name Pointer] Table"):
            inside = True
            continue
        if inside:
            match = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s*$", line)
            if not match:
                break
            names.append(match.group(1))
    return names


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tree", required=True)
    parser.add_argument("--triplet", required=True, choices=sorted(MACHINES))
    parser.add_argument("--header", required=True, help="include/KXBert_API.h")
    parser.add_argument("--also-header", action="append", default=[],
                        help="another header that declares exports, relative to the header's folder")
    parser.add_argument("--work", required=True)
    args = parser.parse_args()

    tree = pathlib.Path(args.tree)
    work = pathlib.Path(args.work)
    work.mkdir(parents=True, exist_ok=True)
    dll = tree / "KXBert_API.dll"
    products = [dll, tree / "KXBert_API.def", tree / "libKXBert_API.dll.a", tree / "KXBert_API.lib"]
    for product in products:
        check(product.is_file(), f"{product} exists")
    if not dll.is_file():
        print(f"check_dll: no DLL in {tree}: the Windows build failed or was not run")
        return 1

    objdump = f"{args.triplet}-objdump"
    headers = run([objdump, "-f", str(dll)]).stdout
    check(f"file format {MACHINES[args.triplet]}" in headers, f"the DLL is {MACHINES[args.triplet]}")

    private = run([objdump, "-p", str(dll)]).stdout
    include_dir = pathlib.Path(args.header).parent
    wanted = header_names(args.header)
    for other in args.also_header:
        wanted += header_names(include_dir / other)
    exported = export_names(private)
    check(len(wanted) > 0, f"the header declares {len(wanted)} functions")
    missing = sorted(set(wanted) - set(exported))
    extra = sorted(set(exported) - set(wanted))
    check(not missing, "every function of the header is exported" + (f"; missing: {missing}" if missing else ""))
    check(not extra, "nothing else is exported" + (f"; also exported: {extra}" if extra else ""))
    check(len(exported) == len(set(exported)), "each name is exported once")

    imports = [name.lower() for name in re.findall(r"DLL Name: (\S+)", private)]
    check(len(imports) > 0, "the import table is read: " + " ".join(imports))
    foreign = [name for name in imports if name not in SYSTEM_DLLS and not name.startswith("api-ms-win-")]
    check(not foreign, "imports only from Windows system DLLs" + (f"; also from: {foreign}" if foreign else ""))

    sections = run([objdump, "-h", str(dll)]).stdout
    check(re.search(r"\s\.rsrc\s", sections) is not None, "the DLL carries a resource section (its version)")

    # Every function's address through the header, so every decorated name
    # the header makes a caller use must be in the import library.
    program = work / "link_check.c"
    program.write_text(
        "#include <KXBert_API.h>\n"
        + "".join(f"#include <{other}>\n" for other in args.also_header)
        + "typedef void (*Function)(void);\n"
        "Function volatile functions[] = {\n"
        + "".join(f"  (Function){name},\n" for name in wanted)
        + "};\n"
        "int main(void) { return functions[0] == 0; }\n")
    include = str(include_dir)
    for library in ("libKXBert_API.dll.a", "KXBert_API.lib"):
        output = work / f"link_check_{library.replace('.', '_')}.exe"
        result = run([f"{args.triplet}-gcc", "-std=c11", "-Wall", "-Werror", "-I", include, str(program),
                      str(tree / library), "-Wl,--disable-stdcall-fixup", "-Wl,--fatal-warnings",
                      "-o", str(output)])
        check(result.returncode == 0,
              f"a C program links every function through the header against {library}"
              + ("" if result.returncode == 0 else ":\n" + "\n".join(result.stderr.splitlines()[:10])))

    if failures:
        print(f"check_dll: {len(failures)} checks failed for {dll}")
        return 1
    print(f"check_dll: {dll} passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
