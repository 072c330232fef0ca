// The link model on its own: the eye's bit-error ratio from jitter and
// noise, pattern lock along the path, FEC and the counting noise.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>

#include "link/counting_noise.h"
#include "link/eye_model.h"
#include "link/fec.h"
#include "link/link_model.h"

namespace {

using kxsim::EyeModel;
using kxsim::LinkModel;
using kxsim::LinkParameters;
using kxsim::SamplingPoint;

// Gaussian tail Q(z), the chance that a standard normal exceeds z, computed through erfc. q(0) is
// 0.5 and q(3) is about 1.35e-3.
double q(double z) { return 0.5 * std::erfc(z / std::sqrt(2.0)); }

// A four-channel link whose line rates a test sets, every receiver's clock
// recovery locked.
struct FourChannelLink {
  // rates is declared before link, so it is filled before link is built. The rate lambda captures
  // this and reads rates on every call, so a test that later changes rates[c] changes what the
  // link sees. rates.at throws for any channel outside 0..3. The second lambda reports every
  // receiver's clock recovery as locked.
  explicit FourChannelLink(double rateGbps = 10.3125, kxsim::CableMap cables = {}, LinkParameters parameters = {})
      : rates{{0, rateGbps}, {1, rateGbps}, {2, rateGbps}, {3, rateGbps}},
        link(4, parameters, std::move(cables), [this](unsigned c) { return rates.at(c); },
             [](unsigned) { return true; }) {}

  // std::nullopt stands for a channel with no line rate; the PatternLock cases use it to drop
  // lock.
  std::map<unsigned, std::optional<double>> rates;
  LinkModel link;
};

// A link with fixed jitter, narrow beside a 10 Gb/s unit interval, for the
// checks that count on its exact figures.
const LinkParameters kNarrowLink{.rjPs = 0.5, .djPs = 4.0};

// ---- The eye ----------------------------------------------------------------

class CleanEye : public ::testing::TestWithParam<double> {};

// The phases are in unit intervals, so the same bounds must hold at every instantiated rate.
TEST_P(CleanEye, IsOpenMidUiAndReadsHalfTheTransitionDensityOnTheCrossings) {
  FourChannelLink board(GetParam());
  ASSERT_TRUE(board.link.patternLocked(0));
  EXPECT_LT(board.link.ber(0, {.phaseUi = 0.5, .thresholdMv = 0}), 1e-15);
  // On a mean crossing the sample takes either bit with equal chance, and
  // only the half of the bits that differ from their neighbour can be wrong.
  EXPECT_NEAR(board.link.ber(0, {.phaseUi = 0.0, .thresholdMv = 0}), kxsim::kTransitionDensity / 2, 1e-9);
  // The phase wraps, so 1.0 is the next crossing and gives the same ratio as 0.0.
  EXPECT_NEAR(board.link.ber(0, {.phaseUi = 1.0, .thresholdMv = 0}), kxsim::kTransitionDensity / 2, 1e-9);
  // The default eye stays open over most of the unit interval.
  EXPECT_LT(board.link.ber(0, {.phaseUi = 0.25, .thresholdMv = 0}), 1e-12);
  EXPECT_LT(board.link.ber(0, {.phaseUi = 0.75, .thresholdMv = 0}), 1e-12);
}

INSTANTIATE_TEST_SUITE_P(LineRates, CleanEye, ::testing::Values(10.3125, 25.78125));

// A board started without a description: its first bathtub must find points
// to fit on both walls, whatever the model's phase steps and the rate.
struct WallCase {
  double rateGbps;
  int phaseSteps;  // a unit interval's, as the model samples it
};

class DefaultLinkWalls : public ::testing::TestWithParam<WallCase> {};

// Counts the phase steps strictly between the two crossings whose BER falls in the fit window
// (1e-12, 1e-3]. Mid-UI points are below 1e-15, so they never count.
TEST_P(DefaultLinkWalls, SpanSeveralPhaseStepsBetweenTheFitWindowsBounds) {
  const WallCase c = GetParam();
  FourChannelLink board(c.rateGbps);
  ASSERT_TRUE(board.link.patternLocked(0));
  EXPECT_LT(board.link.ber(0, {.phaseUi = 0.5, .thresholdMv = 0}), 1e-15) << "an open eye";
  int left = 0;
  int right = 0;
  for (int step = 1; step < c.phaseSteps; ++step) {
    const double ber = board.link.ber(0, {.phaseUi = static_cast<double>(step) / c.phaseSteps, .thresholdMv = 0});
    // 2 * step < phaseSteps splits the steps into halves without division. With 64 steps, step 31
    // counts left and step 32 right; with 129 steps, step 64 counts left and step 65 right.
    if (ber > 1e-12 && ber <= 1e-3) ++(2 * step < c.phaseSteps ? left : right);
  }
  EXPECT_GE(left, 3);
  EXPECT_GE(right, 3);
}

INSTANTIATE_TEST_SUITE_P(RatesAndSteps, DefaultLinkWalls,
                         ::testing::Values(WallCase{10.0, 64}, WallCase{10.3125, 64}, WallCase{25.78125, 64},
                                           WallCase{1.25, 129}, WallCase{10.3125, 129}, WallCase{25.78125, 129},
                                           WallCase{53.125, 129}),
                         [](const auto& info) {
                           // Names come from the rate in Mb/s, truncated: 10.3125 gives 10312.5,
                           // so "10312Mbps_64steps". Each name stays unique and uses only letters,
                           // digits and underscores.
                           return std::to_string(static_cast<int>(info.param.rateGbps * 1000)) + "Mbps_" +
                                  std::to_string(info.param.phaseSteps) + "steps";
                         });

TEST(DefaultLink, ItsJitterFollowsTheUnitIntervalUnlessGivenInPs) {
  for (const double rate : {10.0, 25.0}) {
    SCOPED_TRACE(rate);
    // Unit interval in ps from a rate in Gb/s: 10 gives 100 ps and 25 gives 40 ps. With no jitter
    // given, RJ and DJ scale with it by the default UI fractions.
    const double unitInterval = 1000.0 / rate;
    FourChannelLink unset(rate);
    EXPECT_NEAR(unset.link.lockedEye(0)->rjRmsPs, kxsim::kDefaultRjUi * unitInterval, 1e-12);
    EXPECT_NEAR(unset.link.lockedEye(0)->djPpPs, kxsim::kDefaultDjUi * unitInterval, 1e-12);
    // Setting djPs to 0.0 must differ from leaving it unset: zero is kept as given rather than
    // replaced by the UI-based default.
    FourChannelLink given(rate, {}, {.rjPs = 1.0, .djPs = 0.0});
    EXPECT_EQ(given.link.lockedEye(0)->rjRmsPs, 1.0);
    EXPECT_EQ(given.link.lockedEye(0)->djPpPs, 0.0) << "a jitter of 0 ps is a value, not the default";
  }
}

TEST(EyeModel, FollowsTheDualDiracBathtubAndTheGaussianLevels) {
  // Dual-Dirac picture: DJ of 6 ps peak to peak becomes two impulses at ±3 ps, each spread by 2 ps
  // rms of RJ; the levels sit at ±50 mV with 10 mV rms noise.
  EyeModel eye{.unitIntervalPs = 100, .rjRmsPs = 2, .djPpPs = 6, .eyeAmplitudeMv = 100, .noiseRmsMv = 10};
  const double t = 12;  // ps from the left crossing
  // The sample lies 12 ps after the left crossing, which is phase 0.12 of the 100 ps UI. The left
  // wall averages Q at (12-3)/2 = 4.5 and (12+3)/2 = 7.5 sigma; the right wall measures from 100 -
  // 12 = 88 ps. The expected timing ratio is half their sum.
  const double leftWall = 0.5 * (q((t - 3) / 2) + q((t + 3) / 2));
  const double rightWall = 0.5 * (q((100 - t - 3) / 2) + q((100 - t + 3) / 2));
  EXPECT_NEAR(eye.timingErrorRatio(0.12), 0.5 * (leftWall + rightWall), 1e-12);

  const double v = 20;  // mV above the centre
  // A threshold 20 mV up is (50-20)/10 = 3 sigma from the top level and 7 sigma from the bottom;
  // each level is sent half the time, so the two tails are averaged.
  EXPECT_NEAR(eye.levelErrorRatio(v), 0.5 * (q((50 - v) / 10) + q((50 + v) / 10)), 1e-15);
  EXPECT_DOUBLE_EQ(eye.levelErrorRatio(-v), eye.levelErrorRatio(v));
  // At 1000 mV, Q for the top level is about 1 and for the bottom about 0, so the ratio settles at
  // 0.5.
  EXPECT_NEAR(eye.levelErrorRatio(1000), 0.5, 1e-12) << "far above the top level every zero reads as a zero, every one wrong";

  const double pt = eye.timingErrorRatio(0.12);
  const double pv = eye.levelErrorRatio(v);
  // A bit is wrong when exactly one of the two errors strikes, because a timing error and a level
  // error together cancel. The two are combined as independent events.
  EXPECT_NEAR(eye.ber(0.12, v), pt * (1 - pv) + (1 - pt) * pv, 1e-15);
}

TEST(EyeModel, InsertedErrorsAddToAnOpenEyeAndCannotPassOneHalf) {
  EyeModel eye{.unitIntervalPs = 100, .rjRmsPs = 1, .eyeAmplitudeMv = 400, .noiseRmsMv = 2,
               .insertedErrorRatio = 1e-3};
  // At mid-UI the open eye adds nothing, so the inserted ratio comes through unchanged.
  EXPECT_NEAR(eye.ber(0.5, 0), 1e-3, 1e-12);
  // At the crossing the eye alone gives 0.25. Combining by "exactly one error" gives 0.25 × (1 -
  // 1e-3) + 1e-3 × 0.75, which stays at or below 0.5 whenever both inputs do.
  EXPECT_NEAR(eye.ber(0.0, 0), 0.25 * (1 - 1e-3) + 1e-3 * 0.75, 1e-9);
}

// Phase 0.2 is about 19.4 ps into the 96.97 ps UI. The ratio must rise strictly with each larger
// SJ; previous starts at -1, so the first case passes whatever its ratio.
TEST(EyeModel, SinusoidalJitterClosesTheEyeMoreTheLargerItIs) {
  double previous = -1;
  for (const double sjPp : {0.0, 10.0, 20.0, 40.0, 60.0}) {
    const EyeModel eye{.unitIntervalPs = 96.97, .rjRmsPs = 0.5, .djPpPs = 4, .sjPpPs = sjPp,
                       .eyeAmplitudeMv = 400, .noiseRmsMv = 2};
    const double ber = eye.ber(0.2, 0);
    EXPECT_GT(ber, previous) << "SJ " << sjPp << " ps";
    previous = ber;
  }
  // The arcsine's edge: 30 ps of SJ peak plus 2 ps of DJ reach 32 ps; the
  // sample 19.4 ps in sees the crossing often.
  EXPECT_GT(previous, 1e-3);
}

TEST(EyeModel, TheLinksTransitionTimeClosesItsEyeTowardsTheLevels) {
  FourChannelLink instant(10, {}, {.rjPs = 0.5, .djPs = 4.0, .transitionPs = 0});
  FourChannelLink edged(10, {}, {.rjPs = 0.5, .djPs = 4.0, .transitionPs = 40});
  // 400 mV of swing: 150 mV up, the edges pass 15 ps off their crossings.
  const SamplingPoint nearLevel{.phaseUi = 0.15, .thresholdMv = 150};
  // With instant edges, a 150 mV threshold at 0.15 UI sees only the settled levels, so the eye
  // stays open.
  EXPECT_LT(instant.link.ber(0, nearLevel), 1e-15);
  EXPECT_GT(edged.link.ber(0, nearLevel), 1e-3) << "a rising edge still on its way up";
  const SamplingPoint onCentre{.phaseUi = 0.15, .thresholdMv = 0};
  // At a 0 mV threshold the edges cross at their nominal times whatever their slope, so both links
  // must give exactly the same ratio.
  EXPECT_EQ(edged.link.ber(0, onCentre), instant.link.ber(0, onCentre));
  EXPECT_THROW(edged.link.setParameters({.transitionPs = -1}), std::invalid_argument);
  // NaN is tested on its own because it fails every ordered comparison, so a check such as value <
  // 0 would let it through.
  EXPECT_THROW(edged.link.setParameters({.transitionPs = NAN}), std::invalid_argument);
}

// ---- Pattern lock along the path --------------------------------------------

TEST(PatternLock, NeedsSignalRateAndTheExpectedPattern) {
  // Each case starts from a fresh default link and applies one change through a captureless
  // lambda, which converts to the function pointer held in change.
  struct Case {
    const char* what;
    void (*change)(FourChannelLink&);
    bool locked;
  };
  const Case cases[] = {
      {"as powered up", [](FourChannelLink&) {}, true},
      {"no rate", [](FourChannelLink& b) { b.rates[0] = std::nullopt; }, false},
      {"transmitter off", [](FourChannelLink& b) { b.link.editTransmitter(0).enabled = false; }, false},
      {"receiver off", [](FourChannelLink& b) { b.link.editReceiver(0).enabled = false; }, false},
      {"other pattern", [](FourChannelLink& b) { b.link.editTransmitter(0).pattern.code = 3; }, false},
      {"other option", [](FourChannelLink& b) { b.link.editReceiver(0).expected.option2 = 1; }, false},
      {"inverted", [](FourChannelLink& b) { b.link.editTransmitter(0).pattern.inverted = true; }, false},
      {"user words of a PRBS", [](FourChannelLink& b) { b.link.editTransmitter(0).pattern.userWords[0] = 7; }, true},
      {"other user words",
       [](FourChannelLink& b) {
         // Code 6 with user words that differ only in the last word must break lock, while the
         // same words below keep it. On a PRBS code, user words are ignored, as the case above
         // shows.
         b.link.editTransmitter(0).pattern = {.code = 6, .userWords = {1, 2, 3}};
         b.link.editReceiver(0).expected = {.code = 6, .userWords = {1, 2, 4}};
       },
       false},
      {"same user words",
       [](FourChannelLink& b) {
         b.link.editTransmitter(0).pattern = {.code = 6, .userWords = {1, 2, 3}};
         b.link.editReceiver(0).expected = {.code = 6, .userWords = {1, 2, 3}};
       },
       true},
      {"no swing left", [](FourChannelLink& b) { b.link.editTransmitter(0).postEmphasisPercent = 200; }, false},
      {"inserted errors", [](FourChannelLink& b) { b.link.editTransmitter(0).insertedErrorRatio = 0.01; }, true},
  };
  for (const Case& c : cases) {
    FourChannelLink board;
    c.change(board);
    EXPECT_EQ(board.link.patternLocked(0), c.locked) << c.what;
    if (!c.locked) {
      // Every unlocked case must report the fixed kUnlockedBer at a default sampling point, not a
      // figure taken from the eye.
      EXPECT_EQ(board.link.ber(0, {}), LinkModel::kUnlockedBer) << c.what;
    }
  }
}

TEST(PatternLock, FollowsTheCables) {
  // Cables 0→1, 1→0 and 2→3. No cable feeds channel 2, and channel 3 is fed by cable rather than
  // by its own transmitter.
  FourChannelLink board(10.3125, {{0, 1}, {1, 0}, {2, 3}});
  // A block's pattern registers set its generator and its detector together.
  const auto selectPattern = [&](unsigned channel, std::uint16_t code) {
    board.link.editTransmitter(channel).pattern.code = code;
    board.link.editReceiver(channel).expected.code = code;
  };
  selectPattern(0, 2);
  // transmitterFeeding names the channel whose transmitter reaches this receiver, or nothing when
  // none does.
  EXPECT_EQ(board.link.transmitterFeeding(1), 0u);
  EXPECT_FALSE(board.link.patternLocked(1)) << "channel 0 sends code 2, channel 1 expects code 0";
  EXPECT_FALSE(board.link.patternLocked(0)) << "channel 1 sends code 0, channel 0 expects code 2";
  selectPattern(1, 2);
  EXPECT_TRUE(board.link.patternLocked(0));
  EXPECT_TRUE(board.link.patternLocked(1));

  EXPECT_FALSE(board.link.transmitterFeeding(2).has_value()) << "channel 2's transmitter goes to channel 3";
  EXPECT_FALSE(board.link.patternLocked(2));
  EXPECT_TRUE(board.link.patternLocked(3)) << "the cable wins over channel 3's own loopback";

  // Changing only channel 0's rate breaks channel 1's lock, so the transmitter and receiver rates
  // must match. The rate lambda reads this map live.
  board.rates[0] = 25.78125;
  EXPECT_FALSE(board.link.patternLocked(1)) << "a transmitter at another rate";
}

TEST(CableMap, RefusesWhatNoBoardCanBeWiredAs) {
  // The second argument is the channel count, so channel 2 on a two-channel board and channel 4 on
  // a four-channel board are out of range; an empty result means the map is valid.
  EXPECT_FALSE(kxsim::cableMapProblem({{0, 1}, {1, 0}}, 2).has_value());
  EXPECT_TRUE(kxsim::cableMapProblem({{0, 2}}, 2).has_value());
  EXPECT_TRUE(kxsim::cableMapProblem({{4, 0}}, 4).has_value());
  EXPECT_TRUE(kxsim::cableMapProblem({{0, 1}, {2, 1}}, 4).has_value()) << "two cables into one receiver";
  FourChannelLink board;
  // The link's setters refuse the same problems by throwing invalid_argument.
  EXPECT_THROW(board.link.setCables({{0, 9}}), std::invalid_argument);
  EXPECT_THROW(board.link.setParameters({.rjPs = -1}), std::invalid_argument);
  EXPECT_THROW(board.link.setParameters({.amplitudeMv = 0}), std::invalid_argument);
}

TEST(Stressors, AddToTheBaseJitterAndNoise) {
  // kNarrowLink fixes the base jitter at 0.5 ps RJ and 4 ps DJ, so the stressor sums below can be
  // written out exactly.
  FourChannelLink board(10.3125, {}, kNarrowLink);
  const SamplingPoint offCentre{.phaseUi = 0.15, .thresholdMv = 0};
  const double clean = board.link.ber(0, offCentre);

  board.link.editTransmitter(0).stressors = {.sjPpPs = 40, .sjFrequencyHz = 0};
  // SJ at 0 Hz is a constant phase shift that clock recovery follows, so the ratio is unchanged.
  // At 100 MHz it is not followed, and the ratio must grow more than a thousandfold.
  EXPECT_NEAR(board.link.ber(0, offCentre), clean, 1e-15) << "a static phase offset is tracked";
  board.link.editTransmitter(0).stressors = {.sjPpPs = 40, .sjFrequencyHz = 100e6};
  EXPECT_GT(board.link.ber(0, offCentre), 1e3 * clean + 1e-9);

  board.link.editTransmitter(0).stressors = {.pmRjRmsPs = 3};
  // Random stressors add in quadrature: 0.5 and 3 ps rms give about 3.04 ps. Bounded jitter adds
  // to DJ linearly, 4 + 10 = 14 ps. AM noise adds in quadrature to the 2 mV base, giving about
  // 20.1 mV.
  EXPECT_NEAR(board.link.lockedEye(0)->rjRmsPs, std::hypot(0.5, 3.0), 1e-12);
  board.link.editTransmitter(0).stressors = {.bujPpPs = 10};
  EXPECT_NEAR(board.link.lockedEye(0)->djPpPs, 14, 1e-12);
  board.link.editTransmitter(0).stressors = {.amRjRmsMv = 20};
  EXPECT_NEAR(board.link.lockedEye(0)->noiseRmsMv, std::hypot(2.0, 20.0), 1e-12);

  // Clock modulation appears as its own fmPpPs term on the locked eye.
  board.link.setClockModulation({.deviationPpm = 400, .frequencyHz = 50e6});
  EXPECT_GT(board.link.lockedEye(0)->fmPpPs, 0.1);
}

// ---- FEC and counting noise ---------------------------------------------------

TEST(Fec, CorrectsSparseErrorsAndGivesUpOnDenseOnes) {
  // For a bit-error ratio, returns the fraction of codewords that are corrected and the fraction
  // beyond correction; a zero ratio gives zero for both.
  const auto clean = kxsim::fecCodewordRatios(0);
  EXPECT_EQ(clean.corrected, 0);
  EXPECT_EQ(clean.uncorrectable, 0);

  // One bit in 10^5: about one codeword in 18 has one wrong symbol.
  const auto sparse = kxsim::fecCodewordRatios(1e-5);
  // The expectation takes 5440 bits a codeword: 1 - (1 - 1e-5)^5440 is about 0.053, one codeword
  // in about 18.
  EXPECT_NEAR(sparse.corrected, 1 - std::pow(1 - 1e-5, 5440), 1e-4);
  EXPECT_LT(sparse.uncorrectable, 1e-30);

  const auto dense = kxsim::fecCodewordRatios(1e-2);  // about 52 wrong symbols a codeword
  EXPECT_GT(dense.uncorrectable, 0.999);
  // The two fractions sum to 1, so practically no codeword arrives free of errors.
  EXPECT_NEAR(dense.corrected + dense.uncorrectable, 1, 1e-9);
}

TEST(CountingNoise, ScattersAroundTheExpectationAndRepeatsForASeed) {
  struct Case {
    std::uint64_t trials;
    double ratio;
  };
  // The cases span a small trial count, large counts at tiny, moderate and half ratios, and a
  // ratio just under 1.
  const Case cases[] = {{100, 0.3}, {25'000'000, 1e-3}, {25'000'000, 2e-7}, {25'000'000, 0.5}, {1'000'000, 0.99999}};
  for (const Case& c : cases) {
    kxsim::CountingNoise noise(1, 0);
    const double mean = static_cast<double>(c.trials) * c.ratio;
    // For 25e6 trials at 1e-3 the mean is 25000 and sigma is about 158. Averaging 200 draws
    // divides the spread by √200 ≈ 14.1. The bound allows five such standard errors plus 0.05 for
    // cases whose mean is near zero.
    const double sigma = std::sqrt(mean * (1 - c.ratio));
    double sum = 0;
    constexpr int kDraws = 200;
    for (int i = 0; i < kDraws; ++i) {
      const auto count = noise.binomial(c.trials, c.ratio);
      ASSERT_LE(count, c.trials);
      sum += static_cast<double>(count);
    }
    EXPECT_NEAR(sum / kDraws, mean, 5 * sigma / std::sqrt(kDraws) + 0.05) << c.trials << " at " << c.ratio;
  }

  // Generators built with the same arguments give the same draw, and a change in the first
  // argument gives another. Ratios 0 and 1 must return exactly 0 and all trials.
  kxsim::CountingNoise a(7, 3), b(7, 3), other(8, 3);
  const auto first = a.binomial(1'000'000'000, 1e-4);
  EXPECT_EQ(first, b.binomial(1'000'000'000, 1e-4));
  EXPECT_NE(first, other.binomial(1'000'000'000, 1e-4));
  EXPECT_EQ(a.binomial(5, 0), 0u);
  EXPECT_EQ(a.binomial(5, 1), 5u);
}

}  // namespace
