// Crossings on stored bathtubs and the four estimates built on them, with and
// without a dual-Dirac decomposition; and the measured curve the dual-Dirac
// exports hand back when the shape check refuses it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "analysis/bathtub_crossings.h"
#include "analysis/dual_dirac.h"
#include "analysis/jitter_decomposition.h"
#include "analysis/jitter_estimates.h"

namespace {

using kxbert::DualDirac;
using namespace kxbert::analysis;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// ---- Two-point crossings

TEST(TwoPointCrossing, FindsTheTargetOnTheLineLinearInBer) {
  struct Case {
    double x1, y1, x2, y2, target, expected;
  };
  const Case cases[] = {
      {10, 1e-6, 11, 1e-8, 1e-6, 10},                 // on the first point
      {10, 1e-6, 11, 1e-8, 1e-8, 11},                 // on the second
      {10, 1e-6, 11, 1e-8, 5.05e-7, 10.5},            // half way in BER, not in log BER
      {20, 1e-8, 19, 1e-6, 5.05e-7, 19.5},            // a right wall, searched downwards
      {3, 2e-5, 4, 2e-5, 2e-5, 3},                    // a flat pair stands at the target from its first point
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(TwoPointCrossing(c.x1, c.y1, c.x2, c.y2, c.target), c.expected)
        << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2 << " at " << c.target;
  }
}

// ---- Bathtub rows

// A stored row of `rowSize` entries: `points` measured, walls falling by a
// decade per point from 0.1 at both ends, zero in the opening and past the
// measured points.
std::vector<double> DecadeWalls(std::size_t rowSize, std::size_t points, int wallPoints) {
  std::vector<double> row(rowSize, 0.0);
  for (int i = 0; i < wallPoints; ++i) {
    const double ber = std::pow(10.0, -1 - i);
    row[std::size_t(i)] = ber;
    row[points - 1 - std::size_t(i)] = ber;
  }
  return row;
}

TEST(BathtubCrossings, LeftCrossingBetweenTwoStoredPointsLiesNearerTheOneWhoseBerIsNearer) {
  // 1e-6 at index 10 and 1e-8 at index 11: on the linear scale a target near
  // 1e-8 is almost all the way to index 11.
  std::vector<double> row(128, 0.0);
  for (int i = 0; i <= 10; ++i) row[std::size_t(i)] = std::pow(10.0, -double(i) * 0.6);
  row[10] = 1e-6;
  row[11] = 1e-8;
  row[120] = 1e-8;
  row[121] = 1e-6;
  row[122] = 1e-3;
  row[127] = 0.2;
  const auto crossings = bathtubCrossings(row, 128, 2e-8);
  ASSERT_TRUE(crossings.has_value());
  EXPECT_GT(crossings->lower, 10.5);
  EXPECT_LT(crossings->lower, 11);
  EXPECT_NEAR(crossings->lower, 10 + (2e-8 - 1e-6) / (1e-8 - 1e-6), 1e-12);
  EXPECT_NEAR(crossings->upper, 121 - (1e-6 - 2e-8) / (1e-6 - 1e-8), 1e-12);
}

TEST(BathtubCrossings, NoCrossingWhenAWallNeverReachesTheTarget) {
  const auto row = DecadeWalls(128, 128, 8);  // walls down to 1e-8
  EXPECT_TRUE(bathtubCrossings(row, 128, 1e-6).has_value());
  EXPECT_FALSE(bathtubCrossings(row, 128, 1e-9).has_value()) << "target below every stored BER";
  EXPECT_FALSE(bathtubCrossings(row, 128, 0.5).has_value()) << "target above every stored BER";
  EXPECT_FALSE(bathtubCrossings(row, 128, std::nan("")).has_value());

  auto leftOnly = row;
  std::fill(leftOnly.begin() + 64, leftOnly.end(), 0.0);
  EXPECT_FALSE(bathtubCrossings(leftOnly, 128, 1e-6).has_value()) << "no right wall";
}

TEST(BathtubCrossings, RightWallSearchNeverReadsPastTheRow) {
  // The search starts at index `points`, one past a row of 128: a value
  // there would bracket the target against the row's last entry.
  std::array<double, 129> buffer{};
  const std::span<const double> row(buffer.data(), 128);
  for (int i = 0; i < 6; ++i) buffer[std::size_t(i)] = std::pow(10.0, -1 - i);
  buffer[127] = 1e-9;  // a lone point past the opening
  buffer[128] = 0.5;   // not part of the row
  EXPECT_FALSE(bathtubCrossings(row, 128, 1e-6).has_value());
}

TEST(BathtubCrossings, SixtyFourPointRowsSearchOnlyTheirMeasuredPoints) {
  // The boards with 64 phase steps fill 64 entries of the 128; the right
  // wall starts at index 63.
  const auto row = DecadeWalls(128, 64, 8);
  const auto crossings = bathtubCrossings(row, 64, 1e-6);
  ASSERT_TRUE(crossings.has_value());
  EXPECT_DOUBLE_EQ(crossings->lower, 5);
  EXPECT_DOUBLE_EQ(crossings->upper, 58);
}

TEST(BathtubCrossings, AWallFlatAtTheTargetGivesAFiniteCrossing) {
  auto row = DecadeWalls(128, 128, 8);
  row[3] = 1e-4;
  row[4] = 1e-4;  // a quantized count repeats the level
  row[124] = 1e-4;
  row[123] = 1e-4;
  const auto crossings = bathtubCrossings(row, 128, 1e-4);
  ASSERT_TRUE(crossings.has_value());
  EXPECT_DOUBLE_EQ(crossings->lower, 3);
  EXPECT_DOUBLE_EQ(crossings->upper, 124);
}

TEST(VerticalCrossings, SearchRowsUpToTheTopmost) {
  std::vector<double> row(256, 0.0);
  for (int i = 0; i < 6; ++i) {
    row[std::size_t(i)] = std::pow(10.0, -1 - i);
    row[std::size_t(255 - i)] = std::pow(10.0, -1 - i);
  }
  const auto crossings = verticalCrossings(row, 1e-3);
  ASSERT_TRUE(crossings.has_value());
  EXPECT_DOUBLE_EQ(crossings->lower, 2);
  EXPECT_DOUBLE_EQ(crossings->upper, 253);
  EXPECT_FALSE(verticalCrossings(row, 1e-9).has_value());
  EXPECT_FALSE(verticalCrossings(std::span<const double>(row).first(200), 1e-3).has_value())
      << "a short row has no top wall";
}

// ---- Estimates

// A decomposition of walls that follow the dual-Dirac model, scanned at 129
// steps down to 1e-12.
struct Decomposed {
  explicit Decomposed(double lineRate, double rj, double dj) {
    const double ui = 1000 / lineRate;
    std::vector<double> position(DualDirac::kCurveCapacity, 0.0), ber(DualDirac::kCurveCapacity, 0.0);
    for (int i = 0; i < 129; ++i) {
      const double x = i * ui / 129;
      const double left = 0.25 * std::erfc((x - dj / 2) / (std::sqrt(2.0) * rj));
      const double right = 0.25 * std::erfc((ui - dj / 2 - x) / (std::sqrt(2.0) * rj));
      const double b = std::min(left + right, 0.5);
      position[std::size_t(i)] = x;
      ber[std::size_t(i)] = b < 1e-12 ? 0 : b;
    }
    fitted = analyser.Calculate(DualDirac::Orientation::Horizontal, lineRate, 129, position.data(), ber.data()) == 1;
  }
  DualDirac analyser;
  bool fitted = false;
};

constexpr double kLineRate = 10.3125;
constexpr double kUnitInterval = 1000 / kLineRate;

TEST(HorizontalEstimates, InterpolateOnTheStoredRowWithoutADecomposition) {
  const auto row = DecadeWalls(128, 128, 8);
  const HorizontalBathtubInputs in{.ber = row, .points = 128, .unitIntervalPs = kUnitInterval};
  // Crossings at 5 and 122 for 1e-6.
  EXPECT_NEAR(*totalJitterPs(in, 1e-6), kUnitInterval * (128 - (122 - 5)) / 128, 1e-9);
  EXPECT_NEAR(*deepEyeWidthPs(in, 1e-6), kUnitInterval * (122 - 5) / 128, 1e-9);
  EXPECT_FALSE(totalJitterPs(in, 1e-12).has_value()) << "below every stored BER";
  EXPECT_FALSE(deepEyeWidthPs(in, 1e-12).has_value());
}

TEST(HorizontalEstimates, DecompositionServesJitterUpTo1e4AndWidthAtAnyTarget) {
  const Decomposed d(kLineRate, 1.0, 8.0);
  ASSERT_TRUE(d.fitted);
  const auto row = DecadeWalls(128, 128, 8);
  const HorizontalBathtubInputs in{.ber = row, .points = 128, .unitIntervalPs = kUnitInterval,
                                   .decomposition = &d.analyser};
  const double tj12 = d.analyser.dj() + 14.069 * d.analyser.rj();
  struct Case {
    const char* what;
    double target;
    double jitter;  // NaN: no figure
    double width;
  };
  const double none = std::nan("");
  const Case cases[] = {
      // Deep below the stored row: only the decomposition reaches it.
      {"1e-12", 1e-12, tj12, kUnitInterval - tj12},
      // Below the K table: DJ alone.
      {"below 1e-15", 1e-16, d.analyser.dj(), kUnitInterval - d.analyser.dj()},
      // Above 1e-4 the jitter interpolates on the row (crossings 2 and 125)...
      {"1e-3", 1e-3, kUnitInterval * (128 - (125 - 2)) / 128.0, kUnitInterval - d.analyser.TotalJitterAtBer(1e-3)},
      // ...and above the table's first row the model's jitter is 0: a whole
      // unit interval of width.
      {"1e-2", 1e-2, kUnitInterval * (128 - (126 - 1)) / 128.0, kUnitInterval},
      // A target the row never reaches still has a width from the model.
      {"0.5", 0.5, none, kUnitInterval},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto jitter = totalJitterPs(in, c.target);
    ASSERT_EQ(jitter.has_value(), !std::isnan(c.jitter));
    if (jitter) {
      EXPECT_NEAR(*jitter, c.jitter, 1e-9);
    }
    const auto width = deepEyeWidthPs(in, c.target);
    ASSERT_TRUE(width.has_value());
    EXPECT_NEAR(*width, c.width, 1e-9);
  }
}

TEST(HorizontalEstimates, NoFigureWithoutAFiniteUnitInterval) {
  // A line rate of 0 makes the unit interval infinite.
  const Decomposed d(kLineRate, 1.0, 8.0);
  const auto row = DecadeWalls(128, 128, 8);
  for (const double ui : {kInfinity, 0.0, -kUnitInterval, std::nan("")}) {
    SCOPED_TRACE(ui);
    const HorizontalBathtubInputs plain{.ber = row, .points = 128, .unitIntervalPs = ui};
    EXPECT_FALSE(totalJitterPs(plain, 1e-6).has_value());
    EXPECT_FALSE(deepEyeWidthPs(plain, 1e-6).has_value());
    HorizontalBathtubInputs decomposed = plain;
    decomposed.decomposition = &d.analyser;
    EXPECT_FALSE(deepEyeWidthPs(decomposed, 1e-12).has_value());
  }
}

TEST(VerticalEstimates, LevelSpanWithoutADecompositionAndTheModelWithOne) {
  std::vector<double> row(256, 0.0);
  for (int i = 0; i < 6; ++i) {
    row[std::size_t(i)] = std::pow(10.0, -1 - i);
    row[std::size_t(255 - i)] = std::pow(10.0, -1 - i);
  }
  // Crossings at 2 and 253 for 1e-3: 251 rows of 2 mV.
  const double span = 251 * 2.0;
  const VerticalBathtubInputs plain{.ber = row, .rowStepMv = 2.0, .fullLevelSpan = 600};
  EXPECT_NEAR(*deepEyeHeightMv(plain, 1e-3), span, 1e-9);
  EXPECT_NEAR(*verticalNoiseMv(plain, 1e-3), 600 - span, 1e-9);
  EXPECT_FALSE(deepEyeHeightMv(plain, 1e-9).has_value());
  EXPECT_FALSE(verticalNoiseMv(plain, 1e-9).has_value());
  VerticalBathtubInputs badStep = plain;
  badStep.rowStepMv = kInfinity;
  EXPECT_FALSE(deepEyeHeightMv(badStep, 1e-3).has_value());

  const Decomposed d(kLineRate, 1.0, 8.0);
  VerticalBathtubInputs decomposed = plain;
  decomposed.decomposition = &d.analyser;
  EXPECT_NEAR(*verticalNoiseMv(decomposed, 1e-12), d.analyser.TotalJitterAtBer(1e-12), 1e-12);
  EXPECT_NEAR(*deepEyeHeightMv(decomposed, 1e-12), 600 - d.analyser.TotalJitterAtBer(1e-12), 1e-12);
  EXPECT_NEAR(*verticalNoiseMv(decomposed, 1e-3), 600 - span, 1e-9) << "above 1e-4 the noise interpolates";
  EXPECT_NEAR(*deepEyeHeightMv(decomposed, 1e-3), 600 - d.analyser.TotalJitterAtBer(1e-3), 1e-12);
}

// ---- The measured curve handed back on a refused shape

TEST(HandBackStoredCurve, CopiesTheNonzeroStoredPointsInPlaceAndZeroesTheRest) {
  std::array<double, 129> storedBer{}, storedPosition{};
  for (std::size_t i = 0; i < 129; ++i) {
    storedPosition[i] = 1.5 * double(i);
    storedBer[i] = (i < 5 || i > 120) ? 1e-3 : 0.0;
  }
  storedBer[128] = 0.25;  // past the 128 stored points
  std::vector<double> position(DualDirac::kCurveCapacity, 7.0), ber(DualDirac::kCurveCapacity, 7.0);
  handBackStoredCurve(std::span(storedPosition).first(128), std::span(storedBer).first(128), 129, position.data(),
                      ber.data());
  for (std::size_t i = 0; i < position.size(); ++i) {
    const bool copied = i < 5 || (i > 120 && i < 128);
    EXPECT_EQ(ber[i], copied ? 1e-3 : 0.0) << i;
    EXPECT_EQ(position[i], copied ? 1.5 * double(i) : 0.0) << i;
  }
}

}  // namespace
