"""The generated declarations against the headers they come from: nothing
the headers declare may be missing from a binding, or typed otherwise."""
import ctypes
import re
import subprocess
import sys

import pytest

from conftest import BUILD_DIR, SOURCE_DIR
from kxbert import _declarations

HEADERS = [SOURCE_DIR / "include" / "KXBert_API.h", SOURCE_DIR / "include" / "kxbert" / "last_failure.h",
           SOURCE_DIR / "include" / "kxbert" / "board_model.h",
           SOURCE_DIR / "include" / "kxbert" / "bathtub_fit.h",
           SOURCE_DIR / "include" / "kxbert" / "instance_summary.h",
           SOURCE_DIR / "include" / "kxbert" / "sampling_point.h"]
GENERATOR = SOURCE_DIR / "bindings" / "generate_bindings.py"
DOTNET = BUILD_DIR / "bindings" / "dotnet" / "KXBertApi.cs"


def header_declarations():
    """{name: number of parameters}, read with a pattern of its own rather than the generator's."""
    found = {}
    for header in HEADERS:
        text = re.sub(r"/\*.*?\*/", "", header.read_text(), flags=re.S)
        for name, parameters in re.findall(r"KXBERT_CALL\s+(\w+)\s*\(([^)]*)\)\s*;", text):
            parameters = parameters.strip()
            found[name] = 0 if parameters in ("", "void") else parameters.count(",") + 1
    return found


def test_every_export_of_the_headers_is_in_both_bindings_with_its_arity():
    declared = header_declarations()
    assert {"APIConnect", "APIGetBathTub", "KXBert_LastFailure"} <= declared.keys()
    assert len(declared) > 150
    python = _declarations.DECLARATIONS
    assert sorted(python) == sorted(declared)
    assert {name: len(python[name][1]) for name in python} == declared
    dotnet = DOTNET.read_text()
    externs = dict(re.findall(r"public static extern \w+ (\w+)\((.*)\);$", dotnet, flags=re.M))
    assert sorted(externs) == sorted(declared)
    for name, parameters in externs.items():
        without_attributes = re.sub(r"\[[^\]]*\]", "", parameters)
        assert (0 if not parameters else without_attributes.count(",") + 1) == declared[name], name
        assert f'EntryPoint = "{name}", CallingConvention = CallingConvention.StdCall' in dotnet


@pytest.mark.parametrize("name, result, arguments", [
    ("APIGetAPIRev", ctypes.c_double, []),
    ("APIConnect", ctypes.c_uint32, [ctypes.c_uint32, ctypes.c_char_p]),
    ("APISFP_ModulePresent", ctypes.c_bool, [ctypes.c_uint32]),
    ("APISetAvagoRxConnectionStatus", None, [ctypes.c_uint32, ctypes.c_int32, ctypes.c_uint8]),
    ("APISetTxUserPatternPAM", ctypes.c_uint32,
     [ctypes.c_uint32, ctypes.c_uint32, ctypes.c_uint64, ctypes.c_uint64, ctypes.c_uint64]),
    ("APIGetBathTubparallel", ctypes.c_uint32,
     [ctypes.c_uint32, ctypes.POINTER(ctypes.c_uint32), ctypes.POINTER(ctypes.c_double),
      ctypes.POINTER(ctypes.c_double)]),
    ("APIQSFP_Block_Write", ctypes.c_uint8,
     [ctypes.c_uint32, ctypes.c_uint32, ctypes.c_uint8, ctypes.c_uint8, ctypes.POINTER(ctypes.c_uint8)]),
    ("KXBert_LastFailure", ctypes.c_int32, [ctypes.c_uint32, ctypes.c_char_p, ctypes.c_uint32]),
    ("KXBert_BathtubFit", ctypes.c_int32,
     [ctypes.c_uint32, ctypes.c_uint32, ctypes.c_double, ctypes.POINTER(ctypes.c_double), ctypes.c_uint32,
      ctypes.c_char_p, ctypes.c_uint32]),
])
def test_python_types_follow_the_c_types(name, result, arguments):
    assert _declarations.DECLARATIONS[name] == (result, arguments)


@pytest.mark.parametrize("pattern", [
    # C's one-byte bool, not .NET's default four-byte one.
    r"\[return: MarshalAs\(UnmanagedType\.I1\)\]\s*public static extern bool APISFP_ModulePresent\(uint instance\);",
    r"extern uint APIConnect\(uint instance, \[MarshalAs\(UnmanagedType\.LPStr\)\] string ipAddress\);",
    r"extern uint APIGetBathTub\(uint instance, uint channel, \[In, Out\] double\[\] time, "
    r"\[In, Out\] double\[\] ber\);",
    r"extern uint APIGetBathTubparallel\(uint instance, \[In\] uint\[\] mask, ",
    r"extern void APISetAvagoRxConnectionStatus\(uint instance, int channel, byte status\);",
    r"extern ulong APIReadSerialNumber\(uint instance, \[In, Out\] ulong\[\] serial, \[In, Out\] uint\[\] longFormat\);",
    r"extern int KXBert_LastFailure\(uint instance, \[MarshalAs\(UnmanagedType\.LPStr\)\] StringBuilder text, "
    r"uint size\);",
])
def test_dotnet_marshalling(pattern):
    assert re.search(pattern, DOTNET.read_text())


def test_the_generator_refuses_a_type_it_does_not_know(tmp_path):
    header = tmp_path / "new.h"
    header.write_text("KXBERT_EXPORT uint32_t KXBERT_CALL APINew(uint32_t instance, float gain);\n"
                      "KXBERT_EXPORT uint32_t KXBERT_CALL APIOld(uint32_t instance);\n")
    output = tmp_path / "_declarations.py"
    run = subprocess.run([sys.executable, str(GENERATOR), "--header", str(header), "--python", str(output)],
                         capture_output=True, text=True)
    assert run.returncode != 0
    assert "float" in run.stderr
    assert not output.exists()


def test_the_generator_reads_declarations_over_several_lines_and_skips_comments(tmp_path):
    header = tmp_path / "new.h"
    header.write_text("/* KXBERT_EXPORT uint32_t KXBERT_CALL APIGone(uint32_t instance); */\n"
                      "KXBERT_EXPORT uint8_t KXBERT_CALL APIWide(uint32_t instance,\n"
                      "                                       const double* table, char* text);\n")
    output = tmp_path / "_declarations.py"
    subprocess.run([sys.executable, str(GENERATOR), "--header", str(header), "--python", str(output)], check=True)
    space = {}
    exec(output.read_text(), space)
    assert space["DECLARATIONS"] == {
        "APIWide": (ctypes.c_uint8, [ctypes.c_uint32, ctypes.POINTER(ctypes.c_double), ctypes.c_char_p])}
    assert space["PARAMETERS"] == {"APIWide": ("instance", "table", "text")}
