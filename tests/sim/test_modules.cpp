// The module cages behind the board registers: QSFP cages in their banks,
// the SFP and XFP in bank 0, their pins, monitors and indirect registers,
// as a bare host sees them.
#include <gtest/gtest.h>

#include "modules/module_cages.h"
#include "board_client.h"

namespace simtest {
namespace {

// The cage most QSFP tests use. Registers 34 and 35 of its bank are the number and data registers
// into the module's memory.
constexpr unsigned kCage = 2;

// Board 9101 with the SFP and XFP, and QSFP contents set to 25.5 degrees and 3.3 V, so the monitor
// words below have known values.
kxsim::BoardConfig boardWithModules() {
  kxsim::BoardConfig config = boardConfig(9101);
  config.modules.sfp = true;
  config.modules.xfp = true;
  config.modules.qsfpContents.temperatureCelsius = 25.5;
  config.modules.qsfpContents.supplyVolts = 3.3;
  return config;
}

// Indirect read: write the module byte number into numberRegister, then read the register after
// it. The number register keeps its value, so a later write to the data register lands on the same
// module byte.
std::uint16_t moduleByte(BoardClient& host, unsigned bank, unsigned numberRegister, std::uint16_t reg) {
  host.writeRegister(bank, numberRegister, reg);
  return host.readRegister(bank, numberRegister + 1);
}

std::uint16_t qsfpByte(BoardClient& host, std::uint16_t reg) { return moduleByte(host, kCage, 34, reg); }

TEST(ModuleCages, ADefaultBoardHasQsfpCagesInBanksOneToThreeOnly) {
  kxsim::BoardConfig config = boardConfig(7126);
  // Revision values sit in bank 0 at numbers that SFP or cage registers use when those modules
  // exist. Without an SFP or XFP they must read back unchanged.
  config.revisionRegisters = {{31, 170}, {32, 170}, {33, 12}, {38, 47834}};
  ConnectedBoard board(config);
  BoardClient& host = *board.host;
  for (unsigned bank = 1; bank <= 3; ++bank) {
    SCOPED_TRACE(bank);
    EXPECT_EQ(host.readRegister(bank, 43), 1) << "a module in the cage";
    EXPECT_EQ(host.readRegister(bank, 48), 1) << "the cage is powered";
    // 35 * 256 = 8960, which is 35 degrees in the 1/256 degree steps of the cage registers.
    EXPECT_EQ(host.readRegister(bank, 42), 35 * 256) << "35 degrees";
  }
  // Elsewhere the same numbers are plain registers, and bank 0 keeps its
  // revision registers.
  host.writeRegister(4, 43, 0x1234);
  // Bank 4 has no cage, so register 43 stores whatever is written.
  EXPECT_EQ(host.readRegister(4, 43), 0x1234);
  EXPECT_EQ(host.readRegister(0, 31), 170);
  EXPECT_EQ(host.readRegister(0, 33), 12);
  EXPECT_EQ(host.readRegister(0, 38), 47834);
  host.writeRegister(0, 36, 0x6B28);  // the VCO frequency word
  EXPECT_EQ(host.readRegister(0, 36), 0x6B28);
  // Register 65 of bank 0 reports an XFP, and there is none here.
  EXPECT_EQ(host.readRegister(0, 65), 0) << "no XFP";
}

TEST(ModuleCages, QsfpMonitorsAgreeWithTheModulesOwn) {
  ConnectedBoard board(boardWithModules());
  BoardClient& host = *board.host;
  struct Case {
    const char* name;
    unsigned reg;
    std::uint16_t expected;
  };
  // Cage registers count in 1/256 units. 0.75 A is 192 and 7.5 mA is 1920. 3.3 V is 844.8, rounded
  // to 845, and 0.6 mW is 153.6, rounded to 154. 25.5 degrees is 6528, or 0x1980. The TX and RX
  // supplies follow the module supply.
  const Case cases[] = {
      {"supply current 0.75 A", 36, 192},
      {"lane 1 TX bias 7.5 mA", 37, 1920},
      {"supply 3.3 V", 38, 845},
      {"lane 1 RX power 0.6 mW", 39, 154},
      {"TX supply", 40, 845},
      {"RX supply", 41, 845},
      {"temperature 25.5", 42, 0x1980},
  };
  for (const Case& c : cases) EXPECT_EQ(host.readRegister(kCage, c.reg), c.expected) << c.name;
  // The module's own words are big-endian byte pairs. The temperature at 22 and 23 also counts in
  // 1/256 degree steps, so it equals the cage register.
  EXPECT_EQ((qsfpByte(host, 22) << 8) | qsfpByte(host, 23), 0x1980) << "the same temperature word";
  EXPECT_EQ((qsfpByte(host, 26) << 8) | qsfpByte(host, 27), 33000) << "3.3 V in 100 uV";
  for (std::uint16_t lane = 0; lane < 4; ++lane) {
    SCOPED_TRACE(lane);
    // Every lane reports the same values: 0.6 mW is 6000 in 0.1 uW, 7.5 mA is 3750 in 2 uA, and
    // 8000 is 0.8 mW.
    EXPECT_EQ((qsfpByte(host, 34 + 2 * lane) << 8) | qsfpByte(host, 35 + 2 * lane), 6000) << "RX power in 0.1 uW";
    EXPECT_EQ((qsfpByte(host, 42 + 2 * lane) << 8) | qsfpByte(host, 43 + 2 * lane), 3750) << "TX bias in 2 uA";
    EXPECT_EQ((qsfpByte(host, 50 + 2 * lane) << 8) | qsfpByte(host, 51 + 2 * lane), 8000) << "TX power in 0.1 uW";
  }
}

TEST(ModuleCages, QsfpPinsChangeWhatTheModuleReports) {
  ConnectedBoard board(boardWithModules());
  BoardClient& host = *board.host;

  // Low power by pin, and by the module's own override of it.
  host.writeRegister(kCage, 47, 1);
  // With register 47 set, lane 1's bias drops to 0, and supply current drops from 192 to 64.
  EXPECT_EQ(host.readRegister(kCage, 37), 0);
  EXPECT_EQ(host.readRegister(kCage, 36), 64) << "0.25 A with the transmitters off";
  EXPECT_EQ(qsfpByte(host, 42), 0);
  // Bit 0 of module byte 93 overrides the pin and restores 1920. Both the override and the pin are
  // undone afterwards, so the next step starts at full power.
  host.writeRegister(kCage, 34, 93);
  host.writeRegister(kCage, 35, 0x01);  // override: high power whatever the pin says
  EXPECT_EQ(host.readRegister(kCage, 37), 1920);
  host.writeRegister(kCage, 35, 0x00);
  host.writeRegister(kCage, 47, 0);

  // TX disable of lanes 1 and 2 takes their share of the supply current.
  host.writeRegister(kCage, 34, 86);
  host.writeRegister(kCage, 35, 0x03);
  EXPECT_EQ(host.readRegister(kCage, 37), 0);
  EXPECT_EQ(host.readRegister(kCage, 36), 128);

  // Reset: nothing answers; leaving it starts the module afresh.
  host.writeRegister(kCage, 44, 1);
  // During reset the module memory answers 0xFF and its temperature register reads 0. The cage's
  // own supply register still reads 845.
  EXPECT_EQ(qsfpByte(host, 0), 0xFF);
  EXPECT_EQ(host.readRegister(kCage, 42), 0);
  EXPECT_EQ(host.readRegister(kCage, 38), 845) << "the cage keeps its supply";
  host.writeRegister(kCage, 44, 0);
  // Leaving reset clears the earlier TX disable byte, so lane 1's bias is back at 1920.
  EXPECT_EQ(qsfpByte(host, 0), 0x11);
  EXPECT_EQ(qsfpByte(host, 86), 0) << "TX disable cleared by the reset";
  EXPECT_EQ(host.readRegister(kCage, 37), 1920);

  // Power off the cage.
  host.writeRegister(kCage, 48, 0);
  // Powering the cage off zeroes its supply and current registers and silences the module.
  // Powering it on again brings the memory back.
  EXPECT_EQ(host.readRegister(kCage, 38), 0);
  EXPECT_EQ(host.readRegister(kCage, 36), 0);
  EXPECT_EQ(qsfpByte(host, 0), 0xFF);
  host.writeRegister(kCage, 48, 1);
  EXPECT_EQ(qsfpByte(host, 0), 0x11);

  // Pull the module.
  board.emulator.setRegister(kCage, 43, 0);
  EXPECT_EQ(host.readRegister(kCage, 43), 0);
  EXPECT_EQ(host.readRegister(kCage, 36), 0);
  EXPECT_EQ(host.readRegister(kCage, 42), 0);
  host.writeRegister(kCage, 43, 1);
  EXPECT_EQ(host.readRegister(kCage, 43), 0) << "the host cannot insert a module";
}

TEST(ModuleCages, QsfpFlagsLatchAndRaiseTheInterruptUntilRead) {
  ConnectedBoard board(boardWithModules());
  BoardClient& host = *board.host;
  // Register 46 reads the interrupt line. Bit 1 of module byte 2 is IntL, which stays high while
  // nothing is flagged.
  EXPECT_EQ(host.readRegister(kCage, 46), 0);
  EXPECT_EQ(qsfpByte(host, 2) & 0x02, 0x02) << "IntL idles high";
  // withModules reaches the module directly: lanes 1 and 2 lose light (0b0011), and lane 4 reports
  // a TX fault (0b1000).
  board.emulator.withModules([](kxsim::ModuleCages& m) {
    m.qsfp(kCage).setRxLos(0b0011);
    m.qsfp(kCage).setTxFault(0b1000);
  });
  EXPECT_EQ(host.readRegister(kCage, 46), 1);
  EXPECT_EQ(host.readRegister(kCage, 39), 0) << "lane 1 has lost its light";
  EXPECT_EQ(qsfpByte(host, 2) & 0x02, 0);
  // Reading byte 3 clears the RX loss latch. The interrupt stays up while byte 4's fault is still
  // latched, and only reading byte 4 drops it. A latch reports once, so byte 3 then reads 0
  // although the loss is still set.
  EXPECT_EQ(qsfpByte(host, 3), 0b0011);
  EXPECT_EQ(host.readRegister(kCage, 46), 1) << "the TX fault is still latched";
  EXPECT_EQ(qsfpByte(host, 4), 0b1000);
  EXPECT_EQ(host.readRegister(kCage, 46), 0);
  EXPECT_EQ(qsfpByte(host, 3), 0) << "read once, cleared, although the loss persists";
}

TEST(ModuleCages, QsfpPagesFollowThePageSelect) {
  ConnectedBoard board(boardWithModules());
  BoardClient& host = *board.host;
  EXPECT_EQ(qsfpByte(host, 128), 0x11) << "page 00h";
  // Byte 127 is the page select. 0x02 switches bytes 128 and up to a page that reads 0 and takes
  // writes.
  host.writeRegister(kCage, 34, 127);
  host.writeRegister(kCage, 35, 0x02);
  EXPECT_EQ(qsfpByte(host, 128), 0) << "user page";
  host.writeRegister(kCage, 34, 200);
  host.writeRegister(kCage, 35, 0x1A5);  // a byte wide: the high bits are dropped
  EXPECT_EQ(qsfpByte(host, 200), 0xA5);
  host.writeRegister(kCage, 34, 127);
  host.writeRegister(kCage, 35, 0x00);
  // Back on page 00h, byte 200 is index 4 of the serial that starts at 196.
  EXPECT_EQ(qsfpByte(host, 200), '0') << "page 00h: the fifth character of the serial";
  host.writeRegister(kCage, 34, 0);
  host.writeRegister(kCage, 35, 0x55);
  EXPECT_EQ(qsfpByte(host, 0), 0x11) << "the identifier is read-only";
  // Module byte 300 lies past 255 and reads 0xFF. Number register 34 still holds 300 as written.
  EXPECT_EQ(qsfpByte(host, 300), 0xFF) << "no module register 300";
  EXPECT_EQ(host.readRegister(kCage, 34), 300);
}

TEST(ModuleCages, SfpRegistersOfBankZero) {
  ConnectedBoard board(boardWithModules());
  BoardClient& host = *board.host;
  // In bank 0 the SFP's registers are 31 for the slave address, 32 for the byte number and 33 for
  // data. The slave address starts at A0h.
  EXPECT_EQ(host.readRegister(0, 31), 0xA0) << "slave address at power-up";
  EXPECT_EQ(moduleByte(host, 0, 32, 0), 0x03);
  EXPECT_EQ(host.readRegister(0, 34), 0) << "TX fault";
  EXPECT_EQ(host.readRegister(0, 35), 0) << "loss of signal";
  EXPECT_EQ(host.readRegister(0, 37), 1) << "present";
  // In 1/256 steps, 33 * 256 is 33 degrees, 845 is 3.3 V and 6 * 256 is 6 mA.
  EXPECT_EQ(host.readRegister(0, 40), 33 * 256);
  EXPECT_EQ(host.readRegister(0, 41), 845);
  EXPECT_EQ(host.readRegister(0, 42), 6 * 256) << "6 mA of TX bias";

  // Setting register 31 to A2h points the same registers at the diagnostic memory. Its words match
  // the monitor registers, each in its own units.
  host.writeRegister(0, 31, 0xA2);
  EXPECT_EQ((moduleByte(host, 0, 32, 96) << 8) | moduleByte(host, 0, 32, 97), 33 * 256) << "A2h temperature";
  EXPECT_EQ((moduleByte(host, 0, 32, 98) << 8) | moduleByte(host, 0, 32, 99), 33000);

  // Registers 38 and 39 drive the two rate select pins, which show as 0x30 in byte 110.
  host.writeRegister(0, 38, 1);
  host.writeRegister(0, 39, 1);
  EXPECT_EQ(moduleByte(host, 0, 32, 110), 0x30) << "both rate selects";
  host.writeRegister(0, 33, 0x40);  // soft TX disable in byte 110
  // The write to register 33 reaches byte 110 only because the number register still holds 110
  // from the read before it. Soft disable zeroes the bias register but leaves the pin register 36
  // at 0.
  EXPECT_EQ(moduleByte(host, 0, 32, 110), 0xF0);
  EXPECT_EQ(host.readRegister(0, 42), 0);
  EXPECT_EQ(host.readRegister(0, 36), 0) << "the pin itself is not set";

  // 0x70 is neither A0h nor A2h.
  host.writeRegister(0, 31, 0x70);
  EXPECT_EQ(moduleByte(host, 0, 32, 0), 0xFF) << "nothing answers at 0x70";

  // Removing the SFP on the emulator's side clears presence, raises loss of signal and zeroes the
  // temperature.
  board.emulator.setRegister(0, 37, 0);
  EXPECT_EQ(host.readRegister(0, 37), 0);
  EXPECT_EQ(host.readRegister(0, 35), 1) << "no module, no light";
  EXPECT_EQ(host.readRegister(0, 40), 0);
}

TEST(ModuleCages, XfpRegistersOfBankZero) {
  ConnectedBoard board(boardWithModules());
  BoardClient& host = *board.host;
  // The XFP is read through register 60 for the byte number and 61 for data. Register 65 reports
  // presence and 62 the interrupt.
  EXPECT_EQ(moduleByte(host, 0, 60, 0), 0x06);
  EXPECT_EQ(host.readRegister(0, 65), 1);
  EXPECT_EQ(host.readRegister(0, 62), 0);
  // 40 mA in 2 uA steps is 20000.
  EXPECT_EQ((moduleByte(host, 0, 60, 100) << 8) | moduleByte(host, 0, 60, 101), 20000) << "40 mA in 2 uA";

  // Registers 69 and 70 each turn on one auxiliary sense: 18000 is 1.8 V and 50000 is 5 V, in 100
  // uV. These match the AUX1 and AUX2 kinds in the identity table.
  host.writeRegister(0, 69, 1);
  EXPECT_EQ((moduleByte(host, 0, 60, 106) << 8) | moduleByte(host, 0, 60, 107), 18000);
  EXPECT_EQ((moduleByte(host, 0, 60, 108) << 8) | moduleByte(host, 0, 60, 109), 0) << "5 V sense still off";
  host.writeRegister(0, 70, 1);
  EXPECT_EQ((moduleByte(host, 0, 60, 108) << 8) | moduleByte(host, 0, 60, 109), 50000);

  // Register 66 disables TX, which zeroes bias and sets bit 7 of byte 110. It is undone before
  // register 68 powers down, so the zero RX power and bit 4 come from the power-down alone.
  host.writeRegister(0, 66, 1);
  EXPECT_EQ((moduleByte(host, 0, 60, 100) << 8) | moduleByte(host, 0, 60, 101), 0) << "TX disabled";
  EXPECT_EQ(moduleByte(host, 0, 60, 110) & 0x80, 0x80);
  host.writeRegister(0, 66, 0);
  host.writeRegister(0, 68, 1);
  EXPECT_EQ((moduleByte(host, 0, 60, 104) << 8) | moduleByte(host, 0, 60, 105), 0) << "no RX power when powered down";
  EXPECT_EQ(moduleByte(host, 0, 60, 110) & 0x10, 0x10);

  // A TX fault set on the emulator's side shows in register 64 and raises interrupt 62. Reading
  // latched byte 84 clears the interrupt.
  board.emulator.setRegister(0, 64, 1);
  EXPECT_EQ(host.readRegister(0, 64), 1);
  EXPECT_EQ(host.readRegister(0, 62), 1);
  EXPECT_EQ(moduleByte(host, 0, 60, 84), 0x40) << "latched TX fault";
  EXPECT_EQ(host.readRegister(0, 62), 0);
}

TEST(ModuleCages, TestsReachOnlyModulesTheBoardHas) {
  // Board 9101 has no modules added, only its QSFP cages. Cage 3 is reachable, while cage 4, the
  // SFP and the XFP throw out_of_range.
  kxsim::Emulator emulator(boardConfig(9101));
  emulator.withModules([](kxsim::ModuleCages& m) {
    EXPECT_NO_THROW(m.qsfp(3));
    EXPECT_THROW(m.qsfp(4), std::out_of_range);
    EXPECT_THROW(m.sfp(), std::out_of_range);
    EXPECT_THROW(m.xfp(), std::out_of_range);
  });
}

}  // namespace
}  // namespace simtest
