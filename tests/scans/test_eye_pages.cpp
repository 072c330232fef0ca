// Eye capture pages and PAM4 histogram pages laid out for the caller, and
// the eye scale from an eye's open rows: on pages and maps built here.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "measurements/eye_pages.h"

namespace {

using kxbert::scans::CapturePage;

// Checks how eye capture pages turn into a cell map, how the eye scale follows from an eye's open
// rows, and how PAM4 histogram bins and SNR are read from pages built here. The helpers write
// little-endian 16-bit words and 32-bit counts into a page. Eye holds the time, voltage and ber
// arrays the layout functions fill. Each test builds pages or a ber map, calls one layout or scale
// function, and compares chosen cells against values worked out by hand.
constexpr double kPhaseStepPs = 0.3;
constexpr double kLevelStepMv = 1.5;

// Word n occupies bytes 2n and 2n+1, low byte first.
void putWord(CapturePage& page, std::size_t word, std::uint16_t value) {
  page[2 * word] = static_cast<std::uint8_t>(value & 0xFF);
  page[2 * word + 1] = static_cast<std::uint8_t>(value >> 8);
}
// A 32-bit count spans two words, low word first: 70000 becomes 4464 then 1.
void putCount(CapturePage& page, std::size_t firstWord, std::uint32_t count) {
  putWord(page, firstWord, static_cast<std::uint16_t>(count & 0xFFFF));
  putWord(page, firstWord + 1, static_cast<std::uint16_t>(count >> 16));
}

// Every cell starts at -7.0, so a cell the layout never writes stays at -7.0 and a test that
// checks it fails.
struct Eye {
  explicit Eye(std::size_t cells) : time(cells, -7.0), voltage(cells, -7.0), ber(cells, -7.0) {}
  kxbert::scans::EyeArrays arrays() { return {time, voltage, ber}; }
  std::vector<double> time, voltage, ber;
};

TEST(OrdinaryEyeLayout, RowPagesBecomeRowsWithTheTimeAxisRunningBackwards) {
  std::vector<CapturePage> pages(256);
  putWord(pages[10], 0, 50);
  putWord(pages[10], 127, 25000);
  putWord(pages[10], 128, 999);  // past the map's columns: never read
  putWord(pages[255], 64, 1);
  Eye eye(kxbert::kEyeCells);
  kxbert::scans::layOrdinaryEye(pages, kPhaseStepPs, kLevelStepMv, eye.arrays());

  struct Cell {
    std::size_t row, column;
    double time, voltage, ber;
  };
  // Column c gets time (128 - c) steps, so column 0 reads 128 steps and column 127 one step. Ber
  // is the word over 25000: 50 gives 0.002, 25000 gives 1.0, and a zero word gives 0.
  const Cell cells[] = {
      {10, 0, 128 * kPhaseStepPs, 10 * kLevelStepMv, 0.002},
      {10, 127, 1 * kPhaseStepPs, 10 * kLevelStepMv, 1.0},
      {11, 0, 128 * kPhaseStepPs, 11 * kLevelStepMv, 0.0},
      {255, 64, 64 * kPhaseStepPs, 255 * kLevelStepMv, 1 / 25000.0},
      {0, 127, 1 * kPhaseStepPs, 0.0, 0.0},
  };
  for (const Cell& c : cells) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " column " << c.column);
    const std::size_t i = c.row * 128 + c.column;
    EXPECT_DOUBLE_EQ(eye.time[i], c.time);
    EXPECT_DOUBLE_EQ(eye.voltage[i], c.voltage);
    EXPECT_DOUBLE_EQ(eye.ber[i], c.ber);
  }
}

// With no pages, time runs forwards (column 5 is 5 steps), while the page layout above runs it
// backwards.
TEST(OrdinaryEyeLayout, NoEyeDataIsSaturatedEverywhere) {
  Eye eye(kxbert::kEyeCells);
  kxbert::scans::layOrdinaryEyeWithoutData(kPhaseStepPs, kLevelStepMv, eye.arrays());
  for (const double ber : eye.ber) ASSERT_EQ(ber, 1.0);
  EXPECT_DOUBLE_EQ(eye.time[10 * 128 + 5], 5 * kPhaseStepPs);
  EXPECT_DOUBLE_EQ(eye.voltage[10 * 128 + 5], 10 * kLevelStepMv);
}

// Page p becomes column 63 - p at time p steps, and ber is the count over 10000: 70000 gives 7.0.
// Page 63 would map to column 0, which instead reads ber 1.0, so its 1234 never shows.
TEST(SixtyFourStepEyeLayout, PhasePagesBecomeColumnsFromTheRightAndColumnZeroIsUnmeasured) {
  std::vector<CapturePage> pages(64);
  putCount(pages[0], 2 * 7, 70000);  // a count past 16 bits, low word first
  putCount(pages[62], 2 * 7, 5);
  putCount(pages[63], 2 * 7, 1234);  // the page no column is made of
  Eye eye(kxbert::scans::kSixtyFourStepEyeCells);
  kxbert::scans::laySixtyFourStepEye(pages, 1.5625, 2.0, eye.arrays());

  struct Cell {
    std::size_t column;
    double time, ber;
  };
  const Cell cells[] = {
      {63, 0.0, 7.0},
      {1, 62 * 1.5625, 0.0005},
      {0, 63 * 1.5625, 1.0},
      {32, 31 * 1.5625, 0.0},
  };
  for (const Cell& c : cells) {
    SCOPED_TRACE(testing::Message() << "column " << c.column);
    const std::size_t i = 7 * 64 + c.column;
    EXPECT_DOUBLE_EQ(eye.time[i], c.time);
    EXPECT_DOUBLE_EQ(eye.voltage[i], 14.0);
    EXPECT_DOUBLE_EQ(eye.ber[i], c.ber);
  }
  // 256 rows of 64 columns give 16384 cells, and column 0 of each row reads 1.0.
  for (std::size_t row = 0; row < 256; ++row) ASSERT_EQ(eye.ber[row * 64], 1.0) << "row " << row;
  EXPECT_EQ(eye.ber.size(), 16384u);
}

TEST(EyeScale, OpenCellsAreFewErrorsButNotNoneOrSaturated) {
  struct Case {
    double ber;
    bool open;
  };
  // Open means a ber above 0 and below 0.08, or exactly 1.0.
  const Case cases[] = {{0.0, false}, {1e-9, true}, {0.0799, true}, {0.08, false}, {0.5, false}, {1.0, true}};
  for (const Case& c : cases) EXPECT_EQ(kxbert::scans::isOpenCell(c.ber), c.open) << c.ber;
}

// A 64-column map, closed everywhere except one column's rows first..last.
std::vector<double> mapOpenAt(std::size_t column, int first, int last) {
  std::vector<double> ber(kxbert::scans::kSixtyFourStepEyeCells, 0.5);
  for (int row = first; row <= last; ++row) ber[row * 64 + column] = 1e-4;
  return ber;
}

// Open rows 100..140 in column 40 give bottom 100, top 140 and a height of 40.
TEST(EyeScale, IsTheAmplitudeOverTheRowsTheOpeningSpans) {
  const auto ber = mapOpenAt(40, 100, 140);
  const auto rows = kxbert::scans::openEyeRows(ber);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->bottom, 100);
  EXPECT_EQ(rows->top, 140);

  struct Case {
    double amplitudeMv, attenuator, scale;
  };
  // The scale is the amplitude over the height: 400 / 40 = 10 and 800 / 40 = 20. An attenuator of
  // 0 scales like 1, and 2 halves the result to 5.
  const Case cases[] = {{400, 0.0, 10.0}, {400, 1.0, 10.0}, {400, 2.0, 5.0}, {800, 0.0, 20.0}};
  for (const Case& c : cases) {
    const auto scale = kxbert::scans::eyeScaleOf(c.amplitudeMv, c.attenuator, rows->height());
    ASSERT_TRUE(scale) << c.amplitudeMv << " mV / " << c.attenuator;
    EXPECT_DOUBLE_EQ(*scale, c.scale) << c.amplitudeMv << " mV / " << c.attenuator;
  }
}

// A map with no open cell has no open rows, whether every cell reads 0.5 or 0.0. A single open row
// still counts, but a height of 0 or less, or a NaN attenuator, gives no scale.
TEST(EyeScale, AnEyeWithoutHeightHasNoScale) {
  const std::vector<double> closed(kxbert::scans::kSixtyFourStepEyeCells, 0.5);
  EXPECT_FALSE(kxbert::scans::openEyeRows(closed)) << "no open cell";
  std::vector<double> errorFree(kxbert::scans::kSixtyFourStepEyeCells, 0.0);
  EXPECT_FALSE(kxbert::scans::openEyeRows(errorFree)) << "cells without errors are not counted";

  const auto oneRow = kxbert::scans::openEyeRows(mapOpenAt(40, 120, 120));
  ASSERT_TRUE(oneRow);
  EXPECT_EQ(oneRow->bottom, 120);
  EXPECT_EQ(oneRow->top, 120);
  for (const std::int32_t height : {0, -20}) {
    EXPECT_FALSE(kxbert::scans::eyeScaleOf(400, 0.0, height)) << height;
  }
  EXPECT_FALSE(kxbert::scans::eyeScaleOf(400, NAN, 40)) << "an attenuator that is not a number";
}

// Column 0 reads 1.0 on every row, which passes as open, yet it does not widen the rows to 0..255.
// Column 63 does count: rows 90..150 give a height of 60.
TEST(EyeScale, ColumnZeroDoesNotCountTowardsTheHeight) {
  auto ber = mapOpenAt(40, 100, 140);
  for (std::size_t row = 0; row < 256; ++row) ber[row * 64] = 1.0;  // column 0 as the scan leaves it
  const auto rows = kxbert::scans::openEyeRows(ber);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->bottom, 100);
  EXPECT_EQ(rows->top, 140);
  const auto edge = kxbert::scans::openEyeRows(mapOpenAt(63, 90, 150));
  ASSERT_TRUE(edge);
  EXPECT_EQ(edge->height(), 60) << "column 63 does";
}

// An open cell in row r gets r times the scale: row 100 at scale 10 gives 1000.
TEST(EyeScale, OpenCellsTakeTheScaledVoltage) {
  const auto ber = mapOpenAt(40, 100, 140);
  std::vector<double> voltage(ber.size(), -1.0);
  kxbert::scans::rescaleOpenCells(ber, 10.0, voltage);
  EXPECT_DOUBLE_EQ(voltage[100 * 64 + 40], 1000.0);
  EXPECT_DOUBLE_EQ(voltage[140 * 64 + 40], 1400.0);
  EXPECT_EQ(voltage[120 * 64 + 41], -1.0) << "a closed cell keeps its voltage";
}

// Bin b sits at level -5 + b/16, so bin 80 is level 0 and bin 159 is 4.9375. Its count is read
// from words 2b and 2b+1 as a signed 32-bit value, so 0xFFFFFFFE reads as -2.
TEST(Pam4Histogram, BinsAreSignedCountsAtSixteenthsOfALevel) {
  CapturePage page{};
  putCount(page, 2 * 3, 0xFFFFFFFEu);  // high word 0xFFFF
  putCount(page, 2 * 80, 123456);
  putWord(page, 2 * 159 + 1, 0x7FFF);
  struct Case {
    std::size_t bin;
    double level;
    std::int32_t count;
  };
  const Case cases[] = {
      {0, -5.0, 0}, {3, -4.8125, -2}, {80, 0.0, 123456}, {159, 4.9375, 0x7FFF0000},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(kxbert::scans::pam4BinLevel(c.bin), c.level) << "bin " << c.bin;
    EXPECT_EQ(kxbert::scans::pam4BinCount(page, c.bin), c.count) << "bin " << c.bin;
  }
}

TEST(Pam4Snr, RegisterCountsTenthsOfADecibel) {
  EXPECT_DOUBLE_EQ(kxbert::scans::pam4SnrDb(235), 23.5);
  EXPECT_DOUBLE_EQ(kxbert::scans::pam4SnrDb(0), 0.0);
  EXPECT_DOUBLE_EQ(kxbert::scans::pam4SnrDb(0xFFFF), 6553.5);
}

}  // namespace
