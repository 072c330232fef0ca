// KXBert_SamplingPoint: the sampling point read back from the detector that
// serves a channel, decoded as the library writes it.
#include <gtest/gtest.h>
#include <kxbert/last_failure.h>
#include <kxbert/sampling_point.h>

#include <string>

#include "emulated_board.h"

namespace {

using kxtest::EmulatedBoard;

// Instance number used by every call in this file; TearDown disconnects it after each test.
constexpr std::uint32_t kInstance = 27;
// Raw register holding the sampling point: the row sits in the high byte and the phase in the low
// seven bits, as the 0x40C5 test below shows.
constexpr std::uint16_t kSamplingPointRegister = 0x30A;

// The buffer starts zeroed, so if the call writes no text the result is an empty string rather
// than stack garbage.
std::string lastFailure() {
  char text[64] = {};
  KXBert_LastFailure(kInstance, text, sizeof text);
  return text;
}

class SamplingPointExport : public ::testing::Test {
 protected:
  // Each call builds a new emulated board and the assignment destroys any previous one. An ASSERT
  // failure here returns only from connect, not from the calling test.
  void connect(std::uint16_t boardId) {
    kxsim::BoardConfig config;
    config.boardId = boardId;
    board = std::make_unique<EmulatedBoard>(config);
    kxtest::instance(kInstance);
    ASSERT_EQ(APIConnect(kInstance, board->ip()), 1u);
  }
  void TearDown() override { APIDisconnect(kInstance); }

  std::unique_ptr<EmulatedBoard> board;
};

TEST_F(SamplingPointExport, ReadsBackWhatAPIChangeBERPhaseWrote) {
  connect(7279);
  const struct {
    std::uint32_t channel;
    std::uint8_t phase;
    std::uint8_t row;
  } cases[] = {{0, 0, 0}, {1, 64, 128}, {3, 127, 255}, {2, 17, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channel);
    ASSERT_EQ(APIChangeBERPhase(kInstance, c.channel, c.phase, c.row), 1u);
    // Both outputs start at -1, so a value the export never wrote fails the comparison.
    std::int32_t phase = -1, row = -1;
    ASSERT_EQ(KXBert_SamplingPoint(kInstance, c.channel, &phase, &row), 1);
    EXPECT_EQ(phase, c.phase);
    EXPECT_EQ(row, c.row);
  }
}

// Each board model in the cases is connected in turn and disconnected again before the next
// connect replaces the board.
TEST_F(SamplingPointExport, GivesThePowerUpPointOfEachSamplingGrid) {
  // Mid-UI on the eye's centre: phase 64 of 129 steps, or 32 of 64.
  const struct {
    std::uint16_t boardId;
    std::int32_t phase;
  } cases[] = {{7279, 64}, {9101, 32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.boardId);
    connect(c.boardId);
    std::int32_t phase = -1, row = -1;
    ASSERT_EQ(KXBert_SamplingPoint(kInstance, 0, &phase, &row), 1);
    EXPECT_EQ(phase, c.phase);
    EXPECT_EQ(row, 128);
    APIDisconnect(kInstance);
  }
}

TEST_F(SamplingPointExport, TheBitBetweenPhaseAndThresholdIsNotPartOfThePhase) {
  // The phase field is bits 6..0: a register holding bit 7 too (row 0x40,
  // phase 0x45) still names phase step 0x45.
  connect(7279);
  // 0x40C5 holds row 0x40 in the high byte and 0xC5 in the low byte; 0xC5 & 0x7F is 0x45, so bit 7
  // must be masked off the phase.
  std::uint16_t value = 0x40C5;
  // The raw value goes straight into the register, bypassing APIChangeBERPhase.
  ASSERT_EQ(APIAccessBoardRegister(kInstance, 1, 0, kSamplingPointRegister, &value), 1u);
  std::int32_t phase = -1, row = -1;
  ASSERT_EQ(KXBert_SamplingPoint(kInstance, 0, &phase, &row), 1);
  EXPECT_EQ(phase, 0x45);
  EXPECT_EQ(row, 0x40);
}

TEST_F(SamplingPointExport, RefusesNullPointersChannelsAndALostBoard) {
  connect(7279);
  std::int32_t phase = -1, row = -1;
  // Cleared here so the empty check further down covers only the refused calls.
  board->clearRequests();
  EXPECT_EQ(KXBert_SamplingPoint(kInstance, 0, nullptr, &row), 0);
  EXPECT_EQ(KXBert_SamplingPoint(kInstance, 0, &phase, nullptr), 0);
  EXPECT_EQ(lastFailure(), "refused argument");
  EXPECT_TRUE(board->requests().empty());
  EXPECT_EQ(KXBert_SamplingPoint(kInstance, 8, &phase, &row), 0);
  EXPECT_EQ(lastFailure(), "no such channel");
  // Instance 32 is refused; the outputs must keep their -1 sentinels.
  EXPECT_EQ(KXBert_SamplingPoint(32, 0, &phase, &row), 0);
  EXPECT_EQ(phase, -1);
  EXPECT_EQ(row, -1);

  // With the board off the call fails and still leaves both outputs unwritten.
  board->powerOff();
  EXPECT_EQ(KXBert_SamplingPoint(kInstance, 0, &phase, &row), 0);
  EXPECT_EQ(phase, -1);
  EXPECT_FALSE(lastFailure().empty());
}

}  // namespace
