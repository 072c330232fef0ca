// Eye scans, the PAM4 histogram and SNR through the exports, against the
// emulated board: its link model, and capture and histogram pages scripted
// here.
#include <gtest/gtest.h>

#include <KXBert_API.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "board_test.h"
#include "measurements/eye_pages.h"
#include "temp_directory.h"

namespace {

// The API instance that the fixture connects and that every exported call in these tests
// addresses; TearDown reconfigures this same instance.
constexpr std::uint32_t kInstance = 12;
// Written once per channel with the rate in thousandths of Gb/s, rounded by lround; for example
// 25.78125 Gb/s becomes 25781 and 10.3125 Gb/s becomes 10313.
constexpr std::uint16_t kLineRateRegister = 517;
// APIGetEye writes 0 here and then reads it back, and the tests expect that write-then-read pair
// before any page is requested.
constexpr std::uint16_t kEyeCapture = 0x30C;
// The board keeps the PAM4 SNR here in tenths, so the API's result is the register value divided
// by ten.
constexpr std::uint16_t kPam4Snr = 0x30E;
// Index of the stored per-channel setting whose value, divided by the open-row height, becomes the
// eye scale.
constexpr std::uint8_t kEyeAmplitudeSetting = 9;
// Size of a 256-row by 128-column map. Single-channel outputs are allocated at this size even for
// 64-step boards, so the -7.0 tail shows what the API left unwritten.
constexpr std::size_t kOrdinaryCells = 256 * 128;
constexpr std::size_t kSixtyFourCells = 256 * 64;
// Four channel slices at the larger map size, so any channel's slice fits however the parallel
// scan lays them out.
constexpr std::size_t kParallelEntries = 4 * kOrdinaryCells;
// The tests' 64-step boards run at 10.3125 Gb/s: 64 steps of its unit interval.
constexpr double kSixtyFourStepPs = 1000.0 / (64 * 10.3125);

using Page = std::array<std::uint8_t, 1024>;
using kxtest::readOf;
using kxtest::writeOf;

// Stores a 16-bit word little-endian at byte 2*word; for example 25000 (0x61A8) becomes 0xA8
// followed by 0x61.
void putWord(Page& page, std::size_t word, std::uint16_t value) {
  page[2 * word] = static_cast<std::uint8_t>(value & 0xFF);
  page[2 * word + 1] = static_cast<std::uint8_t>(value >> 8);
}
// Spreads a 32-bit count over two consecutive words, low half first, so 0xFFFFFFFE becomes 0xFFFE
// then 0xFFFF. Callers pass 2*row or 2*bin, which gives each row or bin its own pair.
void putCount(Page& page, std::size_t firstWord, std::uint32_t count) {
  putWord(page, firstWord, static_cast<std::uint16_t>(count & 0xFFFF));
  putWord(page, firstWord + 1, static_cast<std::uint16_t>(count >> 16));
}

// Binomial counting noise stays within a few standard deviations.
bool withinCountingNoise(double observed, double expected) {
  // The tolerance is six standard deviations plus 3. An expected count of 100 allows ±63, and the
  // +3 still leaves room when the expected count is 0.
  return std::abs(observed - expected) <= 6 * std::sqrt(expected) + 3;
}

// All three arrays start at -7.0, a value the API never produces, so a test can tell which entries
// a call left untouched.
struct EyeOutput {
  explicit EyeOutput(std::size_t entries) : time(entries, -7.0), voltage(entries, -7.0), ber(entries, -7.0) {}
  std::vector<double> time, voltage, ber;
};

// getline drops the newline, and a file that cannot be opened yields an empty vector, because the
// first getline already fails.
std::vector<std::string> linesOf(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Lists only the top level in unspecified order, so callers rely on it only when exactly one file
// is expected.
std::vector<std::filesystem::path> filesIn(const kxtest::TempDirectory& directory) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(directory.path())) files.push_back(entry.path());
  return files;
}

// Formats with the same six decimals the result files use, so 0.0001 becomes "0.000100".
std::string fixed(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

class EyeScans : public kxtest::BoardTest {
 protected:
  EyeScans() : BoardTest(kInstance) {}
  // After the base teardown, reconfigures the instance with empty result directories and both
  // write flags off, so no later test writes into a directory this test set up.
  void TearDown() override {
    BoardTest::TearDown();
    APIConfigureApplication(kInstance, "./clk/", "", "", 0, 0);
  }

  // Connects with the rate stored for every channel, and gives the board's
  // channels that rate so that they lock looped back.
  void connectLocked(std::uint16_t boardId, double rateGbps, int channels) {
    // Every channel gets the same rate on the host side.
    connectWithRates(boardId, std::vector<double>(static_cast<std::size_t>(channels), rateGbps));
    for (int c = 0; c < channels; ++c) {
      // Without this board-side rate the channels do not lock, and the eye capture finds no data,
      // as the no-eye-data test shows.
      emulator().setRegister(static_cast<unsigned>(c), kLineRateRegister,
                             static_cast<std::uint16_t>(std::lround(rateGbps * 1000)));
    }
    // Clears connection traffic, so requests() and capturePageRequests() hold only the calls under
    // test.
    board->clearRequests();
  }

  // 64 phase-step pages of a 64-step board's channel, BER 0.5 everywhere but
  // in rows first..last of phase step 20 (column 43), which count one error.
  void scriptSixtyFourStepEye(unsigned bank, int first, int last) {
    // A one-error count reads back as BER 0.0001 and 5000 reads back as 0.5. Passing first greater
    // than last scripts no open row at all.
    for (unsigned step = 0; step < 64; ++step) {
      Page page{};
      for (int row = 0; row < 256; ++row) {
        const bool open = step == 20 && row >= first && row <= last;
        putCount(page, 2 * static_cast<std::size_t>(row), open ? 1 : 5000);
      }
      // The bank argument selects the channel, and each page answers one phase step.
      emulator().setScriptedPage(kxsim::ScriptedPage::CapturePage, bank, step, page);
    }
  }

  // Keeps every request whose first byte is not the register command, in the order it was sent;
  // this covers both capture pages and scan-result pages.
  std::vector<kxsim::Request> capturePageRequests() const {
    std::vector<kxsim::Request> pages;
    for (const auto& r : board->requests()) {
      if (r[0] == kxbert::link::kRegisterCommand) continue;
      pages.push_back(r);
    }
    return pages;
  }
};

// ---- The 129-step boards ------------------------------------------------------

TEST_F(EyeScans, OrdinaryBoardCapturesReadsEveryRowAndHandsOutTheModelsEye) {
  // Two locked channels on the 129-step board at 25.78125 Gb/s.
  connectLocked(9457, 25.78125, 2);
  kxtest::TempDirectory eyeFiles;
  // Sets the fourth argument to the eye-file directory and turns on the last flag, so the capture
  // writes one eye file there.
  ASSERT_TRUE(APIConfigureApplication(kInstance, "./clk/", "", eyeFiles.prefix().c_str(), 0, 1));
  // Row 10 is scripted: word 0 holds 50 errors and word 127 holds 25000, so those cells read
  // 50/25000 = 0.002 and 1.0. The remaining words are zero.
  Page row10{};
  putWord(row10, 0, 50);
  putWord(row10, 127, 25000);
  emulator().setScriptedPage(kxsim::ScriptedPage::CapturePage, 1, 10, row10);

  EyeOutput eye(kOrdinaryCells);
  ASSERT_EQ(APIGetEye(kInstance, 1, eye.time.data(), eye.voltage.data(), eye.ber.data()), 1u);

  // The capture register's write and read must come before anything else.
  const auto registers = accesses();
  ASSERT_GE(registers.size(), 2u);
  EXPECT_EQ(registers[0], writeOf(1, kEyeCapture, 0)) << "the capture";
  EXPECT_EQ(registers[1], readOf(1, kEyeCapture)) << "whether there is eye data";
  const auto pages = capturePageRequests();
  // One page is requested per row, 256 in all, in row order.
  ASSERT_EQ(pages.size(), 256u);
  for (unsigned row = 0; row < 256; ++row) {
    ASSERT_EQ(pages[row], kxbert::link::capturePageRequest(1, static_cast<std::uint16_t>(row))) << "row " << row;
  }

  // Column c maps to phase step 128 - c, so column 0 has time 128 steps and column 127 has 1 step.
  // Voltage is the row times the calibration's level step.
  const double phaseStep = state().phaseStep[1];
  const double levelStep = api().calibration().eyeLevelStep();
  ASSERT_GT(phaseStep, 0.0);
  EXPECT_DOUBLE_EQ(eye.time[10 * 128 + 0], 128 * phaseStep);
  EXPECT_DOUBLE_EQ(eye.time[10 * 128 + 127], 1 * phaseStep);
  EXPECT_DOUBLE_EQ(eye.voltage[10 * 128 + 127], 10 * levelStep);
  EXPECT_DOUBLE_EQ(eye.ber[10 * 128 + 0], 0.002);
  EXPECT_DOUBLE_EQ(eye.ber[10 * 128 + 127], 1.0);

  // Word c of a row's page sampled phase step 128 - c.
  const auto expected = emulator().expectedEye(1);
  // The model holds 129 steps per row. Step 0 is never read, because words 0..127 cover steps 128
  // down to 1.
  ASSERT_EQ(expected.size(), 256u * 129);
  std::size_t openCells = 0;
  for (std::size_t row = 0; row < 256; ++row) {
    // Row 10 carries the scripted page, not the model, so it is skipped.
    if (row == 10) continue;
    for (std::size_t column = 0; column < 128; ++column) {
      const double ber = eye.ber[row * 128 + column];
      // BER is scaled back to counts over 25000 samples before the noise check.
      ASSERT_TRUE(withinCountingNoise(ber * 25000, expected[row * 129 + 128 - column] * 25000))
          << "row " << row << " column " << column << ": " << ber;
      // Counts only cells whose BER is exactly zero.
      openCells += ber == 0.0;
    }
  }
  EXPECT_GT(openCells, 1000u) << "the eye is open";

  // The channel's measurement buffer must hold exactly the BER array the caller received.
  const auto& map = api().measurements().buffers().eyeBer[1];
  EXPECT_TRUE(std::equal(eye.ber.begin(), eye.ber.end(), map.begin())) << "the map the eye analysis reads";
  EXPECT_TRUE(api().measurements().eyeCaptured[1]);
  EXPECT_FALSE(api().measurements().eyeCaptured[0]);
  // The stored centre level must equal a fresh search over the very arrays that were handed out.
  EXPECT_EQ(api().measurements().eyeCenterLevel[1],
            api().scans().eyeCenterSearch(1, eye.time.data(), eye.voltage.data(), eye.ber.data()))
      << "the eye-centre search's result on the arrays handed out";

  const auto files = filesIn(eyeFiles);
  ASSERT_EQ(files.size(), 1u);
  // rfind at position 0 returning 0 tests that the name starts with this text, whatever time stamp
  // follows.
  EXPECT_EQ(files[0].filename().string().rfind("eyeChannel_1_Date-", 0), 0u) << files[0];
  const auto lines = linesOf(files[0]);
  // The file holds one line per cell, in the same row-major order as the BER array.
  ASSERT_EQ(lines.size(), kOrdinaryCells) << "one BER a cell";
  for (const std::size_t i : {std::size_t{0}, std::size_t{10 * 128}, std::size_t{10 * 128 + 127}, kOrdinaryCells - 1}) {
    EXPECT_EQ(lines[i], fixed(eye.ber[i])) << "row " << i;
  }
}

TEST_F(EyeScans, NoEyeDataGivesSaturatedCellsAndResultZeroWithoutReadingPages) {
  connectWithRates(9457, {25.78125, 25.78125});  // the board's channels have no rate: no lock, no eye
  kxtest::TempDirectory eyeFiles;
  ASSERT_TRUE(APIConfigureApplication(kInstance, "./clk/", "", eyeFiles.prefix().c_str(), 0, 1));
  // The buffer is pre-filled with 0.25 to show the failed capture overwrites it with 1.0.
  api().measurements().buffers().eyeBer[1].fill(0.25);

  EyeOutput eye(kOrdinaryCells);
  // The result is 0, and only the capture register's write and read reach the board.
  EXPECT_EQ(APIGetEye(kInstance, 1, eye.time.data(), eye.voltage.data(), eye.ber.data()), 0u);
  EXPECT_EQ(accesses(), (std::vector<kxtest::RegisterAccess>{writeOf(1, kEyeCapture, 0), readOf(1, kEyeCapture)}));
  EXPECT_TRUE(capturePageRequests().empty());

  const double phaseStep = state().phaseStep[1];
  // Every cell saturates at 1.0, both in the output and in the kept buffer.
  for (std::size_t i = 0; i < kOrdinaryCells; ++i) {
    ASSERT_EQ(eye.ber[i], 1.0) << i;
    ASSERT_EQ(api().measurements().buffers().eyeBer[1][i], 1.0) << i;
  }
  // Without data the time axis is the plain column times the phase step, so column 5 gives 5
  // steps.
  EXPECT_DOUBLE_EQ(eye.time[10 * 128 + 5], 5 * phaseStep);
  EXPECT_DOUBLE_EQ(eye.voltage[10 * 128 + 5], 10 * api().calibration().eyeLevelStep());
  EXPECT_FALSE(api().measurements().eyeCaptured[1]);
  // No eye file is written when there is no eye.
  EXPECT_TRUE(filesIn(eyeFiles).empty());
}

// ---- The 64-step boards -------------------------------------------------------

TEST_F(EyeScans, SixtyFourStepBoardHandsOutTheModelsEyeAndItsScale) {
  // The 64-step board, with four locked channels at 10.3125 Gb/s.
  connectLocked(9101, 10.3125, 4);
  emulator().setStoredSetting(2, kEyeAmplitudeSetting, 300.0);
  // Status 1 marks a connected receiver, so the amplitude is not doubled when the scale is
  // computed.
  APISetAvagoRxConnectionStatus(kInstance, 2, 1);

  EyeOutput eye(kOrdinaryCells);
  ASSERT_EQ(APIGetEye(kInstance, 2, eye.time.data(), eye.voltage.data(), eye.ber.data()), 1u);

  // The gate the cells count over, then the 64 phase steps in order.
  const auto registers = boardAccesses();
  const std::vector<kxtest::RegisterAccess> gate{writeOf(0, 0x301, 0), writeOf(0, 0x300, 1000), writeOf(4, 0x301, 0),
                                                 writeOf(4, 0x300, 1000)};
  ASSERT_GE(registers.size(), gate.size());
  EXPECT_EQ(std::vector<kxtest::RegisterAccess>(registers.begin(), registers.begin() + 4), gate);
  const auto pages = capturePageRequests();
  // One page per phase step, 64 in all, in step order.
  ASSERT_EQ(pages.size(), 64u);
  for (unsigned step = 0; step < 64; ++step) {
    ASSERT_EQ(pages[step], kxbert::link::capturePageRequest(2, static_cast<std::uint16_t>(step))) << step;
  }

  // Page j, phase step j, fills column 63 - j; column 0 has no measurement.
  const auto expected = emulator().expectedEye(2);
  ASSERT_EQ(expected.size(), kSixtyFourCells);
  for (std::size_t row = 0; row < 256; ++row) {
    for (std::size_t step = 0; step < 63; ++step) {
      // Step 0 lands in column 63 and step 62 in column 1. BER is compared as counts over 10000
      // samples. Each step is 1000/(64*10.3125) = 1000/660 ≈ 1.515 ps.
      const std::size_t i = row * 64 + 63 - step;
      ASSERT_TRUE(withinCountingNoise(eye.ber[i] * 10000, expected[row * 64 + step] * 10000))
          << "row " << row << " step " << step << ": " << eye.ber[i];
      ASSERT_DOUBLE_EQ(eye.time[i], step * kSixtyFourStepPs);
    }
    // Column 0 holds the unmeasured 1.0 with a time of 63 steps.
    ASSERT_EQ(eye.ber[row * 64], 1.0) << "row " << row;
    ASSERT_DOUBLE_EQ(eye.time[row * 64], 63 * kSixtyFourStepPs);
  }
  // Only the first 256*64 entries are written, even though the output holds 256*128.
  EXPECT_TRUE(std::all_of(eye.ber.begin() + kSixtyFourCells, eye.ber.end(), [](double b) { return b == -7.0; }))
      << "nothing written past the 64-column map";

  // The same open-row search the API uses, run on the map it handed out. The stored bottom and top
  // rows must match its result.
  const auto rows = kxbert::scans::openEyeRows(std::span<const double>(eye.ber.data(), kSixtyFourCells));
  ASSERT_TRUE(rows);
  ASSERT_GT(rows->height(), 0);
  EXPECT_EQ(api().measurements().eyeBottomRow[2], rows->bottom);
  EXPECT_EQ(api().measurements().eyeTopRow[2], rows->top);
  // The scale is the amplitude divided by height. For example, 300 over a height of 30 rows gives
  // 10.
  const double scale = 300.0 / rows->height();
  EXPECT_DOUBLE_EQ(api().calibration().eyeScale(2), scale);
  // The map is laid out in rows; the open cells then take the measured scale.
  for (std::size_t i = 0; i < kSixtyFourCells; ++i) {
    const double row = static_cast<double>(i / 64);
    // Closed cells keep the bare row index, and open cells are multiplied by the scale.
    ASSERT_DOUBLE_EQ(eye.voltage[i], kxbert::scans::isOpenCell(eye.ber[i]) ? row * scale : row) << i;
  }
  EXPECT_TRUE(api().measurements().eyeCaptured[2]);
}

TEST_F(EyeScans, EyeScaleIsTheAmplitudeOverTheOpenRows) {
  struct Case {
    const char* what;
    std::uint16_t boardId;
    std::uint8_t rxConnectionStatus;
    double attenuator;
    double scale;
  };
  // Rows 100..140 give height 140 - 100 = 40, so 400/40 = 10. An unconnected receiver doubles the
  // amplitude, giving 800/40 = 20. An attenuator factor of 2 gives 5.
  const Case cases[] = {
      {"connected receiver", 9101, 1, 0.0, 10.0},
      {"unconnected receiver: twice the amplitude", 9101, 0, 0.0, 20.0},
      {"attenuator", 9101, 1, 2.0, 5.0},
      {"the 7883", 7883, 1, 0.0, 10.0},
  };
  std::uint16_t connectedTo = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reconnects only when the board changes, so the first three cases share one connection.
    if (c.boardId != connectedTo) connectLocked(c.boardId, 10.3125, 1);
    connectedTo = c.boardId;
    emulator().setStoredSetting(0, kEyeAmplitudeSetting, 400.0);
    APISetAvagoRxConnectionStatus(kInstance, 0, c.rxConnectionStatus);
    // A factor of 0.0 leaves the scale unchanged, as the first cases show.
    api().calibration().attenuatorFactor(0) = c.attenuator;
    // Rows 100..140 open at column 43, which is phase step 20.
    scriptSixtyFourStepEye(0, 100, 140);

    EyeOutput eye(kOrdinaryCells);
    ASSERT_EQ(APIGetEye(kInstance, 0, eye.time.data(), eye.voltage.data(), eye.ber.data()), 1u);
    EXPECT_EQ(api().measurements().eyeBottomRow[0], 100);
    EXPECT_EQ(api().measurements().eyeTopRow[0], 140);
    EXPECT_DOUBLE_EQ(api().calibration().eyeScale(0), c.scale);
    double reported = -1;
    APIGetEyeScale(kInstance, 0, &reported);
    EXPECT_DOUBLE_EQ(reported, c.scale);

    // Row 120, column 43 is inside the scripted opening.
    const std::size_t open = 120 * 64 + 43;
    EXPECT_DOUBLE_EQ(eye.ber[open], 0.0001);
    // Only the boards whose vertical step is the eye scale rescale the open cells.
    const double rowStep = c.boardId == 7883 ? api().detector().verticalStepMv(0, 10.3125) : 1.0;
    EXPECT_DOUBLE_EQ(eye.voltage[open], 120 * (c.boardId == 7883 ? rowStep : c.scale));
    EXPECT_DOUBLE_EQ(eye.voltage[120 * 64 + 42], 120 * rowStep) << "a closed cell";
  }
}

TEST_F(EyeScans, EyeWithoutHeightKeepsTheScaleItHad) {
  struct Case {
    const char* what;
    int first, last;  // open rows; none when first > last
    std::int32_t bottom, top;
  };
  // No open cell leaves bottom and top at 0. A single open row gives height 0. Neither case
  // changes the scale.
  const Case cases[] = {{"no open cell", 1, 0, 0, 0}, {"one open row", 120, 120, 120, 120}};
  connectLocked(9101, 10.3125, 1);
  emulator().setStoredSetting(0, kEyeAmplitudeSetting, 400.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reset before each case, so the check shows the scale survived this capture rather than an
    // earlier one.
    api().calibration().eyeScale(0) = 3.25;
    scriptSixtyFourStepEye(0, c.first, c.last);

    EyeOutput eye(kOrdinaryCells);
    EXPECT_EQ(APIGetEye(kInstance, 0, eye.time.data(), eye.voltage.data(), eye.ber.data()), 1u)
        << "the map itself was measured";
    EXPECT_EQ(api().measurements().eyeBottomRow[0], c.bottom);
    EXPECT_EQ(api().measurements().eyeTopRow[0], c.top);
    EXPECT_EQ(api().calibration().eyeScale(0), 3.25);
    double reported = -1;
    APIGetEyeScale(kInstance, 0, &reported);
    EXPECT_EQ(reported, 3.25);
    for (std::size_t i = 0; i < kSixtyFourCells; ++i) {
      ASSERT_TRUE(std::isfinite(eye.voltage[i]) && std::isfinite(eye.ber[i])) << i;
      // Voltage stays the bare row index: with no height, the kept 3.25 is not applied to any
      // cell.
      ASSERT_DOUBLE_EQ(eye.voltage[i], static_cast<double>(i / 64)) << "rows, as laid out";
    }
  }
}

TEST_F(EyeScans, SixtyFourStepEyeFileHoldsTheMapsCellsOnly) {
  connectLocked(9101, 10.3125, 1);
  kxtest::TempDirectory eyeFiles;
  ASSERT_TRUE(APIConfigureApplication(kInstance, "./clk/", "", eyeFiles.prefix().c_str(), 0, 1));
  // Column 43 of rows 100..140 is open.
  scriptSixtyFourStepEye(0, 100, 140);
  EyeOutput eye(kOrdinaryCells);
  ASSERT_EQ(APIGetEye(kInstance, 0, eye.time.data(), eye.voltage.data(), eye.ber.data()), 1u);

  const auto files = filesIn(eyeFiles);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename().string().rfind("eyeChannel_0_Date-", 0), 0u) << files[0];
  const auto lines = linesOf(files[0]);
  // Only the 64-column map is written, even though the output arrays are twice that size.
  ASSERT_EQ(lines.size(), kSixtyFourCells) << "256 rows x 64 columns";
  for (std::size_t i = 0; i < kSixtyFourCells; ++i) ASSERT_EQ(lines[i], fixed(eye.ber[i])) << "cell " << i;
  // The single-error open cell is written as 0.0001, and unmeasured column 0 is written as 1.0.
  EXPECT_EQ(lines[120 * 64 + 43], "0.000100");
  EXPECT_EQ(lines[0], "1.000000") << "column 0";
}

TEST_F(EyeScans, CaptureCutShortByTheLinkIsNoEye) {
  // Both the 129-step board and the 64-step board.
  for (const std::uint16_t boardId : {9457, 9101}) {
    SCOPED_TRACE(boardId);
    connectLocked(boardId, 10.3125, 2);
    EyeOutput eye(kOrdinaryCells);
    // Where the pages start, from a whole scan of channel 0.
    ASSERT_EQ(APIGetEye(kInstance, 0, eye.time.data(), eye.voltage.data(), eye.ber.data()), 1u);
    const auto requests = board->requests();
    // Counts the register requests that come before the first page. Dropping the link 10 requests
    // past that point cuts channel 1's scan about ten pages in, provided channel 1 sends the same
    // number of register requests first.
    const auto firstPage = std::find_if(requests.begin(), requests.end(),
                                        [](const kxsim::Request& r) { return r[0] != kxbert::link::kRegisterCommand; });
    ASSERT_NE(firstPage, requests.end());

    // A scale set beforehand, used to check that the cut capture leaves it alone.
    api().calibration().eyeScale(1) = 3.25;
    board->clearRequests();
    emulator().setFaults({.dropAfterRequests = static_cast<std::size_t>(firstPage - requests.begin()) + 10});
    EXPECT_EQ(APIGetEye(kInstance, 1, eye.time.data(), eye.voltage.data(), eye.ber.data()), 0u);
    // Only the board's own map size is saturated.
    const std::size_t cells = boardId == 9457 ? kOrdinaryCells : kSixtyFourCells;
    for (std::size_t i = 0; i < cells; ++i) {
      ASSERT_EQ(eye.ber[i], 1.0) << i;
      ASSERT_EQ(api().measurements().buffers().eyeBer[1][i], 1.0) << i;
    }
    EXPECT_FALSE(api().measurements().eyeCaptured[1]);
    EXPECT_EQ(api().calibration().eyeScale(1), 3.25);
    // Faults are cleared before the next board connects.
    emulator().setFaults({});
  }
}

// ---- The parallel scan --------------------------------------------------------

TEST_F(EyeScans, ParallelScanFillsEachSelectedChannelColumnByColumn) {
  connectLocked(9101, 10.3125, 4);
  emulator().setStoredSetting(0, kEyeAmplitudeSetting, 200.0);
  emulator().setStoredSetting(2, kEyeAmplitudeSetting, 300.0);
  // Selects channels 0 and 2.
  const std::uint32_t mask[4] = {1, 0, 1, 0};
  EyeOutput eye(kParallelEntries);
  // Each call scans one column, reading one page per selected channel.
  for (std::uint32_t column = 0; column < 64; ++column) {
    ASSERT_EQ(APIGetEyeparallel(kInstance, mask, column, eye.time.data(), eye.voltage.data(), eye.ber.data()), 1u)
        << column;
    if (column == 0) {
      const auto registers = boardAccesses();
      ASSERT_GE(registers.size(), 4u);
      // The gate is written only during the first column's call.
      EXPECT_EQ(registers[1], writeOf(0, 0x300, 1000)) << "the gate, on the first column only";
    }
  }
  const auto pages = capturePageRequests();
  // 64 columns times 2 channels gives 128 pages, with channel 0's page before channel 2's in each
  // column.
  ASSERT_EQ(pages.size(), 128u);
  for (unsigned column = 0; column < 64; ++column) {
    ASSERT_EQ(pages[2 * column], kxbert::link::capturePageRequest(0, static_cast<std::uint16_t>(column)));
    ASSERT_EQ(pages[2 * column + 1], kxbert::link::capturePageRequest(2, static_cast<std::uint16_t>(column)));
  }

  for (const std::size_t channel : {std::size_t{0}, std::size_t{2}}) {
    SCOPED_TRACE(channel);
    const auto expected = emulator().expectedEye(static_cast<unsigned>(channel));
    // Each channel's slice starts at channel * 256*64.
    const double* ber = eye.ber.data() + channel * kSixtyFourCells;
    for (std::size_t cell = 0; cell < kSixtyFourCells; ++cell) {
      // Unlike the single-channel scan, cells match the model at the same index, and time is the
      // column times the step with no mirroring.
      ASSERT_TRUE(withinCountingNoise(ber[cell] * 10000, expected[cell] * 10000)) << cell << ": " << ber[cell];
      ASSERT_DOUBLE_EQ(eye.time[channel * kSixtyFourCells + cell], (cell % 64) * kSixtyFourStepPs);
      ASSERT_EQ(api().measurements().buffers().eyeBer[channel][cell], ber[cell]);
    }
    // No doubling in the parallel scan, whatever the receiver's connection.
    const auto rows = kxbert::scans::openEyeRows(std::span<const double>(ber, kSixtyFourCells));
    ASSERT_TRUE(rows);
    const double amplitude = channel == 0 ? 200.0 : 300.0;
    // The amplitude is divided by the height as stored, even though channel 2's receiver status is
    // not set here.
    EXPECT_DOUBLE_EQ(api().calibration().eyeScale(channel), amplitude / rows->height());
    EXPECT_EQ(api().measurements().eyeBottomRow[channel], rows->bottom);
    EXPECT_EQ(api().measurements().eyeTopRow[channel], rows->top);
    EXPECT_TRUE(api().measurements().eyeCaptured[channel]);
  }
  // Unselected channel 1 is neither marked captured nor written into its slice.
  EXPECT_FALSE(api().measurements().eyeCaptured[1]);
  EXPECT_TRUE(std::all_of(eye.ber.begin() + kSixtyFourCells, eye.ber.begin() + 2 * kSixtyFourCells,
                          [](double b) { return b == -7.0; }))
      << "channel 1 was not selected";
}

TEST_F(EyeScans, ParallelScanWithoutHeightKeepsTheScaleFromBeforeItsFirstColumn) {
  connectLocked(9101, 10.3125, 1);
  emulator().setStoredSetting(0, kEyeAmplitudeSetting, 400.0);
  api().calibration().eyeScale(0) = 3.25;
  // Scripts no open row, so the finished scan has no height.
  scriptSixtyFourStepEye(0, 1, 0);
  const std::uint32_t mask[4] = {1, 0, 0, 0};
  EyeOutput eye(kParallelEntries);
  for (std::uint32_t column = 0; column < 64; ++column) {
    ASSERT_EQ(APIGetEyeparallel(kInstance, mask, column, eye.time.data(), eye.voltage.data(), eye.ber.data()), 1u);
    // Mid-scan the scale reads 1.0. After the last column the pre-scan 3.25 comes back, because
    // there is no height to replace it.
    if (column == 10) {
      EXPECT_EQ(api().calibration().eyeScale(0), 1.0) << "rows while the scan runs";
    }
  }
  EXPECT_EQ(api().calibration().eyeScale(0), 3.25);
}

// ---- Calls refused before anything is sent -------------------------------------

TEST_F(EyeScans, BadArgumentsFailWithZeroAndSendNothing) {
  EyeOutput eye(kParallelEntries);
  double* t = eye.time.data();
  double* v = eye.voltage.data();
  double* b = eye.ber.data();
  // The histogram has 160 bins.
  std::array<double, 160> level{};
  std::array<double, 160> count{};
  double snr = 0;
  const std::uint32_t mask[4] = {1, 1, 1, 1};
  struct Case {
    const char* what;
    std::uint16_t boardId;
    std::function<std::uint32_t()> call;
  };
  // Each case runs on the board named with it. Column 128 is out of range for the 128-column
  // board, and column 64 is out of range for the 64-step board.
  const Case cases[] = {
      {"eye: no time array", 9457, [&] { return APIGetEye(kInstance, 0, nullptr, v, b); }},
      {"eye: no voltage array", 9457, [&] { return APIGetEye(kInstance, 0, t, nullptr, b); }},
      {"eye: no BER array", 9101, [&] { return APIGetEye(kInstance, 0, t, v, nullptr); }},
      {"eye: channel 8", 9457, [&] { return APIGetEye(kInstance, 8, t, v, b); }},
      {"parallel: no mask", 9457, [&] { return APIGetEyeparallel(kInstance, nullptr, 0, t, v, b); }},
      {"parallel: no BER array", 9457, [&] { return APIGetEyeparallel(kInstance, mask, 0, t, v, nullptr); }},
      {"parallel: column 128", 9457, [&] { return APIGetEyeparallel(kInstance, mask, 128, t, v, b); }},
      {"parallel: column 64 of 64", 9101, [&] { return APIGetEyeparallel(kInstance, mask, 64, t, v, b); }},
      {"histogram: no levels", 9101, [&] { return APIGetPam4Histogram(kInstance, 0, nullptr, count.data()); }},
      {"histogram: no counts", 9101, [&] { return APIGetPam4Histogram(kInstance, 0, level.data(), nullptr); }},
      {"histogram: channel 8", 9101, [&] { return APIGetPam4Histogram(kInstance, 8, level.data(), count.data()); }},
      {"SNR: no output", 9101, [&] { return APIGetPam4SignalToNoiseRatio(kInstance, 0, nullptr); }},
      {"SNR: channel 8", 9101, [&] { return APIGetPam4SignalToNoiseRatio(kInstance, 8, &snr); }},
  };
  // For each board, every case must return 0, send no request and leave every BER entry at -7.0.
  for (const std::uint16_t boardId : {9457, 9101}) {
    connect(boardId);
    for (const Case& c : cases) {
      if (c.boardId != boardId) continue;
      SCOPED_TRACE(c.what);
      board->clearRequests();
      EXPECT_EQ(c.call(), 0u);
      EXPECT_TRUE(board->requests().empty());
      EXPECT_TRUE(std::all_of(eye.ber.begin(), eye.ber.end(), [](double x) { return x == -7.0; }));
    }
  }
}

TEST_F(EyeScans, EyeScaleIsReportedOnlyByTheSixtyFourStepBoards) {
  connect(9101, {{57, 0x40}});  // channel 1 is served by channel 0
  api().calibration().eyeScale(0) = 4.5;
  api().calibration().eyeScale(1) = 7.0;
  struct Case {
    std::int32_t channel;
    double value;
  };
  // Channel 1 reports channel 0's 4.5, not its own 7.0. Channel 2 reports 1.0 although nothing set
  // it. Channels -1 and 8 leave the output at -1.
  for (const Case& c : {Case{1, 4.5}, Case{0, 4.5}, Case{2, 1.0}, Case{-1, -1.0}, Case{8, -1.0}}) {
    double value = -1.0;
    APIGetEyeScale(kInstance, c.channel, &value);
    EXPECT_EQ(value, c.value) << "channel " << c.channel;
  }
  APIGetEyeScale(kInstance, 0, nullptr);  // refused, not a crash

  connect(9457);
  double value = -1.0;
  APIGetEyeScale(kInstance, 0, &value);
  EXPECT_EQ(value, -1.0) << "other boards leave the output alone";
}

// ---- PAM4 ------------------------------------------------------------------------

TEST_F(EyeScans, Pam4HistogramAndSnrAreTheBoardsMeasurement) {
  connectLocked(9101, 10.3125, 4);
  // PAM4 signalling is switched on, so the model produces a histogram for channel 0.
  emulator().setPam4Signalling(0, true);
  std::array<double, 160> level{};
  std::array<double, 160> count{};
  ASSERT_EQ(APIGetPam4Histogram(kInstance, 0, level.data(), count.data()), 1u);
  const auto pages = capturePageRequests();
  ASSERT_EQ(pages.size(), 1u);
  // A single scan-result request fetches the whole histogram.
  EXPECT_EQ(pages[0], kxbert::link::scanResultRequest(0));

  const auto expected = emulator().expectedPam4Histogram(0);
  ASSERT_EQ(expected.size(), 160u);
  double symbols = 0;
  for (std::size_t bin = 0; bin < 160; ++bin) {
    EXPECT_TRUE(withinCountingNoise(count[bin], expected[bin])) << "bin " << bin << ": " << count[bin];
    // Level is bin/16 - 5: bin 0 gives -5, bin 80 gives 0, and bin 159 gives 4.9375.
    EXPECT_DOUBLE_EQ(level[bin], bin / 16.0 - 5.0);
    symbols += count[bin];
  }
  EXPECT_GT(symbols, 100000) << "a histogram, not an empty page";

  double snr = -1;
  ASSERT_EQ(APIGetPam4SignalToNoiseRatio(kInstance, 0, &snr), 1u);
  // SNR comes from the register in tenths, so a value of 215 would give 21.5.
  const std::uint16_t tenths = emulator().registerValue(0, kPam4Snr);
  EXPECT_GT(tenths, 0);
  EXPECT_DOUBLE_EQ(snr, tenths / 10.0);
  // The SNR register read is the last access made.
  EXPECT_EQ(accesses().back(), readOf(0, kPam4Snr));
}

TEST_F(EyeScans, Pam4HistogramCountsAreSignedAndGoToTheHistogramFile) {
  connectLocked(9101, 10.3125, 4);
  kxtest::TempDirectory scanFiles;
  // Sets the third argument to the scan-file directory and turns on its flag, so the histogram is
  // written there.
  ASSERT_TRUE(APIConfigureApplication(kInstance, "./clk/", scanFiles.prefix().c_str(), "", 1, 0));
  Page page{};
  // Read as a signed 32-bit value, 0xFFFFFFFE is -2.
  putCount(page, 2 * 3, 0xFFFFFFFEu);  // high word 0xFFFF
  putCount(page, 2 * 80, 123456);
  // The page is scripted for channel 1, bank 1, page 0.
  emulator().setScriptedPage(kxsim::ScriptedPage::ScanResult, 1, 0, page);

  std::array<double, 160> level{};
  std::array<double, 160> count{};
  ASSERT_EQ(APIGetPam4Histogram(kInstance, 1, level.data(), count.data()), 1u);
  EXPECT_EQ(count[3], -2.0);
  EXPECT_EQ(count[80], 123456.0);
  EXPECT_EQ(level[80], 0.0);
  EXPECT_EQ(level[159], 4.9375);

  const auto files = filesIn(scanFiles);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename().string().rfind("Histogram_1_Date-", 0), 0u) << files[0];
  const auto lines = linesOf(files[0]);
  ASSERT_EQ(lines.size(), 160u);
  // Each line is level,count with six decimals. Bin 3's level is -5 + 3/16 = -4.8125.
  EXPECT_EQ(lines[0], "-5.000000,0.000000");
  EXPECT_EQ(lines[3], "-4.812500,-2.000000");
  EXPECT_EQ(lines[80], "0.000000,123456.000000");
  EXPECT_EQ(lines[159], "4.937500,0.000000");

  // A directory that cannot take the file: the histogram is still handed out.
  ASSERT_TRUE(APIConfigureApplication(kInstance, "./clk/", "/nonexistent-kxbert-dir/", "", 1, 0));
  count.fill(9.0);
  // The counts are pre-filled with 9.0. The call returns 0 because the file fails, yet bin 3 is
  // still overwritten with -2.
  EXPECT_EQ(APIGetPam4Histogram(kInstance, 1, level.data(), count.data()), 0u);
  EXPECT_EQ(count[3], -2.0);
}

}  // namespace
