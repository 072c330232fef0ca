// kxbert clockfile --board and kxbert rate --write-clock-file: the file each
// model's loader reads, taken by an emulated board of that model: a Si5346
// plan, or a Si5326 plan from the board's reference and ratio, which kxbert
// refuses to guess.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board/board_models.h"
#include "emulator.h"
#include "kxbert_process.h"
#include "loopback.h"
#include "temp_directory.h"
#include "tool_output.h"

namespace {

using kxtest::fieldsOf;
using kxtest::leadingNumber;

struct FileShape {
  std::string header;  // empty: the file has none
  std::size_t pairLines = 0;
};

FileShape shapeOf(const std::filesystem::path& path, bool hasHeader) {
  FileShape shape;
  std::ifstream in(path);
  std::string line;
  if (hasHeader) std::getline(in, shape.header);
  while (std::getline(in, line)) {
    if (line.find(',') == std::string::npos) break;
    ++shape.pairLines;
  }
  return shape;
}

struct FamilyCase {
  std::uint16_t boardId;
  double rateGbps;
  std::vector<std::string> rateArgs;  // what kxbert rate needs beside the address, rate and directory
  const char* fileName;
  const char* header;  // nullptr: none
  std::size_t pairs;
};

void PrintTo(const FamilyCase& c, std::ostream* out) { *out << "board " << c.boardId; }

class ClockFileOfFamily : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(ClockFileOfFamily, IsTheFileTheBoardsLoaderTakes) {
  const FamilyCase& c = GetParam();
  kxtest::TempDirectory folder;
  const std::string rate = fmt::format("{}", c.rateGbps);
  const kxtest::ToolRun written = kxtest::runKxbert(
      {"clockfile", rate, "--board", std::to_string(c.boardId), "--dir", folder.path().string()});
  ASSERT_EQ(written.exitCode, 0) << written.err;
  const auto path = folder.path() / c.fileName;
  EXPECT_EQ(fieldsOf(written.out)["clock file"], (folder.path() / "").string() + c.fileName);
  EXPECT_EQ(leadingNumber(fieldsOf(written.out)["pairs"]), static_cast<double>(c.pairs));
  const FileShape shape = shapeOf(path, c.header != nullptr);
  if (c.header) {
    EXPECT_EQ(shape.header, c.header);
  }
  EXPECT_EQ(shape.pairLines, c.pairs);

  kxsim::BoardConfig config;
  config.boardId = c.boardId;
  kxsim::Emulator board(config);
  const std::string address = kxtest::uniqueLoopbackAddress();
  ASSERT_TRUE(board.start(address));
  std::vector<std::string> args{"rate", address, rate, "--clock-dir", folder.path().string()};
  args.insert(args.end(), c.rateArgs.begin(), c.rateArgs.end());
  const kxtest::ToolRun configured = kxtest::runKxbert(args);
  ASSERT_EQ(configured.exitCode, 0) << configured.err;
  // The chip holds the plan whole: PLL A at the pattern clock kxbert reported.
  const auto plan = board.clockPlan(0);
  ASSERT_TRUE(plan.has_value()) << "no complete Si5346 configuration reached block 0's chip";
  EXPECT_EQ(plan->pllA.outputMHz, leadingNumber(fieldsOf(written.out)["PLL A"]));
}

INSTANTIATE_TEST_SUITE_P(
    Si5346Families, ClockFileOfFamily,
    ::testing::Values(FamilyCase{9457, 25.78125, {}, "25.78125.clk", "0", 379},
                      FamilyCase{7126, 10.3125, {}, "10.3125.clk", "0", 381},
                      FamilyCase{8475, 10.3125, {}, "10.3125_10.3125.clk", "BertOnly", 378},
                      FamilyCase{9775, 10.3125, {"--clock-source", "0"}, "10.3125_10.3125.clk", nullptr, 378},
                      FamilyCase{9101, 10.3125, {}, "10.3125.clk", "BertOnly", 378}),
    [](const auto& info) { return std::to_string(info.param.boardId); });

// The emulated Si5326 boards' facts (sim/README.md).
const std::vector<std::string> kEmulatorFacts{"--reference-mhz", "125", "--ratio", "64"};

TEST(ClockFileOfFamily, ASi5326BoardNeedsItsReferenceAndRatioAndNothingIsWrittenWithout) {
  for (const auto& facts : std::vector<std::vector<std::string>>{{}, {"--ratio", "64"}, {"--reference-mhz", "125"}}) {
    kxtest::TempDirectory folder;
    const auto dir = folder.path() / "clk";
    std::vector<std::string> args{"clockfile", "25.78125", "--board", "7279", "--dir", dir.string()};
    args.insert(args.end(), facts.begin(), facts.end());
    const kxtest::ToolRun run = kxtest::runKxbert(args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("--reference-mhz F and --ratio K"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir));
  }
}

struct Si5326Case {
  std::uint16_t boardId;
  double rateGbps;
  const char* fileName;
};

void PrintTo(const Si5326Case& c, std::ostream* out) { *out << "board " << c.boardId << " at " << c.rateGbps; }

class Si5326ClockFile : public ::testing::TestWithParam<Si5326Case> {};

// The file kxbert plans is 45 pairs without a header; loaded by the board's
// configuration it locks the chip, and every channel runs at the rate.
TEST_P(Si5326ClockFile, LocksTheBoardsChipAndEveryChannelRunsAtTheRate) {
  const Si5326Case& c = GetParam();
  kxtest::TempDirectory folder;
  const std::string rate = fmt::format("{}", c.rateGbps);
  std::vector<std::string> args{"clockfile", rate, "--board", std::to_string(c.boardId), "--dir",
                                folder.path().string()};
  args.insert(args.end(), kEmulatorFacts.begin(), kEmulatorFacts.end());
  const kxtest::ToolRun written = kxtest::runKxbert(args);
  ASSERT_EQ(written.exitCode, 0) << written.err;
  auto fields = fieldsOf(written.out);
  EXPECT_EQ(fields["clock file"], (folder.path() / "").string() + c.fileName);
  EXPECT_EQ(shapeOf(folder.path() / c.fileName, false).pairLines, 45u);
  EXPECT_NE(fields["CKOUT1"].find(fmt::format("line rate {} Gb/s, exact", rate)), std::string::npos)
      << fields["CKOUT1"];
  EXPECT_EQ(leadingNumber(fields["CKOUT1"]), c.rateGbps * 1000 / 64);

  kxsim::BoardConfig config;
  config.boardId = c.boardId;
  kxsim::Emulator board(config);
  const std::string address = kxtest::uniqueLoopbackAddress();
  ASSERT_TRUE(board.start(address));
  const kxtest::ToolRun configured = kxtest::runKxbert({"rate", address, rate, "--clock-dir", folder.path().string()});
  ASSERT_EQ(configured.exitCode, 0) << configured.err;
  const auto lock = board.si5326Lock(0);
  ASSERT_TRUE(lock) << "block 0's chip did not lock";
  EXPECT_EQ(lock->output1MHz, leadingNumber(fields["CKOUT1"]));
  EXPECT_EQ(lock->oscillatorMHz, leadingNumber(fields["f_osc"]));
  for (int channel = 0; channel < kxsim::channelCountOf(c.boardId); ++channel) {
    EXPECT_EQ(board.channelLineRate(channel), c.rateGbps) << "channel " << channel;
  }
}

INSTANTIATE_TEST_SUITE_P(Si5326Families, Si5326ClockFile,
                         ::testing::Values(Si5326Case{7279, 10.3125, "10.3125.clk"},
                                           Si5326Case{8601, 25.78125, "25.78125.clk"},
                                           Si5326Case{6155, 28.05, "28.05.clk"},
                                           Si5326Case{7883, 10.3125, "10.3125_10.3125.clk"},
                                           Si5326Case{7883, 24.33024, "24.33024_24.33024.clk"}),
                         [](const auto& info) {
                           return fmt::format("{}_{}", info.param.boardId,
                                              static_cast<int>(info.param.rateGbps * 1000));
                         });

// What a real board does with a file that does not fit it: the configuration
// goes through (the library does not read the pairs), and the chip tells.
TEST(Si5326ClockFile, AWrongFileGivesNoLockOrAWrongRate) {
  kxtest::TempDirectory folder;
  kxsim::BoardConfig config;
  config.boardId = 7279;
  kxsim::Emulator board(config);
  const std::string address = kxtest::uniqueLoopbackAddress();
  ASSERT_TRUE(board.start(address));
  const auto file = folder.path() / "10.3125.clk";
  auto plan = [&](std::vector<std::string> facts) {
    std::vector<std::string> args{"clockfile", "10.3125", "--board", "7279", "--dir", folder.path().string()};
    args.insert(args.end(), facts.begin(), facts.end());
    ASSERT_EQ(kxtest::runKxbert(args).exitCode, 0);
  };
  auto configure = [&] {
    ASSERT_EQ(kxtest::runKxbert({"rate", address, "10.3125", "--clock-dir", folder.path().string()}).exitCode, 0);
  };

  // Planned for a board whose line rate is 66 times the chip's output: the
  // chip makes 156.25 MHz, which this board runs at 64 times.
  plan({"--reference-mhz", "125", "--ratio", "66"});
  configure();
  EXPECT_EQ(board.channelLineRate(0), 10.0);

  // A hand edit: register 33 (NC1_LS - 1, low byte) to 2, an odd NC1_LS the
  // chip does not have.
  plan(kEmulatorFacts);
  std::vector<std::string> lines;
  {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  for (std::string& line : lines) {
    if (line.rfind("33,", 0) == 0) line = "33,2";  // NC1_LS 3: odd
  }
  {
    std::ofstream out(file, std::ios::trunc);
    for (const std::string& line : lines) out << line << "\n";
  }
  configure();
  EXPECT_FALSE(board.si5326Lock(0));
  EXPECT_EQ(board.channelLineRate(0), std::nullopt);
  const kxtest::ToolRun ber = kxtest::runKxbert({"ber", address});
  EXPECT_NE(fieldsOf(ber.out)["channel 0"].find("no lock"), std::string::npos) << ber.out;
}

TEST(RateWritesTheClockFile, OnlyWhenAskedAndOnlyWhenMissing) {
  kxsim::BoardConfig config;
  config.boardId = 9457;
  kxsim::Emulator board(config);
  const std::string address = kxtest::uniqueLoopbackAddress();
  ASSERT_TRUE(board.start(address));
  kxtest::TempDirectory folder;
  const auto dir = folder.path() / "clk";
  const auto file = dir / "25.78125.clk";

  const kxtest::ToolRun refused = kxtest::runKxbert({"rate", address, "25.78125", "--clock-dir", dir.string()});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("--write-clock-file"), std::string::npos) << refused.err;
  EXPECT_FALSE(std::filesystem::exists(file));

  const kxtest::ToolRun written =
      kxtest::runKxbert({"rate", address, "25.78125", "--clock-dir", dir.string(), "--write-clock-file"});
  ASSERT_EQ(written.exitCode, 0) << written.err;
  EXPECT_NE(fieldsOf(written.out)["clock file"].find("written by kxbert"), std::string::npos) << written.out;
  EXPECT_EQ(shapeOf(file, true).pairLines, 379u);
  EXPECT_TRUE(board.clockPlan(0).has_value());

  // A file already there is the user's: loaded as it is, never replaced.
  const auto before = std::filesystem::last_write_time(file);
  const kxtest::ToolRun kept =
      kxtest::runKxbert({"rate", address, "25.78125", "--clock-dir", dir.string(), "--write-clock-file"});
  ASSERT_EQ(kept.exitCode, 0) << kept.err;
  EXPECT_EQ(fieldsOf(kept.out)["clock file"], file.string());
  EXPECT_EQ(std::filesystem::last_write_time(file), before);

  // A Si5326 board: without its facts nothing is written and the
  // configuration is not tried; with them the file is written, the plan
  // shown and the board runs at the rate.
  kxsim::BoardConfig si5326;
  si5326.boardId = 7883;
  kxsim::Emulator other(si5326);
  const std::string otherAddress = kxtest::uniqueLoopbackAddress();
  ASSERT_TRUE(other.start(otherAddress));
  const kxtest::ToolRun noPlan =
      kxtest::runKxbert({"rate", otherAddress, "25.78125", "--clock-dir", dir.string(), "--write-clock-file"});
  EXPECT_EQ(noPlan.exitCode, 1);
  EXPECT_NE(noPlan.err.find("--reference-mhz"), std::string::npos) << noPlan.err;
  EXPECT_TRUE(other.clockChipWrites(0).empty());

  std::vector<std::string> args{"rate", otherAddress, "25.78125", "--clock-dir", dir.string(), "--write-clock-file"};
  args.insert(args.end(), kEmulatorFacts.begin(), kEmulatorFacts.end());
  const kxtest::ToolRun planned = kxtest::runKxbert(args);
  ASSERT_EQ(planned.exitCode, 0) << planned.err;
  const auto fields = fieldsOf(planned.out);
  EXPECT_NE(fields.at("clock file").find("written by kxbert, Si5326 plan"), std::string::npos) << planned.out;
  EXPECT_EQ(leadingNumber(fields.at("CKOUT2")), 25781.25 / 64);
  EXPECT_EQ(shapeOf(dir / "25.78125_25.78125.clk", false).pairLines, 45u);
  for (int channel = 0; channel < 4; ++channel) EXPECT_EQ(other.channelLineRate(channel), 25.78125) << channel;
}

}  // namespace
