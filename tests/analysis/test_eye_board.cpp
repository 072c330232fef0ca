// The eye analysis against an emulated board: the fast diamond the board
// answers in 0x30C and its conversion on each board family, and the level
// scale.
#include <gtest/gtest.h>

#include <vector>

#include "board_test.h"

namespace {

using kxtest::readOf;
using kxtest::writeOf;

constexpr std::uint32_t kInstance = 23;
constexpr double kRate = 25.0;
// The board takes a rate register value of 1000 or more as the rate in Mb/s.
constexpr std::uint16_t kRateRegister = 517;
constexpr std::uint16_t kRateMbps = 25000;
constexpr std::uint16_t kEyeCapture = 0x30C;

class EyeOnABoard : public kxtest::BoardTest {
 protected:
  EyeOnABoard() : BoardTest(kInstance) {}

  // A board whose channels the library knows at kRate, channel `channel`
  // running at it and locked on its own looped-back pattern.
  void connectLocked(std::uint16_t boardId, std::uint32_t channel, std::map<std::uint16_t, std::uint16_t> revisions = {}) {
    connectWithRates(boardId, std::vector<double>(4, kRate), std::move(revisions));
    std::uint16_t rate = kRateMbps;
    ASSERT_EQ(APIAccessBoardRegister(kInstance, 1, static_cast<std::uint16_t>(channel), kRateRegister, &rate), 1u);
    ASSERT_EQ(emulator().channelLineRate(channel), kRate);
    ASSERT_EQ(APISetPRBSPattern(kInstance, channel, 3, 0, 0, 0), 1u);
    ASSERT_TRUE(emulator().patternLocked(channel));
    ASSERT_NE(APIPRBSVerfication(kInstance, channel), 0u);
    board->clearRequests();
  }
  // What the board answers in 0x30C of a bank now, read without a capture.
  std::uint16_t diamondRegister(std::uint16_t bank) {
    std::uint16_t value = 0;
    EXPECT_EQ(APIAccessBoardRegister(kInstance, 0, bank, kEyeCapture, &value), 1u);
    return value;
  }
};

TEST_F(EyeOnABoard, FastDiamondWritesZeroToTheEyeCaptureThenReadsTheBoardsEyeSize) {
  struct Case {
    std::uint16_t boardId;
    std::uint32_t channel;
    std::map<std::uint16_t, std::uint16_t> revisions;
    std::uint16_t bank;
    double eyeScale;
    double rowStepMv;  // for that eye scale
    double phaseSteps;
  };
  const Case cases[] = {
      {9457, 0, {}, 0, 1.0, 1.5, 129},
      // The 9775's rows are half its vertical step, here its eye scale.
      {9775, 1, {}, 1, 3.0, 1.5, 65},
      // The 9101 serves channel 1 from channel 0 with revision bit 6.
      {9101, 1, {{57, 0x40}}, 0, 2.0, 2.0, 65},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.boardId);
    connectLocked(c.boardId, c.bank, c.revisions);
    api().calibration().eyeScale(c.bank) = c.eyeScale;
    double width = -1, height = -1;
    ASSERT_EQ(APIFastDiamond(kInstance, c.channel, &width, &height), 1u);
    EXPECT_EQ(boardAccesses(), (std::vector{writeOf(c.bank, kEyeCapture, 0), readOf(c.bank, kEyeCapture)}));

    const std::uint16_t diamond = diamondRegister(c.bank);
    ASSERT_NE(diamond, 0u) << "a locked link has an open eye";
    const double unitIntervalPs = 1000.0 / kRate;
    EXPECT_DOUBLE_EQ(height, (diamond >> 8) * c.rowStepMv);
    EXPECT_DOUBLE_EQ(width, (diamond & 0xFF) / c.phaseSteps * unitIntervalPs);
    EXPECT_GT(width, unitIntervalPs / 4);
    EXPECT_LT(width, unitIntervalPs);
    APIDisconnect(kInstance);
  }
}

TEST_F(EyeOnABoard, FastDiamondOfAnUnlockedChannelIsEmpty) {
  // Channel 1 runs at no rate: nothing to lock on, no eye.
  connectLocked(9457, 0);
  ASSERT_EQ(APIPRBSVerfication(kInstance, 1), 0u);
  double width = -1, height = -1;
  EXPECT_EQ(APIFastDiamond(kInstance, 1, &width, &height), 1u);
  EXPECT_EQ(width, 0.0);
  EXPECT_EQ(height, 0.0);
}

TEST_F(EyeOnABoard, FastDiamondWithBadArgumentsFailsWithoutAnAccess) {
  connectWithRates(9457, std::vector<double>(4, kRate));
  double width = -1, height = -1;
  EXPECT_EQ(APIFastDiamond(kInstance, 8, &width, &height), 0u);
  EXPECT_EQ(APIFastDiamond(kInstance, 0, nullptr, &height), 0u);
  EXPECT_EQ(APIFastDiamond(kInstance, 0, &width, nullptr), 0u);
  EXPECT_EQ(width, -1.0);
  EXPECT_EQ(height, -1.0);
  EXPECT_TRUE(accesses().empty());
}

TEST_F(EyeOnABoard, LevelScaleFollowsThePolynomialOrTheMeasuredEyeScale) {
  connect(9457);
  EXPECT_NEAR(api().LevelScale(0, 25.0), 11.98, 0.005);
  EXPECT_NEAR(api().LevelScale(0, 0.0), 6.495886904, 1e-12);
  EXPECT_EQ(api().LevelScale(8, 25.0), 0.0);
  APIDisconnect(kInstance);

  for (std::uint16_t boardId : {9775, 9101}) {
    SCOPED_TRACE(boardId);
    connect(boardId);
    api().calibration().eyeScale(2) = 7.25;
    EXPECT_EQ(api().LevelScale(2, 25.0), 7.25);
    APIDisconnect(kInstance);
  }
}

}  // namespace
