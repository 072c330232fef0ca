// The scan pages as the host decodes them: horizontal bathtubs with their
// adaptive gate words, the four-channel page, the full sweep, vertical
// bathtubs, eye captures of both layouts with the fast diamond, and the PAM4
// histogram and SNR. Each page is decoded here from the wire bytes with the
// host's own formulas and compared with the board's link model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "board_client.h"

namespace simtest {
namespace {

constexpr unsigned kLineRate = 517;
constexpr std::uint16_t kRateMbps = 10312;  // 1.5 mV threshold steps
constexpr unsigned kGateLow = 0x300;
constexpr unsigned kGateHigh = 0x301;
constexpr unsigned kSamplingPoint = 0x30A;
constexpr unsigned kEyeCapture = 0x30C;
constexpr unsigned kPam4Snr = 0x30E;
constexpr double kThresholdStepMv = 1.5;
constexpr int kCentreRow = 128;

// ---- Words, as the host reads them (board_client.h builds the requests) ------

std::uint32_t word(const Reply& page, std::size_t w) { return page[2 * w] | (page[2 * w + 1] << 8); }
std::uint32_t count32(const Reply& page, std::size_t firstWord) {
  return word(page, firstWord + 1) * 65536u + word(page, firstWord);
}

// Counting noise: binomial, so within a few standard deviations of the
// expected count (sqrt of it bounds the deviation from above).
bool withinCountingNoise(double observed, double expected) {
  return std::abs(observed - expected) <= 6 * std::sqrt(expected) + 3;
}

kxsim::BoardConfig scanConfig(std::uint16_t boardId, std::uint64_t seed = 1) {
  kxsim::BoardConfig config = boardConfig(boardId);
  config.link.amplitudeMv = 300;  // levels at +-150 mV, inside the +-192 mV the rows reach
  // Jitter narrow enough that the first and last phase steps sit on the mean crossings.
  config.link.rjPs = 0.5;
  config.link.djPs = 4.0;
  config.link.seed = seed;
  return config;
}

// Every channel at 10.312 Gb/s, so every channel locks looped back.
struct ScanBoard : ConnectedBoard {
  explicit ScanBoard(const kxsim::BoardConfig& config) : ConnectedBoard(config) {
    for (int channel = 0; channel < emulator.channelCount(); ++channel)
      host->writeRegister(channel, kLineRate, kRateMbps);
  }

  void setGate(std::uint32_t gate) {
    host->writeRegister(0, kGateHigh, static_cast<std::uint16_t>(gate >> 16));
    host->writeRegister(0, kGateLow, static_cast<std::uint16_t>(gate & 0xFFFF));
  }

  void setSamplingPoint(unsigned channel, unsigned phaseStep, int thresholdStep) {
    // The threshold byte is a row, the eye's centre at row 128.
    const auto row = static_cast<std::uint8_t>(128 + thresholdStep);
    host->writeRegister(channel, kSamplingPoint, static_cast<std::uint16_t>((row << 8) | phaseStep));
  }
};

// ---- Horizontal bathtub, 129-step boards ------------------------------------

struct GatedPoint {
  std::uint32_t errors;
  std::uint32_t gateWord;
  double bits() const { return gateWord == 1 ? 25000.0 : 25000.0 * 10 * gateWord; }
  double ber() const { return errors / (gateWord == 1 ? 1.0 : 10.0 * gateWord) / 25000; }
};

std::vector<GatedPoint> decodeOrdinaryBathtub(const Reply& page) {
  std::vector<GatedPoint> points(129);
  for (std::size_t i = 0; i < points.size(); ++i) points[i] = {word(page, 2 * i), word(page, 2 * i + 1)};
  return points;
}

TEST(HorizontalBathtub, OrdinaryBoardPageFollowsTheModelWithAnAdaptiveGate) {
  ScanBoard board(scanConfig(7279));
  board.setGate(100000);  // the most a point may spend: gate word 10000
  const auto points = decodeOrdinaryBathtub(board.host->exchange(scanResultRequest(1)));
  const auto expected = board.emulator.expectedBathtub(1);
  ASSERT_EQ(expected.size(), 129u);

  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_TRUE(withinCountingNoise(points[i].errors, expected[i] * points[i].bits()))
        << "step " << i << ": " << points[i].ber() << " against " << expected[i];
    EXPECT_LT(points[i].errors, 65535u) << "step " << i << " saturated its word";
    EXPECT_GE(points[i].gateWord, 1u);
    EXPECT_LE(points[i].gateWord, 10000u) << "step " << i << " spent more than the host's gate";
  }
  EXPECT_NEAR(points[0].ber(), 0.25, 0.02) << "the mean crossing";
  EXPECT_NEAR(points[128].ber(), 0.25, 0.02);
  EXPECT_EQ(points[0].gateWord, 1u) << "a high ratio needs no more than one unit";
  EXPECT_EQ(points[64].errors, 0u) << "the eye's opening";
  EXPECT_EQ(points[64].gateWord, 10000u) << "an error-free point spends the whole gate";

  // The walls: the gate word grows and the ratio falls from each crossing
  // into the eye, as long as errors are still counted.
  for (std::size_t i = 1; i <= 64; ++i) {
    EXPECT_GE(points[i].gateWord, points[i - 1].gateWord) << "left wall, step " << i;
    EXPECT_GE(points[128 - i].gateWord, points[129 - i].gateWord) << "right wall, step " << 128 - i;
    if (points[i].errors > 0) {
      EXPECT_LT(points[i].ber(), points[i - 1].ber()) << "left wall, step " << i;
    }
    if (points[128 - i].errors > 0) {
      EXPECT_LT(points[128 - i].ber(), points[129 - i].ber()) << "right wall, step " << 128 - i;
    }
  }
  const auto deep = std::count_if(points.begin(), points.end(), [](const GatedPoint& p) { return p.gateWord > 1; });
  EXPECT_GT(deep, 20) << "points in the walls counted longer than one unit";
}

TEST(HorizontalBathtub, HostGateBelowTenUnitsKeepsEveryPointAtOneUnit) {
  ScanBoard board(scanConfig(7279));
  board.setGate(5);
  for (const GatedPoint& point : decodeOrdinaryBathtub(board.host->exchange(scanResultRequest(0)))) {
    EXPECT_EQ(point.gateWord, 1u);
  }
}

TEST(HorizontalBathtub, FollowsTheThresholdOfTheSamplingPoint) {
  ScanBoard board(scanConfig(7279));
  board.setGate(100000);
  board.setSamplingPoint(0, 64, 98);  // 147 mV: 1.5 noise rms under the upper level
  const auto points = decodeOrdinaryBathtub(board.host->exchange(scanResultRequest(0)));
  const auto expected = board.emulator.expectedBathtub(0);
  EXPECT_GT(expected[64], 1e-2) << "the threshold lifts the whole curve";
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_TRUE(withinCountingNoise(points[i].errors, expected[i] * points[i].bits())) << "step " << i;
  }
}

// ---- Horizontal bathtub, 64-step boards and the four-channel page ---------------

TEST(HorizontalBathtub, SixtyFourStepBoardsCountThirtyTwoBitsOverTheHostsGate) {
  for (const std::uint16_t boardId : {7883, 9775, 9101}) {
    ScanBoard board(scanConfig(boardId));
    board.setGate(100000);  // 10^6 bits a point
    const Reply page = board.host->exchange(scanResultRequest(2));
    const auto expected = board.emulator.expectedBathtub(2);
    ASSERT_EQ(expected.size(), 64u) << boardId;
    for (std::size_t i = 0; i < 64; ++i) {
      EXPECT_TRUE(withinCountingNoise(count32(page, 2 * i), expected[i] * 100000 * 10)) << boardId << " step " << i;
    }
    EXPECT_NEAR(count32(page, 0) / (100000.0 * 10), 0.25, 0.01) << boardId;
    EXPECT_GT(count32(page, 0), 65535u) << boardId << ": a count wider than 16 bits";
    EXPECT_EQ(count32(page, 64), 0u) << boardId << ": mid-UI";
    for (std::size_t w = 128; w < 512; ++w) ASSERT_EQ(word(page, w), 0u) << boardId << " word " << w;
  }
}

TEST(HorizontalBathtub, FourChannelPageHoldsEachLockedChannelInItsBlock) {
  ScanBoard board(scanConfig(9101));
  board.setGate(1000);
  board.emulator.setChannelUnlocked(2, true);
  const Reply page = board.host->exchange(scanResultRequest(4));
  for (unsigned channel = 0; channel < 4; ++channel) {
    const auto expected = board.emulator.expectedBathtub(channel);
    for (std::size_t i = 0; i < 64; ++i) {
      const std::uint32_t count = count32(page, 128 * channel + 2 * i);
      if (channel == 2) {
        ASSERT_EQ(count, 0u) << "an unlocked channel is not scanned";
        continue;
      }
      EXPECT_TRUE(withinCountingNoise(count, expected[i] * 1000 * 10)) << "channel " << channel << " step " << i;
    }
  }
}

// ---- Full sweep -------------------------------------------------------------

TEST(FullSweep, CountsEveryPhaseStepOverTheWholeGate) {
  ScanBoard board(scanConfig(7279));
  const std::uint32_t gate = 4000;  // 10^8 bits a point
  board.setGate(gate);
  const Reply page = board.host->exchange(sweepRequest(3));
  const auto expected = board.emulator.expectedBathtub(3);
  for (std::size_t i = 0; i < 129; ++i) {
    const double ber = count32(page, 2 * i) / (gate * 25000.0);
    EXPECT_TRUE(withinCountingNoise(count32(page, 2 * i), expected[i] * gate * 25000.0))
        << "step " << i << ": " << ber << " against " << expected[i];
  }
  EXPECT_NEAR(count32(page, 128 * 2) / (gate * 25000.0), 0.25, 0.01);
  EXPECT_EQ(count32(page, 64 * 2), 0u);
}

// ---- Vertical bathtub -------------------------------------------------------

struct VerticalCase {
  std::uint16_t boardId;
  bool thirtyTwoBit;
  double bitsPerRow;
  double swingMv;  // levels 100 rows either side of the centre
};

TEST(VerticalBathtub, RowsAtTheCurrentPhaseFollowTheModel) {
  // Rows of 1.5 mV on the 7279, of 1 mV on the 9101.
  const VerticalCase cases[] = {{7279, false, 25000, 300}, {9101, true, 10000, 200}};
  for (const VerticalCase& c : cases) {
    kxsim::BoardConfig config = scanConfig(c.boardId);
    config.link.amplitudeMv = c.swingMv;
    ScanBoard board(config);
    const unsigned midUi = c.boardId == 9101 ? 32 : 64;
    const Reply page = board.host->exchange(verticalRequest(1));
    const auto expected = board.emulator.expectedVerticalBathtub(1);
    ASSERT_EQ(expected.size(), 256u);
    std::vector<double> ber(256);
    for (std::size_t i = 0; i < 256; ++i) {
      const std::uint32_t count = c.thirtyTwoBit ? count32(page, 2 * i) : word(page, i);
      ber[i] = count / c.bitsPerRow;
      EXPECT_TRUE(withinCountingNoise(count, expected[i] * c.bitsPerRow)) << c.boardId << " row " << i;
    }
    EXPECT_EQ(ber[kCentreRow], 0.0) << c.boardId << ": the eye's centre";
    EXPECT_NEAR(ber[0], 0.5, 0.03) << c.boardId << ": a threshold below the lower level";
    EXPECT_NEAR(ber[255], 0.5, 0.03) << c.boardId;
    EXPECT_NEAR(ber[kCentreRow + 100], 0.25, 0.03) << c.boardId << ": on the upper level";

    // Off mid-UI the timing errors add a floor under the level walls.
    board.setSamplingPoint(1, midUi / 8, 0);
    const auto nearCrossing = board.emulator.expectedVerticalBathtub(1);
    EXPECT_GT(nearCrossing[kCentreRow], expected[kCentreRow]) << c.boardId;
    const Reply moved = board.host->exchange(verticalRequest(1));
    for (std::size_t i = 0; i < 256; ++i) {
      const std::uint32_t count = c.thirtyTwoBit ? count32(moved, 2 * i) : word(moved, i);
      EXPECT_TRUE(withinCountingNoise(count, nearCrossing[i] * c.bitsPerRow)) << c.boardId << " row " << i;
    }
  }
}

// ---- Eye capture --------------------------------------------------------------

// The fast diamond from the model: rows open at mid-UI, steps open on the
// centre row, at a ratio of at most 1e-3.
std::uint16_t modelDiamond(const std::vector<double>& eye, unsigned steps) {
  unsigned height = 0;
  unsigned width = 0;
  for (unsigned row = 0; row < 256; ++row) height += eye[row * steps + steps / 2] <= 1e-3;
  for (unsigned step = 0; step < steps; ++step) width += eye[kCentreRow * steps + step] <= 1e-3;
  return static_cast<std::uint16_t>(std::min(height, 255u) << 8 | std::min(width, 255u));
}

TEST(EyeCapture, OrdinaryBoardPagesAreRowsOfTheModelsEye) {
  ScanBoard board(scanConfig(7279));
  EXPECT_EQ(board.host->readRegister(0, kEyeCapture), 0) << "no eye data before a capture";
  board.host->writeRegister(0, kEyeCapture, 0);
  const std::uint16_t diamond = board.host->readRegister(0, kEyeCapture);
  const auto eye = board.emulator.expectedEye(0);
  ASSERT_EQ(eye.size(), 256u * 129);
  EXPECT_EQ(diamond, modelDiamond(eye, 129));
  EXPECT_GT(diamond >> 8, 150) << "about 2 x 130 mV of 1.5 mV rows";
  EXPECT_GT(diamond & 0xFF, 80) << "most of a 97 ps unit interval";

  std::size_t openCells = 0;
  for (unsigned row = 0; row < 256; ++row) {
    const Reply page = board.host->exchange(capturePageRequest(0, row));
    for (unsigned column = 0; column < 128; ++column) {
      const unsigned phaseStep = 128 - column;  // the host's time axis: (128 - c) x phase step
      const double expected = eye[row * 129 + phaseStep];
      ASSERT_TRUE(withinCountingNoise(word(page, column), expected * 25000))
          << "row " << row << " column " << column << ": " << word(page, column) / 25000.0 << " against " << expected;
      // Where even one error in the capture would be a one-in-10^8 chance.
      if (expected * 25000 < 1e-8) {
        ASSERT_EQ(word(page, column), 0u) << "row " << row << " column " << column;
        ++openCells;
      }
    }
    for (unsigned w = 128; w < 512; ++w) ASSERT_EQ(word(page, w), 0u) << "row " << row << " word " << w;
  }
  EXPECT_GT(openCells, 10000u) << "the eye's open region";
  EXPECT_EQ(word(board.host->exchange(capturePageRequest(0, kCentreRow)), 64), 0u) << "the eye's centre";
}

TEST(EyeCapture, SixtyFourStepPagesArePhaseStepsOfThirtyTwoBitCounts) {
  ScanBoard board(scanConfig(9101));
  board.setGate(1000);  // what the host writes: 10,000 bits a cell
  const auto eye = board.emulator.expectedEye(3);
  ASSERT_EQ(eye.size(), 256u * 64);
  for (unsigned step = 0; step < 64; ++step) {
    const Reply page = board.host->exchange(capturePageRequest(3, step));
    for (unsigned row = 0; row < 256; ++row) {
      ASSERT_TRUE(withinCountingNoise(count32(page, 2 * row), eye[row * 64 + step] * 10000))
          << "step " << step << " row " << row;
    }
    if (step == 32) {
      EXPECT_EQ(count32(page, 2 * kCentreRow), 0u) << "the eye's centre";
    }
    if (step == 0) {
      EXPECT_NEAR(count32(page, 2 * kCentreRow) / 10000.0, 0.25, 0.03) << "the crossing";
    }
  }
  board.host->writeRegister(3, kEyeCapture, 1);
  EXPECT_EQ(board.host->readRegister(3, kEyeCapture), modelDiamond(eye, 64));
}

TEST(EyeCapture, ChannelWithoutLockHasNoEyeData) {
  ScanBoard board(scanConfig(7279));
  board.host->writeRegister(1, kEyeCapture, 0);
  ASSERT_NE(board.host->readRegister(1, kEyeCapture), 0);
  board.emulator.setChannelUnlocked(1, true);
  board.host->writeRegister(1, kEyeCapture, 0);
  EXPECT_EQ(board.host->readRegister(1, kEyeCapture), 0) << "a capture without lock drops the old eye";
  EXPECT_TRUE(board.emulator.expectedEye(1).empty());
  const Reply page = board.host->exchange(capturePageRequest(1, kCentreRow));
  EXPECT_TRUE(std::all_of(page.begin(), page.end(), [](std::uint8_t b) { return b == 0; }));
  for (const Request& request : {scanResultRequest(1), sweepRequest(1), verticalRequest(1)}) {
    const Reply empty = board.host->exchange(request);
    EXPECT_TRUE(std::all_of(empty.begin(), empty.end(), [](std::uint8_t b) { return b == 0; }));
  }
}

// ---- PAM4 histogram and SNR ----------------------------------------------------

struct Peak {
  double meanUnits;
  double sigmaUnits;
  double symbols;
};

// Mean and spread of the bins within one unit of a level, with the bin
// width's own variance (1/16 unit wide bins) taken out.
Peak peakAround(const std::vector<double>& counts, const std::vector<double>& levels, double level) {
  double n = 0;
  double sum = 0;
  double squares = 0;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    if (std::abs(levels[i] - level) >= 1) continue;
    n += counts[i];
    sum += counts[i] * levels[i];
    squares += counts[i] * levels[i] * levels[i];
  }
  const double mean = sum / n;
  const double binVariance = (1.0 / 16) * (1.0 / 16) / 12;
  return {mean, std::sqrt(squares / n - mean * mean - binVariance), n};
}

TEST(Pam4, HistogramHasFourPeaksAtTheModelsLevelsAndTheSnrMatchesThem) {
  kxsim::BoardConfig config = scanConfig(9101);
  config.link.noiseMv = 8;  // 0.16 of the 50 mV unit: peaks a few bins wide
  ScanBoard board(config);
  board.emulator.setPam4Signalling(0, true);
  const Reply page = board.host->exchange(scanResultRequest(0));

  std::vector<double> counts(160);
  std::vector<double> levels(160);
  for (std::size_t i = 0; i < 160; ++i) {
    counts[i] = static_cast<std::int32_t>(count32(page, 2 * i));
    levels[i] = i / 16.0 - 5.0;
  }
  const auto expected = board.emulator.expectedPam4Histogram(0);
  ASSERT_EQ(expected.size(), 160u);
  for (std::size_t i = 0; i < 160; ++i) {
    EXPECT_GE(counts[i], 0) << "bin " << i;
    EXPECT_TRUE(withinCountingNoise(counts[i], expected[i])) << "bin " << i;
  }

  // The peaks: local maxima standing well above their surroundings.
  std::vector<double> peakLevels;
  for (std::size_t i = 1; i + 1 < 160; ++i) {
    if (counts[i] > counts[i - 1] && counts[i] >= counts[i + 1] && counts[i] > 10000) peakLevels.push_back(levels[i]);
  }
  EXPECT_EQ(peakLevels, (std::vector<double>{-3, -1, 1, 3}));

  double spacing = 0;
  double sigma = 0;
  Peak previous{};
  for (const double level : {-3.0, -1.0, 1.0, 3.0}) {
    const Peak peak = peakAround(counts, levels, level);
    EXPECT_NEAR(peak.meanUnits, level, 0.01);
    EXPECT_NEAR(peak.sigmaUnits, 8.0 / 50, 0.01) << "the link's noise in units of a sixth of the swing";
    EXPECT_NEAR(peak.symbols, (1 << 20) / 4.0, 3000) << "a quarter of the symbols each";
    if (level > -3) spacing += (peak.meanUnits - previous.meanUnits) / 3;
    sigma += peak.sigmaUnits / 4;
    previous = peak;
  }
  const double snrFromHistogram = 20 * std::log10(spacing / sigma);
  const double snr = board.host->readRegister(0, kPam4Snr) / 10.0;
  EXPECT_NEAR(snr, 20 * std::log10(100.0 / 8), 0.051) << "spacing 100 mV over 8 mV rms";
  EXPECT_NEAR(snr, snrFromHistogram, 0.3);

  board.emulator.setPam4Signalling(0, false);
  EXPECT_EQ(board.host->readRegister(0, kPam4Snr), 0u) << "an NRZ receiver has no PAM4 figure";
  board.setGate(1000);
  const Reply bathtub = board.host->exchange(scanResultRequest(0));
  EXPECT_NEAR(count32(bathtub, 0) / 10000.0, 0.25, 0.03) << "back to the bathtub: its crossing";
  EXPECT_EQ(count32(bathtub, 64), 0u) << "and its opening";
}

// ---- Repeatability --------------------------------------------------------------

std::vector<Reply> scanEverything(std::uint64_t seed) {
  ScanBoard board(scanConfig(7279, seed));
  board.setGate(100000);
  std::vector<Reply> pages{board.host->exchange(scanResultRequest(0)), board.host->exchange(sweepRequest(0)),
                           board.host->exchange(verticalRequest(0))};
  board.host->writeRegister(0, kEyeCapture, 0);
  for (const unsigned row : {64u, 128u, 200u}) pages.push_back(board.host->exchange(capturePageRequest(0, row)));
  return pages;
}

TEST(ScanNoise, IsTheSameForASeedAndDiffersBetweenSeeds) {
  const auto first = scanEverything(7);
  EXPECT_EQ(first, scanEverything(7));
  const auto other = scanEverything(8);
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_NE(first[i], other[i]) << "page " << i;
}

TEST(ScanNoise, RepeatableScansCountTheSameScanAfterScan) {
  // The same scans twice on one board: the second draws on where the
  // first left the noise, unless the board makes its scans repeatable.
  for (const bool repeatable : {false, true}) {
    ScanBoard board(scanConfig(7279, 7));
    board.emulator.setRepeatableScans(repeatable);
    board.setGate(100000);
    const auto scanAll = [&board] {
      std::vector<Reply> pages{board.host->exchange(scanResultRequest(0)), board.host->exchange(sweepRequest(0)),
                               board.host->exchange(verticalRequest(0))};
      board.host->writeRegister(0, kEyeCapture, 0);
      pages.push_back(board.host->exchange(capturePageRequest(0, 128)));
      return pages;
    };
    const auto first = scanAll();
    const auto second = scanAll();
    for (std::size_t i = 0; i < first.size(); ++i) {
      if (repeatable)
        EXPECT_EQ(first[i], second[i]) << "page " << i;
      else
        EXPECT_NE(first[i], second[i]) << "page " << i;
    }
  }
}

}  // namespace
}  // namespace simtest
