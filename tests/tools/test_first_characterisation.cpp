// What a newcomer runs first, on boards started without a description: the
// README's characterisations of a 9101 at 10 Gb/s and of a 9457 at 25.78125
// Gb/s, whose bathtubs must decompose both ways with points on both walls.
#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "emulator.h"
#include "kxbert_process.h"
#include "link/jitter_truth.h"
#include "loopback.h"
#include "temp_directory.h"
#include "tool_output.h"

namespace {

using kxtest::fieldsOf;

struct Walkthrough {
  std::uint16_t boardId;
  std::string rate;
  double rateGbps;
  std::vector<std::string> prepare;  // kxbert clockfile arguments before rate; empty: none
};

void PrintTo(const Walkthrough& w, std::ostream* out) { *out << "board " << w.boardId << " at " << w.rate; }

class FirstCharacterisation : public ::testing::TestWithParam<Walkthrough> {};

TEST_P(FirstCharacterisation, DecomposesBothWaysNearTheLinksOwnJitter) {
  const Walkthrough& w = GetParam();
  kxsim::BoardConfig config;
  config.boardId = w.boardId;
  kxsim::Emulator board(config);
  const std::string address = kxtest::uniqueLoopbackAddress();
  ASSERT_TRUE(board.start(address));
  kxtest::TempDirectory folder;
  const std::string clocks = (folder.path() / "clk").string();

  if (!w.prepare.empty()) {
    std::vector<std::string> args = w.prepare;
    args.insert(args.end(), {"--dir", clocks});
    const kxtest::ToolRun written = kxtest::runKxbert(args);
    ASSERT_EQ(written.exitCode, 0) << written.err;
  }
  const kxtest::ToolRun rate = kxtest::runKxbert({"rate", address, w.rate, "--clock-dir", clocks});
  ASSERT_EQ(rate.exitCode, 0) << rate.err;
  const kxtest::ToolRun pattern = kxtest::runKxbert({"pattern", address, "--channel", "0", "3"});
  ASSERT_EQ(pattern.exitCode, 0) << pattern.err;
  EXPECT_EQ(fieldsOf(pattern.out)["pattern lock"], "locked");
  const kxtest::ToolRun ber = kxtest::runKxbert({"ber", address, "--channel", "0"});
  ASSERT_EQ(ber.exitCode, 0) << ber.err;
  // No error in the 25,000,000 bits of the default gate: the 95 % bound.
  EXPECT_EQ(fieldsOf(ber.out)["channel 0"], "< 1.20e-07  locked");

  const kxtest::ToolRun bathtub = kxtest::runKxbert({"bathtub", address, "--channel", "0", "--json"});
  ASSERT_EQ(bathtub.exitCode, 0) << bathtub.err;
  const auto document = nlohmann::json::parse(bathtub.out);
  // Points inside the fit window (1e-12 to 1e-3), on each side of the centre.
  const auto& points = document["points"];
  int left = 0;
  int right = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double pointBer = points[i]["ber"].get<double>();
    if (pointBer > 0 && pointBer <= 1e-3) ++(2 * i < points.size() ? left : right);
  }
  EXPECT_GE(left, 3) << bathtub.out;
  EXPECT_GE(right, 3) << bathtub.out;

  const kxsim::JitterTruth truth = kxsim::jitterTruth(config.link, w.rateGbps, 1e-12);
  for (const char* method : {"dual_dirac", "q_scale"}) {
    SCOPED_TRACE(method);
    const auto& d = document[method];
    ASSERT_TRUE(d.is_object()) << bathtub.out;
    EXPECT_TRUE(d["physical"].get<bool>()) << d["unphysical_reason"];
    EXPECT_NEAR(d["rj_ps"].get<double>(), truth.rjPs, 0.15 * truth.rjPs);
    EXPECT_NEAR(d["tj_ps"].get<double>(), truth.tjPs, 0.05 * truth.tjPs);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Readme, FirstCharacterisation,
    ::testing::Values(Walkthrough{9101, "10", 10.0, {}},
                      Walkthrough{9457, "25.78125", 25.78125, {"clockfile", "25.78125", "--board", "9457"}}),
    [](const auto& info) { return std::to_string(info.param.boardId); });

}  // namespace
