// The SFP and XFP cages of bank 0 through the exports: register sequences,
// the SFP's whole-unit monitors, the XFP supply senses, and the module
// memories behind them.
#include <gtest/gtest.h>

#include <functional>
#include <numeric>

#include "module_board_test.h"

namespace {

using kxtest::readOf;
using kxtest::RegisterAccess;
using kxtest::writeOf;

// Every export in this file is called on instance 30, the number the fixture is built on.
constexpr std::uint32_t kInstance = 30;

class SfpXfp : public modtest::ModuleBoardTest {
 protected:
  SfpXfp() : ModuleBoardTest(kInstance) { connectWithModules(); }

  // Sets the slave address on every call before reading, so the address stays at deviceAddress for
  // any later export. Each read costs one SetSlaveAddress and one GetRegister.
  std::uint16_t sfpRegister(std::uint32_t deviceAddress, std::uint16_t reg) {
    EXPECT_EQ(APISFP_SetSlaveAddress(kInstance, deviceAddress), 1);
    std::uint16_t value = 0;
    EXPECT_EQ(APISFP_GetRegister(kInstance, reg, &value), 1);
    return value;
  }
  std::uint16_t xfpRegister(std::uint16_t reg) {
    std::uint16_t value = 0;
    EXPECT_EQ(APIXFP_GetRegister(kInstance, reg, &value), 1);
    return value;
  }
  // Unlike sfpRegister, this takes the device directly on each call; the 0x5A fill marks bytes the
  // export does not write.
  std::vector<std::uint8_t> blockRead(std::uint32_t device, std::uint8_t length, std::uint8_t reg) {
    std::vector<std::uint8_t> bytes(length, 0x5A);
    EXPECT_EQ(APIQSFP_Block_Read(kInstance, device, length, reg, bytes.data()), 1);
    return bytes;
  }
};

// result is the call's expected return. Boolean exports are folded to 2 for true and 0 for false
// so they share the column with status returns.
struct SequenceCase {
  const char* name;
  std::function<std::uint32_t()> call;
  std::uint32_t result;
  std::vector<RegisterAccess> expected;
};

TEST_F(SfpXfp, EachExportMakesItsRegisterAccessesInBankZero) {
  std::uint16_t word = 0;
  std::uint32_t address = 0;
  double value = 0;
  // The starting values behind the supply pointers select which sense GetVolt_sens addresses. 1.8
  // writes register 69, 5.0 writes register 70, and 3.3 makes no access and returns 0.
  double supply1V8 = 1.8;
  double supply5V = 5.0;
  double supply3V3 = 3.3;
  // SFP exports use registers 31..42 of bank 0 and XFP exports use 60..70. The Get/SetRegister
  // pairs write the module index to 32 or 60 before the data at 33 or 61.
  const SequenceCase cases[] = {
      {"SFP ReadSlaveAddress", [&] { return APISFP_ReadSlaveAddress(kInstance, &address); }, 1, {readOf(0, 31)}},
      {"SFP SetSlaveAddress", [&] { return APISFP_SetSlaveAddress(kInstance, 0xA2); }, 1, {writeOf(0, 31, 0xA2)}},
      {"SFP SetRegister",
       [&] { return APISFP_SetRegister(kInstance, 0x80, 0x5A); },
       1,
       {writeOf(0, 32, 0x80), writeOf(0, 33, 0x5A)}},
      {"SFP GetRegister",
       [&] { return APISFP_GetRegister(kInstance, 96, &word); },
       1,
       {writeOf(0, 32, 96), readOf(0, 33)}},
      {"SFP TXFaultStatus", [&] { return APISFP_TXFaultStatus(kInstance) ? 2u : 0u; }, 0, {readOf(0, 34)}},
      {"SFP RXLOSStatus", [&] { return APISFP_RXLOSStatus(kInstance) ? 2u : 0u; }, 0, {readOf(0, 35)}},
      {"SFP TXDisable", [&] { return APISFP_TXDisable(kInstance, 0); }, 1, {writeOf(0, 36, 0)}},
      {"SFP ModulePresent", [&] { return APISFP_ModulePresent(kInstance) ? 2u : 0u; }, 2, {readOf(0, 37)}},
      {"SFP RS0RateSelect", [&] { return APISFP_RS0RateSelect(kInstance, 3); }, 1, {writeOf(0, 38, 3)}},
      {"SFP RS1RateSelect", [&] { return APISFP_RS1RateSelect(kInstance, 1); }, 1, {writeOf(0, 39, 1)}},
      {"SFP GetTemperature", [&] { return APISFP_GetTemperature(kInstance, &value); }, 1, {readOf(0, 40)}},
      {"SFP GetVolt_sens", [&] { return APISFP_GetVolt_sens(kInstance, &value); }, 1, {readOf(0, 41)}},
      {"SFP GetCurrent_sens", [&] { return APISFP_GetCurrent_sens(kInstance, &value); }, 1, {readOf(0, 42)}},
      {"XFP SetRegister",
       [&] { return APIXFP_SetRegister(kInstance, 0x7F, 1); },
       1,
       {writeOf(0, 60, 0x7F), writeOf(0, 61, 1)}},
      {"XFP GetRegister",
       [&] { return APIXFP_GetRegister(kInstance, 0x80, &word); },
       1,
       {writeOf(0, 60, 0x80), readOf(0, 61)}},
      {"XFP Interrupt", [&] { return APIXFP_Interrupt(kInstance, 7); }, 1, {readOf(0, 62)}},
      {"XFP RXLOSStatus", [&] { return APIXFP_RXLOSStatus(kInstance); }, 0, {readOf(0, 63)}},
      {"XFP TXFaultStatus", [&] { return APIXFP_TXFaultStatus(kInstance); }, 0, {readOf(0, 64)}},
      {"XFP ModulePresent", [&] { return APIXFP_ModulePresent(kInstance); }, 1, {readOf(0, 65)}},
      {"XFP TXDisable", [&] { return APIXFP_TXDisable(kInstance, 2); }, 1, {writeOf(0, 66, 2)}},
      {"XFP ModuleSelection", [&] { return APIXFP_ModuleSelection(kInstance, 1); }, 1, {writeOf(0, 67, 1)}},
      {"XFP PowerDown", [&] { return APIXFP_PowerDown(kInstance, 0); }, 1, {writeOf(0, 68, 0)}},
      {"XFP GetVolt_sens 1.8 V", [&] { return APIXFP_GetVolt_sens(kInstance, 9, &supply1V8); }, 1, {writeOf(0, 69, 9)}},
      {"XFP GetVolt_sens 5 V", [&] { return APIXFP_GetVolt_sens(kInstance, 4, &supply5V); }, 1, {writeOf(0, 70, 4)}},
      {"XFP GetVolt_sens 3.3 V: no such sense", [&] { return APIXFP_GetVolt_sens(kInstance, 4, &supply3V3); }, 0, {}},
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case so accesses() holds only that call.
    board->clearRequests();
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(accesses(), c.expected);
  }
}

TEST_F(SfpXfp, SfpMonitorsDropTheFraction) {
  struct Case {
    const char* name;
    std::uint8_t (*read)(uint32_t, double*);
    unsigned reg;
    std::uint16_t raw;
    double expected;
  };
  // The SFP monitors truncate toward zero: 25.5 becomes 25.0 and -5.5 becomes -5.0, not -6.
  // Likewise 845/256 = 3.30 becomes 3.0, and 0x07FF = 2047/256 = 7.996 becomes 7.0.
  const Case cases[] = {
      {"temperature", APISFP_GetTemperature, 40, 0x1980, 25.0},
      {"temperature below zero", APISFP_GetTemperature, 40, 0xFA80, -5.0},
      {"supply", APISFP_GetVolt_sens, 41, 0x034D, 3.0},
      {"TX bias", APISFP_GetCurrent_sens, 42, 0x07FF, 7.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    emulator().setRegister(0, c.reg, c.raw);
    // Confirms the emulator holds the raw value before the export reads it, so a mismatch points
    // at the scaling.
    EXPECT_EQ(emulator().registerValue(0, c.reg), c.raw);
    double value = -1;
    EXPECT_EQ(c.read(kInstance, &value), 1);
    EXPECT_EQ(value, c.expected);
  }
}

TEST_F(SfpXfp, SfpRegistersReachTheMemoryAtTheSlaveAddress) {
  std::uint32_t address = 0;
  ASSERT_EQ(APISFP_ReadSlaveAddress(kInstance, &address), 1);
  EXPECT_EQ(address, 0xA0u);
  EXPECT_EQ(sfpRegister(0xA0, 0), 0x03) << "SFP identifier";
  std::string vendor;
  // Reads bytes 20..35 one register at a time; the 16-byte vendor field is padded with spaces.
  for (std::uint16_t reg = 20; reg < 36; ++reg) vendor += static_cast<char>(sfpRegister(0xA0, reg));
  EXPECT_EQ(vendor, "SFP VENDOR      ");
  // A2h holds the same temperature as register 40.
  const auto temperature = static_cast<std::uint16_t>((sfpRegister(0xA2, 96) << 8) | sfpRegister(0xA2, 97));
  EXPECT_EQ(temperature, emulator().registerValue(0, 40));
  EXPECT_EQ(temperature, 0x1980);
}

TEST_F(SfpXfp, SfpPinsShowInTheModule) {
  EXPECT_FALSE(APISFP_RXLOSStatus(kInstance));
  EXPECT_FALSE(APISFP_TXFaultStatus(kInstance));
  EXPECT_TRUE(APISFP_ModulePresent(kInstance));
  double bias = 0;
  ASSERT_EQ(APISFP_GetCurrent_sens(kInstance, &bias), 1);
  EXPECT_EQ(bias, 6.0);

  ASSERT_EQ(APISFP_TXDisable(kInstance, 1), 1);
  ASSERT_EQ(APISFP_RS0RateSelect(kInstance, 1), 1);
  ASSERT_EQ(APISFP_GetCurrent_sens(kInstance, &bias), 1);
  EXPECT_EQ(bias, 0.0) << "a disabled transmitter draws no bias";
  // 0x90 masks two bits of byte 110, and both read set after TXDisable(1) and RS0RateSelect(1).
  EXPECT_EQ(sfpRegister(0xA2, 110) & 0x90, 0x90) << "TX disable and RS0 states in byte 110";

  // withModules alters the emulated SFP itself, so the status exports read the new pin states on
  // their next call.
  withModules([](kxsim::ModuleCages& m) {
    m.sfp().setRxLos(true);
    m.sfp().setTxFault(true);
  });
  EXPECT_TRUE(APISFP_RXLOSStatus(kInstance));
  EXPECT_TRUE(APISFP_TXFaultStatus(kInstance));
  withModules([](kxsim::ModuleCages& m) { m.sfp().setPresent(false); });
  EXPECT_FALSE(APISFP_ModulePresent(kInstance));
}

TEST_F(SfpXfp, SfpMemoriesDecodeThroughBlockReads) {
  const auto identity = blockRead(0xA0, 96, 0);
  EXPECT_EQ(identity[0], 0x03);
  EXPECT_EQ(modtest::textAt(identity, 20, 16), "SFP VENDOR");
  EXPECT_EQ(modtest::textAt(identity, 40, 16), "SFP-PART-9");
  EXPECT_EQ(modtest::textAt(identity, 68, 16), "SSN777");
  EXPECT_EQ(modtest::textAt(identity, 84, 8), "240115");
  EXPECT_EQ(identity[92], 0x68) << "diagnostics implemented, internally calibrated";
  // CC_BASE at byte 63 is the low 8 bits of the sum of bytes 0..62, and CC_EXT at 95 sums bytes
  // 64..94.
  EXPECT_EQ(identity[63], std::accumulate(identity.begin(), identity.begin() + 63, 0u) & 0xFF);
  EXPECT_EQ(identity[95], std::accumulate(identity.begin() + 64, identity.begin() + 95, 0u) & 0xFF);

  // Ten bytes from 96 of device 0xA2 form five big-endian words; bytes 6 and 7 are read but not
  // checked.
  const auto monitors = blockRead(0xA2, 10, 96);
  EXPECT_EQ((monitors[0] << 8) | monitors[1], 0x1980) << "temperature";
  EXPECT_EQ((monitors[2] << 8) | monitors[3], 33000) << "supply in 100 uV";
  EXPECT_EQ((monitors[4] << 8) | monitors[5], 3000) << "TX bias of 6 mA in 2 uA";
  EXPECT_EQ((monitors[8] << 8) | monitors[9], 4000) << "RX power of 0.4 mW in 0.1 uW";
}

TEST_F(SfpXfp, XfpIdentityAndSupplySenses) {
  EXPECT_EQ(APIXFP_ModulePresent(kInstance), 1u);
  EXPECT_EQ(xfpRegister(0), 0x06) << "XFP identifier";
  EXPECT_EQ(xfpRegister(127), 0x01) << "table 01h selected";
  std::string part;
  for (std::uint16_t reg = 168; reg < 184; ++reg) part += static_cast<char>(xfpRegister(reg));
  EXPECT_EQ(part, "KXX-10G-LR      ");

  // The 1.8 V words at 106..107 read 0 until GetVolt_sens is called with 1.8. They then hold 18000
  // x 100 uV = 1.8 V, and the 5 V call fills 108..109 with 50000.
  EXPECT_EQ((xfpRegister(106) << 8) | xfpRegister(107), 0) << "1.8 V sense off";
  double supply = 1.8;
  ASSERT_EQ(APIXFP_GetVolt_sens(kInstance, 1, &supply), 1);
  EXPECT_EQ((xfpRegister(106) << 8) | xfpRegister(107), 18000);
  supply = 5.0;
  ASSERT_EQ(APIXFP_GetVolt_sens(kInstance, 1, &supply), 1);
  EXPECT_EQ((xfpRegister(108) << 8) | xfpRegister(109), 50000);

  // PowerDown(1) zeroes the bias words 100..101 and sets bit 0x10 of byte 110.
  ASSERT_EQ(APIXFP_PowerDown(kInstance, 1), 1u);
  EXPECT_EQ((xfpRegister(100) << 8) | xfpRegister(101), 0) << "no TX bias while powered down";
  EXPECT_EQ(xfpRegister(110) & 0x10, 0x10) << "power-down state";
}

TEST_F(SfpXfp, XfpLossOfSignalRaisesItsInterrupt) {
  withModules([](kxsim::ModuleCages& m) { m.xfp().setRxLos(true); });
  EXPECT_EQ(APIXFP_RXLOSStatus(kInstance), 1u);
  // registerValue reads bank 0's register 62 straight from the emulator before and after the
  // module read of byte 84. The expected 1 then 0 depends on that order.
  EXPECT_EQ(emulator().registerValue(0, 62), 1);
  EXPECT_EQ(xfpRegister(84) & 0x08, 0x08) << "latched loss of signal";
  EXPECT_EQ(emulator().registerValue(0, 62), 0) << "reading the flags cleared the interrupt";
}

}  // namespace
