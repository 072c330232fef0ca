// The eye analysis against an emulated board: the fast diamond the board
// answers in 0x30C and its conversion on each board family, the level
// scale, and the analysis of an eye scanned from the board's link model.
#include <gtest/gtest.h>

#include <vector>

#include "analysis/eye_measurements.h"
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
  void connectLocked(std::uint16_t boardId, std::uint32_t channel,
                     std::map<std::uint16_t, std::uint16_t> revisions = {}) {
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
  // Channel 1's receiver does not lock: no eye.
  connectLocked(9457, 0);
  emulator().setChannelUnlocked(1, true);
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
  EXPECT_NEAR(api().analysis().levelScale(0, 25.0), 11.98, 0.005);
  EXPECT_NEAR(api().analysis().levelScale(0, 0.0), 6.495886904, 1e-12);
  EXPECT_EQ(api().analysis().levelScale(8, 25.0), 0.0);
  APIDisconnect(kInstance);

  for (std::uint16_t boardId : {9775, 9101}) {
    SCOPED_TRACE(boardId);
    connect(boardId);
    api().calibration().eyeScale(2) = 7.25;
    EXPECT_EQ(api().analysis().levelScale(2, 25.0), 7.25);
    APIDisconnect(kInstance);
  }
}

// The library's eye map laid out from the board's exact ratios: column c is
// phase step 128 - c, row r threshold step r.
std::vector<double> ordinaryMapOf(const std::vector<double>& ratios) {
  constexpr std::size_t kSteps = 129;
  std::vector<double> map(256 * 128);
  for (std::size_t r = 0; r < 256; ++r) {
    for (std::size_t c = 0; c < 128; ++c) map[r * 128 + c] = ratios.at(r * kSteps + (128 - c));
  }
  return map;
}

TEST_F(EyeOnABoard, AScannedEyeIsMeasuredAndItsCentreSampledWhereTheBoardsEyeIsOpen) {
  connectLocked(9457, 0);
  std::vector<double> time(256 * 128), voltage(256 * 128), ber(256 * 128);
  ASSERT_EQ(APIGetEye(kInstance, 0, time.data(), voltage.data(), ber.data()), 1u);
  const auto ratios = emulator().expectedEye(0);
  ASSERT_EQ(ratios.size(), 256u * 129u);

  // The edges of the board's own eye, within the counting noise of a cell or two.
  constexpr double kThreshold = 1e-3;
  const double rowStepMv = api().calibration().eyeLevelStep();
  const auto expected = kxbert::analysis::eyeBoundsOf(
      kxbert::analysis::findOrdinaryEyeEdges(ordinaryMapOf(ratios), kThreshold), 128, kRate, rowStepMv);
  double left = 0, right = 0, bottom = 0, top = 0;
  ASSERT_EQ(APIGetEyeMeasurements(kInstance, 0, kThreshold, &left, &right, &bottom, &top), 1u);
  const double phaseStepPs = 1000.0 / kRate / 129;
  EXPECT_NEAR(left, expected.leftPs, 2 * phaseStepPs);
  EXPECT_NEAR(right, expected.rightPs, 2 * phaseStepPs);
  EXPECT_NEAR(bottom, expected.bottomMv, 2 * rowStepMv);
  EXPECT_NEAR(top, expected.topMv, 2 * rowStepMv);
  EXPECT_LT(left, right);

  // The centre search moved the scans' threshold and the sampling point (at
  // mid unit interval) to the level it found, and the board's eye is wide
  // open there.
  const double centre = api().measurements().eyeCenterLevel[0];
  const auto threshold = static_cast<std::uint16_t>(centre);
  std::vector<kxtest::RegisterAccess> samplingPointWrites;
  for (const auto& a : boardAccesses()) {
    if (a.write && (a.address == 0x30A || a.address == 0x30B)) samplingPointWrites.push_back(a);
  }
  EXPECT_EQ(samplingPointWrites, (std::vector{writeOf(0, 0x30B, threshold), writeOf(0, 0x30A, threshold << 8 | 64)}));
  EXPECT_NEAR(centre, 128, 10) << "a symmetric eye's walls centre on row 128, give or take a grid row";
  EXPECT_LT(ratios.at(threshold * 129 + 64), 1e-9);

  // Every measured point above the upper keep-out limit, and no other, is a hit.
  const double limitMv = 140.5 * rowStepMv;
  const auto& map = api().measurements().buffers().eyeBer[0];
  std::int32_t above = 0;
  for (std::size_t i = 128 * 141; i < 256 * 128; ++i) above += map[i] > 0 && map[i] != 1.0;
  ASSERT_GT(above, 0);
  EXPECT_EQ(APICalculateMaskMeasurements(kInstance, 0, -50, -40, -30, -20, -45, -25, 0, -1, 1, -1e9, limitMv, -1, 1),
            above);
}

TEST_F(EyeOnABoard, OnA64StepBoardTheMaskTestTakesThe64ColumnMapWithinOneUnitInterval) {
  connectLocked(9101, 0);
  std::vector<double> time(256 * 128), voltage(256 * 128), ber(256 * 128);
  ASSERT_EQ(APIGetEye(kInstance, 0, time.data(), voltage.data(), ber.data()), 1u);

  // Column c lies (64 - c) phase steps from the left, a step being a 64th
  // of the stored rate's unit interval (0.625 ps at 25 Gb/s): every column
  // lies within the unit interval of 40 ps. (A step of 10 Gb/s's 1.5625 ps
  // would push columns 0 to 38 out of it.) Rows are steps of the eye scale
  // (set here: the scan measures it from a monitor value this board does not
  // keep).
  api().calibration().eyeScale(0) = 2.0;
  const double rowStepMv = 2.0;
  const auto& map = api().measurements().buffers().eyeBer[0];
  std::int32_t above = 0;
  std::int32_t aboveInFirstColumns = 0;
  for (std::size_t r = 141; r < 256; ++r) {
    for (std::size_t c = 0; c < 64; ++c) {
      const bool measured = map[r * 64 + c] > 0 && map[r * 64 + c] != 1.0;
      above += measured;
      aboveInFirstColumns += measured && c < 39;
    }
  }
  ASSERT_GT(aboveInFirstColumns, 0);
  ASSERT_GT(above, 0);
  EXPECT_EQ(APICalculateMaskMeasurements(kInstance, 0, -50, -40, -30, -20, -45, -25, 0, -1, 1, -1e9, 140.5 * rowStepMv,
                                         -1, 1),
            above);
}

TEST_F(EyeOnABoard, WithoutALineRateAnEyeHasNoWidthToReport) {
  // The library knows no rate for channel 0; the board runs one all the same.
  connectWithRates(9457, {0.0, kRate, kRate, kRate});
  std::uint16_t rate = kRateMbps;
  ASSERT_EQ(APIAccessBoardRegister(kInstance, 1, 0, kRateRegister, &rate), 1u);
  ASSERT_EQ(APISetPRBSPattern(kInstance, 0, 3, 0, 0, 0), 1u);
  std::vector<double> time(256 * 128), voltage(256 * 128), ber(256 * 128);
  ASSERT_EQ(APIGetEye(kInstance, 0, time.data(), voltage.data(), ber.data()), 1u);
  ASSERT_TRUE(api().measurements().eyeCaptured[0]);
  board->clearRequests();

  double left = 7, right = 7, bottom = 7, top = 7;
  EXPECT_EQ(APIGetEyeMeasurements(kInstance, 0, 1e-3, &left, &right, &bottom, &top), 0u);
  for (double v : {left, right, bottom, top}) EXPECT_EQ(v, -1.0);
  double width = 7, height = 7;
  EXPECT_EQ(APIFastDiamond(kInstance, 0, &width, &height), 0u);
  EXPECT_EQ(width, 7.0);
  EXPECT_EQ(APICalculateMaskMeasurements(kInstance, 0, 10, 20, 30, 40, 15, 35, 100, 80, 120, 1e9, -1e9, 90, 110), 0);
  EXPECT_TRUE(accesses().empty());
}

TEST_F(EyeOnABoard, TheMaskTestCountsNothingWithoutAnEyeOrForABadChannel) {
  connectLocked(9457, 0);
  // Limits that make every measured point a hit.
  const auto everything = [](std::uint32_t channel) {
    return APICalculateMaskMeasurements(kInstance, channel, 10, 20, 30, 40, 15, 35, 100, 80, 120, 1e9, -1e9, 90, 110);
  };
  EXPECT_EQ(everything(0), 0);
  std::vector<double> time(256 * 128), voltage(256 * 128), ber(256 * 128);
  ASSERT_EQ(APIGetEye(kInstance, 0, time.data(), voltage.data(), ber.data()), 1u);
  EXPECT_GT(everything(0), 0);
  EXPECT_EQ(everything(8), 0);
  EXPECT_EQ(APICalculateMaskMeasurements(32, 0, 10, 20, 30, 40, 15, 35, 100, 80, 120, 1e9, -1e9, 90, 110), 0);
}

TEST_F(EyeOnABoard, OnA64StepBoardTheEyeIsMeasuredInRowsOfTheVerticalStepHalvedOnThe9775) {
  struct Case {
    std::uint16_t boardId;
    double eyeScale;
    double rowStepMv;
  };
  for (const Case& c : {Case{9101, 2.0, 2.0}, Case{9775, 3.0, 1.5}}) {
    SCOPED_TRACE(c.boardId);
    connectLocked(c.boardId, 0);
    std::vector<double> time(256 * 128), voltage(256 * 128), ber(256 * 128);
    ASSERT_EQ(APIGetEye(kInstance, 0, time.data(), voltage.data(), ber.data()), 1u);
    api().calibration().eyeScale(0) = c.eyeScale;

    constexpr double kThreshold = 1e-3;
    const auto& map = api().measurements().buffers().eyeBer[0];
    const auto edges = kxbert::analysis::findSixtyFourColumnEyeEdges(std::span(map).first(256 * 64), kThreshold);
    ASSERT_LT(edges.left, edges.right);
    ASSERT_LT(edges.bottom, edges.top);
    double left = 0, right = 0, bottom = 0, top = 0;
    ASSERT_EQ(APIGetEyeMeasurements(kInstance, 0, kThreshold, &left, &right, &bottom, &top), 1u);
    const double unitIntervalPs = 1000.0 / kRate;
    EXPECT_DOUBLE_EQ(left, (64 - edges.right) / 65.0 * unitIntervalPs);
    EXPECT_DOUBLE_EQ(right, (64 - edges.left) / 65.0 * unitIntervalPs);
    EXPECT_DOUBLE_EQ(bottom, edges.bottom * c.rowStepMv);
    EXPECT_DOUBLE_EQ(top, edges.top * c.rowStepMv);
    APIDisconnect(kInstance);
  }
}

}  // namespace
