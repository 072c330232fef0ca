// The indirect device registers behind 0x200 (number) and 0x201 (value),
// kept per bank.
#include <gtest/gtest.h>

#include "board_client.h"

namespace simtest {
namespace {

// Reaches the indirect device registers over the wire: register 0x200 of a bank holds a device
// register number, and 0x201 reads or writes the register that number selects. The two helpers
// always write the number first, so each access takes two transactions and leaves 0x200 holding
// the last number used. The tests mix these host accesses with the emulator's direct accessors.
// They show that both sides share one store per bank, that unwritten registers read 0, and that a
// bank past the board's last is refused directly.
void hostWriteDeviceRegister(BoardClient& host, unsigned bank, std::uint16_t reg, std::uint16_t value) {
  host.writeRegister(bank, 0x200, reg);
  host.writeRegister(bank, 0x201, value);
}

std::uint16_t hostReadDeviceRegister(BoardClient& host, unsigned bank, std::uint16_t reg) {
  host.writeRegister(bank, 0x200, reg);
  return host.readRegister(bank, 0x201);
}

TEST(DeviceRegisters, EachBankKeepsItsOwnRegisters) {
  ConnectedBoard board(boardConfig(7279));
  BoardClient& host = *board.host;

  hostWriteDeviceRegister(host, 0, 18, 0x00A1);
  hostWriteDeviceRegister(host, 1, 18, 0x00B2);
  hostWriteDeviceRegister(host, 0, 0x1234, 0xFFFF);
  // Bank 15 is filled from the emulator's side and read back by the host, so both paths meet in
  // the same per-bank store.
  board.emulator.setDeviceRegister(15, 0x26, 0x220D);

  EXPECT_EQ(hostReadDeviceRegister(host, 0, 18), 0x00A1);
  EXPECT_EQ(hostReadDeviceRegister(host, 1, 18), 0x00B2);
  EXPECT_EQ(hostReadDeviceRegister(host, 0, 0x1234), 0xFFFF);
  EXPECT_EQ(hostReadDeviceRegister(host, 15, 0x26), 0x220D);
  EXPECT_EQ(hostReadDeviceRegister(host, 2, 18), 0) << "never written";
  EXPECT_EQ(board.emulator.deviceRegister(1, 18), 0x00B2);
  EXPECT_EQ(host.readRegister(15, 0x200), 0x26) << "the number register reads back";
  // Bank 0's number register still holds 0x1234, the last number the host wrote in that bank, so
  // its value register shows 0xFFFF.
  EXPECT_EQ(board.emulator.registerValue(0, 0x201), 0xFFFF) << "through the board's own register read";
}

TEST(DeviceRegisters, AValueGoesToTheNumberLastWrittenInItsOwnBank) {
  ConnectedBoard board(boardConfig(7279));
  BoardClient& host = *board.host;

  host.writeRegister(0, 0x200, 5);
  host.writeRegister(1, 0x200, 9);
  host.writeRegister(0, 0x201, 0x55);
  host.writeRegister(0, 0x201, 0x66);  // the number is not consumed by a write

  EXPECT_EQ(board.emulator.deviceRegister(0, 5), 0x66);
  // Bank 1 selected 9 but never wrote a value, and bank 0's two writes went to its own number 5,
  // not to bank 1's 9.
  EXPECT_EQ(board.emulator.deviceRegister(1, 9), 0);
  EXPECT_EQ(board.emulator.deviceRegister(0, 9), 0);
}

TEST(DeviceRegisters, AHostReadModifyWriteChangesOnlyItsBits) {
  ConnectedBoard board(boardConfig(7279));
  BoardClient& host = *board.host;
  const std::uint16_t before[] = {0x0010, 0x00FF, 0x0000, 0xFFFF};
  for (std::uint16_t reg = 16; reg <= 19; ++reg) {
    board.emulator.setDeviceRegister(0, reg, before[reg - 16]);
    board.emulator.setDeviceRegister(1, reg, before[reg - 16]);
  }

  // The host clearing bit 4 of device registers 16 to 19 of bank 0.
  for (std::uint16_t reg = 16; reg <= 19; ++reg) {
    const std::uint16_t value = hostReadDeviceRegister(host, 0, reg);
    // For example, 0x00FF becomes 0x00EF and 0xFFFF becomes 0xFFEF, while 0x0010 drops to 0 and 0
    // stays 0. The cast is needed because ~0x0010 is a negative int.
    hostWriteDeviceRegister(host, 0, reg, static_cast<std::uint16_t>(value & ~0x0010));
  }

  const std::uint16_t after[] = {0x0000, 0x00EF, 0x0000, 0xFFEF};
  for (std::uint16_t reg = 16; reg <= 19; ++reg) {
    EXPECT_EQ(board.emulator.deviceRegister(0, reg), after[reg - 16]) << "register " << reg;
    EXPECT_EQ(board.emulator.deviceRegister(1, reg), before[reg - 16]) << "bank 1 register " << reg;
  }
}

TEST(DeviceRegisters, TestSideAccessRefusesBanksTheBoardDoesNotHave) {
  kxsim::Emulator emulator(boardConfig(7279));
  // Bank 15 worked in the first test, so 16 is the first bank that board 7279 does not have; every
  // per-bank setter refuses it the same way.
  EXPECT_THROW(emulator.deviceRegister(16, 0), std::out_of_range);
  EXPECT_THROW(emulator.setDeviceRegister(16, 0, 1), std::out_of_range);
  EXPECT_THROW(emulator.setChannelUnlocked(16, true), std::out_of_range);
  EXPECT_THROW(emulator.setDividerCalibration(16, 10312, 66), std::out_of_range);
}

}  // namespace
}  // namespace simtest
