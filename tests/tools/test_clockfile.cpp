// kxbert clockfile: the file it writes, read back as a board's clock chip
// would take it, against the frequencies it reports.
#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "board/si5346_plan.h"
#include "bad_arguments.h"
#include "kxbert_process.h"
#include "temp_directory.h"
#include "tool_output.h"

namespace {

using kxtest::BadArgumentsCase;

using kxtest::fieldsOf;
using kxtest::leadingNumber;
using kxtest::TempDirectory;

// Describes a written clock file: the first line as read, how many lines follow it, whether each
// one parsed, and the register image those lines build. A register listed twice keeps the later
// value.
struct ClockFileContents {
  std::string header;
  std::size_t pairLines = 0;
  bool everyPairWellFormed = true;
  kxsim::ClockChipImage image;  // the chip's registers once every pair is written
};

// The file is opened in binary mode, so a line ending in "\r\n" keeps its '\r' and fails the
// length check below. A file that cannot be opened yields an empty header and no pairs, so the
// header and count expectations fail.
ClockFileContents readClockFile(const std::filesystem::path& path) {
  ClockFileContents contents;
  std::ifstream in(path, std::ios::binary);
  std::getline(in, contents.header);
  for (std::string line; std::getline(in, line);) {
    ++contents.pairLines;
    unsigned reg = 0;
    unsigned value = 0;
    char comma = 0;
    int consumed = 0;
    // A pair is two decimal numbers joined by a comma, such as "11,216". %n stores the characters
    // consumed without adding to the return of 3. "11,216 " stops at 6 of 7 characters and "11
    // ,216" reads ' ' as the separator, so both are rejected.
    const bool parsed = std::sscanf(line.c_str(), "%u%c%u%n", &reg, &comma, &value, &consumed) == 3;
    if (!parsed || comma != ',' || static_cast<std::size_t>(consumed) != line.size()) {
      contents.everyPairWellFormed = false;
      // A malformed line still counts in pairLines but leaves the image untouched.
      continue;
    }
    contents.image[static_cast<std::uint16_t>(reg)] = static_cast<std::uint16_t>(value);
  }
  return contents;
}

struct PlanCase {
  const char* name;
  std::vector<std::string> args;  // after "clockfile"
  const char* fileName;
  double pllAMHz;  // the rate over its pattern-clock divider
  double pllBMHz;
};

// Lets gtest name a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const PlanCase& c, std::ostream* out) { *out << c.name; }

class ClockFilePlan : public ::testing::TestWithParam<PlanCase> {};

// The frequency printed for each PLL must equal the one decoded from the written registers
// exactly, not just approximately. Both must also match the case's expected rate.
TEST_P(ClockFilePlan, WritesAFileWhoseChipMakesTheReportedFrequencies) {
  const PlanCase& c = GetParam();
  TempDirectory parent;
  // One missing level: created.
  const std::filesystem::path directory = parent.path() / "clk";
  std::vector<std::string> args{"clockfile"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  // Only the last level, "clk", is missing here, so the tool has to create it.
  args.insert(args.end(), {"--dir", directory.string()});

  const kxtest::ToolRun run = kxtest::runKxbert(args);

  // Stops here so nothing tries to read a file that was never written.
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::filesystem::path file = directory / c.fileName;
  auto fields = fieldsOf(run.out);
  EXPECT_EQ(fields["clock file"], file.string());
  const ClockFileContents contents = readClockFile(file);
  EXPECT_EQ(contents.header, "BertOnly");
  EXPECT_EQ(contents.pairLines, 378u);
  EXPECT_TRUE(contents.everyPairWellFormed);

  // An empty result means the written registers do not form a plan the decoder recognises.
  const auto plan = kxsim::decodeSi5346Plan(contents.image, kxsim::kSi5346PllAInputMHz);
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(leadingNumber(fields["PLL A"]), plan->pllA.outputMHz) << run.out;
  EXPECT_EQ(leadingNumber(fields["PLL B"]), plan->pllB.outputMHz) << run.out;
  EXPECT_DOUBLE_EQ(plan->pllA.outputMHz, c.pllAMHz);
  EXPECT_DOUBLE_EQ(plan->pllB.outputMHz, c.pllBMHz);
}

// Each case's PLL A figure is the rate over the divider its band picks. For example 10.3125 Gb/s /
// 64 = 161.1328125 MHz, 15.5 / 100 = 155 MHz, and with --revision-one 15.5 / 64 = 242.1875 MHz.
// PLL B is 100 MHz unless --dso-mhz sets it.
INSTANTIATE_TEST_SUITE_P(
    Rates, ClockFilePlan,
    ::testing::Values(PlanCase{"Below3Divides16", {"2.5"}, "2.5.clk", 156.25, 100},
                      PlanCase{"UpTo5Divides32", {"4.25"}, "4.25.clk", 132.8125, 100},
                      PlanCase{"UpTo15Divides64", {"10.3125"}, "10.3125.clk", 161.1328125, 100},
                      PlanCase{"From15To16Divides100", {"15.5"}, "15.5.clk", 155, 100},
                      PlanCase{"RevisionOneKeeps64To16", {"15.5", "--revision-one"}, "15.5.clk", 242.1875, 100},
                      PlanCase{"Above16Divides100", {"25.78125"}, "25.78125.clk", 257.8125, 100},
                      PlanCase{"PllBAsAsked", {"10", "--dso-mhz", "125"}, "10.clk", 156.25, 125}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
  const char* name;
  std::vector<std::string> args;  // after "clockfile"; the directory is added
  const char* message;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class ClockFileRefused : public ::testing::TestWithParam<RefusedCase> {};

// A refused plan exits 1, names the rate on stderr and prints nothing on stdout. It also leaves
// the parent empty.
TEST_P(ClockFileRefused, ExitsOneAndWritesNothing) {
  const RefusedCase& c = GetParam();
  TempDirectory parent;
  const std::filesystem::path directory = parent.path() / "clk";
  std::vector<std::string> args{"clockfile"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  args.insert(args.end(), {"--dir", directory.string()});

  const kxtest::ToolRun run = kxtest::runKxbert(args);

  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  // Not even the directory: nothing is touched before the plan exists.
  EXPECT_TRUE(std::filesystem::is_empty(parent.path()));
}

// 3 falls outside the band below 3 and the band up to 5, and 32 lies beyond the highest band. A
// PLL B of 5000 MHz also leaves the 10 Gb/s rate without a plan.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClockFileRefused,
    ::testing::Values(RefusedCase{"Exactly3", {"3"}, "no Si5346 plan for 3 Gb/s"},
                      RefusedCase{"From32", {"32"}, "no Si5346 plan for 32 Gb/s"},
                      RefusedCase{"PllBBeyondTheChip", {"10", "--dso-mhz", "5000"}, "no Si5346 plan for 10 Gb/s"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only one missing level is created, so "a/b" is refused, and "a" must not be left behind either.
TEST(ClockFileDirectory, TwoMissingLevelsAreRefused) {
  TempDirectory parent;

  const kxtest::ToolRun run = kxtest::runKxbert({"clockfile", "10", "--dir", (parent.path() / "a" / "b").string()});

  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_NE(run.err.find("cannot create the clock directory"), std::string::npos) << run.err;
  EXPECT_TRUE(std::filesystem::is_empty(parent.path()));
}

class ClockFileBadArguments : public kxtest::BadArguments {};

// The cases carry the whole argument list, so no prefix is given.
TEST_P(ClockFileBadArguments, ExitWithCli11sCodeAndUsageOnStderr) {
  expectRefused();
}

// A missing rate is a CLI11 RequiredError, while a negative rate or a zero PLL B fails validation.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClockFileBadArguments,
    ::testing::Values(BadArgumentsCase{"NoRate", {"clockfile"}, CLI::ExitCodes::RequiredError},
                      BadArgumentsCase{"NegativeRate", {"clockfile", "-10"}, CLI::ExitCodes::ValidationError},
                      BadArgumentsCase{"ZeroPllB", {"clockfile", "10", "--dso-mhz", "0"}, CLI::ExitCodes::ValidationError}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
