// kxbert bathtub against emulated boards: the measured points it writes, the
// two decompositions it prints, its picture, and what it refuses.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "bad_arguments.h"
#include "emulator.h"
#include "gnuplot_present.h"
#include "kxbert_process.h"
#include "link/jitter_truth.h"
#include "loopback.h"
#include "running_board.h"
#include "temp_directory.h"
#include "tool_output.h"

namespace {

using kxtest::BadArgumentsCase;
using kxtest::boardOfModel;
using kxtest::fieldsOf;
using kxtest::leadingNumber;
using kxtest::RunningBoard;

// One CSV row: the phase offset from the first point, in picoseconds, and the bit error ratio
// measured there.
struct CsvPoint {
  double timePs;
  double ber;
};

// The rows after the header; a row that does not parse fails the test.
std::vector<CsvPoint> readCsv(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  // The first getline takes the header. When the file is missing, the stream fails, the line stays
  // empty, this check fails and no rows are read.
  std::getline(in, line);
  EXPECT_EQ(line, "time_ps,ber");
  std::vector<CsvPoint> points;
  while (std::getline(in, line)) {
    CsvPoint point{};
    char comma = 0;
    std::istringstream row(line);
    // Each row must read as a number, one character and a number. The character is read into
    // `comma` so that it can be checked to be ','.
    row >> point.timePs >> comma >> point.ber;
    // A row must parse, use a comma and end right after the second number, so "1.0,2e-3x" fails.
    // The point is kept either way, so the row count checked later still counts every row.
    EXPECT_TRUE(row && comma == ',' && row.peek() == std::char_traits<char>::eof()) << "row: " << line;
    points.push_back(point);
  }
  return points;
}

// `points` is the number of CSV rows the model's scan should give, and `phaseStepPs` the spacing
// expected between neighbouring rows.
struct ModelCase {
  std::uint16_t boardId;
  std::size_t points;
  double phaseStepPs;
};

// Names a case by its board id in gtest's messages.
void PrintTo(const ModelCase& model, std::ostream* out) { *out << "board " << model.boardId; }

class BathtubOfModel : public ::testing::TestWithParam<ModelCase> {};

// One run per board model: the tool scans channel 1 at the running rate, and the test checks the
// printed board id and point count, the CSV's row count, spacing and BER range, and the PNG when
// gnuplot can be found.
TEST_P(BathtubOfModel, WritesEveryMeasuredPointAndThePicture) {
  const ModelCase& model = GetParam();
  // Every channel runs at 25.781 Gb/s, with that rate also stored in board memory, so the tool has
  // a time axis.
  RunningBoard board(boardOfModel(model.boardId));
  kxtest::TempDirectory folder;
  const auto csv = folder.path() / "bathtub.csv";
  // The picture's name carries a quote, which the plot script must keep.
  const auto picture = folder.path() / "channel 1's bathtub.png";
  std::vector<std::string> args{"bathtub", board.address(), "--channel", "1", "--csv", csv.string()};
  // The picture is asked for only when gnuplot is on PATH, because without gnuplot the tool exits
  // 1 and this test expects 0.
  const bool drawn = kxtest::gnuplotPresent();
  if (drawn) args.insert(args.end(), {"--plot", picture.string()});

  const kxtest::ToolRun run = kxtest::runKxbert(args);

  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto fields = fieldsOf(run.out);
  EXPECT_EQ(fields["board id"], std::to_string(model.boardId));
  EXPECT_EQ(leadingNumber(fields["points"]), static_cast<double>(model.points)) << run.out;
  const std::vector<CsvPoint> points = readCsv(csv);
  ASSERT_EQ(points.size(), model.points);
  for (std::size_t i = 0; i < points.size(); ++i) {
    // Point i sits i steps from the first. For 7279 the step is 1000/(129 × 25.781) ≈ 0.3007 ps,
    // so point 128 is at ≈ 38.49 ps, just short of one unit interval (≈ 38.79 ps).
    EXPECT_NEAR(points[i].timePs, static_cast<double>(i) * model.phaseStepPs, 1e-6) << "point " << i;
    EXPECT_GE(points[i].ber, 0.0) << "point " << i;
    EXPECT_LE(points[i].ber, 0.5) << "point " << i;
  }
  // On the crossing, then error free mid-UI.
  EXPECT_GT(points.front().ber, 0.1);
  // Half the row count is the middle index: 64 of 129 rows, or 32 of 64. That is about half a unit
  // interval from the crossing, where the eye is open.
  EXPECT_EQ(points[points.size() / 2].ber, 0.0);
  if (drawn) {
    EXPECT_TRUE(kxtest::isPng(picture)) << run.err;
  } else {
    GTEST_LOG_(INFO) << "gnuplot is not installed: the picture was not checked";
  }
}

// Each step is the unit interval divided by the point count, so the points cover one UI evenly (≈
// 0.606 ps each for 9101's 64). Test names are the board ids.
INSTANTIATE_TEST_SUITE_P(Models, BathtubOfModel,
                         ::testing::Values(ModelCase{7279, 129, 1000.0 / (129 * kxtest::kRunningRateGbps)},
                                           ModelCase{9101, 64, 1000.0 / (64 * kxtest::kRunningRateGbps)}),
                         [](const auto& info) { return std::to_string(info.param.boardId); });

// "0.512 ps      0.498 ps": the figures of the two columns.
std::pair<double, double> columns(const std::string& value) {
  std::pair<double, double> figures{-1, -1};
  std::sscanf(value.c_str(), "%lf ps %lf ps", &figures.first, &figures.second);
  return figures;
}

TEST(Bathtub, BothDecompositionsFindTheLinksJitter) {
  // 129 steps of 0.3 ps across the unit interval put several points on each wall.
  kxsim::BoardConfig config = boardOfModel(7279);
  // The emulated link's random and deterministic jitter, which the two decompositions should
  // recover within the tolerances below.
  config.link.rjPs = 0.8;
  config.link.djPs = 6.0;
  RunningBoard board(config);

  const kxtest::ToolRun run = kxtest::runKxbert({"bathtub", board.address(), "--channel", "0"});

  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto fields = fieldsOf(run.out);
  // The line holding the two column headings, in the order that `columns` returns them.
  EXPECT_EQ(fields["decomposition"], "dual-Dirac    Q-scale");
  const auto [dualDiracRj, qScaleRj] = columns(fields["RJ rms"]);
  const auto [dualDiracDj, qScaleDj] = columns(fields["DJ"]);
  const auto [dualDiracTj, qScaleTj] = columns(fields["TJ at 1e-12"]);
  const auto [dualDiracWidth, qScaleWidth] = columns(fields["eye width at 1e-12"]);
  // Dual-Dirac gets looser bounds than Q-scale: 0.2 ps against 0.1 ps for RJ, and 2 ps against 1
  // ps for DJ.
  EXPECT_NEAR(dualDiracRj, 0.8, 0.2) << run.out;
  EXPECT_NEAR(qScaleRj, 0.8, 0.1) << run.out;
  EXPECT_NEAR(dualDiracDj, 6.0, 2.0) << run.out;
  EXPECT_NEAR(qScaleDj, 6.0, 1.0) << run.out;
  // TJ and the eye width share the unit interval, in either decomposition.
  const double unitInterval = 1000.0 / kxtest::kRunningRateGbps;
  EXPECT_NEAR(dualDiracTj + dualDiracWidth, unitInterval, 1e-2) << run.out;
  EXPECT_NEAR(qScaleTj + qScaleWidth, unitInterval, 1e-2) << run.out;
  // A line headed by a decomposition's own name stands for a failed decomposition (see the
  // open-eye test), so neither may appear.
  EXPECT_EQ(fields.count("dual-Dirac") + fields.count("Q-scale"), 0u) << "a decomposition reported as failed";
}

TEST(Bathtub, RateSetByOneProcessScannedByTheNextAsJson) {
  // A 9101 whose rate one kxbert process sets and the next one scans, as a
  // lab's scripts do: the second connects to a board already at 25.78125 Gb/s
  // and must divide that rate's unit interval, not 10 Gb/s's.
  kxsim::BoardConfig config = boardOfModel(9101);
  config.link.rjPs = 1.0;
  config.link.djPs = 5.0;
  // A bare emulator with no stored rate and no line-rate register set. Only the `rate` command
  // below gives the board its rate.
  kxsim::Emulator board(config);
  const std::string address = kxtest::uniqueLoopbackAddress();
  ASSERT_TRUE(board.start(address));
  kxtest::TempDirectory clocks;
  const kxtest::ToolRun rate =
      kxtest::runKxbert({"rate", address, "25.78125", "--clock-dir", clocks.path().string()});
  ASSERT_EQ(rate.exitCode, 0) << rate.err;
  ASSERT_EQ(kxtest::runKxbert({"pattern", address, "--channel", "0", "3"}).exitCode, 0);

  const kxtest::ToolRun run = kxtest::runKxbert({"bathtub", address, "--channel", "0", "--json"});

  ASSERT_EQ(run.exitCode, 0) << run.err;
  // One JSON document and nothing else on stdout.
  const auto document = nlohmann::json::parse(run.out);
  EXPECT_EQ(document["board_id"], 9101);
  // 25.78125 is exactly representable as a double, so exact equality holds only if the rate set by
  // the first process is reported unchanged.
  EXPECT_EQ(document["line_rate_gbps"], 25.78125);
  const auto& points = document["points"];
  ASSERT_EQ(points.size(), 64u);
  // The second point is one step from the first: 1000/(64 × 25.78125) ≈ 0.6061 ps. The 10 Gb/s
  // rate named above would give 1.5625 ps.
  EXPECT_NEAR(points[1]["time_ps"].get<double>(), 1000.0 / (64 * 25.78125), 1e-9);
  for (const char* method : {"dual_dirac", "q_scale"}) {
    SCOPED_TRACE(method);
    const auto& d = document[method];
    ASSERT_TRUE(d.is_object()) << run.out;
    EXPECT_NEAR(d["rj_ps"].get<double>(), 1.0, 0.1);
    EXPECT_TRUE(d["physical"].get<bool>()) << d["unphysical_reason"];
    EXPECT_TRUE(d["unphysical_reason"].is_null());
    // JSON figures are not rounded for print, so TJ plus eye width must match the UI of ≈ 38.788
    // ps to 1e-6.
    EXPECT_NEAR(d["tj_ps"].get<double>() + d["eye_width_ps"].get<double>(), 1000.0 / 25.78125, 1e-6);
  }
}

TEST(Bathtub, TheLikelihoodFitGivesIntervalsAndJudgesTheOtherTwoByTheCounts) {
  kxsim::BoardConfig config = boardOfModel(9775);
  config.link.rjPs = 1.0;
  config.link.djPs = 5.0;
  RunningBoard board(config);
  // The link's true TJ at a BER of 1e-12 for this rate, which the fit's TJ interval must contain.
  const auto truth = kxsim::jitterTruth(config.link, kxtest::kRunningRateGbps, 1e-12);

  const kxtest::ToolRun run = kxtest::runKxbert({"bathtub", board.address(), "--channel", "0", "--json"});

  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto document = nlohmann::json::parse(run.out);
  const auto& fit = document["likelihood"];
  // On failure, the message shows the refusal the tool gave.
  ASSERT_TRUE(fit["accepted"].get<bool>()) << fit["refusal"];
  EXPECT_TRUE(fit["refusal"].is_null());
  EXPECT_LE(fit["rj_ps"]["low"].get<double>(), 1.0) << fit;
  EXPECT_GE(fit["rj_ps"]["high"].get<double>(), 1.0) << fit;
  EXPECT_LE(fit["tj_ps"]["low"].get<double>(), truth.tjPs) << fit;
  EXPECT_GE(fit["tj_ps"]["high"].get<double>(), truth.tjPs) << fit;
  // The fit needs at least two points on the left wall that carry information.
  EXPECT_GE(fit["left_informative_points"].get<int>(), 2);
  // A decomposition whose RJ misses the link's by a tenth cannot follow the
  // deepest points: the counts reject it, with the reason.
  for (const char* method : {"dual_dirac", "q_scale"}) {
    SCOPED_TRACE(method);
    const auto& d = document[method];
    // A decomposition that is not an object is skipped. Only those that produced figures are
    // judged by the counts.
    if (!d.is_object()) continue;
    ASSERT_TRUE(d["counts_reject"].is_boolean()) << d;
    // Only a method whose RJ is more than 0.1 ps from the link's 1.0 ps must be rejected. Closer
    // ones may go either way.
    if (std::abs(d["rj_ps"].get<double>() - 1.0) > 0.1) {
      EXPECT_TRUE(d["counts_reject"].get<bool>()) << d;
      EXPECT_NE(d["counts_rejection_reason"].get<std::string>().find("reject"), std::string::npos);
    }
  }

  // The text shows the same fit as value and half-interval.
  const kxtest::ToolRun text = kxtest::runKxbert({"bathtub", board.address(), "--channel", "0"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  auto fields = fieldsOf(text.out);
  double rj = -1, halfWidth = -1;
  // The format needs the value, the ± sign and the half-width, and sscanf must fill both outputs.
  ASSERT_EQ(std::sscanf(fields["fitted RJ rms"].c_str(), "%lf \u00b1 %lf ps", &rj, &halfWidth), 2) << text.out;
  EXPECT_NEAR(rj, 1.0, 0.03);
  EXPECT_GT(halfWidth, 0.0);
  // rfind at position 0 returns 0 only when the text begins with "95 % intervals", so this is a
  // starts-with test.
  EXPECT_EQ(fields["likelihood fit"].rfind("95 % intervals", 0), 0u) << text.out;
}

TEST(Bathtub, UncertaintyChoosesTheGateFromAFirstShortScan) {
  kxsim::BoardConfig config = boardOfModel(9101);
  config.link.rjPs = 2.0;
  config.link.djPs = 10.0;
  RunningBoard board(config);

  // --uncertainty 0.2 asks for a TJ half-width of at most 0.2 ps, and the tool picks the gate for
  // it from a first, shorter scan.
  const kxtest::ToolRun run =
      kxtest::runKxbert({"bathtub", board.address(), "--channel", "0", "--json", "--uncertainty", "0.2"});

  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto document = nlohmann::json::parse(run.out);
  const auto& plan = document["uncertainty"];
  ASSERT_TRUE(plan.is_object()) << run.out;
  // The main scan must have run at the gate the plan chose.
  EXPECT_EQ(document["gate"], plan["gate"]);
  EXPECT_LE(plan["expected_tj_half_width_ps"].get<double>(), 0.2 + 1e-9);
  EXPECT_GT(plan["scan_time_s"].get<double>(), 0.0);
  // The scan at the chosen gate keeps its promise, within the statistics.
  const auto& tj = document["likelihood"]["tj_ps"];
  // The measured half-width may exceed the 0.2 ps target by 50 % (0.3 ps), because counting noise
  // can miss the planned width.
  EXPECT_LE((tj["high"].get<double>() - tj["low"].get<double>()) / 2, 0.3) << document["likelihood"];
}

TEST(Bathtub, AnEyeWithoutAnOpeningIsNoDecompositionButNoFailure) {
  // Still locked mid-UI, but no phase is error free: no wall has a bottom.
  kxsim::BoardConfig config = boardOfModel(7279);
  // Only RJ is raised, to 6 ps. On a ≈ 38.8 ps UI no phase then stays error free.
  config.link.rjPs = 6.0;
  RunningBoard board(config);

  const kxtest::ToolRun run = kxtest::runKxbert({"bathtub", board.address(), "--channel", "0"});

  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto fields = fieldsOf(run.out);
  EXPECT_EQ(fields["dual-Dirac"].rfind("no decomposition", 0), 0u) << run.out;
  // A -1 here means no parseable dual-Dirac RJ figure was printed.
  EXPECT_EQ(columns(fields["RJ rms"]).first, -1) << "a dual-Dirac figure printed: " << run.out;
}

TEST(Bathtub, WithoutGnuplotTheFiguresStillPrintAndTheExitSaysSo) {
  RunningBoard board(boardOfModel(7279));
  kxtest::TempDirectory folder;
  const auto picture = folder.path() / "bathtub.png";
  // Made before the run so that the child inherits a PATH holding only an empty folder. The old
  // PATH returns when the test ends.
  const kxtest::SearchPathWithoutGnuplot noGnuplot;

  const kxtest::ToolRun run =
      kxtest::runKxbert({"bathtub", board.address(), "--channel", "2", "--plot", picture.string()});

  // Exit 1 reports the missing picture, while the figures still reach stdout.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("gnuplot is not installed"), std::string::npos) << run.err;
  EXPECT_NE(fieldsOf(run.out)["RJ rms"], "") << run.out;
  EXPECT_FALSE(std::filesystem::exists(picture));
}

TEST(Bathtub, NoPatternLockExitsOneAndScansNothing) {
  // Channel 3 gets neither a stored rate nor a line-rate register, so it has no signal.
  RunningBoard board(boardOfModel(7279), {3});
  kxtest::TempDirectory folder;
  const auto csv = folder.path() / "bathtub.csv";

  const kxtest::ToolRun run =
      kxtest::runKxbert({"bathtub", board.address(), "--channel", "3", "--csv", csv.string()});

  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("board 7279 channel 3: no pattern lock"), std::string::npos) << run.err;
  // A refused channel prints nothing on stdout and leaves no CSV file behind.
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(std::filesystem::exists(csv));
}

// A channel that locks but whose rate the board never stored (configured by
// a program that kept nothing): without a rate a scan has no time axis.
TEST(Bathtub, TheScansRefuseAChannelWithoutAStoredRate) {
  RunningBoard board(boardOfModel(7279), {3});
  // Only the live register gets the rate, so channel 3 locks while its stored rate stays 0.
  board.emulator().setRegister(3, kxtest::kLineRateRegister, kxtest::kRunningRateMbps);
  kxtest::TempDirectory folder;
  // The eye command must refuse the same channel with the same message.
  for (const std::string command : {"bathtub", "eye"}) {
    SCOPED_TRACE(command);
    const auto picture = folder.path() / (command + ".png");
    const kxtest::ToolRun run =
        kxtest::runKxbert({command, board.address(), "--channel", "3", "--plot", picture.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("board 7279 channel 3 has no line rate stored (set one with kxbert rate)"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(picture));
  }
}

// Where an eye scan's centre search might leave the detector, 20 rows up:
// the tool says so, and --centre moves the row back and keeps the phase. On
// a 9101 with revision bit 6 channel 1 is served by block 0's detector, whose
// sampling point is the one to read and move (block 1 sits on the centre).
TEST(Bathtub, SaysWhichThresholdItRanAtAndCentreMovesItBack) {
  // Bits 8 and up hold the threshold row. The phase step is read back with mask 0x7F, so 64 and 32
  // both fit.
  constexpr unsigned kSamplingPointRegister = 0x30A;  // threshold row << 8 | phase step
  struct Case {
    const char* what;
    std::uint16_t boardId;
    std::uint16_t revisionBits;
    const char* channel;
    unsigned phaseStep;
  };
  const Case cases[] = {{"7279, channel 0", 7279, 0, "0", 64}, {"9101 with bit 6, channel 1", 9101, 0x40, "1", 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kxsim::BoardConfig config = boardOfModel(c.boardId);
    // Register 57 holds the revision bits. 0x40 is the bit 6 from the comment above the test.
    if (c.revisionBits != 0) config.revisionRegisters[57] = c.revisionBits;
    RunningBoard board(config);
    // Block 0 samples 20 rows above block 1's centre row, 148 against 128, with the same phase.
    // The tool must report block 0's point in both cases.
    board.emulator().setRegister(0, kSamplingPointRegister, (148 << 8) | c.phaseStep);
    board.emulator().setRegister(1, kSamplingPointRegister, (128 << 8) | c.phaseStep);

    const kxtest::ToolRun offCentre = kxtest::runKxbert({"bathtub", board.address(), "--channel", c.channel});
    ASSERT_EQ(offCentre.exitCode, 0) << offCentre.err;
    EXPECT_EQ(fieldsOf(offCentre.out)["sampling at"], "threshold row 148 (off the eye's centre row 128)");

    const kxtest::ToolRun centred =
        kxtest::runKxbert({"bathtub", board.address(), "--channel", c.channel, "--centre"});
    ASSERT_EQ(centred.exitCode, 0) << centred.err;
    EXPECT_EQ(fieldsOf(centred.out)["sampling at"], "threshold row 128 (on the eye's centre row 128)");
    // Moving back to the centre must have changed block 0's register, not only what the tool
    // prints.
    EXPECT_EQ(board.emulator().registerValue(0, kSamplingPointRegister) >> 8, 128);
    EXPECT_EQ(board.emulator().registerValue(0, kSamplingPointRegister) & 0x7F, c.phaseStep) << "the phase stays";
  }
}

TEST(Bathtub, NoBoardExitsOne) {
  const std::string address = kxtest::uniqueLoopbackAddress();

  // Nothing listens on a fresh address. The 10 s deadline keeps a tool that never gives up from
  // holding the test program for the default 60 s.
  const kxtest::ToolRun run = kxtest::runKxbert({"bathtub", address, "--channel", "0"}, std::chrono::seconds(10));

  EXPECT_EQ(run.exitCode, 1);
  // The message names the address together with the fixed port 6653.
  EXPECT_NE(run.err.find(fmt::format("no board answers at {}:6653", address)), std::string::npos) << run.err;
}
TEST(Bathtub, VerticalFitsTheAmplitudeNoiseOrSaysWhyNot) {
  kxsim::BoardConfig config = boardOfModel(9457);
  config.link.amplitudeMv = 300;
  config.link.noiseMv = 4.0;
  RunningBoard board(config);

  const kxtest::ToolRun run = kxtest::runKxbert({"bathtub", board.address(), "--channel", "0", "--vertical", "--json"});

  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto document = nlohmann::json::parse(run.out);
  EXPECT_EQ(document["orientation"], "vertical");
  // A vertical scan gives 256 points, one per threshold row.
  EXPECT_EQ(document["points"].size(), 256u);
  const auto& fit = document["likelihood"];
  ASSERT_TRUE(fit["accepted"].get<bool>()) << fit["refusal"];
  EXPECT_FALSE(fit["separate_walls"].get<bool>()) << fit;
  // The rows are in the library's millivolts, whose step at this rate is
  // not the board's: the noise against the levels' distance is what the
  // link fixes (4 mV in 300).
  const double levelsMv = fit["upper_level_mv"]["value"].get<double>() - fit["lower_level_mv"]["value"].get<double>();
  EXPECT_LE(fit["noise_mv"]["low"].get<double>() / levelsMv, 4.0 / 300 * 1.01) << fit;
  EXPECT_GE(fit["noise_mv"]["high"].get<double>() / levelsMv, 4.0 / 300 * 0.99) << fit;

  const kxtest::ToolRun text = kxtest::runKxbert({"bathtub", board.address(), "--channel", "0", "--vertical"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  auto fields = fieldsOf(text.out);
  double noise = -1, halfWidth = -1;
  ASSERT_EQ(std::sscanf(fields["fitted noise rms"].c_str(), "%lf \u00b1 %lf mV", &noise, &halfWidth), 2) << text.out;
  // A second scan counts afresh: the same noise within a few of its intervals.
  EXPECT_NEAR(noise, fit["noise_mv"]["value"].get<double>(), 0.15);
  EXPECT_GT(halfWidth, 0.0);

  // Levels wider than the scan's rows leave it no walls: the refusal, not a figure.
  kxsim::BoardConfig wide = boardOfModel(9457);
  // A 500 mV amplitude puts the levels beyond the rows, so the fit is refused while the tool still
  // exits 0.
  wide.link.amplitudeMv = 500;
  RunningBoard wideBoard(wide);
  const kxtest::ToolRun refused = kxtest::runKxbert({"bathtub", wideBoard.address(), "--channel", "0", "--vertical"});
  ASSERT_EQ(refused.exitCode, 0) << refused.err;
  EXPECT_EQ(fieldsOf(refused.out)["likelihood fit"], "refused: fewer than 2 informative points on the lower wall")
      << refused.out;
}

// A subclass of its own, so that these cases get a suite name apart from other commands'
// bad-argument suites.
class BathtubBadArguments : public kxtest::BadArguments {};

TEST_P(BathtubBadArguments, RefusedBeforeAnyBoardIsReached) {
  expectRefused({"bathtub", "127.0.0.1"});
}

// Each case names the parser error it expects, which is checked only to differ from Success. The
// tool itself must exit 2 for all of them.
INSTANTIATE_TEST_SUITE_P(
    Cases, BathtubBadArguments,
    ::testing::Values(BadArgumentsCase{"NoChannel", {}, CLI::ExitCodes::RequiredError},
                      BadArgumentsCase{"ChannelNoBoardHas", {"--channel", "8"}, CLI::ExitCodes::ValidationError},
                      BadArgumentsCase{"NegativeChannel", {"--channel", "-1"}, CLI::ExitCodes::ValidationError},
                      BadArgumentsCase{"PictureOfNoKnownFormat",
                                       {"--channel", "0", "--plot", "bathtub.pdf"},
                                       CLI::ExitCodes::ValidationError},
                      BadArgumentsCase{"PictureWithoutExtension",
                                       {"--channel", "0", "--plot", "bathtub"},
                                       CLI::ExitCodes::ValidationError},
                      BadArgumentsCase{"GateZero", {"--channel", "0", "--gate", "0"}, CLI::ExitCodes::ValidationError},
                      BadArgumentsCase{"UncertaintyZero",
                                       {"--channel", "0", "--uncertainty", "0"},
                                       CLI::ExitCodes::ValidationError},
                      BadArgumentsCase{"VerticalWithAGate",
                                       {"--channel", "0", "--vertical", "--gate", "10"},
                                       CLI::ExitCodes::ExcludesError},
                      BadArgumentsCase{"VerticalWithAPicture",
                                       {"--channel", "0", "--vertical", "--plot", "v.png"},
                                       CLI::ExitCodes::ExcludesError}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
