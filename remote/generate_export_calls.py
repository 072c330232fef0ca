#!/usr/bin/python3
"""Writes both ends of the export calls that kxbert forwards to kxbertd.

  generate_export_calls.py --header H [--header H ...] --client-header OUT/exports.h
                           --client OUT/exports_client.cpp --server OUT/served_exports.cpp

Every export of the headers gets, in namespace kxbert::exports, a function
of the same name and signature: it calls the library here, or, once a
board held by kxbertd was attached (served_board.h), sends the call there
and copies back what the export wrote. The server gets the other end: the
table of the exports it serves, each decoding a call into a task for the
board's worker.

Pointers are arrays whose lengths the headers state in words; ARRAYS below
holds them, a number or the name of the parameter that gives the length.
An unlisted writable pointer holds one value; an unlisted read-only array
stops the generator, so no export is forwarded with a guessed length.
"""
import argparse
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "bindings"))
from generate_bindings import UnknownType, parse, write_if_changed  # noqa: E402

CPP_TYPES = {
    "bool": "bool", "double": "double", "int32_t": "std::int32_t", "uint32_t": "std::uint32_t",
    "uint16_t": "std::uint16_t", "uint8_t": "std::uint8_t", "uint64_t": "std::uint64_t", "char": "char",
}

# Array lengths: (export, parameter) -> entries, or the parameter holding them.
ARRAYS = {
    ("APISaveSJCalibrationValues", "table"): "70",
    ("APISavePMRJCalibrationValues", "table"): "70",
    ("APISaveCalibrationValues", "values"): "5",
    ("APIReadCalibrationValues", "values"): "320",
    ("APIDoInstantBER", "ber"): "8",
    ("APIReadRealTimeBER", "counters"): "8",
    ("APIReadRealTimeBER_FEC", "counterAOfBankTwo"): "4",
    ("APIReadRealTimeBER_FEC", "counterAOfBankOne"): "4",
    ("APIReadRealTimeBER_FEC", "counterB"): "4",
    ("APIOptimizedSJ", "values"): "20",
    ("APIOptimizedPMRJ", "values"): "20",
    ("APIOptimizedBUJ", "values"): "10",
    ("APILoadDynamicStressers", "values"): "36",
    ("APISaveBUJCalibrationValues", "values"): "35",
    ("APISaveFMCalibrationValues", "values"): "49",
    ("APIEnableFMFrequencyCalibration", "values"): "14",
    ("APIQSFP_Block_Write", "data"): "length",
    ("APIQSFP_Block_Read", "data"): "length",
    ("APIGetBathTub", "time"): "129",
    ("APIGetBathTub", "ber"): "129",
    ("APIGetBathTubparallel", "mask"): "4",
    ("APIGetBathTubparallel", "time"): "256",
    ("APIGetBathTubparallel", "ber"): "256",
    ("APIGetFullSweepBathTub", "time"): "129",
    ("APIGetFullSweepBathTub", "ber"): "129",
    ("APIGetVBathTub", "voltage"): "256",
    ("APIGetVBathTub", "ber"): "256",
    ("APIGetEye", "time"): "32768",
    ("APIGetEye", "voltage"): "32768",
    ("APIGetEye", "ber"): "32768",
    ("APIGetEyeparallel", "mask"): "4",
    ("APIGetEyeparallel", "time"): "131072",
    ("APIGetEyeparallel", "voltage"): "131072",
    ("APIGetEyeparallel", "ber"): "131072",
    ("APIGetPam4Histogram", "level"): "160",
    ("APIGetPam4Histogram", "count"): "160",
    ("APICalculateBathtubDualDirac", "position"): "1024",
    ("APICalculateBathtubDualDirac", "ber"): "1024",
    ("APICalculateVerticalBathtubDualDirac", "level"): "1024",
    ("APICalculateVerticalBathtubDualDirac", "ber"): "1024",
    ("KXBert_BathtubFit", "figures"): "count",
    ("KXBert_BathtubFit", "reason"): "reasonSize",
    ("KXBert_VerticalBathtubFit", "figures"): "count",
    ("KXBert_VerticalBathtubFit", "reason"): "reasonSize",
}

# Exports a viewer without the server's token may call: they read the board
# or the instance and change neither. A (name, parameter) pair reads only
# while that parameter is 0.
READS = {
    "APIReadBoardID", "APIReadBoardSN", "APIReadSerialNumber", "APIReadFirmwareRevision", "APIMonitor",
    "APITempRead", "APICheck1BRevision", "APICheckEQLRevision", "APICheck79B_EQLHVRevision",
    "APICheck79A_CleanJitRevision", "APICheck79Brv2_CleanJitRevision", "APICheckTDA_Revision",
    "APICheck7279Jit_Revision", "APICheck7279EVBRev", "APICheckBertJitisATE", "APIReadEEPROMAddress",
    "APIReadCalibrationValues", "APIReadEqualizerRegister", "APIFPGA_Read_PatternLength",
    "APIGetSkewOptimizedValue", "APIPRBSVerfication", "APIReadRealTimeBER", "APIReadRealTimeBER_FEC",
    "APIGetPhaseShiftValue", "APIReadVCOLock", "APIQSFP_GetRegister", "APIQSFP_P3V3_Current_Monitor",
    "APIQSFP_MODPRS", "APIQSFP_IntL", "APIQSFP_GetVCC", "APIQSFP_Get_VCCTX", "APIQSFP_Get_VCCRX",
    "APIQSFP_Get_temperature", "APIQSFP_Get_TX_Current", "APIQSFP_Get_RX_Current", "APIQSFP_Block_Read",
    "APISFP_ReadSlaveAddress", "APISFP_GetRegister", "APISFP_TXFaultStatus", "APISFP_RXLOSStatus",
    "APISFP_ModulePresent", "APISFP_GetTemperature", "APISFP_GetVolt_sens", "APISFP_GetCurrent_sens",
    "APIXFP_GetRegister", "APIXFP_Interrupt", "APIXFP_RXLOSStatus", "APIXFP_TXFaultStatus",
    "APIXFP_ModulePresent", "APIGetEyeScale", "APIGetPam4SignalToNoiseRatio", "APIReadRJDJ",
    "APIReadVerticalRJDJ", "APICalculateJitter", "APICalculateVerticalJitter", "APICalculateDeep_EyeWidth",
    "APICalculateDeep_eyeHeight", "APIGetEyeMeasurements", "APIFastDiamond", "APICalculateMaskMeasurements",
    "KXBert_InstanceSummary", "KXBert_ChannelSummary", "KXBert_SamplingPoint", "KXBert_BathtubFit",
    "KXBert_BathtubDecompositionTest", "KXBert_VerticalBathtubFit",
    ("APIAccessBoardRegister", "write"), ("APIFPGA_Pattern_Data", "write"),
    ("APIFPGA_Clk_Output_Divider", "write"),
}

# Exports that leave the instance's failure record as it was: the client
# keeps the record of the call before.
KEEP_FAILURE = {"KXBert_InstanceSummary", "KXBert_ChannelSummary"}

# Written by hand in served_calls.cpp: the connection itself, the file
# directories (the server keeps its own), and the failure record.
HAND_WRITTEN = {"APIConnect", "APIDisconnect", "APIConfigureApplication", "KXBert_LastFailure",
                "KXBert_InstanceSummary"}
# Never served: a client cannot make the server connect anywhere or write
# files elsewhere.
NOT_SERVED = {"APIConnect", "APIDisconnect", "APIConfigureApplication", "KXBert_LastFailure"}


def public_includes(headers):
    """#include lines of the headers, as a program includes them (from include/)."""
    return [f"#include <{pathlib.Path(h).as_posix().split('include/')[-1]}>" for h in headers]


def cpp_type(c_type):
    const = c_type.startswith("const ")
    base = c_type.removeprefix("const ").removesuffix("*")
    if base not in CPP_TYPES and base != "void":
        raise UnknownType(f"no C++ type for '{c_type}'")
    text = "void" if base == "void" else CPP_TYPES[base]
    if c_type.endswith("*"):
        text = ("const " if const else "") + text + "*"
    return text


def wire(c_type):
    """The type a number travels as (bool as one byte)."""
    return "std::uint8_t" if c_type == "bool" else CPP_TYPES[c_type]


def served(parameters):
    return bool(parameters) and parameters[0] == ("uint32_t", "instance")


def kind(name, c_type, parameter):
    """'number', 'text', 'in' (array read), 'inout' (array written) or 'instance'."""
    if parameter == "instance" and c_type == "uint32_t":
        return "instance"
    if c_type == "const char*":
        return "text"
    if not c_type.endswith("*"):
        return "number"
    return "in" if c_type.startswith("const ") else "inout"


def length(name, parameter, c_type, parameters):
    found = ARRAYS.get((name, parameter))
    if found is None:
        if c_type.startswith("const "):
            raise UnknownType(f"{name}: the length of the array '{parameter}' is not listed")
        return "1", None
    if found.isdigit():
        return found, None
    if found not in [n for _, n in parameters]:
        raise UnknownType(f"{name}: '{parameter}' takes its length from '{found}', which it lacks")
    return f"static_cast<std::size_t>({found})", found


def signature(name, result, parameters):
    listed = ", ".join(f"{cpp_type(t)} {n}" for t, n in parameters)
    return f"{cpp_type(result)} {name}({listed})"


def client_header(functions):
    lines = [
        "// The library's exports, called here or on a board kxbertd holds",
        "// (generated from the public headers; do not edit). See served_board.h.",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
        "namespace kxbert::exports {",
        "",
    ]
    for name, result, parameters in functions:
        lines.append(signature(name, result, parameters) + ";")
    lines += ["", "}  // namespace kxbert::exports", ""]
    return "\n".join(lines)


def client_source(functions, headers):
    lines = [
        "// Generated from the public headers by remote/generate_export_calls.py; do not edit.",
        '#include "exports.h"',
        "",
        *public_includes(headers),
        "",
        '#include "export_codec.h"',
        '#include "served_board.h"',
        "",
        "namespace kxbert::exports {",
    ]
    for name, result, parameters in functions:
        if name in HAND_WRITTEN:
            continue
        arguments = ", ".join(n for _, n in parameters)
        lines += ["", signature(name, result, parameters) + " {"]
        if not served(parameters):
            lines += [f"  return ::{name}({arguments});", "}"]
            continue
        lines += [
            f"  if (!forwarding()) return ::{name}({arguments});",
            "  CallWriter call;",
        ]
        arrays = []
        for c_type, parameter in parameters:
            what = kind(name, c_type, parameter)
            if what == "instance":
                continue
            if what == "number":
                lines.append(f"  call.number(static_cast<{wire(c_type)}>({parameter}));")
            elif what == "text":
                lines.append(f"  call.text({parameter});")
            else:
                count, _ = length(name, parameter, c_type, parameters)
                lines.append(f"  call.array({parameter}, {count});")
                if what == "inout":
                    arrays.append((parameter, count))
        keeps = "true" if name in KEEP_FAILURE else "false"
        lines.append(f'  auto answer = forward("{name}", call.bytes(), {keeps});')
        if result == "void":
            lines.append("  if (!answer) return;")
        else:
            lines += [f"  if (!answer) return {cpp_type(result)}{{}};",
                      f"  const auto result = static_cast<{cpp_type(result)}>(answer->number<{wire(result)}>());"]
        for parameter, count in arrays:
            lines.append(f"  answer->arrayInto({parameter}, {count});")
        if result == "void":
            lines += ["  finishForwarded(*answer);", "}"]
        else:
            lines += [f"  return finishForwarded(*answer) ? result : {cpp_type(result)}{{}};", "}"]
    lines += ["", "}  // namespace kxbert::exports", ""]
    return "\n".join(lines)


def token_check(name):
    """The line that refuses a caller without the token, or None for an export that only reads."""
    if name in READS:
        return None
    for entry in READS:
        if isinstance(entry, tuple) and entry[0] == name:
            return f"  if (!mayChange && {entry[1]} != 0) return PreparedCall::needsToken();"
    return "  if (!mayChange) return PreparedCall::needsToken();"


def server_source(functions, headers):
    lines = [
        "// Generated from the public headers by remote/generate_export_calls.py; do not edit.",
        '#include "board/served_exports.h"',
        "",
        *public_includes(headers),
        "",
        "#include <algorithm>",
        "",
        '#include "export_codec.h"',
        "",
        "namespace kxbertd {",
        "namespace {",
        "",
        "using kxbert::exports::CallReader;",
        "using kxbert::exports::CallWriter;",
        "using kxbert::exports::pointerTo;",
        "",
        "// Text an export reads: no board setting takes more.",
        "constexpr std::size_t kLongestText = 65536;",
    ]
    table = []
    for name, result, parameters in functions:
        if name in NOT_SERVED or not served(parameters):
            continue
        table.append(name)
        lines += ["", f"PreparedCall prepare_{name}(CallReader& in, [[maybe_unused]] bool mayChange) {{"]
        captured, arguments, written, checks = [], [], [], []
        for c_type, parameter in parameters:
            what = kind(name, c_type, parameter)
            if what == "instance":
                arguments.append("instance")
            elif what == "number":
                lines.append(f"  const auto {parameter} = static_cast<{cpp_type(c_type)}>(in.number<{wire(c_type)}>());")
                captured.append(parameter)
                arguments.append(parameter)
            elif what == "text":
                lines.append(f"  auto {parameter} = in.text(kLongestText);")
                captured.append(f"{parameter} = std::move({parameter})")
                arguments.append(f"{parameter} ? {parameter}->c_str() : nullptr")
            else:
                count, source = length(name, parameter, c_type, parameters)
                base = CPP_TYPES[c_type.removeprefix("const ").removesuffix("*")]
                if source is None:
                    lines.append(f"  auto {parameter} = in.array<{base}>({count});")
                else:
                    # Its length comes in another argument, which may follow it.
                    lines.append(f"  auto {parameter} = in.anyArray<{base}>();")
                    checks.append(f"  if ({parameter} && {parameter}->size() != {count}) return PreparedCall::malformed();")
                captured.append(f"{parameter} = std::move({parameter})")
                arguments.append(f"pointerTo({parameter})")
                if what == "inout":
                    written.append(parameter)
        lines.append("  if (!in.complete()) return PreparedCall::malformed();")
        lines += checks
        if token_check(name):
            lines.append(token_check(name))
        lines += [
            f"  return PreparedCall::ready([{', '.join(captured)}](std::uint32_t instance) mutable {{",
        ]
        call = f"::{name}({', '.join(arguments)})"
        if result == "void":
            lines.append(f"    {call};")
        else:
            lines.append(f"    const auto result = {call};")
        lines.append("    CallWriter out;")
        lines.append("    writeFailureRecord(out, instance);")
        if result != "void":
            lines.append(f"    out.number(static_cast<{wire(result)}>(result));")
        for parameter in written:
            lines.append(f"    out.array({parameter});")
        lines += ["    return out.take();", "  });", "}"]
    lines += ["", "struct Entry {", "  std::string_view name;", "  PreparedCall (*prepare)(CallReader&, bool);", "};", "",
              "// Sorted by name for the search.", "constexpr Entry kServed[] = {"]
    for name in sorted(table):
        lines.append(f'    {{"{name}", &prepare_{name}}},')
    lines += [
        "};",
        "",
        "}  // namespace",
        "",
        "PreparedCall prepareServedExport(std::string_view name, std::string_view body, bool mayChange) {",
        "  const auto found = std::lower_bound(std::begin(kServed), std::end(kServed), name,",
        "                                      [](const Entry& entry, std::string_view key) { return entry.name < key; });",
        "  if (found == std::end(kServed) || found->name != name) return PreparedCall::unknown();",
        "  CallReader in(body);",
        "  return found->prepare(in, mayChange);",
        "}",
        "",
        "}  // namespace kxbertd",
        "",
    ]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--header", action="append", required=True)
    parser.add_argument("--client-header")
    parser.add_argument("--client")
    parser.add_argument("--server")
    args = parser.parse_args()
    try:
        functions = parse(args.header)
        if not functions:
            raise UnknownType("the headers declare no exports")
        names = {name for name, _, _ in functions}
        for listed in [k[0] for k in ARRAYS] + [e if isinstance(e, str) else e[0] for e in READS]:
            if listed not in names:
                raise UnknownType(f"'{listed}' is listed here but no header declares it")
        if args.client_header:
            write_if_changed(args.client_header, client_header(functions))
        if args.client:
            write_if_changed(args.client, client_source(functions, args.header))
        if args.server:
            write_if_changed(args.server, server_source(functions, args.header))
    except (UnknownType, OSError) as problem:
        print(f"generate_export_calls: {problem}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
