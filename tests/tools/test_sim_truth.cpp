// kxbert-sim --print-truth: the link model's exact figures for a board
// description, as the demo's summary reads them.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "kxbert_process.h"
#include "link/jitter_truth.h"
#include "temp_directory.h"
#include "tool_output.h"

namespace {

using kxtest::fieldsOf;
using kxtest::leadingNumber;

TEST(PrintTruth, TheModelsFiguresForTheDescribedLinkThenExit) {
  kxtest::TempDirectory folder;
  const auto config = folder.path() / "board.json";
  std::ofstream(config) << R"({"boardId":9101,"link":{"rjPs":0.8,"djPs":6,"noiseMv":4,"amplitudeMv":300}})";
  kxsim::LinkParameters link;
  link.rjPs = 0.8;
  link.djPs = 6;
  const kxsim::JitterTruth truth = kxsim::jitterTruth(link, 25.78125, 1e-9);

  const kxtest::ToolRun run =
      kxtest::runKxbert({"--config", config.string(), "--print-truth", "25.78125", "--truth-ber", "1e-9"});

  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto fields = fieldsOf(run.out);
  EXPECT_EQ(fields["target BER"], "1e-09");
  EXPECT_EQ(leadingNumber(fields["RJ"]), 0.8);
  EXPECT_EQ(leadingNumber(fields["DJ"]), 6.0);
  EXPECT_NEAR(leadingNumber(fields["TJ"]), truth.tjPs, 5e-4) << run.out;
  EXPECT_NEAR(leadingNumber(fields["eye width"]), truth.eyeWidthPs, 5e-4) << run.out;
  EXPECT_NEAR(leadingNumber(fields["TJ"]) + leadingNumber(fields["eye width"]), 1000 / 25.78125, 2e-3);
  // Levels a third of the 300 mV swing apart in 4 mV of noise.
  EXPECT_NEAR(leadingNumber(fields["PAM4 SNR"]), 20 * std::log10(100.0 / 4), 0.05) << run.out;
}

// With edges that cross every threshold at once and little jitter, mid unit
// interval sees the level model alone: BER = Q((A/2 - v) / sigma) / 2 on
// each side, so the eye is the swing less 2 sigma Q^-1(2 BER) (2.878 sigma
// at 1e-3): an eye no taller than its swing.
TEST(PrintTruth, TheEyeHeightIsTheSwingLessItsNoise) {
  kxtest::TempDirectory folder;
  const auto config = folder.path() / "board.json";
  std::ofstream(config)
      << R"({"boardId":9101,"link":{"rjPs":1,"djPs":0,"noiseMv":8,"amplitudeMv":300,"transitionPs":0}})";

  const kxtest::ToolRun run =
      kxtest::runKxbert({"--config", config.string(), "--print-truth", "10", "--truth-ber", "1e-3"});

  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NEAR(leadingNumber(fieldsOf(run.out)["eye height"]), 300 - 2 * 8 * 2.8782, 0.01) << run.out;
}

TEST(PrintTruth, RefusesABerWithoutAWall) {
  const kxtest::ToolRun run = kxtest::runKxbert({"--print-truth", "10", "--truth-ber", "0.1"});

  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out, "");
}

}  // namespace
