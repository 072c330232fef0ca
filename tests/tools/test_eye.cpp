// kxbert eye against emulated boards: the eye's edges, a mask's hits, the
// picture, and what it refuses.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bad_arguments.h"
#include "board/detector_family.h"
#include "emulator.h"
#include "gnuplot_present.h"
#include "kxbert_process.h"
#include "link/jitter_truth.h"
#include "running_board.h"
#include "temp_directory.h"
#include "tool_output.h"

namespace {

using kxtest::BadArgumentsCase;
using kxtest::boardOfModel;
using kxtest::fieldsOf;
using kxtest::leadingNumber;
using kxtest::RunningBoard;

constexpr double kUnitIntervalPs = 1000.0 / kxtest::kRunningRateGbps;

struct MaskCase {
  const char* name;
  const char* mask;
  bool hit;
};

void PrintTo(const MaskCase& c, std::ostream* out) { *out << c.name; }

class EyeWithMask : public ::testing::TestWithParam<MaskCase> {};

// A 7279 lays its eye with the unit interval over 129 phase steps and its
// centre threshold at 192 mV (row 128 of 1.5 mV).
TEST_P(EyeWithMask, EdgesHitsAndThePicture) {
  if (!kxtest::gnuplotPresent()) GTEST_SKIP() << "gnuplot is not installed";
  const MaskCase& c = GetParam();
  RunningBoard board(boardOfModel(7279));
  kxtest::TempDirectory folder;
  const auto picture = folder.path() / "eye.png";

  const kxtest::ToolRun run = kxtest::runKxbert(
      {"eye", board.address(), "--channel", "1", "--plot", picture.string(), "--mask", c.mask});

  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto fields = fieldsOf(run.out);
  const double left = leadingNumber(fields["left edge"]);
  const double right = leadingNumber(fields["right edge"]);
  const double width = leadingNumber(fields["width"]);
  EXPECT_GT(left, 0) << run.out;
  EXPECT_LT(right, kUnitIntervalPs) << run.out;
  // Each figure is printed rounded to three decimals on its own.
  EXPECT_NEAR(width, right - left, 1.5e-3) << run.out;
  EXPECT_GT(width, kUnitIntervalPs / 2) << run.out;
  EXPECT_GT(leadingNumber(fields["height"]), 0) << run.out;
  const double hits = leadingNumber(fields["mask hits"]);
  if (c.hit) {
    EXPECT_GT(hits, 0) << run.out;
  } else {
    EXPECT_EQ(hits, 0) << run.out;
  }
  EXPECT_TRUE(kxtest::isPng(picture)) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Masks, EyeWithMask,
    ::testing::Values(
        // A small hexagon round the eye's centre, keep-out limits outside the map.
        MaskCase{"InsideTheEye", "16,18,21,23,17,22,192,182,202,-1000,1000,187,197", false},
        // Its corners reach the crossings.
        MaskCase{"AcrossTheCrossings", "0,10,29,38,5,33,192,150,234,-1000,1000,171,213", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A 64-step board counts each cell over 10,000 bits: at 1e-5 no cell at the
// edges of a clean eye saw an error, so there is no edge to give, not a
// width of 0.
TEST(Eye, AnEdgeNoCellResolvesIsSaidSoNotPrintedAsZero) {
  RunningBoard board(boardOfModel(9101));
  kxtest::TempDirectory folder;
  const auto picture = folder.path() / "eye.png";

  const kxtest::ToolRun run =
      kxtest::runKxbert({"eye", board.address(), "--channel", "0", "--plot", picture.string(), "--edges", "1e-5"});

  auto fields = fieldsOf(run.out);
  EXPECT_EQ(fields.count("width"), 0u) << run.out;
  EXPECT_EQ(fields["horizontal edges"], "none found: open beyond what the scan resolves at this BER") << run.out;
  if (kxtest::gnuplotPresent()) EXPECT_EQ(run.exitCode, 0) << run.err;
}

// Beside the library's edges (on its own grid of phase steps) the command
// prints the edges found on the scan's columns, interpolated between them:
// those come within a fraction of a phase step of the link's exact eye width,
// on both kinds of board, where the library's own edges may be a step off.
class EyeGridEdges : public ::testing::TestWithParam<std::uint16_t> {};

TEST_P(EyeGridEdges, ComeCloseToTheLinksExactWidth) {
  kxsim::BoardConfig config = boardOfModel(GetParam());
  config.link.rjPs = 1.0;
  config.link.djPs = 4.0;
  // A swing the 9101's rows of 1 mV hold.
  config.link.amplitudeMv = 200;
  RunningBoard board(config);
  kxtest::TempDirectory folder;
  const auto picture = folder.path() / "eye.png";
  const double exactWidth = kxsim::jitterTruth(config.link, kxtest::kRunningRateGbps, 1e-3).eyeWidthPs;
  const double phaseStep = kUnitIntervalPs / (GetParam() == 9101 ? 64 : 129);

  const kxtest::ToolRun run =
      kxtest::runKxbert({"eye", board.address(), "--channel", "0", "--plot", picture.string(), "--edges", "1e-3"});

  auto fields = fieldsOf(run.out);
  const double gridWidth = leadingNumber(fields["grid width"]);
  EXPECT_NEAR(gridWidth, exactWidth, 0.6 * phaseStep) << run.out;
  EXPECT_NEAR(gridWidth, leadingNumber(fields["grid right edge"]) - leadingNumber(fields["grid left edge"]), 1.5e-3);
  EXPECT_GT(leadingNumber(fields["grid height"]), 0) << run.out;
  if (kxtest::gnuplotPresent()) EXPECT_EQ(run.exitCode, 0) << run.err;
}

INSTANTIATE_TEST_SUITE_P(SixtyFourAnd129Steps, EyeGridEdges, ::testing::Values(9101, 7279),
                         [](const auto& info) { return "board" + std::to_string(info.param); });

// The 8475's rows are the 1.5 mV its host levels them by at every rate, so
// the grid's height comes within a row or two of the link's exact height.
TEST(Eye, TheGridHeightOfAn8475AtItsHighRateIsTheLinksOwn) {
  kxsim::BoardConfig config = boardOfModel(8475);
  // A swing the 256 rows hold.
  config.link.amplitudeMv = 300;
  RunningBoard board(config);
  kxtest::TempDirectory folder;
  const double exactHeight = kxsim::jitterTruth(config.link, kxtest::kRunningRateGbps, 1e-3).eyeHeightMv;

  const kxtest::ToolRun run = kxtest::runKxbert(
      {"eye", board.address(), "--channel", "0", "--plot", (folder.path() / "eye.png").string(), "--edges", "1e-3"});

  auto fields = fieldsOf(run.out);
  EXPECT_EQ(fields["level step"], "1.5 mV") << run.out;
  EXPECT_NEAR(leadingNumber(fields["grid height"]), exactHeight, 3.0) << run.out;
}

// On every model the grid levels the scan's rows by the board's threshold
// step, so its height at a BER is the link's own within two steps, whatever
// the output level the board has stored; the 64-step boards' library
// height, scaled to that level, comes apart and under its own key.
struct GridHeightCase {
  std::uint16_t boardId;
  std::uint16_t rateMbps;
};

void PrintTo(const GridHeightCase& c, std::ostream* out) { *out << c.boardId << " at " << c.rateMbps << " Mb/s"; }

class EyeGridHeight : public ::testing::TestWithParam<GridHeightCase> {};

TEST_P(EyeGridHeight, IsTheLinksExactHeightWithinTwoThresholdSteps) {
  const GridHeightCase& c = GetParam();
  kxsim::BoardConfig config = boardOfModel(c.boardId);
  // A swing the rows of every model hold.
  config.link.amplitudeMv = 200;
  RunningBoard board(config, {}, c.rateMbps);
  const double rateGbps = c.rateMbps / 1000.0;
  const double exactHeight = kxsim::jitterTruth(config.link, rateGbps, 1e-3).eyeHeightMv;
  const double stepMv = kxsim::thresholdStepMv(c.boardId, rateGbps);

  const kxtest::ToolRun run =
      kxtest::runKxbert({"eye", board.address(), "--channel", "0", "--edges", "1e-3", "--json"});

  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto document = nlohmann::json::parse(run.out);
  const auto& grid = document["grid_edges"];
  ASSERT_TRUE(grid["height_mv"].is_number()) << run.out;
  EXPECT_NEAR(grid["height_mv"].get<double>(), exactHeight, 2 * stepMv) << run.out;
  EXPECT_NEAR(document["level_step_mv"].get<double>(), stepMv, 1e-9) << run.out;
  const bool sixtyFourSteps = c.boardId == 9101 || c.boardId == 9775 || c.boardId == 7883;
  const auto& edges = document["edges"];
  EXPECT_EQ(edges.contains("output_level_scaled"), sixtyFourSteps) << run.out;
  if (sixtyFourSteps) {
    EXPECT_TRUE(edges["height_mv"].is_null()) << run.out;
  }
}

INSTANTIATE_TEST_SUITE_P(SixtyFourAnd129Steps, EyeGridHeight,
                         ::testing::Values(GridHeightCase{9101, 10312}, GridHeightCase{9101, 25781},
                                           GridHeightCase{9775, 10312}, GridHeightCase{9775, 25781},
                                           GridHeightCase{7883, 10312}, GridHeightCase{7883, 25781},
                                           GridHeightCase{7279, 10312}, GridHeightCase{8475, 10312},
                                           GridHeightCase{8475, 25781}),
                         [](const auto& info) {
                           return "board" + std::to_string(info.param.boardId) + "at" +
                                  std::to_string(info.param.rateMbps) + "Mbps";
                         });

// The scan's centre search moves the detector to the row it found; the
// command puts the sampling point back where it found it, so the next
// measurement samples where the user left it.
class EyeSamplingPoint : public ::testing::TestWithParam<std::uint16_t> {};

TEST_P(EyeSamplingPoint, IsPutBackWhereTheCommandFoundIt) {
  RunningBoard board(boardOfModel(GetParam()));
  constexpr unsigned kSamplingPointRegister = 0x30A;  // threshold row << 8 | phase step
  constexpr std::uint16_t kLeftByTheUser = 120 << 8 | 20;
  board.emulator().setRegister(0, kSamplingPointRegister, kLeftByTheUser);
  kxtest::TempDirectory folder;

  const kxtest::ToolRun run = kxtest::runKxbert(
      {"eye", board.address(), "--channel", "0", "--plot", (folder.path() / "eye.png").string()});

  EXPECT_NE(fieldsOf(run.out).count("width"), 0u) << run.out << run.err;
  EXPECT_EQ(board.emulator().registerValue(0, kSamplingPointRegister), kLeftByTheUser);
}

INSTANTIATE_TEST_SUITE_P(SixtyFourAnd129Steps, EyeSamplingPoint, ::testing::Values(9101, 7279, 9775),
                         [](const auto& info) { return "board" + std::to_string(info.param); });

// A swing beyond the threshold rows leaves the library's vertical edges on
// the scan's first and last rows: the height is a bound, not a measurement.
TEST(Eye, AHeightBeyondTheScansRowsIsABound) {
  kxsim::BoardConfig config = boardOfModel(7279);
  config.link.amplitudeMv = 1200;
  RunningBoard board(config);
  kxtest::TempDirectory folder;
  const auto picture = (folder.path() / "eye.png").string();

  const kxtest::ToolRun run = kxtest::runKxbert({"eye", board.address(), "--channel", "0", "--plot", picture});
  const kxtest::ToolRun json =
      kxtest::runKxbert({"eye", board.address(), "--channel", "0", "--plot", picture, "--json"});

  auto fields = fieldsOf(run.out);
  // 256 rows of the library's 1.5 mV.
  EXPECT_EQ(fields["height"], "> 384 mV") << run.out;
  EXPECT_EQ(fields["bottom edge"], "beyond the scan's rows") << run.out;
  EXPECT_EQ(fields["top edge"], "beyond the scan's rows") << run.out;
  // The document is printed once the picture is drawn.
  if (kxtest::gnuplotPresent()) {
    EXPECT_NE(json.out.find("\"height_above_mv\": 384"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"height_mv\": null"), std::string::npos) << json.out;
  }
}

TEST(Eye, NoPatternLockExitsOne) {
  RunningBoard board(boardOfModel(7279), {2});
  kxtest::TempDirectory folder;
  const auto picture = folder.path() / "eye.png";

  const kxtest::ToolRun run =
      kxtest::runKxbert({"eye", board.address(), "--channel", "2", "--plot", picture.string()});

  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("board 7279 channel 2: no pattern lock"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(std::filesystem::exists(picture));
}

class EyeBadArguments : public kxtest::BadArguments {};

TEST_P(EyeBadArguments, RefusedBeforeAnyBoardIsReached) {
  expectRefused({"eye", "127.0.0.1"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EyeBadArguments,
    ::testing::Values(
        BadArgumentsCase{"NoPicture", {"--channel", "0"}, CLI::ExitCodes::RequiredError},
        BadArgumentsCase{"ChannelNoBoardHas", {"--channel", "9", "--plot", "e.png"}, CLI::ExitCodes::ValidationError},
        BadArgumentsCase{"PictureOfNoKnownFormat", {"--channel", "0", "--plot", "e.jpg"},
                         CLI::ExitCodes::ValidationError},
        BadArgumentsCase{"ContourOfOne", {"--channel", "0", "--plot", "e.png", "--contour", "1"},
                         CLI::ExitCodes::ValidationError},
        BadArgumentsCase{"ContourNotANumber", {"--channel", "0", "--plot", "e.png", "--contour", "deep"},
                         CLI::ExitCodes::ValidationError},
        BadArgumentsCase{"MaskOfTwelve", {"--channel", "0", "--plot", "e.png", "--mask", "1,2,3,4,5,6,7,8,9,10,11,12"},
                         CLI::ExitCodes::ValidationError},
        BadArgumentsCase{"MaskOfFourteen",
                         {"--channel", "0", "--plot", "e.png", "--mask", "1,2,3,4,5,6,7,8,9,10,11,12,13,14"},
                         CLI::ExitCodes::ValidationError},
        BadArgumentsCase{"MaskWithAWord",
                         {"--channel", "0", "--plot", "e.png", "--mask", "1,2,3,4,5,6,seven,8,9,10,11,12,13"},
                         CLI::ExitCodes::ValidationError}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
