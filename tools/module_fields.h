// What a pluggable module's management memory says, in words: identity and
// monitors decoded from the SFF layouts (SFF-8636 for a QSFP, SFF-8472 for an
// SFP, INF-8077i for an XFP), named the way network tools print module
// information. Pure decoding: the bytes come from cmd_module.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kxbert::tools {

// A module memory laid out by bus address: bytes 0 to 127 the lower page (or
// A0h/A2h of an SFP), 128 to 255 the upper page the page select shows.
using ModuleMemory = std::array<std::uint8_t, 256>;

// Labelled lines, in the order they are printed.
using ModuleLines = std::vector<std::pair<std::string, std::string>>;

// SFF-8024 identifier, e.g. "0x11 (QSFP28 or later)".
std::string describeIdentifier(std::uint8_t identifier);
std::string describeConnector(std::uint8_t connector);

// An ASCII field with its padding spaces (and any NULs) trimmed; a byte
// outside printable ASCII shows as '?'.
std::string textField(const ModuleMemory& memory, std::size_t first, std::size_t width);

// Monitor words, big-endian in every layout.
std::uint16_t wordAt(const ModuleMemory& memory, std::size_t first);
double temperatureCelsius(std::uint16_t word);  // signed, 1/256 degree
double supplyVolts(std::uint16_t word);         // 100 uV
double biasMilliamps(std::uint16_t word);       // 2 uA
double powerMilliwatts(std::uint16_t word);     // 0.1 uW

std::string describeTemperature(double celsius);  // "35.00 degrees C / 95.00 degrees F"
std::string describeVolts(double volts);          // "3.3000 V"
std::string describeBias(double milliamps);       // "7.500 mA"
std::string describePower(double milliwatts);     // "0.8000 mW / -0.97 dBm"

// The identity (upper page 00h) and the lower page's monitors of a QSFP.
ModuleLines describeQsfp(const ModuleMemory& memory);
// A0h and, when the module has diagnostics, A2h of an SFP.
ModuleLines describeSfp(const ModuleMemory& a0, const ModuleMemory& a2);
// Whether an SFP's A0h says its diagnostics (A2h) are worth reading.
bool sfpHasDiagnostics(const ModuleMemory& a0);
// The identity (table 01h) and the lower memory's monitors of an XFP.
ModuleLines describeXfp(const ModuleMemory& memory);

}  // namespace kxbert::tools
