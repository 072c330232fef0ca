// Pinned registers: the answer a test chooses wins over what the board
// computes, the host's writes go where the pin says, and the command line's
// form of a pin.
#include <gtest/gtest.h>

#include "board/register_pins.h"
#include "board_client.h"

namespace simtest {
namespace {

// The rate register takes Mb/s: writing 10312 makes channelLineRate report 10.312, and that rate
// is enough for channel 1 to lock.
constexpr unsigned kLineRate = 517;
constexpr unsigned kPatternLock = 0x21C;
constexpr unsigned kCounterControl = 0x302;
constexpr unsigned kCounterALow = 0x303;
constexpr unsigned kGateLow = 0x300;

TEST(RegisterPins, APinAnswersTheHostWhateverTheLinkComputes) {
  ConnectedBoard board(boardConfig(7279));
  board.host->writeRegister(1, kLineRate, 10312);  // Mb/s: channel 1 runs and locks
  ASSERT_TRUE(board.emulator.patternLocked(1));
  ASSERT_EQ(board.host->readRegister(1, kPatternLock), 1);

  // Each pin covers one block and one register only, so channel 2's lock register still reads 0,
  // because block 2 was never given a rate.
  board.emulator.pinRegister(1, kPatternLock, 0x8000);
  board.emulator.pinRegister(1, kCounterALow, 0xBEEF);
  // A write to the counter control starts a measurement that updates counter A on the board. The
  // pin keeps answering 0xBEEF while that happens, and the board's own count only shows again
  // after clearPinnedRegisters at the end.
  board.host->writeRegister(1, kCounterControl, 0);  // an instant measurement: the board counts beneath the pin
  EXPECT_EQ(board.host->readRegister(1, kPatternLock), 0x8000);
  EXPECT_EQ(board.host->readRegister(1, kCounterALow), 0xBEEF);
  // The test-side registerValue also reports the pinned value, not the board's own.
  EXPECT_EQ(board.emulator.registerValue(1, kPatternLock), 0x8000);
  EXPECT_EQ(board.host->readRegister(2, kPatternLock), 0) << "a pin holds one block's register only";

  // The board goes on reading its own registers: a pinned rate register
  // changes what the host reads, not the rate.
  board.emulator.pinRegister(1, kLineRate, 0);
  EXPECT_EQ(board.host->readRegister(1, kLineRate), 0);
  // The link model still runs on the rate written before the pin, so a pin cannot be used to
  // change the link.
  EXPECT_DOUBLE_EQ(board.emulator.channelLineRate(1).value_or(0), 10.312);
  EXPECT_TRUE(board.emulator.patternLocked(1));

  // Unpinning one register brings back its live value. clearPinnedRegisters then drops the other
  // pins, on the rate register and counter A.
  board.emulator.unpinRegister(1, kPatternLock);
  EXPECT_EQ(board.host->readRegister(1, kPatternLock), 1);
  board.emulator.clearPinnedRegisters();
  EXPECT_EQ(board.host->readRegister(1, kLineRate), 10312);
  EXPECT_EQ(board.host->readRegister(1, kCounterALow), board.emulator.registerValue(1, kCounterALow));
}

TEST(RegisterPins, TheHostsWritesGoWhereThePinSays) {
  struct Case {
    const char* what;
    kxsim::PinnedWrites writes;
    std::uint16_t answeredAfterWrite;
    std::uint16_t boardBeneath;  // what the board holds once unpinned
  };
  // With ReachBoard, the host's 0x2222 goes to the board while the pin keeps answering 0x1111, so
  // the board holds 0x2222 once unpinned. With Kept, the write replaces the pin's answer, and the
  // board still holds the 0x0005 written before the pin.
  const Case cases[] = {
      {"reach the board", kxsim::PinnedWrites::ReachBoard, 0x1111, 0x2222},
      {"kept by the pin", kxsim::PinnedWrites::Kept, 0x2222, 0x0005},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConnectedBoard board(boardConfig(7279));
    for (const unsigned reg : {200u, kGateLow}) {  // a plain register and a window's
      board.host->writeRegister(3, reg, 0x0005);
      board.emulator.pinRegister(3, reg, 0x1111, c.writes);
      board.host->writeRegister(3, reg, 0x2222);
      EXPECT_EQ(board.host->readRegister(3, reg), c.answeredAfterWrite);
      board.emulator.unpinRegister(3, reg);
      EXPECT_EQ(board.host->readRegister(3, reg), c.boardBeneath);
    }
    // Per register the host makes two writes and two reads, so two registers give 8 logged
    // requests. Pinning and unpinning come from the test side and add nothing to the log.
    EXPECT_EQ(board.emulator.requestLog().size(), 8u) << "every access is logged, pinned or not";
  }
}

TEST(RegisterPins, RegistersTheBoardDoesNotHaveAreRefused) {
  kxsim::Emulator board(boardConfig(7279));
  // Blocks run 0 to 15 and registers 0 to 2047, so 16 and 2048 are the first values past each
  // range.
  EXPECT_THROW(board.pinRegister(16, 0, 1), std::out_of_range);
  EXPECT_THROW(board.pinRegister(0, 2048, 1), std::out_of_range);
  EXPECT_THROW(board.unpinRegister(16, 0), std::out_of_range);
}

TEST(RegisterPins, CommandLineForm) {
  struct Case {
    const char* text;
    bool valid;
    unsigned block;
    unsigned reg;
    std::uint16_t value;
  };
  // The form is [block:]register=value, with block 0 when it is left out. Numbers may be decimal
  // or hex with 0x or 0X. The cases reject block 16, register 2048, values past 0xFFFF, negatives,
  // missing or extra parts, a bare 0x and a number too long to fit.
  const Case cases[] = {
      {"540=7", true, 0, 540, 7},
      {"0x21C=1", true, 0, 0x21C, 1},
      {"2:0x303=500", true, 2, 0x303, 500},
      {"15:2047=0xFFFF", true, 15, 2047, 0xFFFF},
      {"0X10:0X7FF=0Xab", false, 0, 0, 0},  // block 16
      {"3:0x7ff=0XAB", true, 3, 0x7FF, 0xAB},
      {"16:0=1", false, 0, 0, 0},
      {"0:2048=1", false, 0, 0, 0},
      {"1=65536", false, 0, 0, 0},
      {"1=-1", false, 0, 0, 0},
      {"1", false, 0, 0, 0},
      {"=1", false, 0, 0, 0},
      {"1=", false, 0, 0, 0},
      {"a:1=1", false, 0, 0, 0},
      {"1:2:3=4", false, 0, 0, 0},
      {"0x=1", false, 0, 0, 0},
      {"1=2=3", false, 0, 0, 0},
      {"99999999999999999999=1", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    const auto pin = kxsim::parseRegisterPin(c.text, &error);
    ASSERT_EQ(pin.has_value(), c.valid) << error;
    if (!c.valid) {
      // The error message must quote the rejected text.
      EXPECT_NE(error.find(c.text), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(pin->address.block, c.block);
    EXPECT_EQ(pin->address.reg, c.reg);
    EXPECT_EQ(pin->value, c.value);
  }
}

}  // namespace
}  // namespace simtest
