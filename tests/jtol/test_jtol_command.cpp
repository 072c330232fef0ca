// kxbert jtol as a user runs it: the built binary against an emulated board
// in this process, whose link model gives the exact curve to compare with.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "kxbert_process.h"
#include "link/jitter_tolerance.h"
#include "running_board.h"
#include "temp_directory.h"
#include "tool_output.h"

namespace {

// This register of the emulated board is read back on channel 1. A non-zero value shows that a
// probe has switched SJ on, and zero that it is off again.
constexpr unsigned kSjAmplitudeRegister = 1028;

// This holds one entry of the tool's JSON "points" array, with only the fields these tests
// compare.
struct JsonPoint {
  double frequencyHz;
  double toleranceUi;
  bool beyondRange;
  std::string verdict;
};

// at() throws on a missing key, so a malformed document fails the test rather than yielding
// defaults.
std::vector<JsonPoint> jsonPoints(const nlohmann::json& document) {
  std::vector<JsonPoint> points;
  for (const auto& p : document.at("points")) {
    points.push_back({p.at("frequency_hz").get<double>(), p.at("tolerance_ui").get<double>(),
                      p.at("beyond_range").get<bool>(), p.at("verdict").get<std::string>()});
  }
  return points;
}

class JtolCommand : public ::testing::Test {
 protected:
  // Model 9101 is emulated in this process. Its address is given to the tool, and its registers
  // stay readable here while and after the tool runs.
  kxtest::RunningBoard board{kxtest::boardOfModel(9101)};
  // These are the shared arguments: channel 1, target BER 1e-6 and zero settle time. Each test's
  // extra arguments are appended after them.
  std::vector<std::string> args(std::vector<std::string> extra) const {
    std::vector<std::string> all{"jtol", board.address(), "--channel", "1", "--ber", "1e-6", "--settle-ms", "0"};
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  }
};

TEST_F(JtolCommand, JsonPointsFollowTheExactCurveAndMarkTheStressorsRange) {
  const kxtest::ToolRun run =
      kxtest::runKxbert(args({"--template", "sas", "--frequencies", "500000,100000000", "--sj-ps-per-code", "0.025",
                              "--json"}));
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const auto document = nlohmann::json::parse(run.out);
  EXPECT_EQ(document.at("status"), "complete") << run.out;
  EXPECT_EQ(document.at("passes"), true) << run.out;
  const auto points = jsonPoints(document);
  ASSERT_EQ(points.size(), 2u) << run.out;
  EXPECT_EQ(points[0].frequencyHz, 5e5);
  // At 500 kHz the tolerance is past the stressor's reach, yet the point still passes.
  EXPECT_TRUE(points[0].beyondRange) << "the loop tracks slow SJ far past the stressor's 102 ps";
  EXPECT_EQ(points[0].verdict, "pass");
  EXPECT_FALSE(points[1].beyondRange);
  // One unit interval in ps is 1000 / rate in Gbps; for example, 10 Gbps gives 100 ps.
  const double ui = 1000 / kxtest::kRunningRateGbps;
  const double exactUi =
      kxsim::exactJitterTolerancePs(kxsim::LinkParameters{}, kxtest::kRunningRateGbps, 1e-6, 1e8) / ui;
  // The 100 MHz point lies inside the stressor's range. It must come within 5 % of the link
  // model's exact tolerance converted to UI.
  EXPECT_NEAR(points[1].toleranceUi, exactUi, 0.05 * exactUi) << run.out;
}

TEST_F(JtolCommand, TheTableCsvAndAFailingTemplate) {
  kxtest::TempDirectory folder;
  const auto templateFile = (folder.path() / "strict.csv").string();
  // This template asks for 5 UI at both ends of the run's frequencies, more than is measured at
  // 100 MHz.
  std::ofstream(templateFile) << "frequency_hz,amplitude_ui\n1e5,5\n1e8,5\n";
  const auto csv = (folder.path() / "points.csv").string();
  const kxtest::ToolRun run = kxtest::runKxbert(args({"--template", templateFile, "--frequencies",
                                                      "500000,100000000", "--sj-ps-per-code", "0.025", "--csv", csv}));
  EXPECT_EQ(run.exitCode, 1) << "a point below the template fails the run";
  auto fields = kxtest::fieldsOf(run.out);
  EXPECT_EQ(fields["template"], templateFile);
  EXPECT_EQ(fields["result"], "FAIL: a measured point lies below the template") << run.out;
  // The 500 kHz point is beyond the stressor's range, and its figure is below the 5 UI template.
  // It is reported as not judged rather than counted as a failure.
  EXPECT_NE(run.out.find("not judged"), std::string::npos) << "beyond the range yet below the template";
  EXPECT_NE(run.out.find("FAIL"), std::string::npos);

  std::ifstream in(csv);
  std::string header;
  std::getline(in, header);
  // The CSV holds one header line, then one row per measured frequency: two rows for the two
  // frequencies asked for.
  EXPECT_EQ(header, "frequency_hz,tolerance_ui,tolerance_ps,template_ui,margin,beyond_range");
  int rows = 0;
  for (std::string line; std::getline(in, line);) ++rows;
  EXPECT_EQ(rows, 2);
}

// Each case must exit with code 1 and name its problem on stderr. The cases are a missing SJ
// scale, an unknown template and a frequency above the PM range.
TEST_F(JtolCommand, RefusesWhatItCannotMeasure) {
  const struct {
    std::vector<std::string> extra;
    const char* says;
  } cases[] = {
      {{"--frequencies", "1000000"}, "--sj-ps-per-code"},
      {{"--sj-ps-per-code", "0.025", "--template", "nosuch"}, "no template named nosuch"},
      {{"--sj-ps-per-code", "0.025", "--frequencies", "200000000"}, "above the board's PM frequency range"},
  };
  for (const auto& c : cases) {
    const kxtest::ToolRun run = kxtest::runKxbert(args(c.extra));
    EXPECT_EQ(run.exitCode, 1) << c.says;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
}

// The tool in the background, its output in files, for a signal mid-run.
TEST_F(JtolCommand, CtrlCStopsTheRunTurnsTheSjOffAndPrintsWhatWasMeasured) {
  kxtest::TempDirectory folder;
  const std::string outPath = (folder.path() / "out.txt").string();
  // argv starts with the built tool's path and takes the same arguments as runKxbert. The char
  // pointers point into argStrings, which must live until the spawn returns, and the list ends
  // with the null pointer posix_spawn needs.
  std::vector<std::string> argStrings{KXBERT_TOOL_PATH};
  for (auto& a : args({"--template", "cei", "--sj-ps-per-code", "0.025"})) argStrings.push_back(a);
  std::vector<char*> argv;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Stdout goes to a file so that the partial result printed after the signal can be read back.
  // Stderr is discarded.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // The signal goes once the run is under way (the first probe has turned
  // the SJ on), not after a fixed pause a slow machine may not honour: the
  // run of some twenty frequencies takes many seconds more.
  const auto runStartsBy = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The loop polls the SJ register every 10 ms until a probe sets it non-zero. After 30 s it stops
  // waiting, so a tool that never starts still gets the signal.
  while (board.emulator().registerValue(1, kSjAmplitudeRegister) == 0 &&
         std::chrono::steady_clock::now() < runStartsBy) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGINT);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // WNOHANG returns 0 while the child is still running. Past the 20 s deadline the child is killed
  // and reaped, so it never outlives the test.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      FAIL() << "kxbert jtol did not stop on SIGINT";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The tool has to catch SIGINT and exit on its own; a process ended by the signal reports
  // WIFSIGNALED instead.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal instead of stopping";
  // 130 is 128 plus SIGINT's number 2, the shell convention for an interrupted command.
  EXPECT_EQ(WEXITSTATUS(status), 130);
  std::stringstream out;
  out << std::ifstream(outPath).rdbuf();
  const auto fields = kxtest::fieldsOf(out.str());
  ASSERT_TRUE(fields.contains("result")) << out.str();
  EXPECT_NE(fields.at("result").find("stopped: "), std::string::npos) << out.str();
  EXPECT_NE(fields.at("result").find(" frequencies measured"), std::string::npos) << out.str();
  // Stopping must leave the stressor off, checked on the same register the wait above watched.
  EXPECT_EQ(board.emulator().registerValue(1, kSjAmplitudeRegister), 0) << "SJ left on";
}

}  // namespace
