#!/usr/bin/python3
"""Writes the raw declarations of the bindings from the library's public headers.

  generate_bindings.py --header include/KXBert_API.h --header include/kxbert/last_failure.h
                       --python OUT/_declarations.py --dotnet OUT/KXBertApi.cs

Every "KXBERT_EXPORT type KXBERT_CALL name(parameters);" of the headers
becomes a ctypes result and argument list for Python and a [DllImport]
declaration for .NET. A type the generator does not know stops it with an
error, so a new export cannot be left out of a binding unnoticed.
"""
import argparse
import pathlib
import re
import sys

DECLARATION = re.compile(
    r"KXBERT_EXPORT\s+(?P<result>[A-Za-z_][\w\s\*]*?)\s*KXBERT_CALL\s+(?P<name>[A-Za-z_]\w*)\s*\((?P<parameters>[^)]*)\)\s*;",
    re.S)

# C type -> (ctypes expression, C# type, C# attribute or "")
SCALARS = {
    "void": ("None", "void", ""),
    "bool": ("ctypes.c_bool", "bool", "[MarshalAs(UnmanagedType.I1)] "),
    "double": ("ctypes.c_double", "double", ""),
    "int32_t": ("ctypes.c_int32", "int", ""),
    "uint32_t": ("ctypes.c_uint32", "uint", ""),
    "uint16_t": ("ctypes.c_uint16", "ushort", ""),
    "uint8_t": ("ctypes.c_uint8", "byte", ""),
    "uint64_t": ("ctypes.c_uint64", "ulong", ""),
}


class UnknownType(Exception):
    pass


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", " ", text)


def parse_parameter(text):
    """(C type without the name, name) of one parameter."""
    text = " ".join(text.split())
    match = re.fullmatch(r"(?P<type>.*?[\s\*])(?P<name>[A-Za-z_]\w*)", text)
    if not match:
        raise UnknownType(f"cannot read the parameter '{text}'")
    return normalise(match.group("type")), match.group("name")


def normalise(c_type):
    c_type = " ".join(c_type.replace("*", " * ").split())
    return c_type.replace(" *", "*")


def parse(headers):
    """[(name, result C type, [(parameter C type, parameter name)])] in the headers' order."""
    functions = []
    for header in headers:
        text = strip_comments(pathlib.Path(header).read_text())
        for match in DECLARATION.finditer(text):
            parameters = match.group("parameters").strip()
            listed = [] if parameters in ("", "void") else [parse_parameter(p) for p in parameters.split(",")]
            functions.append((match.group("name"), normalise(match.group("result")), listed))
    return functions


def python_type(c_type):
    if c_type in SCALARS:
        return SCALARS[c_type][0]
    if c_type in ("const char*", "char*"):
        return "ctypes.c_char_p"
    base = c_type.removeprefix("const ").removesuffix("*")
    if c_type.endswith("*") and base in SCALARS and base not in ("void", "bool"):
        return f"ctypes.POINTER({SCALARS[base][0]})"
    raise UnknownType(f"no ctypes type for '{c_type}'")


def dotnet_parameter(c_type, name):
    if c_type in SCALARS and c_type != "void":
        _, cs, attribute = SCALARS[c_type]
        return f"{attribute}{cs} {name}"
    if c_type == "const char*":
        return f"[MarshalAs(UnmanagedType.LPStr)] string {name}"
    if c_type == "char*":
        return f"[MarshalAs(UnmanagedType.LPStr)] StringBuilder {name}"
    base = c_type.removeprefix("const ").removesuffix("*")
    if c_type.endswith("*") and base in SCALARS and base not in ("void", "bool"):
        # A pointer is an array the caller owns (one entry for a single
        # value): pinned, so the library reads and writes it in place.
        direction = "[In] " if c_type.startswith("const ") else "[In, Out] "
        return f"{direction}{SCALARS[base][1]}[] {name}"
    raise UnknownType(f"no .NET type for '{c_type}' ({name})")


def dotnet_result(c_type):
    """(C# result type, its return attribute line or None)."""
    if c_type in SCALARS:
        _, cs, attribute = SCALARS[c_type]
        # C's bool is one byte; .NET would take four without being told.
        return cs, ("        [return: MarshalAs(UnmanagedType.I1)]" if attribute else None)
    raise UnknownType(f"no .NET result type for '{c_type}'")


def python_source(functions):
    lines = [
        '"""The library\'s exports as its headers declare them (generated; do not edit).',
        "",
        "DECLARATIONS maps each export to (result type, [argument types]);",
        "PARAMETERS to its parameter names, in order.",
        '"""',
        "import ctypes",
        "",
        "DECLARATIONS = {",
    ]
    for name, result, parameters in functions:
        arguments = ", ".join(python_type(t) for t, _ in parameters)
        lines.append(f"    {name!r}: ({python_type(result)}, [{arguments}]),")
    lines += ["}", "", "PARAMETERS = {"]
    for name, _, parameters in functions:
        names = "".join(f"{n!r}, " for _, n in parameters)
        lines.append(f"    {name!r}: ({names}),")
    lines += ["}", ""]
    return "\n".join(lines)


def dotnet_source(functions):
    lines = [
        "// The library's exports as its headers declare them (generated; do not edit).",
        "// Pointers are arrays the caller owns (one entry for a single value);",
        "// text in is a string, text out a StringBuilder with its capacity set.",
        "using System.Runtime.InteropServices;",
        "using System.Text;",
        "",
        "namespace KXBert",
        "{",
        "    public static class KXBertApi",
        "    {",
        '        public const string Library = "KXBert_API";',
    ]
    for name, result, parameters in functions:
        arguments = ", ".join(dotnet_parameter(t, n) for t, n in parameters)
        result_type, return_attribute = dotnet_result(result)
        lines += [
            "",
            f'        [DllImport(Library, EntryPoint = "{name}", CallingConvention = CallingConvention.StdCall,',
            "                   CharSet = CharSet.Ansi, ExactSpelling = true)]",
        ]
        if return_attribute:
            lines.append(return_attribute)
        lines.append(f"        public static extern {result_type} {name}({arguments});")
    lines += ["    }", "}", ""]
    return "\n".join(lines)


def write_if_changed(path, text):
    path = pathlib.Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    if not path.is_file() or path.read_text() != text:
        path.write_text(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--header", action="append", required=True)
    parser.add_argument("--python")
    parser.add_argument("--dotnet")
    args = parser.parse_args()
    try:
        functions = parse(args.header)
        if not functions:
            raise UnknownType("the headers declare no exports")
        if args.python:
            write_if_changed(args.python, python_source(functions))
        if args.dotnet:
            write_if_changed(args.dotnet, dotnet_source(functions))
    except (UnknownType, OSError) as problem:
        print(f"generate_bindings: {problem}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
