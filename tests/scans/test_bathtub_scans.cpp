// The bathtub scans through the emulated board: pages of our own (scripted)
// decoded into BER, the rows the instance keeps, the files, the bank rules,
// and a scan of a clean link that the dual-Dirac analysis accepts.
#include <gtest/gtest.h>

#include <KXBert_API.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "analysis/dual_dirac.h"
#include "board_test.h"
#include "temp_directory.h"

namespace {

using kxsim::ScriptedPage;
using Page = std::array<std::uint8_t, 1024>;

constexpr std::uint32_t kInstance = 3;
constexpr unsigned kRateRegister = 517;
constexpr unsigned kVerticalOffsetRegister = 0x30B;
constexpr unsigned kGateLow = 0x300;
constexpr double kSentinel = -7.0;  // what the caller's arrays held before a call
// The tests' 64-step boards run at 10.3125 Gb/s: 64 steps of its unit interval.
constexpr double kSixtyFourStepPs = 1000.0 / (64 * 10.3125);

// ---- Pages of our own ----------------------------------------------------------

void putWord(Page& page, std::size_t word, std::uint16_t value) {
  page[2 * word] = static_cast<std::uint8_t>(value & 0xFF);
  page[2 * word + 1] = static_cast<std::uint8_t>(value >> 8);
}

void putCount(Page& page, std::size_t firstWord, std::uint32_t count) {
  putWord(page, firstWord, static_cast<std::uint16_t>(count & 0xFFFF));
  putWord(page, firstWord + 1, static_cast<std::uint16_t>(count >> 16));
}

// A 129-step page with errors e and gate word g at each point.
Page ordinaryPage(std::uint16_t errors, std::uint16_t gateWord) {
  Page page{};
  for (std::size_t i = 0; i < 129; ++i) {
    putWord(page, 2 * i, errors);
    putWord(page, 2 * i + 1, gateWord);
  }
  return page;
}

// A 129-step page as a board would count the given ratios: about 1000 errors
// a point where the gate word reaches them, none where the ratio is too low.
Page ordinaryPageOf(const std::vector<double>& bers) {
  Page page{};
  for (std::size_t i = 0; i < bers.size() && i < 129; ++i) {
    const double ber = bers[i];
    double gateWord = 1;
    if (ber > 0 && ber * 25000 < 1000) gateWord = std::min(65535.0, std::ceil(1000 / (ber * 250000)));
    const double bits = gateWord == 1 ? 25000.0 : 250000.0 * gateWord;
    putWord(page, 2 * i, static_cast<std::uint16_t>(std::min(65535.0, std::round(ber * bits))));
    putWord(page, 2 * i + 1, static_cast<std::uint16_t>(gateWord));
  }
  return page;
}

// The BER the library reads from point i of such a page.
double decoded(const Page& page, std::size_t i) {
  const double e = page[4 * i] | page[4 * i + 1] << 8;
  const double g = page[4 * i + 2] | page[4 * i + 3] << 8;
  return e / (g == 1 ? 1.0 : 10.0 * g) / 25000.0;
}

// A clean bathtub of 129 ratios: walls a decade a point, open in between.
std::vector<double> cleanBathtub() {
  std::vector<double> bers(129, 0.0);
  for (std::size_t i = 0; i < 7; ++i) {
    bers[i] = 0.25 * std::pow(10.0, -static_cast<double>(i));
    bers[128 - i] = bers[i];
  }
  return bers;
}

std::vector<kxsim::Request> bulkReads(const std::vector<kxsim::Request>& log, std::uint8_t command) {
  std::vector<kxsim::Request> reads;
  for (const auto& r : log) {
    if (r[0] == 0xF1 && r[1] == command) reads.push_back(r);
  }
  return reads;
}
constexpr std::uint8_t kScanResultCommand = 0x02;
constexpr std::uint8_t kSweepCommand = 0x03;
constexpr std::uint8_t kVerticalCommand = 0x04;

std::vector<std::filesystem::path> filesIn(const kxtest::TempDirectory& directory) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(directory.path())) files.push_back(entry.path());
  return files;
}

class BathtubScans : public kxtest::BoardTest {
 protected:
  BathtubScans() : BoardTest(kInstance) {}

  // Every channel at its rate and locked to the pattern both ends start with.
  void connectLocked(std::uint16_t boardId, std::vector<double> rates,
                     std::map<std::uint16_t, std::uint16_t> revisions = {}) {
    connectWithRates(boardId, rates, std::move(revisions));
    for (std::uint32_t c = 0; c < rates.size(); ++c) {
      emulator().setRegister(c, kRateRegister, static_cast<std::uint16_t>(std::lround(rates[c] * 1000)));
      ASSERT_TRUE(emulator().patternLocked(c)) << "channel " << c;
    }
    ASSERT_EQ(APISetBERCounter(kInstance, 1000), 1u);
    board->clearRequests();
  }

  void filesTo(const std::string& directory, bool save) {
    ASSERT_TRUE(APIConfigureApplication(kInstance, "./clk/", directory.c_str(), "", save ? 1 : 0, 0));
  }
  void TearDown() override {
    BoardTest::TearDown();
    APIConfigureApplication(kInstance, "./clk/", "", "", 0, 0);
  }

  std::array<double, 129> time{};
  std::array<double, 129> ber{};
  void fillSentinels() {
    time.fill(kSentinel);
    ber.fill(kSentinel);
  }
};

// ---- APIGetBathTub ---------------------------------------------------------------

TEST_F(BathtubScans, OrdinaryPointsAreErrorsOverTheGateWordsBits) {
  connectLocked(9457, {10.3125, 10.3125, 10.3125, 10.3125});
  struct Point {
    std::size_t index;
    std::uint16_t errors, gateWord;
    double ber;
  };
  const Point points[] = {
      {3, 50, 1, 0.002},      // 25,000 bits
      {70, 50, 2, 0.0001},    // 25,000 x 10 x 2 bits
      {100, 1000, 10, 4e-4},  // 25,000 x 100 bits
      {128, 65535, 1, 2.6214},  // the closing crossing, handed out as measured
  };
  // Saturated everywhere else: no opening, so nothing is cleaned away.
  Page page = ordinaryPage(25000, 1);
  for (const Point& p : points) {
    putWord(page, 2 * p.index, p.errors);
    putWord(page, 2 * p.index + 1, p.gateWord);
  }
  emulator().setScriptedPage(ScriptedPage::ScanResult, 1, 0, page);

  ASSERT_EQ(APIGetBathTub(kInstance, 1, time.data(), ber.data()), 1u);
  const double step = 1000 / (129 * 10.3125);
  for (const Point& p : points) {
    SCOPED_TRACE(p.index);
    EXPECT_DOUBLE_EQ(ber[p.index], p.ber);
    EXPECT_DOUBLE_EQ(time[p.index], p.index * step);
  }
  EXPECT_DOUBLE_EQ(ber[0], 1.0);
  // The rows keep points 0..127 with their times.
  for (std::size_t i = 0; i < 128; ++i) {
    ASSERT_DOUBLE_EQ(api().measurements().bathtubBer[1][i], ber[i]) << i;
    ASSERT_DOUBLE_EQ(api().measurements().bathtubPosition[1][i], time[i]) << i;
  }
  ASSERT_EQ(bulkReads(board->requests(), kScanResultCommand).size(), 1u);
  EXPECT_EQ(bulkReads(board->requests(), kScanResultCommand)[0][2], 1) << "bank = hardware channel";
  // The counts are kept as measured, all 129 points, for a fit of the curve.
  const auto& curve = api().measurements().bathtubCurve[1].points;
  ASSERT_EQ(curve.size(), 129u);
  const struct {
    std::size_t index;
    double errors, bits;
    bool saturated;
  } counts[] = {{3, 50, 25000, false}, {70, 50, 500000, false}, {100, 1000, 2500000, false}, {128, 65535, 25000, true}};
  for (const auto& c : counts) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(curve[c.index].errors, c.errors);
    EXPECT_EQ(curve[c.index].bits, c.bits);
    EXPECT_EQ(curve[c.index].saturated, c.saturated);
    EXPECT_DOUBLE_EQ(curve[c.index].positionPs, time[c.index]);
  }
}

TEST_F(BathtubScans, SixtyFourStepPointsAre32BitCountsOverTenTimesTheGate) {
  connectLocked(9101, {10.3125, 10.3125, 10.3125, 10.3125});
  ASSERT_EQ(APISetBERCounter(kInstance, 100000), 1u);  // 1,000,000 bits a point
  Page page{};
  for (std::size_t i = 0; i < 64; ++i) putCount(page, 2 * i, 1000000);
  putCount(page, 0, 0x0001'0000);
  putCount(page, 2 * 10, 0xFFFF'FFFF);
  putCount(page, 2 * 63, 5);
  emulator().setScriptedPage(ScriptedPage::ScanResult, 2, 0, page);
  fillSentinels();

  ASSERT_EQ(APIGetBathTub(kInstance, 2, time.data(), ber.data()), 1u);
  EXPECT_DOUBLE_EQ(ber[0], 65536 / 1e6);
  EXPECT_DOUBLE_EQ(ber[10], 4294967295 / 1e6);
  EXPECT_DOUBLE_EQ(ber[63], 5 / 1e6);
  EXPECT_DOUBLE_EQ(ber[1], 1.0);
  EXPECT_DOUBLE_EQ(time[63], 63 * kSixtyFourStepPs);
  // 64 points only: nothing is written past them.
  for (std::size_t i = 64; i < 129; ++i) ASSERT_EQ(ber[i], kSentinel) << i;

  const auto& rowBer = api().measurements().bathtubBer[2];
  const auto& rowPosition = api().measurements().bathtubPosition[2];
  for (std::size_t i = 0; i < 64; ++i) ASSERT_DOUBLE_EQ(rowBer[i], ber[i]) << i;
  // Entry 64 is the next crossing (phase step 0 one unit interval on), never an opening.
  EXPECT_DOUBLE_EQ(rowBer[64], ber[0]);
  EXPECT_DOUBLE_EQ(rowPosition[64], 64 * kSixtyFourStepPs);
  for (std::size_t i = 65; i < 128; ++i) ASSERT_EQ(rowBer[i], 0.0) << i;
  // The counts as the board made them: the gate x 10 bits at every point,
  // the full 32-bit counter saturated.
  const auto& curve = api().measurements().bathtubCurve[2].points;
  ASSERT_EQ(curve.size(), 64u);
  EXPECT_EQ(curve[0].errors, 65536);
  EXPECT_EQ(curve[63].errors, 5);
  EXPECT_EQ(curve[63].bits, 1e6);
  EXPECT_TRUE(curve[10].saturated);
  EXPECT_FALSE(curve[63].saturated);
}

TEST_F(BathtubScans, AChannelWithoutPatternLockIsNotScannedAndTheArraysStayUntouched) {
  connectLocked(9457, {10.3125, 10.3125, 10.3125, 10.3125});
  emulator().setChannelUnlocked(0, true);
  fillSentinels();
  EXPECT_EQ(APIGetBathTub(kInstance, 0, time.data(), ber.data()), 1u);
  EXPECT_TRUE(std::all_of(ber.begin(), ber.end(), [](double b) { return b == kSentinel; }));
  EXPECT_TRUE(std::all_of(time.begin(), time.end(), [](double t) { return t == kSentinel; }));
  EXPECT_TRUE(bulkReads(board->requests(), kScanResultCommand).empty());
}

TEST_F(BathtubScans, AUsableCurveIsWrittenToATimeStampedFileOfItsRows) {
  connectLocked(9457, {10.3125, 10.3125, 10.3125, 10.3125});
  kxtest::TempDirectory directory;
  filesTo(directory.prefix(), true);
  const Page page = ordinaryPageOf(cleanBathtub());
  emulator().setScriptedPage(ScriptedPage::ScanResult, 2, 0, page);

  ASSERT_EQ(APIGetBathTub(kInstance, 2, time.data(), ber.data()), 1u);
  const auto files = filesIn(directory);
  ASSERT_EQ(files.size(), 1u);
  const std::string name = files[0].filename().string();
  // The milliseconds without leading zeros.
  const std::regex pattern(R"(BathTub_2_Date-\d{4}-\d\d-\d\d-Time-\d\d-\d\d-\d\d-(0|[1-9]\d{0,2})\.csv)");
  EXPECT_TRUE(std::regex_match(name, pattern)) << name;
  std::ifstream in(files[0]);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 128u);
  EXPECT_EQ(lines[0], "0.000000,0.250000");
  EXPECT_EQ(lines[1], "0.751703,0.025000");  // 1000 / (129 x 10.3125) ps
  EXPECT_EQ(lines[64], "48.108997,0.000000");
}

TEST_F(BathtubScans, FilesOffOrAnUnusableCurveLeaveNoFileAndAnUnopenableDirectoryFails) {
  connectLocked(9457, {10.3125, 10.3125, 10.3125, 10.3125});
  kxtest::TempDirectory directory;
  const Page usable = ordinaryPageOf(cleanBathtub());
  emulator().setScriptedPage(ScriptedPage::ScanResult, 0, 0, usable);

  filesTo(directory.prefix(), false);
  EXPECT_EQ(APIGetBathTub(kInstance, 0, time.data(), ber.data()), 1u);
  EXPECT_TRUE(filesIn(directory).empty());

  filesTo(directory.prefix(), true);
  emulator().setScriptedPage(ScriptedPage::ScanResult, 0, 0, ordinaryPage(25000, 1));  // no opening
  EXPECT_EQ(APIGetBathTub(kInstance, 0, time.data(), ber.data()), 1u);
  EXPECT_TRUE(filesIn(directory).empty());

  filesTo(directory.prefix() + "missing/", true);
  emulator().setScriptedPage(ScriptedPage::ScanResult, 0, 0, usable);
  EXPECT_EQ(APIGetBathTub(kInstance, 0, time.data(), ber.data()), 0u);
  // The outputs are handed out all the same.
  EXPECT_DOUBLE_EQ(ber[0], 0.25);
}

// ---- Cleaning, and the analysis of what a scan hands out -------------------------

// The analysis takes the arrays as the scan handed them out: 129 points, or
// 64 on the 64-step boards.
void expectDualDiracAccepts(const std::array<double, 129>& time, const std::array<double, 129>& ber, double rate,
                            std::int32_t points = 129) {
  std::vector<double> position(kxbert::DualDirac::kCurveCapacity, 0.0);
  std::vector<double> curve(kxbert::DualDirac::kCurveCapacity, 0.0);
  std::copy_n(time.begin(), points, position.begin());
  std::copy_n(ber.begin(), points, curve.begin());
  kxbert::DualDirac analysis;
  ASSERT_EQ(analysis.Calculate(kxbert::DualDirac::Orientation::Horizontal, rate, points, position.data(),
                               curve.data()),
            1);
  EXPECT_GT(analysis.rj(), 0.0);
  EXPECT_TRUE(std::isfinite(analysis.dj()));
}

TEST_F(BathtubScans, ACleanLinksScanIsUsableAndTheDualDiracAnalysisAcceptsIt) {
  struct Case {
    std::uint16_t boardId;
    double rate;
    std::int32_t points;       // handed out
    std::int32_t shapePoints;  // of the rows the shape check reads
    double rjPs;
    std::uint32_t gate;
  };
  // The 64-step boards sample 1.5 ps apart and count gate x 10 bits a
  // point: their walls need a little more random jitter and a longer gate
  // to hold two points a wall in the analysis's range (1e-2 .. 1e-7).
  for (const Case c : {Case{9457, 10.3125, 129, 128, 0.5, 1000}, Case{7279, 25.78125, 129, 128, 0.5, 1000},
                       Case{9101, 10.3125, 64, 65, 1.5, 1000000}}) {
    SCOPED_TRACE(c.boardId);
    connectLocked(c.boardId, {c.rate, c.rate, c.rate, c.rate});
    emulator().setLinkParameters({.rjPs = c.rjPs});
    ASSERT_EQ(APISetBERCounter(kInstance, c.gate), 1u);
    ASSERT_EQ(APISetPRBSPattern(kInstance, 0, 3, 0, 0, 0), 1u);
    ASSERT_TRUE(emulator().patternLocked(0));
    fillSentinels();
    ASSERT_EQ(APIGetBathTub(kInstance, 0, time.data(), ber.data()), 1u);
    EXPECT_TRUE(api().measurements().isBathtubShapeValid(kxbert::DualDirac::Orientation::Horizontal, 0, c.shapePoints));
    // A count past the 128 entries of the rows, or a channel past the last,
    // is no curve to judge.
    EXPECT_FALSE(api().measurements().isBathtubShapeValid(kxbert::DualDirac::Orientation::Horizontal, 0, 256));
    EXPECT_FALSE(
        api().measurements().isBathtubShapeValid(kxbert::DualDirac::Orientation::Horizontal, 8, c.shapePoints));
    EXPECT_FALSE(api().measurements().horizontalDualDiracValid[0]);
    expectDualDiracAccepts(time, ber, c.rate, c.points);
    APIDisconnect(kInstance);
  }
}

TEST_F(BathtubScans, CleaningKeepsEveryPointInPlaceSoTheOpeningLiesBetweenBothWalls) {
  connectLocked(9457, {10.3125, 10.3125, 10.3125, 10.3125});
  // Walls wide enough to fit on (several points between 1e-2 and 1e-7).
  emulator().setLinkParameters({.rjPs = 2.0, .djPs = 8.0});
  // The link's own ratios, with counting noise deep in both walls: points
  // that rise again towards the opening.
  std::vector<double> bers = emulator().expectedBathtub(0);
  ASSERT_EQ(bers.size(), 129u);
  const auto wallPoint = [&](double level, bool left) {
    std::size_t i = left ? 0 : 128;
    while (bers[i] > level) left ? ++i : --i;
    return i;
  };
  const std::size_t left = wallPoint(1e-4, true);
  const std::size_t right = wallPoint(1e-4, false);
  bers[left] = 3 * bers[left - 1];
  bers[right] = 3 * bers[right + 1];
  const Page page = ordinaryPageOf(bers);
  emulator().setScriptedPage(ScriptedPage::ScanResult, 0, 0, page);

  ASSERT_EQ(APIGetBathTub(kInstance, 0, time.data(), ber.data()), 1u);
  // The raised points are dropped: each takes the ratio of its outer neighbour.
  EXPECT_DOUBLE_EQ(ber[left], decoded(page, left - 1));
  EXPECT_DOUBLE_EQ(ber[right], decoded(page, right + 1));
  for (std::size_t i = 0; i < 129; ++i) {
    if (i == left || i == right) continue;
    ASSERT_DOUBLE_EQ(ber[i], decoded(page, i)) << "point " << i << " moved or changed";
  }
  expectDualDiracAccepts(time, ber, 10.3125);
}

// ---- APIGetBathTubparallel --------------------------------------------------------

TEST_F(BathtubScans, ParallelSelectionReadsOneChannelsBankOrAllFourAndFillsTheirEntries) {
  struct Case {
    const char* what;
    std::array<std::uint32_t, 4> mask;
    bool bit6;
    std::uint8_t bank;
    std::vector<std::uint32_t> filledChannels;  // by output block
  };
  const Case cases[] = {
      {"one channel", {0, 1, 0, 0}, false, 1, {1}},
      {"two channels", {1, 1, 0, 0}, false, 4, {0, 1}},
      {"the last two", {0, 0, 1, 1}, false, 4, {9, 9, 2, 3}},
      {"9101 with revision bit 6", {0, 1, 0, 0}, true, 0, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::uint16_t, std::uint16_t> revisions;
    if (c.bit6) revisions[57] = 0xC5;
    connectLocked(9101, {10.3125, 10.3125, 10.3125, 10.3125}, revisions);
    ASSERT_EQ(APISetBERCounter(kInstance, 100), 1u);  // 1000 bits a point
    // Single-channel pages count 100 + 10 x bank + i; the four-channel page
    // counts 500 + 100 x c + i in channel c's words.
    Page all{};
    for (std::uint32_t bank = 0; bank < 4; ++bank) {
      Page single{};
      for (std::size_t i = 0; i < 64; ++i) {
        putCount(single, 2 * i, static_cast<std::uint32_t>(100 + 10 * bank + i));
        putCount(all, 128 * bank + 2 * i, static_cast<std::uint32_t>(500 + 100 * bank + i));
      }
      emulator().setScriptedPage(ScriptedPage::ScanResult, bank, 0, single);
    }
    emulator().setScriptedPage(ScriptedPage::ScanResult, 4, 0, all);
    board->clearRequests();
    std::array<double, 256> times{}, bers{};
    times.fill(kSentinel);
    bers.fill(kSentinel);

    ASSERT_EQ(APIGetBathTubparallel(kInstance, c.mask.data(), times.data(), bers.data()), 1u);
    const auto reads = bulkReads(board->requests(), kScanResultCommand);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0][2], c.bank);
    for (std::size_t block = 0; block < 4; ++block) {
      const bool filled = block < c.filledChannels.size() && c.filledChannels[block] != 9;
      for (std::size_t i = 0; i < 64; ++i) {
        const std::size_t entry = 64 * block + i;
        if (!filled) {
          ASSERT_EQ(bers[entry], kSentinel) << entry;
          continue;
        }
        const std::uint32_t channel = c.filledChannels[block];
        const double count = c.bank == 4 ? 500.0 + 100 * channel + i : 100.0 + 10 * c.bank + i;
        ASSERT_DOUBLE_EQ(bers[entry], count / 1000) << entry;
        ASSERT_DOUBLE_EQ(times[entry], i * kSixtyFourStepPs) << entry;
        ASSERT_DOUBLE_EQ(api().measurements().bathtubBer[channel][i], count / 1000) << entry;
      }
    }
    APIDisconnect(kInstance);
  }
}

TEST_F(BathtubScans, ParallelScanWithNothingSelectedReadsNothing) {
  connectLocked(9101, {10.3125, 10.3125, 10.3125, 10.3125});
  const std::array<std::uint32_t, 4> none{0, 0, 0, 0};
  std::array<double, 256> times{}, bers{};
  EXPECT_EQ(APIGetBathTubparallel(kInstance, none.data(), times.data(), bers.data()), 0u);
  EXPECT_TRUE(board->requests().empty());
}

// ---- Full sweep and vertical bathtub ----------------------------------------------

TEST_F(BathtubScans, FullSweepCountsOverTheCallersWhole64BitGate) {
  connectLocked(9457, {10.3125, 10.3125, 10.3125, 10.3125});
  const std::uint64_t gate = (std::uint64_t{1} << 32) + 7;
  Page page{};
  for (std::size_t i = 0; i < 129; ++i) putCount(page, 2 * i, static_cast<std::uint32_t>(1000 * i));
  emulator().setScriptedPage(ScriptedPage::SweepBlock, 3, 0, page);

  APIGetFullSweepBathTub(kInstance, 3, gate, 0x12, 0x34, time.data(), ber.data());
  const double bits = static_cast<double>(gate) * 25000.0;
  const double step = 1000 / (129 * 10.3125);
  for (std::size_t i : {std::size_t{1}, std::size_t{64}, std::size_t{128}}) {
    EXPECT_DOUBLE_EQ(ber[i], 1000.0 * i / bits) << i;
    EXPECT_DOUBLE_EQ(time[i], i * step) << i;
  }
  EXPECT_DOUBLE_EQ(api().measurements().bathtubBer[3][127], ber[127]);
  const auto reads = bulkReads(board->requests(), kSweepCommand);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0][2], 3);
  EXPECT_EQ(reads[0][3], 0x12);
  EXPECT_EQ(reads[0][4], 0x34);
  // The board's gate register holds the low 32 bits.
  const auto accesses = this->accesses();
  EXPECT_NE(std::find(accesses.begin(), accesses.end(), kxtest::writeOf(0, kGateLow, 7)), accesses.end());
}

TEST_F(BathtubScans, VerticalRowsAreWordsOnOrdinaryBoardsAnd32BitCountsOnSixtyFourStepBoards) {
  struct Case {
    std::uint16_t boardId;
    bool wide;
    double rowBits;
  };
  for (const Case c : {Case{9457, false, 25000.0}, Case{9101, true, 10000.0}}) {
    SCOPED_TRACE(c.boardId);
    connectLocked(c.boardId, {10.3125, 10.3125, 10.3125, 10.3125});
    Page page{};
    for (std::size_t row = 0; row < 256; ++row) {
      if (c.wide) {
        putCount(page, 2 * row, static_cast<std::uint32_t>(70000 + row));
      } else {
        putWord(page, row, static_cast<std::uint16_t>(3 * row));
      }
    }
    emulator().setScriptedPage(ScriptedPage::VerticalScan, 1, 0, page);
    const double rowStepMv = c.wide ? api().detector().verticalStepMv(1, 10.3125) : api().calibration().eyeLevelStep();
    std::array<double, 256> voltage{}, bers{};

    ASSERT_EQ(APISetBERCounter(kInstance, 500), 1u);

    APIGetVBathTub(kInstance, 1, 0x05, voltage.data(), bers.data());
    // The 64-step boards leave the gate their vertical scan counts over.
    EXPECT_EQ(api().detector().kept().berGate, c.wide ? 1000u : 500u);
    for (std::size_t row : {std::size_t{0}, std::size_t{17}, std::size_t{255}}) {
      const double count = c.wide ? 70000.0 + row : 3.0 * row;
      EXPECT_DOUBLE_EQ(bers[row], count / c.rowBits) << row;
      EXPECT_DOUBLE_EQ(voltage[row], row * rowStepMv) << row;
      EXPECT_DOUBLE_EQ(api().measurements().verticalBathtubBer[1][row], bers[row]) << row;
      EXPECT_DOUBLE_EQ(api().measurements().verticalBathtubLevel[1][row], voltage[row]) << row;
      // The counts behind the BER are kept for a fit of the curve.
      const auto& point = api().measurements().verticalBathtubCurve[1].points.at(row);
      EXPECT_EQ(point.errors, count) << row;
      EXPECT_EQ(point.bits, c.rowBits) << row;
      EXPECT_DOUBLE_EQ(point.positionPs, voltage[row]) << row;
      EXPECT_FALSE(point.saturated) << row;
    }
    const auto reads = bulkReads(board->requests(), kVerticalCommand);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0][2], 1);
    EXPECT_EQ(reads[0][3], 0x05);
    APIDisconnect(kInstance);
  }
}

// ---- Refused arguments --------------------------------------------------------------

TEST_F(BathtubScans, NullArraysAndChannelsPastTheLastFailBeforeAnythingIsSent) {
  connectLocked(9101, {10.3125, 10.3125, 10.3125, 10.3125});
  std::array<double, 256> a{}, b{};
  a.fill(kSentinel);
  b.fill(kSentinel);
  const std::array<std::uint32_t, 4> mask{1, 0, 0, 0};
  EXPECT_EQ(APIGetBathTub(kInstance, 0, nullptr, b.data()), 0u);
  EXPECT_EQ(APIGetBathTub(kInstance, 0, a.data(), nullptr), 0u);
  EXPECT_EQ(APIGetBathTub(kInstance, 8, a.data(), b.data()), 0u);
  EXPECT_EQ(APIGetBathTubparallel(kInstance, nullptr, a.data(), b.data()), 0u);
  EXPECT_EQ(APIGetBathTubparallel(kInstance, mask.data(), nullptr, b.data()), 0u);
  APIGetFullSweepBathTub(kInstance, 8, 1000, 0, 0, a.data(), b.data());
  APIGetFullSweepBathTub(kInstance, 0, 1000, 0, 0, nullptr, b.data());
  APIGetVBathTub(kInstance, 8, 0, a.data(), b.data());
  APIGetVBathTub(kInstance, 0, 0, a.data(), nullptr);
  EXPECT_EQ(APIBathTubVerticalOffset(kInstance, 8, 1), 0u);
  EXPECT_EQ(APIBathTubVerticalOffset_mv(kInstance, 8, 1), 0u);
  EXPECT_TRUE(board->requests().empty());
  EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](double v) { return v == kSentinel; }));
  EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](double v) { return v == kSentinel; }));
}

// ---- Vertical offset ------------------------------------------------------------------

TEST_F(BathtubScans, VerticalOffsetGoesToRegister30BOfTheServingBlock) {
  const std::map<std::uint16_t, std::uint16_t> tdaOption1{{31, 170}, {32, 170}, {33, 12}, {38, 47834}};
  const std::map<std::uint16_t, std::uint16_t> bit6{{57, 0xC5}};
  struct Case {
    const char* what;
    std::uint16_t boardId;
    std::map<std::uint16_t, std::uint16_t> revisions;
    std::vector<double> rates;
    bool inMv;
    std::uint32_t channel;
    std::uint8_t argument;
    unsigned block;
    std::uint16_t step;  // 0: the eye's level step decides (see below)
  };
  const Case cases[] = {
      {"step, ordinary board", 9457, {}, {10.3125, 10.3125, 10.3125, 10.3125}, false, 2, 17, 2, 17},
      {"step, 7126 channel 3 served by 2", 7126, tdaOption1, {25.78125, 10.3125}, false, 3, 9, 2, 9},
      {"step, 7126 without the option", 7126, {}, {25.78125, 10.3125}, false, 3, 9, 3, 9},
      {"step, 9101 channel 1 served by 0", 9101, bit6, {10.3125, 10.3125, 10.3125, 10.3125}, false, 1, 33, 0, 33},
      // 9101: the step of the serving channel's eye scale (2 mV on 0, 5 mV on 1).
      {"mV, 9101 channel 1 served by 0", 9101, bit6, {10.3125, 10.3125, 10.3125, 10.3125}, true, 1, 101, 0, 50},
      {"mV, 9101 channel 1 on its own", 9101, {}, {10.3125, 10.3125, 10.3125, 10.3125}, true, 1, 101, 1, 20},
      {"mV, ordinary board", 9457, {}, {10.3125, 10.3125, 10.3125, 10.3125}, true, 2, 100, 2, 0},
      {"mV, 7126 channel 3 served by 2", 7126, tdaOption1, {25.78125, 10.3125}, true, 3, 100, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    connectWithRates(c.boardId, c.rates, c.revisions);
    api().calibration().eyeScale(0) = 2.0;
    api().calibration().eyeScale(1) = 5.0;
    std::uint16_t step = c.step;
    if (step == 0) step = static_cast<std::uint16_t>(std::floor(c.argument / api().calibration().eyeLevelStep()));
    const std::uint32_t result = c.inMv ? APIBathTubVerticalOffset_mv(kInstance, c.channel, c.argument)
                                        : APIBathTubVerticalOffset(kInstance, c.channel, c.argument);
    EXPECT_EQ(result, 1u);
    std::vector<kxtest::RegisterAccess> offsetWrites;
    for (const auto& a : accesses()) {
      if (a.address == kVerticalOffsetRegister) offsetWrites.push_back(a);
    }
    EXPECT_EQ(offsetWrites, std::vector{kxtest::writeOf(c.block, kVerticalOffsetRegister, step)});
    EXPECT_EQ(emulator().registerValue(c.block, kVerticalOffsetRegister), step);
    APIDisconnect(kInstance);
  }
}

}  // namespace
