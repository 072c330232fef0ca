/*
 * Turns the raw bytes of a module's management memory into labelled lines for three layouts. Each
 * describe function first adds the identity through addIdentity with its layout's address table.
 * The QSFP and SFP paths then insert an extended identifier as the second line and add a
 * wavelength unless the module is a copper cable. The monitors follow, read through wordAt, scaled
 * by the unit converters and formatted by the describe helpers; an externally calibrated SFP first
 * rescales its raw counts. Every accessor indexes the 256-byte array directly, so the addresses it
 * is given must stay below 256.
 */
#include "module_fields.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>

namespace kxbert::tools {
namespace {

// SFF-8024 identifier values.
const std::map<std::uint8_t, const char*>& identifierNames() {
  // Built once, on the first call, as a function-local static and shared by every later call;
  // codes not listed fall through to describeCode's reserved or vendor-specific text.
  static const std::map<std::uint8_t, const char*> names{
      {0x00, "Unknown or unspecified"},
      {0x01, "GBIC"},
      {0x02, "Module soldered to motherboard"},
      {0x03, "SFP/SFP+/SFP28"},
      {0x04, "300 pin XBI"},
      {0x05, "XENPAK"},
      {0x06, "XFP"},
      {0x07, "XFF"},
      {0x08, "XFP-E"},
      {0x09, "XPAK"},
      {0x0A, "X2"},
      {0x0B, "DWDM-SFP/SFP+"},
      {0x0C, "QSFP"},
      {0x0D, "QSFP+ or later"},
      {0x0E, "CXP or later"},
      {0x0F, "Shielded mini-SAS HD 4X"},
      {0x10, "Shielded mini-SAS HD 8X"},
      {0x11, "QSFP28 or later"},
      {0x12, "CXP2 (aka CXP28) or later"},
      {0x13, "CDFP (Style 1/Style 2)"},
      {0x14, "Shielded mini-SAS HD 4X fanout cable"},
      {0x15, "Shielded mini-SAS HD 8X fanout cable"},
      {0x16, "CDFP (Style 3)"},
      {0x17, "microQSFP"},
      {0x18, "QSFP-DD Double Density 8X Pluggable Transceiver"},
      {0x19, "OSFP 8X Pluggable Transceiver"},
      {0x1A, "SFP-DD Double Density 2X Pluggable Transceiver"},
      {0x1B, "DSFP Dual Small Form Factor Pluggable Transceiver"},
      {0x1C, "x4 MiniLink/OcuLink"},
      {0x1D, "x8 MiniLink"},
      {0x1E, "QSFP+ or later with CMIS"},
  };
  return names;
}

// SFF-8024 connector values.
const std::map<std::uint8_t, const char*>& connectorNames() {
  // Gaps in the codes, such as 0x0E to 0x1F, are not listed, so describeCode labels them reserved.
  static const std::map<std::uint8_t, const char*> names{
      {0x00, "Unknown or unspecified"},
      {0x01, "SC"},
      {0x02, "Fibre Channel Style 1 copper connector"},
      {0x03, "Fibre Channel Style 2 copper connector"},
      {0x04, "BNC/TNC"},
      {0x05, "Fibre Channel coaxial headers"},
      {0x06, "FibreJack"},
      {0x07, "LC"},
      {0x08, "MT-RJ"},
      {0x09, "MU"},
      {0x0A, "SG"},
      {0x0B, "Optical pigtail"},
      {0x0C, "MPO 1x12"},
      {0x0D, "MPO 2x16"},
      {0x20, "HSSDC II"},
      {0x21, "Copper pigtail"},
      {0x22, "RJ45"},
      {0x23, "No separable connector"},
      {0x24, "MXC 2x16"},
      {0x25, "CS optical connector"},
      {0x26, "SN optical connector"},
      {0x27, "MPO 2x12"},
      {0x28, "MPO 1x16"},
  };
  return names;
}

// Values from 0x80 up are the vendor's own in both tables.
constexpr std::uint8_t kFirstVendorSpecific = 0x80;

// Example: identifier 0x03 is found and gives "0x03 (SFP/SFP+/SFP28)", 0x40 is absent and below
// 0x80 so gives "0x40 (reserved)", and 0x85 gives "0x85 (vendor specific)".
std::string describeCode(std::uint8_t code, const std::map<std::uint8_t, const char*>& names) {
  const auto found = names.find(code);
  if (found != names.end()) return fmt::format("0x{:02x} ({})", code, found->second);
  return fmt::format("0x{:02x} ({})", code, code >= kFirstVendorSpecific ? "vendor specific" : "reserved");
}

// Reads the three bytes from first on, so first + 2 must lie inside the memory; each byte prints
// as two lowercase hex digits.
std::string describeOui(const ModuleMemory& memory, std::size_t first) {
  return fmt::format("{:02x}:{:02x}:{:02x}", memory[first], memory[first + 1], memory[first + 2]);
}

// A QSFP word of 26200 at 0.05 nm per unit prints "1310.00 nm"; an SFP passes 1.0 because its word
// is whole nanometres.
std::string describeWavelength(std::uint16_t word, double nanometresPerUnit) {
  return fmt::format("{:.2f} nm", word * nanometresPerUnit);
}

// SFF-8636 and INF-8077i keep the identity at the same addresses of their
// upper pages; SFF-8472 keeps its own in A0h.
struct IdentityLayout {
  // Byte addresses of each identity field; revisionWidth is the only width that varies, since
  // addIdentity fixes the name, part number and serial at 16 bytes and the date code at 8.
  std::size_t identifier, connector, vendor, oui, partNumber, revision, revisionWidth, serial, dateCode;
};
// Shared by the QSFP and XFP paths, with a two-byte revision.
constexpr IdentityLayout kUpperPageIdentity{128, 130, 148, 165, 168, 184, 2, 196, 212};
// Every SFP address is exactly 128 below its upper-page counterpart, but the revision here is four
// bytes wide.
constexpr IdentityLayout kSfpIdentity{0, 2, 20, 37, 40, 56, 4, 68, 84};

// Appends eight lines with Identifier first; describeQsfp and describeSfp rely on that order when
// they insert the extended identifier at position 1, right after it.
void addIdentity(ModuleLines& lines, const ModuleMemory& m, const IdentityLayout& at) {
  lines.emplace_back("Identifier", describeIdentifier(m[at.identifier]));
  lines.emplace_back("Connector", describeConnector(m[at.connector]));
  lines.emplace_back("Vendor name", textField(m, at.vendor, 16));
  lines.emplace_back("Vendor OUI", describeOui(m, at.oui));
  lines.emplace_back("Vendor PN", textField(m, at.partNumber, 16));
  lines.emplace_back("Vendor rev", textField(m, at.revision, at.revisionWidth));
  lines.emplace_back("Vendor SN", textField(m, at.serial, 16));
  lines.emplace_back("Date code", textField(m, at.dateCode, 8));
}

// ---- QSFP (SFF-8636)
constexpr std::size_t kQsfpLanes = 4;
constexpr std::size_t kQsfpTemperature = 22;
constexpr std::size_t kQsfpSupply = 26;
// Per-lane monitors are consecutive big-endian words: lane n reads at base + 2n, so RX power runs
// 34, 36, 38, 40 and TX bias starts right after at 42.
constexpr std::size_t kQsfpRxPowerLane1 = 34;
constexpr std::size_t kQsfpTxBiasLane1 = 42;
constexpr std::size_t kQsfpTxPowerLane1 = 50;
constexpr std::size_t kQsfpExtendedIdentifier = 129;
constexpr std::size_t kQsfpTransmitterTechnology = 147;
constexpr std::size_t kQsfpWavelength = 186;
constexpr std::size_t kQsfpMonitorType = 220;
// Bits of byte 220: 0x08 selects average receive power rather than OMA, 0x04 says transmit power
// is monitored.
constexpr std::uint8_t kQsfpAverageRxPower = 0x08;
constexpr std::uint8_t kQsfpTxPowerMonitored = 0x04;
// Transmitter technologies from 0xA0 on are copper cables, whose bytes
// 186-187 hold an attenuation instead of a wavelength.
constexpr std::uint8_t kFirstCopperTechnology = 0xA0;
constexpr double kQsfpWavelengthNmPerUnit = 0.05;

// A nonzero low two bits select classes 5 to 7 and override the top two bits, which otherwise give
// classes 1 to 4. Example: 0x02 gives class 6 at 4.5 W; 0xC0 has low bits zero and top bits 3,
// giving class 4 at 3.5 W.
std::string describeQsfpPowerClass(std::uint8_t extended) {
  static constexpr double kBaseClassWatts[] = {1.5, 2.0, 2.5, 3.5};
  // Index 0 is never read, because a zero highClass takes the base-class path.
  static constexpr double kHighClassWatts[] = {0, 4.0, 4.5, 5.0};
  const unsigned highClass = extended & 0x03;
  if (highClass != 0) {
    return fmt::format("0x{:02x} (power class {}, {:.1f} W max)", extended, 4 + highClass, kHighClassWatts[highClass]);
  }
  // The byte is eight bits wide, so the shift leaves 0 to 3 and stays inside kBaseClassWatts.
  const unsigned baseClass = extended >> 6;
  return fmt::format("0x{:02x} (power class {}, {:.1f} W max)", extended, 1 + baseClass, kBaseClassWatts[baseClass]);
}

// Lanes count from 0 in the loops and print from 1: lane 0 becomes "Channel 1".
std::string laneLabel(const char* what, std::size_t lane) { return fmt::format("{} (Channel {})", what, lane + 1); }

// ---- SFP (SFF-8472)
constexpr std::size_t kSfpExtendedIdentifier = 1;
constexpr std::size_t kSfpCableTechnology = 8;
constexpr std::uint8_t kSfpCopperCable = 0x0C;  // passive or active cable: 60-61 is not a wavelength
constexpr std::size_t kSfpWavelength = 60;
constexpr std::size_t kSfpMonitorType = 92;
// Bits of A0h byte 92: 0x40 diagnostics present, 0x10 external calibration, 0x08 average rather
// than OMA receive power.
constexpr std::uint8_t kSfpDiagnostics = 0x40;
constexpr std::uint8_t kSfpExternallyCalibrated = 0x10;
constexpr std::uint8_t kSfpAverageRxPower = 0x08;
// Not a bit mask: describeSfp compares the whole extended identifier byte with this value.
constexpr std::uint8_t kSfpTwoWireIdentity = 0x04;
constexpr std::size_t kSfpTemperature = 96;
constexpr std::size_t kSfpSupply = 98;
constexpr std::size_t kSfpTxBias = 100;
constexpr std::size_t kSfpTxPower = 102;
constexpr std::size_t kSfpRxPower = 104;
// External calibration constants in A2h: RX power polynomial coefficients
// 4 down to 0 as IEEE floats, then a slope (unsigned 8.8) and offset
// (signed) for TX bias, TX power, temperature and supply.
constexpr std::size_t kSfpRxPowerCoefficient4 = 56;
// Each slope word is followed two bytes later by its signed offset, read by calibratedWord at
// slopeAt + 2; the RX power coefficients fill 56 to 75 just below.
constexpr std::size_t kSfpTxBiasSlope = 76;
constexpr std::size_t kSfpTxPowerSlope = 80;
constexpr std::size_t kSfpTemperatureSlope = 84;
constexpr std::size_t kSfpSupplySlope = 88;

// Big-endian like the monitor words: the byte at first is the most significant of the 32-bit
// pattern that bit_cast turns into a float.
float floatAt(const ModuleMemory& m, std::size_t first) {
  const std::uint32_t bits = std::uint32_t{m[first]} << 24 | std::uint32_t{m[first + 1]} << 16 |
                             std::uint32_t{m[first + 2]} << 8 | m[first + 3];
  return std::bit_cast<float>(bits);
}

// An externally calibrated module reports raw converter counts; its own
// slope and offset bring them to the internal units. Out-of-range results
// saturate as a module's own conversion would.
std::uint16_t calibratedWord(const ModuleMemory& a2, std::size_t slopeAt, double raw) {
  // The slope is unsigned 8.8 fixed point, so 0x0180 is 384 / 256 = 1.5; with offset -10 and raw
  // 1000 the result is round(1500 - 10) = 1490.
  const double slope = wordAt(a2, slopeAt) / 256.0;
  const auto offset = static_cast<std::int16_t>(wordAt(a2, slopeAt + 2));
  const double value = std::round(slope * raw + offset);
  // Clamping before the cast keeps negative or oversized results from wrapping: -5 becomes 0 and
  // 70000 becomes 65535.
  return static_cast<std::uint16_t>(std::clamp(value, 0.0, 65535.0));
}

// Unlike calibratedWord, both ends are signed: raw is read as int16, the result is clamped to the
// int16 range, and its bits come back as a uint16 that temperatureCelsius reads as signed again. A
// result of -512 becomes 0xFE00, which prints as -2.00 degrees.
std::uint16_t calibratedTemperatureWord(const ModuleMemory& a2) {
  const double slope = wordAt(a2, kSfpTemperatureSlope) / 256.0;
  const auto offset = static_cast<std::int16_t>(wordAt(a2, kSfpTemperatureSlope + 2));
  const auto raw = static_cast<std::int16_t>(wordAt(a2, kSfpTemperature));
  const double value = std::clamp(std::round(slope * raw + offset), -32768.0, 32767.0);
  return static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
}

// Horner's rule over the five coefficients at 56, 60, 64, 68 and 72, highest power first, leaves
// c4·raw⁴ + c3·raw³ + c2·raw² + c1·raw + c0. With c1 = 1 and the rest 0, raw 5000 stays 5000.
std::uint16_t calibratedRxPowerWord(const ModuleMemory& a2) {
  const double raw = wordAt(a2, kSfpRxPower);
  double value = 0;
  for (std::size_t k = 0; k < 5; ++k) value = value * raw + floatAt(a2, kSfpRxPowerCoefficient4 + 4 * k);
  return static_cast<std::uint16_t>(std::clamp(std::round(value), 0.0, 65535.0));
}

struct SfpMonitors {
  std::uint16_t temperature, supply, txBias, txPower, rxPower;
};

// A0h byte 92 decides whether A2h's words are used as they stand or passed through the calibration
// constants; either way the result is in the units the converters expect.
SfpMonitors sfpMonitors(const ModuleMemory& a0, const ModuleMemory& a2) {
  if ((a0[kSfpMonitorType] & kSfpExternallyCalibrated) == 0) {
    return {wordAt(a2, kSfpTemperature), wordAt(a2, kSfpSupply), wordAt(a2, kSfpTxBias), wordAt(a2, kSfpTxPower),
            wordAt(a2, kSfpRxPower)};
  }
  return {calibratedTemperatureWord(a2), calibratedWord(a2, kSfpSupplySlope, wordAt(a2, kSfpSupply)),
          calibratedWord(a2, kSfpTxBiasSlope, wordAt(a2, kSfpTxBias)),
          calibratedWord(a2, kSfpTxPowerSlope, wordAt(a2, kSfpTxPower)), calibratedRxPowerWord(a2)};
}

// ---- XFP (INF-8077i)
constexpr std::size_t kXfpTemperature = 96;
constexpr std::size_t kXfpTxBias = 100;
constexpr std::size_t kXfpTxPower = 102;
constexpr std::size_t kXfpRxPower = 104;
constexpr std::size_t kXfpAux1 = 106;
constexpr std::size_t kXfpAux2 = 108;
constexpr std::size_t kXfpWavelength = 186;
constexpr std::size_t kXfpMonitorType = 220;
constexpr std::uint8_t kXfpAverageRxPower = 0x08;
constexpr std::size_t kXfpAuxTypes = 222;  // AUX1 in the high nibble, AUX2 in the low
constexpr double kXfpWavelengthNmPerUnit = 0.05;

// What an XFP's auxiliary monitor measures, by its type code.
struct AuxMonitor {
  const char* label;
  // Resolution of the raw word: 100 uV steps, 10 mV steps, 100 uA steps, or the signed
  // 1/256-degree temperature word.
  enum class Unit { volts100uV, volts10mV, milliamps100uA, celsius } unit;
};

// Type codes not listed here, such as 0x2 or 0x5, are printed raw by addAuxMonitor rather than
// dropped.
const std::map<std::uint8_t, AuxMonitor>& auxMonitors() {
  using Unit = AuxMonitor::Unit;
  static const std::map<std::uint8_t, AuxMonitor> monitors{
      {0x1, {"APD bias voltage", Unit::volts10mV}},
      {0x3, {"TEC current", Unit::milliamps100uA}},
      {0x4, {"Laser temperature", Unit::celsius}},
      {0x6, {"Module voltage +5 V", Unit::volts100uV}},
      {0x7, {"Module voltage +3.3 V", Unit::volts100uV}},
      {0x8, {"Module voltage +1.8 V", Unit::volts100uV}},
      {0x9, {"Module voltage -5.2 V", Unit::volts100uV}},
      {0xA, {"Supply current +5 V", Unit::milliamps100uA}},
      {0xD, {"Supply current +3.3 V", Unit::milliamps100uA}},
      {0xE, {"Supply current +1.8 V", Unit::milliamps100uA}},
      {0xF, {"Supply current -5.2 V", Unit::milliamps100uA}},
  };
  return monitors;
}

// Type 0 adds no line. A known type converts the word by its unit, so type 0x7 with word 33000
// gives "3.3000 V" and type 0x1 with word 250 gives "2.50 V".
void addAuxMonitor(ModuleLines& lines, const char* name, std::uint8_t type, std::uint16_t word) {
  constexpr std::uint8_t kNotImplemented = 0;
  if (type == kNotImplemented) return;
  const auto found = auxMonitors().find(type);
  if (found == auxMonitors().end()) {
    // An unknown type still gets a line, with its type code in the label and the raw word in hex.
    lines.emplace_back(fmt::format("{} (type {})", name, type), fmt::format("raw 0x{:04x}", word));
    return;
  }
  const AuxMonitor& monitor = found->second;
  switch (monitor.unit) {
    case AuxMonitor::Unit::volts100uV:
      lines.emplace_back(monitor.label, describeVolts(supplyVolts(word)));
      return;
    case AuxMonitor::Unit::volts10mV:
      lines.emplace_back(monitor.label, fmt::format("{:.2f} V", word * 0.01));
      return;
    case AuxMonitor::Unit::milliamps100uA:
      lines.emplace_back(monitor.label, fmt::format("{:.1f} mA", word * 0.1));
      return;
    case AuxMonitor::Unit::celsius:
      lines.emplace_back(monitor.label, describeTemperature(temperatureCelsius(word)));
      return;
  }
}

}  // namespace

std::string describeIdentifier(std::uint8_t identifier) { return describeCode(identifier, identifierNames()); }

std::string describeConnector(std::uint8_t connector) { return describeCode(connector, connectorNames()); }

// Builds a copy of width bytes: a NUL becomes a space so it trims like padding, and any other
// non-printable byte becomes '?'. "ABC" followed by two NULs gives "ABC", and a field of nothing
// but padding gives an empty string. first + width must not pass 256.
std::string textField(const ModuleMemory& memory, std::size_t first, std::size_t width) {
  std::string text;
  for (std::size_t i = first; i < first + width; ++i) {
    const std::uint8_t byte = memory[i];
    // Fields are padded with spaces; some modules pad with NULs instead.
    if (byte == 0) {
      text += ' ';
    } else {
      text += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '?';
    }
  }
  // Only trailing spaces go; leading and inner spaces, including those made from NULs, stay.
  const auto end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

std::uint16_t wordAt(const ModuleMemory& memory, std::size_t first) {
  // The bytes are promoted to int before the shift, so the high byte moves without loss: 0x01 then
  // 0x2C gives 300.
  return static_cast<std::uint16_t>(memory[first] << 8 | memory[first + 1]);
}

// The bits are read as two's complement: 0x2300 is 35.00 degrees and 0xFF00 is -1.00.
double temperatureCelsius(std::uint16_t word) { return static_cast<std::int16_t>(word) / 256.0; }
double supplyVolts(std::uint16_t word) { return word * 1e-4; }
double biasMilliamps(std::uint16_t word) { return word * 2e-3; }
// A bias word of 3750 is 7.5 mA, and a power word of 8000 is 0.8 mW.
double powerMilliwatts(std::uint16_t word) { return word * 1e-4; }

std::string describeTemperature(double celsius) {
  return fmt::format("{:.2f} degrees C / {:.2f} degrees F", celsius, celsius * 9.0 / 5.0 + 32.0);
}

std::string describeVolts(double volts) { return fmt::format("{:.4f} V", volts); }

std::string describeBias(double milliamps) { return fmt::format("{:.3f} mA", milliamps); }

std::string describePower(double milliwatts) {
  // No light is -inf dBm, which is what it is.
  return fmt::format("{:.4f} mW / {:.2f} dBm", milliwatts, 10.0 * std::log10(milliwatts));
}

// Lines come in a fixed order. First the identity with the extended identifier after Identifier,
// then the wavelength unless the transmitter is copper, then temperature and voltage. Four bias
// lanes follow, then four TX power lanes only when byte 220 says TX power is monitored, then four
// RX lanes labelled average or OMA by the same byte.
ModuleLines describeQsfp(const ModuleMemory& m) {
  ModuleLines lines;
  addIdentity(lines, m, kUpperPageIdentity);
  lines.insert(lines.begin() + 1, {"Extended identifier", describeQsfpPowerClass(m[kQsfpExtendedIdentifier])});
  if (m[kQsfpTransmitterTechnology] < kFirstCopperTechnology) {
    lines.emplace_back("Laser wavelength", describeWavelength(wordAt(m, kQsfpWavelength), kQsfpWavelengthNmPerUnit));
  }

  lines.emplace_back("Module temperature", describeTemperature(temperatureCelsius(wordAt(m, kQsfpTemperature))));
  lines.emplace_back("Module voltage", describeVolts(supplyVolts(wordAt(m, kQsfpSupply))));
  const std::uint8_t monitorType = m[kQsfpMonitorType];
  for (std::size_t lane = 0; lane < kQsfpLanes; ++lane) {
    lines.emplace_back(laneLabel("Laser tx bias current", lane),
                       describeBias(biasMilliamps(wordAt(m, kQsfpTxBiasLane1 + 2 * lane))));
  }
  if ((monitorType & kQsfpTxPowerMonitored) != 0) {
    for (std::size_t lane = 0; lane < kQsfpLanes; ++lane) {
      lines.emplace_back(laneLabel("Transmit avg optical power", lane),
                         describePower(powerMilliwatts(wordAt(m, kQsfpTxPowerLane1 + 2 * lane))));
    }
  }
  const char* rxLabel =
      (monitorType & kQsfpAverageRxPower) != 0 ? "Rcvr signal avg optical power" : "Rcvr signal OMA optical power";
  for (std::size_t lane = 0; lane < kQsfpLanes; ++lane) {
    lines.emplace_back(laneLabel(rxLabel, lane),
                       describePower(powerMilliwatts(wordAt(m, kQsfpRxPowerLane1 + 2 * lane))));
  }
  return lines;
}

bool sfpHasDiagnostics(const ModuleMemory& a0) { return (a0[kSfpMonitorType] & kSfpDiagnostics) != 0; }

// Identity and wavelength come from A0h alone; a2 is read only when A0h reports diagnostics, so
// its contents do not matter when sfpHasDiagnostics is false.
ModuleLines describeSfp(const ModuleMemory& a0, const ModuleMemory& a2) {
  ModuleLines lines;
  addIdentity(lines, a0, kSfpIdentity);
  const std::uint8_t extended = a0[kSfpExtendedIdentifier];
  // Only the exact value 0x04 gets the two-wire text; any other value prints as bare hex.
  lines.insert(lines.begin() + 1,
               {"Extended identifier", extended == kSfpTwoWireIdentity
                                           ? fmt::format("0x{:02x} (GBIC/SFP defined by 2-wire interface ID)", extended)
                                           : fmt::format("0x{:02x}", extended)});
  // If either bit of kSfpCopperCable is set, the wavelength line is left out.
  if ((a0[kSfpCableTechnology] & kSfpCopperCable) == 0) {
    lines.emplace_back("Laser wavelength", describeWavelength(wordAt(a0, kSfpWavelength), 1.0));
  }

  if (!sfpHasDiagnostics(a0)) {
    lines.emplace_back("Optical diagnostics support", "No");
    return lines;
  }
  lines.emplace_back("Optical diagnostics support", "Yes");
  const SfpMonitors monitors = sfpMonitors(a0, a2);
  lines.emplace_back("Laser bias current", describeBias(biasMilliamps(monitors.txBias)));
  lines.emplace_back("Laser output power", describePower(powerMilliwatts(monitors.txPower)));
  // Bit 0x08 of byte 92 picks only the label; the value converts the same way for both.
  lines.emplace_back((a0[kSfpMonitorType] & kSfpAverageRxPower) != 0 ? "Receiver signal average optical power"
                                                                     : "Receiver signal OMA optical power",
                     describePower(powerMilliwatts(monitors.rxPower)));
  lines.emplace_back("Module temperature", describeTemperature(temperatureCelsius(monitors.temperature)));
  lines.emplace_back("Module voltage", describeVolts(supplyVolts(monitors.supply)));
  return lines;
}

// Unlike the QSFP and SFP paths, there is no extended identifier line and no copper test, so the
// wavelength line is always added. The high and low nibbles of byte 222 say what the words at 106
// and 108 measure, and a nibble of 0 leaves its line out.
ModuleLines describeXfp(const ModuleMemory& m) {
  ModuleLines lines;
  addIdentity(lines, m, kUpperPageIdentity);
  lines.emplace_back("Laser wavelength", describeWavelength(wordAt(m, kXfpWavelength), kXfpWavelengthNmPerUnit));

  lines.emplace_back("Module temperature", describeTemperature(temperatureCelsius(wordAt(m, kXfpTemperature))));
  lines.emplace_back("Laser bias current", describeBias(biasMilliamps(wordAt(m, kXfpTxBias))));
  lines.emplace_back("Laser output power", describePower(powerMilliwatts(wordAt(m, kXfpTxPower))));
  lines.emplace_back((m[kXfpMonitorType] & kXfpAverageRxPower) != 0 ? "Receiver signal average optical power"
                                                                    : "Receiver signal OMA optical power",
                     describePower(powerMilliwatts(wordAt(m, kXfpRxPower))));
  const std::uint8_t auxTypes = m[kXfpAuxTypes];
  addAuxMonitor(lines, "AUX1", static_cast<std::uint8_t>(auxTypes >> 4), wordAt(m, kXfpAux1));
  addAuxMonitor(lines, "AUX2", static_cast<std::uint8_t>(auxTypes & 0x0F), wordAt(m, kXfpAux2));
  return lines;
}

}  // namespace kxbert::tools
