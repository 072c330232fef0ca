// Decoding of module memories, on byte images the emulated modules do not
// produce: external calibration, copper cables, OMA receivers, other
// auxiliary monitors, odd text fields.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "module_fields.h"

namespace {

using kxbert::tools::ModuleLines;
using kxbert::tools::ModuleMemory;

// Returns the value of the first line whose label matches, and nullopt when no line has that
// label. Tests use it to show that a line is absent.
std::optional<std::string> valueOf(const ModuleLines& lines, const std::string& label) {
  for (const auto& [l, value] : lines) {
    if (l == label) return value;
  }
  return std::nullopt;
}

// Stores a 16-bit word high byte first, as module memories hold it. 0x1A00 at 96 puts 0x1A at 96
// and 0x00 at 97.
void putWord(ModuleMemory& m, std::size_t at, std::uint16_t word) {
  m[at] = static_cast<std::uint8_t>(word >> 8);
  m[at + 1] = static_cast<std::uint8_t>(word & 0xFF);
}

// Stores the float's IEEE 754 bits high byte first. 2.0f has bits 0x40000000 and becomes 40 00 00
// 00. memcpy reads the bits without breaking aliasing rules.
void putFloat(ModuleMemory& m, std::size_t at, float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 4; ++i) m[at + i] = static_cast<std::uint8_t>(bits >> (24 - 8 * i));
}

// Copies the bytes with no terminator and no bounds check. Bytes past the text keep their previous
// contents, zero in these tests.
void putText(ModuleMemory& m, std::size_t at, const std::string& text) {
  std::memcpy(m.data() + at, text.data(), text.size());
}

// Temperature is a signed word in 1/256 °C: 0x1980 = 6528/256 = 25.5, 0xFF80 = -128/256 = -0.5 and
// 0x8000 gives -128. Supply is in 100 µV steps (33000 → 3.3 V), bias in 2 µA steps (3750 → 7.5 mA)
// and power in 0.1 µW steps (5000 → 0.5 mW). Zero power gives -inf dBm.
TEST(ModuleFields, MonitorWordsInTheirUnits) {
  using namespace kxbert::tools;
  EXPECT_EQ(temperatureCelsius(0x1980), 25.5);
  EXPECT_EQ(temperatureCelsius(0xFF80), -0.5);
  EXPECT_EQ(temperatureCelsius(0x8000), -128.0);
  EXPECT_NEAR(supplyVolts(33000), 3.3, 1e-12);
  EXPECT_NEAR(biasMilliamps(3750), 7.5, 1e-12);
  EXPECT_NEAR(powerMilliwatts(5000), 0.5, 1e-12);
  EXPECT_EQ(describePower(0), "0.0000 mW / -inf dBm");
  EXPECT_EQ(describeTemperature(-40), "-40.00 degrees C / -40.00 degrees F");
}

// Codes with no name of their own are described by range: 0x42 as reserved and 0x90 as vendor
// specific.
TEST(ModuleFields, IdentifierAndConnectorNames) {
  using kxbert::tools::describeConnector;
  using kxbert::tools::describeIdentifier;
  EXPECT_EQ(describeIdentifier(0x0D), "0x0d (QSFP+ or later)");
  EXPECT_EQ(describeIdentifier(0x42), "0x42 (reserved)");
  EXPECT_EQ(describeIdentifier(0x90), "0x90 (vendor specific)");
  EXPECT_EQ(describeConnector(0x21), "0x21 (Copper pigtail)");
}

// The 0x01 control byte shows as '?'. Trailing spaces and NULs are dropped, the inner double space
// stays, and a field of spaces only comes out empty.
TEST(ModuleFields, TextFieldsLoseTheirPaddingButKeepInnerSpaces) {
  ModuleMemory m{};
  putText(m, 20, "KX  LABS");  // then NUL padding
  putText(m, 40, "PN\x01X            ");
  putText(m, 60, "                ");

  EXPECT_EQ(kxbert::tools::textField(m, 20, 16), "KX  LABS");
  EXPECT_EQ(kxbert::tools::textField(m, 40, 16), "PN?X");
  EXPECT_EQ(kxbert::tools::textField(m, 60, 16), "");
}

// A0h of an SFP with diagnostics; A2h with raw converter counts.
struct SfpImages {
  ModuleMemory a0{};
  ModuleMemory a2{};
};

// Builds a minimal SFP: identifier 0x03 in A0 byte 0, the given monitor type in A0 byte 92, and
// raw monitor words in A2 bytes 96 to 105.
SfpImages sfpWithDiagnostics(std::uint8_t monitorType) {
  SfpImages s;
  s.a0[0] = 0x03;
  s.a0[92] = monitorType;
  putWord(s.a2, 96, 0x1A00);  // temperature
  putWord(s.a2, 98, 60000);   // supply
  putWord(s.a2, 100, 1000);   // TX bias
  putWord(s.a2, 102, 5000);   // TX power
  putWord(s.a2, 104, 1000);   // RX power
  return s;
}

// Read as stored: 0x1A00 is 26 °C, 60000 is 6.0 V, 1000 × 2 µA is 2 mA, 5000 is 0.5 mW, and 1000
// is 0.1 mW, or -10 dBm.
TEST(ModuleFields, SfpInternallyCalibratedMonitorsAreReadAsTheyAre) {
  const SfpImages s = sfpWithDiagnostics(0x68);  // diagnostics, internally calibrated, average RX power

  const ModuleLines lines = kxbert::tools::describeSfp(s.a0, s.a2);

  EXPECT_EQ(valueOf(lines, "Module temperature"), "26.00 degrees C / 78.80 degrees F");
  EXPECT_EQ(valueOf(lines, "Module voltage"), "6.0000 V");
  EXPECT_EQ(valueOf(lines, "Laser bias current"), "2.000 mA");
  EXPECT_EQ(valueOf(lines, "Laser output power"), "0.5000 mW / -3.01 dBm");
  EXPECT_EQ(valueOf(lines, "Receiver signal average optical power"), "0.1000 mW / -10.00 dBm");
}

TEST(ModuleFields, SfpExternallyCalibratedMonitorsGoThroughTheModulesConstants) {
  SfpImages s = sfpWithDiagnostics(0x50);  // diagnostics, externally calibrated, OMA RX power
  // RX power: 2 x raw + 10; the other coefficients 0.
  putFloat(s.a2, 68, 2.0f);
  putFloat(s.a2, 72, 10.0f);
  // Slopes are unsigned 8.8 fixed point, so 0x0200 is 2.0 and 0x0080 is 0.5. Offsets are signed
  // raw counts, so 0xFF00 on the temperature scale is -1 °C.
  putWord(s.a2, 76, 0x0200);  // TX bias slope 2.0, offset +100
  putWord(s.a2, 78, 100);
  putWord(s.a2, 80, 0x0100);  // TX power slope 1.0, offset 0
  putWord(s.a2, 84, 0x0100);  // temperature slope 1.0, offset -1 degree
  putWord(s.a2, 86, 0xFF00);
  putWord(s.a2, 88, 0x0080);  // supply slope 0.5

  const ModuleLines lines = kxbert::tools::describeSfp(s.a0, s.a2);

  // The results trace as follows. Temperature is 26 × 1 - 1 = 25 °C. Supply is 60000 × 0.5 = 30000
  // counts, or 3.0 V. Bias is 1000 × 2 + 100 = 2100 counts, or 4.2 mA. RX power is 2 × 1000 + 10 =
  // 2010 counts, or 0.2010 mW.
  EXPECT_EQ(valueOf(lines, "Module temperature"), "25.00 degrees C / 77.00 degrees F");
  EXPECT_EQ(valueOf(lines, "Module voltage"), "3.0000 V");
  EXPECT_EQ(valueOf(lines, "Laser bias current"), "4.200 mA");
  EXPECT_EQ(valueOf(lines, "Laser output power"), "0.5000 mW / -3.01 dBm");
  EXPECT_EQ(valueOf(lines, "Receiver signal OMA optical power"), "0.2010 mW / -6.97 dBm");
}

// With a monitor type of 0, the A2 words are ignored even though they are filled in.
TEST(ModuleFields, SfpWithoutDiagnosticsShowsNoMonitors) {
  SfpImages s = sfpWithDiagnostics(0x00);

  const ModuleLines lines = kxbert::tools::describeSfp(s.a0, s.a2);

  EXPECT_EQ(valueOf(lines, "Optical diagnostics support"), "No");
  EXPECT_EQ(valueOf(lines, "Module temperature"), std::nullopt);
  EXPECT_FALSE(kxbert::tools::sfpHasDiagnostics(s.a0));
}

// A QSFP whose identifier sits in the upper page at byte 128. Lane RX power words start at byte
// 34, two bytes per lane, so lane 4 is at 40. 2500 counts is 0.25 mW, or -6.02 dBm.
TEST(ModuleFields, QsfpCopperCableWithOmaReceiversAndNoTransmitPowerMonitor) {
  ModuleMemory m{};
  m[128] = 0x11;
  m[147] = 0xA0;                 // copper cable: 186-187 is no wavelength
  m[220] = 0x00;                 // OMA RX power, TX power not monitored
  putWord(m, 34 + 2 * 3, 2500);  // lane 4 RX power

  const ModuleLines lines = kxbert::tools::describeQsfp(m);

  EXPECT_EQ(valueOf(lines, "Laser wavelength"), std::nullopt);
  EXPECT_EQ(valueOf(lines, "Transmit avg optical power (Channel 1)"), std::nullopt);
  EXPECT_EQ(valueOf(lines, "Rcvr signal OMA optical power (Channel 4)"), "0.2500 mW / -6.02 dBm");
}

// 0xC0 gives class 4. With low bits also set, 0xC3 reports class 7 instead.
TEST(ModuleFields, QsfpPowerClasses) {
  ModuleMemory m{};
  m[129] = 0xC0;
  EXPECT_EQ(valueOf(kxbert::tools::describeQsfp(m), "Extended identifier"), "0xc0 (power class 4, 3.5 W max)");
  m[129] = 0xC3;  // the high classes take precedence
  EXPECT_EQ(valueOf(kxbert::tools::describeQsfp(m), "Extended identifier"), "0xc3 (power class 7, 5.0 W max)");
}

TEST(ModuleFields, XfpAuxiliaryMonitorsByTheirTypes) {
  ModuleMemory m{};
  m[128] = 0x06;
  putWord(m, 106, 18000);
  putWord(m, 108, 1500);

  m[222] = 0x8A;  // AUX1 +1.8 V supply, AUX2 +5 V supply current
  const ModuleLines measured = kxbert::tools::describeXfp(m);
  EXPECT_EQ(valueOf(measured, "Module voltage +1.8 V"), "1.8000 V");
  EXPECT_EQ(valueOf(measured, "Supply current +5 V"), "150.0 mA");

  m[222] = 0x02;  // AUX1 not implemented, AUX2 a reserved type
  const ModuleLines unknown = kxbert::tools::describeXfp(m);
  EXPECT_EQ(valueOf(unknown, "Module voltage +1.8 V"), std::nullopt);
  EXPECT_EQ(valueOf(unknown, "AUX2 (type 2)"), "raw 0x05dc");
}

}  // namespace
