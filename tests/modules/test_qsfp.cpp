// QSFP cages through the exports: the register sequences, the monitor
// scaling, the pins, and block transfers to the module's memory.
#include <gtest/gtest.h>

#include <functional>
#include <numeric>

#include "module_board_test.h"

namespace {

using kxtest::readOf;
using kxtest::RegisterAccess;
using kxtest::writeOf;
using modtest::kCage;

// Every export call in this file passes this instance, and the fixture builds its board test on
// the same number.
constexpr std::uint32_t kInstance = 29;

class Qsfp : public modtest::ModuleBoardTest {
 protected:
  // The constructor runs connectWithModules, so each test body starts on a connected instance and
  // none connects on its own.
  Qsfp() : ModuleBoardTest(kInstance) { connectWithModules(); }

  // The -1 seed exposes a reader that returns 1 without writing its output. The return check is an
  // EXPECT, so the caller still compares the value.
  double monitor(std::uint8_t (*read)(uint32_t, uint32_t, double*), std::uint32_t cage) {
    double value = -1;
    EXPECT_EQ(read(kInstance, cage, &value), 1);
    return value;
  }
  std::uint16_t moduleRegister(std::uint16_t reg) {
    std::uint16_t value = 0;
    EXPECT_EQ(APIQSFP_GetRegister(kInstance, kCage, reg, &value), 1);
    return value;
  }
  // The seed 7 is neither 0 nor 1, so a flag export that leaves its output untouched fails the
  // caller's comparison.
  std::uint8_t flag(std::uint8_t (*read)(uint32_t, uint32_t, std::uint8_t*), std::uint32_t cage) {
    std::uint8_t state = 7;
    EXPECT_EQ(read(kInstance, cage, &state), 1);
    return state;
  }
  // The 0x5A fill makes bytes the export does not write stand out; the device is always 0xA0.
  std::vector<std::uint8_t> blockRead(std::uint8_t length, std::uint8_t reg) {
    std::vector<std::uint8_t> bytes(length, 0x5A);
    EXPECT_EQ(APIQSFP_Block_Read(kInstance, 0xA0, length, reg, bytes.data()), 1);
    return bytes;
  }
};

TEST_F(Qsfp, EachExportMakesItsRegisterAccessesInTheCagesBank) {
  std::uint16_t word = 0;
  double value = 0;
  std::uint8_t state = 0;
  struct Case {
    const char* name;
    std::function<std::uint32_t()> call;
    std::vector<RegisterAccess> expected;
  };
  // SetRegister and GetRegister first write the module register index to 34, then write or read
  // the data at 35. Every other export touches a single register of bank 2, between 36 and 48.
  const Case cases[] = {
      {"SetRegister",
       [&] { return APIQSFP_SetRegister(kInstance, 2, 0x56, 0x1234); },
       {writeOf(2, 34, 0x56), writeOf(2, 35, 0x1234)}},
      {"GetRegister",
       [&] { return APIQSFP_GetRegister(kInstance, 2, 0x80, &word); },
       {writeOf(2, 34, 0x80), readOf(2, 35)}},
      {"P3V3_Current_Monitor", [&] { return APIQSFP_P3V3_Current_Monitor(kInstance, 2, &value); }, {readOf(2, 36)}},
      {"MODPRS", [&] { return APIQSFP_MODPRS(kInstance, 2, &state); }, {readOf(2, 43)}},
      {"LPMODE", [&] { return APIQSFP_LPMODE(kInstance, 2, 1); }, {writeOf(2, 47, 1)}},
      {"RESET", [&] { return APIQSFP_RESET(kInstance, 2, 0); }, {writeOf(2, 44, 0)}},
      {"MODSEL", [&] { return APIQSFP_MODSEL(kInstance, 2, 1); }, {writeOf(2, 45, 1)}},
      {"IntL", [&] { return APIQSFP_IntL(kInstance, 2, &state); }, {readOf(2, 46)}},
      {"GetVCC", [&] { return APIQSFP_GetVCC(kInstance, 2, &value); }, {readOf(2, 38)}},
      {"Get_VCCTX", [&] { return APIQSFP_Get_VCCTX(kInstance, 2, &value); }, {readOf(2, 40)}},
      {"Get_VCCRX", [&] { return APIQSFP_Get_VCCRX(kInstance, 2, &value); }, {readOf(2, 41)}},
      {"Get_temperature", [&] { return APIQSFP_Get_temperature(kInstance, 2, &value); }, {readOf(2, 42)}},
      {"Get_TX_Current", [&] { return APIQSFP_Get_TX_Current(kInstance, 2, &value); }, {readOf(2, 37)}},
      {"Get_RX_Current", [&] { return APIQSFP_Get_RX_Current(kInstance, 2, &value); }, {readOf(2, 38)}},
      {"SetPower", [&] { return APIQSFP_SetPower(kInstance, 2, 1); }, {writeOf(2, 48, 1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the log first makes accesses() hold only this case's traffic.
    board->clearRequests();
    EXPECT_EQ(c.call(), 1u);
    EXPECT_EQ(accesses(), c.expected);
  }
}

TEST_F(Qsfp, TheModuleRegisterReadGoesOnTheWireByteForByte) {
  std::uint16_t value = 0;
  ASSERT_EQ(APIQSFP_GetRegister(kInstance, 3, 0x0080, &value), 1);
  const auto requests = board->requests();
  ASSERT_EQ(requests.size(), 2u);
  // Address words: 34 | 3 << 11 with the write bit, then 35 | 3 << 11.
  const std::vector<std::uint8_t> write(requests[0].begin(), requests[0].begin() + 8);
  // Only the leading bytes are compared: 8 of the write, up to its data word, and 6 of the read,
  // up to its address word.
  const std::vector<std::uint8_t> read(requests[1].begin(), requests[1].begin() + 6);
  // Words go little-endian. 0x22,0x98 is 0x9822 = 34 + 0x1800 (cage 3 shifted by 11) + 0x8000,
  // followed by the data word 0x0080. The read's 0x23,0x18 is 0x1823 = 35 + 0x1800, with no
  // 0x8000.
  EXPECT_EQ(write, (std::vector<std::uint8_t>{0xF0, 0, 0, 0, 0x22, 0x98, 0x80, 0x00}));
  EXPECT_EQ(read, (std::vector<std::uint8_t>{0xF0, 0, 0, 0, 0x23, 0x18}));
  EXPECT_EQ(value, 0x11) << "byte 128 of page 00h: the QSFP28 identifier";
}

TEST_F(Qsfp, MonitorsKeepTheFractionOfTheBoardsSixteenBitValue) {
  struct Case {
    const char* name;
    std::uint8_t (*read)(uint32_t, uint32_t, double*);
    unsigned reg;
    std::uint16_t raw;
    double expected;
  };
  // Temperature is signed over 256: 0x1980 = 6528/256 = 25.5 and 0xFA80 = -1408/256 = -5.5.
  // Supplies stay unsigned, so 0xFFFF gives 65535/256, and TX current 0x0780 gives 1920/256 = 7.5.
  const Case cases[] = {
      {"temperature", APIQSFP_Get_temperature, 42, 0x1980, 25.5},
      {"temperature below zero", APIQSFP_Get_temperature, 42, 0xFA80, -5.5},
      {"VCC", APIQSFP_GetVCC, 38, 0x034D, 845 / 256.0},
      {"VCC TX", APIQSFP_Get_VCCTX, 40, 0x0001, 1 / 256.0},
      {"VCC RX", APIQSFP_Get_VCCRX, 41, 0xFFFF, 65535 / 256.0},
      {"TX current", APIQSFP_Get_TX_Current, 37, 0x0780, 7.5},
      {"RX current reads the supply register", APIQSFP_Get_RX_Current, 38, 0x0100, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    emulator().setRegister(modtest::kBankWithoutCage, c.reg, c.raw);
    // Exact double equality holds because a 16-bit integer divided by 256 is exact in binary
    // floating point.
    EXPECT_EQ(monitor(c.read, modtest::kBankWithoutCage), c.expected);
  }
  // The 3.3 V current monitor scales the same way: 0x00C0 = 192/256 = 0.75.
  emulator().setRegister(modtest::kBankWithoutCage, 36, 0x00C0);
  double amperes = 0;
  EXPECT_EQ(APIQSFP_P3V3_Current_Monitor(kInstance, modtest::kBankWithoutCage, &amperes), 1u);
  EXPECT_EQ(amperes, 0.75);
}

TEST_F(Qsfp, FlagsAreOneForAnyNonzeroRegister) {
  // 0x0004 and 0x8000 show that a set bit anywhere, not only bit 0, reads back as 1.
  const std::pair<std::uint16_t, std::uint8_t> cases[] = {{0x0000, 0}, {0x0001, 1}, {0x0004, 1}, {0x8000, 1}};
  for (const auto& [raw, expected] : cases) {
    SCOPED_TRACE(raw);
    emulator().setRegister(modtest::kBankWithoutCage, 43, raw);
    emulator().setRegister(modtest::kBankWithoutCage, 46, raw);
    EXPECT_EQ(flag(APIQSFP_MODPRS, modtest::kBankWithoutCage), expected);
    EXPECT_EQ(flag(APIQSFP_IntL, modtest::kBankWithoutCage), expected);
  }
}

TEST_F(Qsfp, PinsTakeOneOnlyForExactlyOne) {
  using PinWrite = std::uint8_t (*)(uint32_t, uint32_t, std::uint8_t);
  const std::pair<PinWrite, unsigned> pins[] = {{APIQSFP_LPMODE, 47}, {APIQSFP_RESET, 44}, {APIQSFP_MODSEL, 45}};
  // Each pair is the requested state and the value written. Only exactly 1 is sent as 1, so 2, 3
  // and 255 all go out as 0.
  const std::pair<std::uint8_t, std::uint16_t> states[] = {{1, 1}, {2, 0}, {0, 0}, {255, 0}, {3, 0}};
  for (const auto& [write, reg] : pins) {
    for (const auto& [state, sent] : states) {
      SCOPED_TRACE(std::to_string(reg) + " <- " + std::to_string(state));
      board->clearRequests();
      EXPECT_EQ(write(kInstance, kCage, state), 1);
      EXPECT_EQ(accesses(), std::vector<RegisterAccess>{writeOf(kCage, reg, sent)});
    }
  }
}

TEST_F(Qsfp, TheEmulatedModuleReportsConsistentMonitors) {
  EXPECT_EQ(monitor(APIQSFP_Get_temperature, kCage), 25.5);
  EXPECT_EQ(monitor(APIQSFP_GetVCC, kCage), 845 / 256.0);  // 3.3 V to the nearest 1/256
  EXPECT_EQ(monitor(APIQSFP_Get_VCCTX, kCage), 845 / 256.0);
  // RX current reads register 38, the supply register, so it reports the same 845/256 as GetVCC.
  EXPECT_EQ(monitor(APIQSFP_Get_RX_Current, kCage), 845 / 256.0);
  EXPECT_EQ(monitor(APIQSFP_Get_TX_Current, kCage), 7.5);
  double amperes = 0;
  ASSERT_EQ(APIQSFP_P3V3_Current_Monitor(kInstance, kCage, &amperes), 1u);
  EXPECT_EQ(amperes, 0.75);
  // The module's own monitors say the same in SFF-8636 units.
  EXPECT_EQ((moduleRegister(22) << 8) | moduleRegister(23), 0x1980);
  // 33000 x 100 uV is 3.3 V, which the board's 845/256 (about 3.3008) approximates.
  EXPECT_EQ((moduleRegister(26) << 8) | moduleRegister(27), 33000) << "100 uV units";
  // 3750 x 2 uA is 7.5 mA, the 7.5 that Get_TX_Current reported above.
  EXPECT_EQ((moduleRegister(42) << 8) | moduleRegister(43), 3750) << "2 uA units";
}

TEST_F(Qsfp, PinsChangeWhatTheModuleReports) {
  ASSERT_EQ(APIQSFP_LPMODE(kInstance, kCage, 1), 1);
  EXPECT_EQ(monitor(APIQSFP_Get_TX_Current, kCage), 0.0) << "low power: transmitters off";
  ASSERT_EQ(APIQSFP_LPMODE(kInstance, kCage, 0), 1);
  EXPECT_EQ(monitor(APIQSFP_Get_TX_Current, kCage), 7.5);

  ASSERT_EQ(APIQSFP_RESET(kInstance, kCage, 1), 1);
  EXPECT_EQ(monitor(APIQSFP_Get_temperature, kCage), 0.0);
  EXPECT_EQ(moduleRegister(0), 0xFF) << "a module in reset does not answer";
  ASSERT_EQ(APIQSFP_RESET(kInstance, kCage, 0), 1);
  EXPECT_EQ(moduleRegister(0), 0x11);

  ASSERT_EQ(APIQSFP_SetPower(kInstance, kCage, 0), 1);
  EXPECT_EQ(monitor(APIQSFP_GetVCC, kCage), 0.0);
  ASSERT_EQ(APIQSFP_SetPower(kInstance, kCage, 1), 1);
  EXPECT_EQ(monitor(APIQSFP_GetVCC, kCage), 845 / 256.0);

  EXPECT_EQ(flag(APIQSFP_MODPRS, kCage), 1);
  // withModules changes only the emulated module in cage kCage, so the next MODPRS read sees it
  // gone while cage 2 still reports present.
  withModules([](kxsim::ModuleCages& m) { m.qsfp(kCage).setPresent(false); });
  EXPECT_EQ(flag(APIQSFP_MODPRS, kCage), 0);
  EXPECT_EQ(flag(APIQSFP_MODPRS, 2), 1) << "the other cages keep their modules";
}

TEST_F(Qsfp, ALossOfSignalRaisesTheInterruptUntilTheFlagIsRead) {
  EXPECT_EQ(flag(APIQSFP_IntL, kCage), 0);
  withModules([](kxsim::ModuleCages& m) { m.qsfp(kCage).setRxLos(0b0100); });
  EXPECT_EQ(flag(APIQSFP_IntL, kCage), 1);
  // The read of register 3 sits between the two IntL checks, and the 0 expected after it depends
  // on that order.
  EXPECT_EQ(moduleRegister(3), 0b0100) << "lane 3's latched loss of signal";
  EXPECT_EQ(flag(APIQSFP_IntL, kCage), 0) << "reading the flag cleared it";
}

TEST_F(Qsfp, BlockReadsDecodeTheSelectedModulesIdentity) {
  ASSERT_EQ(APIQSFP_MODSEL(kInstance, kCage, 1), 1);
  // 128 bytes from register 128 cover the upper page, so module byte N is page[N - 128].
  const auto page = blockRead(128, 128);
  EXPECT_EQ(page[0], 0x11);
  EXPECT_EQ(modtest::textAt(page, 148 - 128, 16), "QSFP VENDOR");
  EXPECT_EQ(modtest::textAt(page, 168 - 128, 16), "QSFP-PART-7");
  EXPECT_EQ(modtest::textAt(page, 196 - 128, 16), "QSN12345");
  EXPECT_EQ(modtest::textAt(page, 212 - 128, 8), "231031");
  // CC_BASE at byte 191 (page[63]) is the low 8 bits of the sum of bytes 128..190, page[0..62].
  // CC_EXT at 223 (page[95]) sums bytes 192..222, page[64..94].
  EXPECT_EQ(page[191 - 128], std::accumulate(page.begin(), page.begin() + 63, 0u) & 0xFF) << "CC_BASE";
  EXPECT_EQ(page[223 - 128], std::accumulate(page.begin() + 64, page.begin() + 95, 0u) & 0xFF) << "CC_EXT";
  // The lower page's temperature matches register 42.
  const auto temperature = blockRead(2, 22);
  // Bytes 22 and 23 are big-endian, high byte first, giving the same 0x1980 that the board's
  // register 42 holds.
  EXPECT_EQ((temperature[0] << 8) | temperature[1], 0x1980);
}

TEST_F(Qsfp, BlockWritesReachTheUserPageSelectedByByte127) {
  ASSERT_EQ(APIQSFP_MODSEL(kInstance, kCage, 1), 1);
  const std::uint8_t userPage = 0x02;
  // Writing 0x02 to byte 127 selects user page 02h before the data write.
  ASSERT_EQ(APIQSFP_Block_Write(kInstance, 0xA0, 1, 127, &userPage), 1);
  std::vector<std::uint8_t> data(16);
  std::iota(data.begin(), data.end(), 0x30);
  // The log is cleared after the page select, so the single remaining request is the 16-byte data
  // write.
  board->clearRequests();
  ASSERT_EQ(APIQSFP_Block_Write(kInstance, 0x3A0, 16, 0x80, data.data()), 1);
  const auto requests = board->requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::vector<std::uint8_t> header(requests[0].begin(), requests[0].begin() + 6);
  // The header is three leading bytes, then the length 16, then 0xA0 (the low 8 bits of device
  // 0x3A0), then register 0x80. The payload starts at offset 9.
  EXPECT_EQ(header, (std::vector<std::uint8_t>{0xF1, 0x06, 0x00, 16, 0xA0, 0x80})) << "the device's low 8 bits";
  EXPECT_TRUE(std::equal(data.begin(), data.end(), requests[0].begin() + 9));

  EXPECT_EQ(blockRead(16, 0x80), data);
  EXPECT_EQ(moduleRegister(127), 0x02) << "the register door sees the same page select";
  // iota filled 0x30..0x3F, so byte 0x8F, the sixteenth written from 0x80, reads 0x3F.
  EXPECT_EQ(moduleRegister(0x8F), 0x3F);
}

}  // namespace
