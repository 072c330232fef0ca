// kxbert rate against emulated boards: the configuration each model takes,
// what the board then runs at, and what the tool reports.
#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "emulator.h"
#include "bad_arguments.h"
#include "kxbert_process.h"
#include "loopback.h"
#include "temp_directory.h"
#include "tool_output.h"

namespace {

using kxtest::BadArgumentsCase;

using kxtest::fieldsOf;
using kxtest::leadingNumber;
using kxtest::TempDirectory;

struct ChannelLine {
  double rateGbps = 0;
  double phaseStepPs = 0;
};

// "10.3125 Gb/s, phase step 1.5151515151515151 ps"
std::optional<ChannelLine> channelLine(const std::string& value) {
  ChannelLine line;
  if (std::sscanf(value.c_str(), "%lf Gb/s, phase step %lf ps", &line.rateGbps, &line.phaseStepPs) != 2) {
    return std::nullopt;
  }
  return line;
}

// Each of the board's channels at `rate`, with a unit interval of `stepsPerUnitInterval` phase steps.
void expectChannels(const std::string& out, int channels, double rate, int stepsPerUnitInterval) {
  auto fields = fieldsOf(out);
  for (int c = 0; c < channels; ++c) {
    SCOPED_TRACE(fmt::format("channel {}", c));
    const auto line = channelLine(fields[fmt::format("channel {}", c)]);
    ASSERT_TRUE(line.has_value()) << out;
    EXPECT_EQ(line->rateGbps, rate);
    EXPECT_DOUBLE_EQ(line->phaseStepPs, 1000.0 / (stepsPerUnitInterval * rate));
  }
  EXPECT_EQ(fields.count(fmt::format("channel {}", channels)), 0u) << out;
}

void writePairs(const std::string& path, const char* header, std::size_t pairs) {
  std::ofstream out(path, std::ios::binary);
  if (header != nullptr) out << header << "\n";
  for (std::size_t i = 0; i < pairs; ++i) out << 100 + i << "," << i % 200 << "\n";
}

std::unique_ptr<kxsim::Emulator> startBoard(std::uint16_t boardId, std::map<std::uint16_t, std::uint16_t> revisions = {}) {
  kxsim::BoardConfig config;
  config.boardId = boardId;
  config.revisionRegisters = std::move(revisions);
  auto board = std::make_unique<kxsim::Emulator>(config);
  if (!board->start(kxtest::uniqueLoopbackAddress())) return nullptr;
  return board;
}

// ---- 9101: a Si5346 plan computed for the rate

struct GeneratedPlanCase {
  const char* name;
  double rate;
};

void PrintTo(const GeneratedPlanCase& c, std::ostream* out) { *out << c.name; }

class RateOnGeneratedPlan : public ::testing::TestWithParam<GeneratedPlanCase> {};

TEST_P(RateOnGeneratedPlan, BoardRunsAtTheRateFromTheFrequencyTheToolReports) {
  const double rate = GetParam().rate;
  // Revision bits 6 and 2: all four channels take their divider.
  auto board = startBoard(9101, {{57, 0x44}});
  ASSERT_NE(board, nullptr);
  TempDirectory parent;
  // A directory that does not exist yet: the library creates it.
  const std::string clocks = (parent.path() / "clk").string();

  const kxtest::ToolRun run = kxtest::runKxbert({"rate", board->address(), fmt::format("{}", rate), "--clock-dir", clocks});

  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto fields = fieldsOf(run.out);
  EXPECT_EQ(fields["variant"], "APITDALineRateConfigurationBert1B, clock source 0");
  const auto plan = board->clockPlan(0);
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(leadingNumber(fields["PLL A"]), plan->pllA.outputMHz) << run.out;
  EXPECT_EQ(leadingNumber(fields["PLL B"]), plan->pllB.outputMHz) << run.out;
  EXPECT_EQ(plan->pllB.outputMHz, 100.0);
  const std::string file = fmt::format("{}/{}.clk", clocks, rate);
  EXPECT_EQ(fields["clock file"], file + " (generated)");
  EXPECT_TRUE(std::filesystem::exists(file));
  expectChannels(run.out, 4, rate, 64);
  for (unsigned block = 0; block < 4; ++block) {
    EXPECT_DOUBLE_EQ(board->channelLineRate(block).value_or(0), rate) << "block " << block;
  }
}

// The pattern clock divides the rate by 64 below 15 Gb/s and by 100 above 16.
INSTANTIATE_TEST_SUITE_P(Rates, RateOnGeneratedPlan,
                         ::testing::Values(GeneratedPlanCase{"PatternClockDivides64", 10.3125},
                                           GeneratedPlanCase{"PatternClockDivides100", 25.78125}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- 9775: its auxiliary clock by default

TEST(RateOnAuxiliaryClock, AllFourChannelsTakeOneDividerAndNoClockChipIsTouched) {
  auto board = startBoard(9775);
  ASSERT_NE(board, nullptr);

  const kxtest::ToolRun run = kxtest::runKxbert({"rate", board->address(), "25.78125"});

  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto fields = fieldsOf(run.out);
  EXPECT_EQ(fields["variant"], "APILineRateConfigurationBert79Brv2, clock source 2 (auxiliary)");
  const std::uint16_t divider = board->registerValue(0, 517);
  EXPECT_NE(divider, 0);
  for (unsigned block = 0; block < 4; ++block) {
    SCOPED_TRACE(block);
    EXPECT_EQ(board->registerValue(block, 517), divider);
    EXPECT_TRUE(board->clockChipWrites(block).empty());
  }
  expectChannels(run.out, 4, 25.78125, 64);
}

// ---- Boards programmed from a prepared clock file

struct ClockFileCase {
  const char* name;
  std::uint16_t boardId;
  std::vector<std::string> extraArgs;
  const char* fileName;
  const char* header;  // null: the loader reads no header line
  std::size_t pairs;
  std::vector<unsigned> clockChipBlocks;  // each programmed with the whole file
  int channels;
  int stepsPerUnitInterval;
  // The rate registers hold the rate itself (in Mb/s), so the board runs at it.
  bool rateRegisterHoldsTheRate;
  // The export and the clock source it took, as printed (none where the
  // configuration takes no clock source).
  const char* variant;
};

void PrintTo(const ClockFileCase& c, std::ostream* out) { *out << c.name; }

class RateFromClockFile : public ::testing::TestWithParam<ClockFileCase> {};

TEST_P(RateFromClockFile, NamesTheMissingFileThenConfiguresFromIt) {
  const ClockFileCase& c = GetParam();
  auto board = startBoard(c.boardId);
  ASSERT_NE(board, nullptr);
  TempDirectory clocks;
  // Given without a trailing separator: the tool adds it.
  std::vector<std::string> args{"rate", board->address(), "12.5", "--clock-dir", clocks.path().string()};
  args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
  const std::string file = clocks.prefix() + c.fileName;

  const kxtest::ToolRun missing = kxtest::runKxbert(args);

  EXPECT_EQ(missing.exitCode, 1) << missing.out;
  EXPECT_NE(missing.err.find(fmt::format("no clock file {}", file)), std::string::npos) << missing.err;
  EXPECT_EQ(missing.out, "");

  writePairs(file, c.header, c.pairs);
  const kxtest::ToolRun run = kxtest::runKxbert(args);

  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(fieldsOf(run.out)["clock file"], file);
  EXPECT_EQ(fieldsOf(run.out)["variant"], c.variant);
  for (unsigned block : c.clockChipBlocks) {
    EXPECT_EQ(board->clockChipWrites(block).size(), c.pairs) << "block " << block;
  }
  expectChannels(run.out, c.channels, 12.5, c.stepsPerUnitInterval);
  for (int channel = 0; channel < c.channels; ++channel) {
    SCOPED_TRACE(channel);
    EXPECT_EQ(board->storedSetting(channel, 1), 12.5);  // the board keeps the rate
    if (c.rateRegisterHoldsTheRate) {
      EXPECT_EQ(board->channelLineRate(channel).value_or(0), 12.5);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Models, RateFromClockFile,
    ::testing::Values(ClockFileCase{"General7279", 7279, {}, "12.5.clk", nullptr, 45, {0}, 4, 129, false,
                                    "APILineRateConfiguration, clock source 0"},
                      // Its chips lock to no divider of these pairs: the channels get no rate.
                      ClockFileCase{"BothPairs7883", 7883, {}, "12.5_12.5.clk", nullptr, 45, {0, 1}, 4, 64, false,
                                    "APILineRateConfigurationBert79B, clock source 0"},
                      // The 8475 takes no clock source.
                      ClockFileCase{"DualRate8475", 8475, {}, "12.5_12.5.clk", "h", 378, {0}, 8, 129, false,
                                    "APILineRateConfiguration_8475"},
                      ClockFileCase{"BothPairs9775ClockChip1", 9775, {"--clock-source", "1"}, "12.5_12.5.clk", nullptr,
                                    378, {0, 1}, 4, 64, false, "APILineRateConfigurationBert79Brv2, clock source 1"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Configurations refused

struct RefusedCase {
  const char* name;
  std::uint16_t boardId;
  std::vector<std::string> args;  // after the address; "{dir}" is a fresh directory
  const char* message;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class RateRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RateRefused, ExitsOneSaysWhyAndProgramsNoClock) {
  const RefusedCase& c = GetParam();
  auto board = startBoard(c.boardId);
  ASSERT_NE(board, nullptr);
  TempDirectory parent;
  std::vector<std::string> args{"rate", board->address()};
  for (const std::string& arg : c.args) args.push_back(arg == "{dir}" ? parent.path().string() : arg);

  const kxtest::ToolRun run = kxtest::runKxbert(args);

  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(board->clockChipWrites(0).empty());
  EXPECT_TRUE(std::filesystem::is_empty(parent.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RateRefused,
    ::testing::Values(
        // From 32 Gb/s the pattern clock has no band.
        RefusedCase{"NoPlanFor40", 9101, {"40", "--clock-dir", "{dir}"}, "board 9101 did not take 40 Gb/s: no Si5346 plan"},
        RefusedCase{"TwoMissingDirectoryLevels", 9101, {"10", "--clock-dir", "{dir}/a/b"},
                    "cannot create the clock directory"},
        RefusedCase{"NoSuchClockSourceOn9775", 9775, {"10", "--clock-source", "3"}, "clock source 3"},
        // 4 Gb/s is below what the auxiliary synthesizer divides down to.
        RefusedCase{"AuxiliaryClockHasNoDivider", 9775, {"4"}, "the auxiliary clock source has no divider for 4 Gb/s"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RateWithoutBoard, NothingListeningExitsOneAndSaysSo) {
  const std::string address = kxtest::uniqueLoopbackAddress();

  const kxtest::ToolRun run = kxtest::runKxbert({"rate", address, "10.3125"}, std::chrono::seconds(10));

  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find(fmt::format("no board answers at {}:6653", address)), std::string::npos) << run.err;
}

// ---- Arguments refused before any board is dialled

class RateBadArguments : public kxtest::BadArguments {};

TEST_P(RateBadArguments, ExitWithCli11sCodeAndUsageOnStderr) {
  expectRefused();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RateBadArguments,
    ::testing::Values(BadArgumentsCase{"NoRate", {"rate", "127.0.0.1"}, CLI::ExitCodes::RequiredError},
                      BadArgumentsCase{"ZeroRate", {"rate", "127.0.0.1", "0"}, CLI::ExitCodes::ValidationError},
                      BadArgumentsCase{"NotANumber", {"rate", "127.0.0.1", "nan"}, CLI::ExitCodes::ValidationError},
                      BadArgumentsCase{"InfiniteRate", {"rate", "127.0.0.1", "inf"}, CLI::ExitCodes::ValidationError},
                      BadArgumentsCase{"NegativeClockSource",
                                       {"rate", "127.0.0.1", "10", "--clock-source", "-1"},
                                       CLI::ExitCodes::ValidationError}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
