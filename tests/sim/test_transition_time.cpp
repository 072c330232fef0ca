// The edges' transition time: an edge passes a threshold above the centre
// late when it rises and early when it falls, so the eye closes towards the
// crossings as the threshold nears a level and stays as it was on the centre.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

#include "link/eye_model.h"
#include "link/jitter_truth.h"
#include "link/scan_model.h"

namespace {

using kxsim::EyeModel;
using kxsim::ScanModel;

double q(double z) { return 0.5 * std::erfc(z / std::sqrt(2.0)); }

// The z whose Gaussian tail is p.
double inverseQ(double p) {
  double low = 0;
  double high = 40;
  for (int i = 0; i < 200; ++i) {
    const double middle = (low + high) / 2;
    (q(middle) > p ? low : high) = middle;
  }
  return (low + high) / 2;
}

// Gaussian jitter alone, so each wall has a closed form; the levels at
// +-100 mV with so little noise that the level part stays far below the
// target wherever the tests sample.
EyeModel gaussianEye(double transitionPs) {
  return {.unitIntervalPs = 100, .rjRmsPs = 1, .eyeAmplitudeMv = 200, .noiseRmsMv = 0.5,
          .transitionPs = transitionPs};
}

TEST(TransitionTime, EdgesPassAThresholdInProportionToItsShareOfTheSwing) {
  struct Case {
    double thresholdMv;
    double displacementPs;  // 20 ps over 200 mV: 0.1 ps a mV, half the swing at most
  };
  const Case cases[] = {{0, 0}, {30, 3}, {-60, -6}, {100, 10}, {250, 10}, {-1000, -10}};
  const EyeModel eye = gaussianEye(20);
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(eye.edgeDisplacementPs(c.thresholdMv), c.displacementPs) << c.thresholdMv << " mV";
  }

  EyeModel swingless = eye;
  swingless.eyeAmplitudeMv = 0;
  EXPECT_EQ(swingless.edgeDisplacementPs(0.1), 10) << "without a swing every threshold is beyond a level";
  EXPECT_EQ(swingless.edgeDisplacementPs(-0.1), -10);
  EXPECT_EQ(swingless.edgeDisplacementPs(0), 0);
}

TEST(TransitionTime, NarrowsTheEyeByTwiceTheEdgesDisplacement) {
  constexpr double kTarget = 1e-12;
  const EyeModel eye = gaussianEye(20);
  const double sigma = eye.rjRmsPs;
  // On the centre both edges meet at the mean crossing: half the bits there
  // can be wrong, so each wall sits where Q reaches 2 x target.
  const double centreWidth = kxsim::jitterTruth(eye, kTarget, 0).eyeWidthPs;
  EXPECT_NEAR(centreWidth, 100 - 2 * sigma * inverseQ(2 * kTarget), 1e-6);

  // Off the centre only the edge that moves inwards closes a wall, and it
  // carries half of those bits: each wall moves in by |Delta| and sits where
  // Q reaches 4 x target.
  for (const double thresholdMv : {30.0, -60.0, 90.0}) {
    const double displacement = std::abs(eye.edgeDisplacementPs(thresholdMv));
    const double width = kxsim::jitterTruth(eye, kTarget, thresholdMv).eyeWidthPs;
    EXPECT_NEAR(width, 100 - 2 * displacement - 2 * sigma * inverseQ(4 * kTarget), 1e-6) << thresholdMv << " mV";
    EXPECT_NEAR(centreWidth - width, 2 * displacement, 0.25) << thresholdMv << " mV";
  }
}

TEST(TransitionTime, LeavesTheCentreThresholdAsItWas) {
  // Deterministic and sinusoidal jitter too: the centre must not depend on
  // the wall's shape.
  EyeModel edged{.unitIntervalPs = 96.97, .rjRmsPs = 1.5, .djPpPs = 8, .sjPpPs = 12,
                 .eyeAmplitudeMv = 300, .noiseRmsMv = 4, .transitionPs = 25};
  EyeModel instant = edged;
  instant.transitionPs = 0;
  for (int step = 0; step <= 64; ++step) {
    const double phase = step / 64.0;
    EXPECT_EQ(edged.ber(phase, 0), instant.ber(phase, 0)) << "phase " << phase;
    EXPECT_EQ(edged.timingErrorRatio(phase, 0), edged.timingErrorRatio(phase)) << "phase " << phase;
  }
  EXPECT_EQ(kxsim::jitterTruth(edged, 1e-12).eyeWidthPs, kxsim::jitterTruth(instant, 1e-12).eyeWidthPs);
}

// Open cells (BER at most 1e-3, as the fast diamond counts them) of one
// row of an eye map.
unsigned openCells(const std::vector<double>& map, unsigned steps, unsigned row) {
  unsigned open = 0;
  for (unsigned step = 0; step < steps; ++step) open += map[std::size_t{row} * steps + step] <= 1e-3;
  return open;
}

TEST(TransitionTime, ZeroKeepsTheRectangularEyeAndMoreClosesItTowardsTheLevels) {
  // 300 mV between the levels in 1.5 mV rows: the levels at rows 28 and 228.
  const kxsim::ScanGeometry geometry{.phaseStepsPerUi = 64, .thresholdStepMv = 1.5};
  const unsigned steps = geometry.phaseStepsPerUi;
  EyeModel eye{.unitIntervalPs = 100, .rjRmsPs = 1, .djPpPs = 4, .eyeAmplitudeMv = 300, .noiseRmsMv = 3};
  const unsigned centreRow = kxsim::kCentreRow;

  const auto rectangle = ScanModel(eye, geometry).eyeMap();
  for (const unsigned row : {48u, 90u, 166u, 208u}) {
    EXPECT_EQ(openCells(rectangle, steps, row), openCells(rectangle, steps, centreRow)) << "row " << row;
  }

  eye.transitionPs = 30;
  const auto edged = ScanModel(eye, geometry).eyeMap();
  EXPECT_EQ(openCells(edged, steps, centreRow), openCells(rectangle, steps, centreRow));
  // Row 208 is 120 mV up: edges 12 ps off their crossing, each wall about
  // 7.7 phase steps of 1.5625 ps in.
  EXPECT_NEAR(openCells(edged, steps, centreRow) - openCells(edged, steps, 208), 2 * 12 / 1.5625, 2.0);
  EXPECT_EQ(openCells(edged, steps, 208), openCells(edged, steps, 2 * centreRow - 208)) << "mirror rows";
  unsigned previous = openCells(edged, steps, centreRow);
  for (unsigned row = centreRow + 10; row <= 218; row += 10) {
    EXPECT_LE(openCells(edged, steps, row), previous) << "row " << row << " opens wider than the row below it";
    previous = openCells(edged, steps, row);
  }
  EXPECT_LT(previous, openCells(edged, steps, centreRow));
}

TEST(TransitionTime, ScansSampleTheSameEyeAsTheCounters) {
  // Rows beyond both levels (300 mV of swing, +-192 mV of rows) and sinusoidal
  // jitter, where the map shares timing rows between thresholds.
  struct Case {
    unsigned phaseSteps;
    double thresholdStepMv;
  };
  const Case cases[] = {{64, 1.5}, {129, 1.73}};
  const EyeModel eye{.unitIntervalPs = 96.97, .rjRmsPs = 1, .djPpPs = 6, .sjPpPs = 10,
                     .eyeAmplitudeMv = 300, .noiseRmsMv = 5, .insertedErrorRatio = 1e-9, .transitionPs = 20};
  for (const Case& c : cases) {
    const ScanModel scans(eye, {.phaseStepsPerUi = c.phaseSteps, .thresholdStepMv = c.thresholdStepMv});
    const auto map = scans.eyeMap();
    ASSERT_EQ(map.size(), std::size_t{kxsim::kThresholdRows} * c.phaseSteps);
    for (unsigned row = 0; row < kxsim::kThresholdRows; ++row) {
      const double thresholdMv = (int(row) - kxsim::kCentreRow) * c.thresholdStepMv;
      for (unsigned step = 0; step < c.phaseSteps; ++step) {
        ASSERT_EQ(map[std::size_t{row} * c.phaseSteps + step], eye.ber(double(step) / c.phaseSteps, thresholdMv))
            << c.phaseSteps << " steps, row " << row << " step " << step;
      }
    }
    const unsigned column = c.phaseSteps / 5;
    const auto vertical = scans.verticalBathtub(column);
    const auto horizontal = scans.horizontalBathtub(c.phaseSteps, 70);
    for (unsigned row = 0; row < kxsim::kThresholdRows; ++row) {
      EXPECT_EQ(vertical[row], map[std::size_t{row} * c.phaseSteps + column]) << "row " << row;
    }
    for (unsigned step = 0; step < c.phaseSteps; ++step) {
      EXPECT_EQ(horizontal[step], map[std::size_t{kxsim::kCentreRow + 70} * c.phaseSteps + step]) << "step " << step;
    }
  }
}

}  // namespace
