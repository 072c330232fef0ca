// kxbert clockfile --board and kxbert rate --write-clock-file: the file each
// Si5346 model's loader reads, taken by an emulated board of that model, and
// the refusal for the boards whose chip kxbert does not plan.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

TEST(ClockFileOfFamily, ASi5326BoardIsToldWhatFileItNeedsAndNothingIsWritten) {
  for (const auto& [boardId, name] : {std::pair{7279, "25.78125.clk"}, std::pair{7883, "25.78125_25.78125.clk"}}) {
    SCOPED_TRACE(boardId);
    kxtest::TempDirectory folder;
    const auto dir = folder.path() / "clk";
    const kxtest::ToolRun run =
        kxtest::runKxbert({"clockfile", "25.78125", "--board", std::to_string(boardId), "--dir", dir.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Si5326"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(name), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("45 lines"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir));
  }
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

  // A Si5326 board: nothing to write, and the configuration is not tried.
  kxsim::BoardConfig si5326;
  si5326.boardId = 7279;
  kxsim::Emulator other(si5326);
  const std::string otherAddress = kxtest::uniqueLoopbackAddress();
  ASSERT_TRUE(other.start(otherAddress));
  const kxtest::ToolRun noPlan =
      kxtest::runKxbert({"rate", otherAddress, "25.78125", "--clock-dir", dir.string(), "--write-clock-file"});
  EXPECT_EQ(noPlan.exitCode, 1);
  EXPECT_NE(noPlan.err.find("Si5326"), std::string::npos) << noPlan.err;
}

}  // namespace
