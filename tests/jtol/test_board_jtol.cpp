// A jitter tolerance run on an emulated board through the library's exports:
// the measured curve against the link model's exact one, real-time counting,
// a stop in the middle, and the runs that cannot measure. Dwells are short
// (a target of 1e-6 counts 3 million bits), so a run takes seconds.
#include <gtest/gtest.h>

#include <KXBert_API.h>

#include <atomic>
#include <bit>
#include <vector>
#include <cmath>

#include "board_jtol.h"
#include "emulated_board.h"
#include "link/jitter_tolerance.h"

namespace {

using namespace kxbert::jtol;

constexpr std::uint32_t kInstance = 3;
constexpr double kRateGbps = 10;
constexpr std::uint16_t kRateMbps = 10000;
constexpr unsigned kLineRateRegister = 517;  // 1000 or more: the rate in Mb/s
constexpr unsigned kSjAmplitudeRegister = 1028;
constexpr double kPsPerCode = 0.025;          // the emulator's SJ code
constexpr double kTargetBer = 1e-6;
// Mid-UI, where a 9101's detector samples at power-up.
const kxsim::SamplingPoint kPowerUpSample{.phaseUi = 0.5, .thresholdMv = 0};

kxsim::LinkParameters linkWith(kxsim::ClockRecoveryLoop loop) {
  kxsim::LinkParameters link;
  link.rjPs = 2;
  link.djPs = 10;
  link.seed = 13;
  link.cdr = loop;
  return link;
}

// A 9101 whose four channels run at 10 Gb/s, each looped back and locked,
// with the library's instance connected to it.
class JtolBoard : public ::testing::Test {
 protected:
  void start(const kxsim::LinkParameters& link) {
    kxsim::BoardConfig config;
    config.boardId = 9101;
    config.link = link;
    config.storedLineRates = {kRateGbps, kRateGbps, kRateGbps, kRateGbps};
    board_ = std::make_unique<kxtest::EmulatedBoard>(config);
    for (unsigned c = 0; c < 4; ++c) board_->emulator().setRegister(c, kLineRateRegister, kRateMbps);
    kxtest::instance(kInstance);
    ASSERT_EQ(APIConnect(kInstance, board_->ip()), 1u);
  }
  void TearDown() override { APIDisconnect(kInstance); }

  JtolSettings settings() const {
    JtolSettings s;
    s.instance = kInstance;
    s.channel = 0;
    s.lineRateGbps = kRateGbps;
    s.targetBer = kTargetBer;
    s.psPerCode = kPsPerCode;
    s.settle = std::chrono::milliseconds(0);
    return s;
  }
  kxsim::Emulator& emulator() { return board_->emulator(); }

  JtolTemplate flat_{.name = "flat", .points = {{1e3, 0.1}}};
  std::atomic<bool> stop_{false};

 private:
  std::unique_ptr<kxtest::EmulatedBoard> board_;
};

TEST_F(JtolBoard, TheMeasuredCurveFollowsTheModelsExactOneForBothLoopOrders) {
  const struct {
    kxsim::ClockRecoveryLoop loop;
    std::vector<double> frequenciesHz;
  } cases[] = {
      {{.order = 1, .bandwidthDivider = 1667, .damping = 0.707}, {2e6, 1e7, 1e8}},
      {{.order = 2, .bandwidthDivider = 1667, .damping = 0.5}, {1e6, 5e6, 3e7}},
  };
  const double rangePs = 4095 * kPsPerCode;
  for (const auto& c : cases) {
    SCOPED_TRACE("order " + std::to_string(c.loop.order));
    const kxsim::LinkParameters link = linkWith(c.loop);
    start(link);
    BoardJtol engine(settings(), stop_);
    const JtolOutcome outcome = engine.run(c.frequenciesHz, flat_);
    ASSERT_EQ(outcome.status, JtolOutcome::Status::Complete) << outcome.problem;
    ASSERT_EQ(outcome.points.size(), c.frequenciesHz.size());
    for (const JtolPoint& p : outcome.points) {
      const double exactPs = kxsim::exactJitterTolerancePs(link, kRateGbps, kTargetBer, p.frequencyHz, kPowerUpSample);
      if (exactPs > 1.05 * rangePs) {
        EXPECT_TRUE(p.beyondRange) << p.frequencyHz << " Hz: exact " << exactPs << " ps";
        continue;
      }
      EXPECT_FALSE(p.beyondRange) << p.frequencyHz << " Hz";
      EXPECT_NEAR(p.tolerancePs, exactPs, std::max(kPsPerCode, 0.05 * exactPs)) << p.frequencyHz << " Hz";
      EXPECT_NEAR(p.toleranceUi, p.tolerancePs * kRateGbps / 1000, 1e-12);
      EXPECT_EQ(p.templateUi, 0.1);
    }
    EXPECT_EQ(emulator().registerValue(0, kSjAmplitudeRegister), 0) << "SJ off after the run";
    APIDisconnect(kInstance);
  }
}

TEST_F(JtolBoard, RealTimeCountingForLongDwellsFindsTheSameTolerance) {
  const kxsim::LinkParameters link = linkWith({});
  start(link);
  JtolSettings s = settings();
  s.realTimeAboveBits = 0;  // every dwell counts in real time
  s.realTimePoll = std::chrono::milliseconds(5);
  BoardJtol engine(s, stop_);
  const JtolOutcome outcome = engine.run({5e7}, flat_);
  ASSERT_EQ(outcome.status, JtolOutcome::Status::Complete) << outcome.problem;
  const double exactPs = kxsim::exactJitterTolerancePs(link, kRateGbps, kTargetBer, 5e7, kPowerUpSample);
  EXPECT_NEAR(outcome.points.at(0).tolerancePs, exactPs, 0.05 * exactPs);
}

TEST_F(JtolBoard, AStopKeepsWhatWasMeasuredAndTurnsTheSjOff) {
  start(linkWith({}));
  std::vector<JtolProgress> seen;
  BoardJtol engine(settings(), stop_, [&](const JtolProgress& p) {
    seen.push_back(p);
    // Well into the second frequency's search, with SJ on.
    if (p.frequencyIndex == 1 && p.code > 0 && seen.size() > 16) stop_.store(true);
  });
  const JtolOutcome outcome = engine.run({5e7, 1e8, 2e7}, flat_);
  EXPECT_EQ(outcome.status, JtolOutcome::Status::Stopped);
  ASSERT_EQ(outcome.points.size(), 1u);
  EXPECT_EQ(outcome.points[0].frequencyHz, 5e7);
  EXPECT_EQ(emulator().registerValue(0, kSjAmplitudeRegister), 0);
  // The progress named each amplitude tried, and a time left that shrank.
  ASSERT_GT(seen.size(), 2u);
  EXPECT_EQ(seen.front().frequencyCount, 3u);
  EXPECT_EQ(seen.front().code, 4095);
  EXPECT_NEAR(seen.front().amplitudePs, 4095 * kPsPerCode, 1e-9);
  EXPECT_LT(seen.back().secondsLeft, seen.front().secondsLeft);
}

// A calibration that writes 40 codes a ps in every band: the emulator's
// 0.025 ps a code, found again through the board.
TEST_F(JtolBoard, WithoutAScaleTheBoardsSjCalibrationTurnsCodesIntoPs) {
  start(linkWith({}));
  // Written straight into board memory: through the library it takes a
  // byte every 10 ms. Channel 0's state is the first double of the page at
  // 20430, band b's row of 7 doubles (x^4 .. x^0, then two others) at 20480 + 56 b.
  const auto doubleBytes = [](double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    std::vector<std::uint8_t> bytes(8);
    for (unsigned k = 0; k < 8; ++k) bytes[k] = static_cast<std::uint8_t>(bits >> (8 * k));
    return bytes;
  };
  emulator().writeMemory(20430, doubleBytes(2.0));
  for (std::uint32_t band = 0; band < 10; ++band) emulator().writeMemory(20480 + 56 * band + 8 * 3, doubleBytes(1 / kPsPerCode));
  JtolSettings s = settings();
  s.psPerCode = 0;
  const JtolOutcome outcome = BoardJtol(s, stop_).run({1e8}, flat_);
  ASSERT_EQ(outcome.status, JtolOutcome::Status::Complete) << outcome.problem;
  EXPECT_TRUE(outcome.calibrated);
  const JtolPoint& p = outcome.points.at(0);
  EXPECT_NEAR(p.tolerancePs, p.code * kPsPerCode, 1e-3 * kPsPerCode);
  EXPECT_EQ(emulator().registerValue(0, kSjAmplitudeRegister), 0);

  APIDisconnect(kInstance);
  start(linkWith({}));  // a fresh memory: no calibration
  const JtolOutcome unscaled = BoardJtol(s, stop_).run({1e8}, flat_);
  EXPECT_EQ(unscaled.status, JtolOutcome::Status::NoScale);
  EXPECT_NE(unscaled.problem.find("--sj-ps-per-code"), std::string::npos);
}

TEST_F(JtolBoard, ALinkItCannotMeasureEndsWithTheReasonAndNoPoints) {
  kxsim::LinkParameters noisy = linkWith({});
  noisy.rjPs = 9;  // misses 1e-6 at mid-UI without any SJ, but keeps lock
  start(noisy);
  const JtolOutcome fails = BoardJtol(settings(), stop_).run({1e7}, flat_);
  EXPECT_EQ(fails.status, JtolOutcome::Status::FailsWithoutSj);
  EXPECT_TRUE(fails.points.empty());
  APIDisconnect(kInstance);

  start(linkWith({}));
  emulator().setChannelUnlocked(0, true);
  const JtolOutcome unlocked = BoardJtol(settings(), stop_).run({1e7}, flat_);
  EXPECT_EQ(unlocked.status, JtolOutcome::Status::NoLock);
  EXPECT_NE(unlocked.problem.find("lock"), std::string::npos);
}

TEST_F(JtolBoard, ABoardThatStopsAnsweringEndsTheRunWithoutHanging) {
  start(linkWith({}));
  emulator().setFaults({.neverAnswerRequest = 40});
  const JtolOutcome outcome = BoardJtol(settings(), stop_).run({5e7, 1e8}, flat_);
  EXPECT_EQ(outcome.status, JtolOutcome::Status::BoardStopped);
  EXPECT_FALSE(outcome.problem.empty());
}

}  // namespace
