// kxbert histogram against an emulated board with a PAM4 channel, and the
// emulator's description key that sets such channels.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bad_arguments.h"
#include "config.h"
#include "emulator.h"
#include "gnuplot_present.h"
#include "kxbert_process.h"
#include "running_board.h"
#include "temp_directory.h"
#include "tool_output.h"

namespace {

using kxtest::BadArgumentsCase;
using kxtest::boardOfModel;
using kxtest::fieldsOf;
using kxtest::leadingNumber;
using kxtest::RunningBoard;

// Channel 1 of a 7279 is switched to PAM4 with 8 mV of noise. Its histogram must give four levels,
// a symbol count and an SNR.
TEST(Histogram, FourLevelsAndTheSnrOfAPam4Channel) {
  kxsim::BoardConfig config = boardOfModel(7279);
  config.link.noiseMv = 8.0;
  RunningBoard board(config);
  board.emulator().setPam4Signalling(1, true);
  kxtest::TempDirectory folder;
  const auto picture = folder.path() / "levels.png";
  const bool drawn = kxtest::gnuplotPresent();

  const kxtest::ToolRun run =
      kxtest::runKxbert({"histogram", board.address(), "--channel", "1", "--plot", picture.string()});

  // Levels 400/3 ≈ 133.3 mV apart in 8 mV of noise give 20·log10(16.67) ≈ 24.4 dB.
  auto fields = fieldsOf(run.out);
  // Levels a third of the 400 mV swing apart, in 8 mV of noise.
  EXPECT_NEAR(leadingNumber(fields["SNR"]), 20 * std::log10(400.0 / 3 / 8.0), 0.1) << run.out;
  // 2^20 symbols, each bin counted with its own noise.
  EXPECT_NEAR(leadingNumber(fields["symbols"]), 1 << 20, (1 << 20) / 100) << run.out;
  // The four levels come as one space-separated field, and all four must parse.
  double levels[4] = {};
  ASSERT_EQ(std::sscanf(fields["levels"].c_str(), "%lf %lf %lf %lf", &levels[0], &levels[1], &levels[2], &levels[3]),
            4)
      << run.out;
  // The levels are compared on a -3, -1, 1, 3 scale, each within 0.02.
  const double expected[4] = {-3, -1, 1, 3};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(levels[k], expected[k], 0.02) << "level " << k << ": " << run.out;
  // The figures are printed either way, but without gnuplot the run exits 1 and names the missing
  // program.
  if (drawn) {
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(kxtest::isPng(picture)) << run.err;
  } else {
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("gnuplot is not installed"), std::string::npos) << run.err;
  }
}

// An NRZ channel answers the histogram page with its bathtub counts; the tool
// must not draw those as levels.
TEST(Histogram, ANrzChannelIsRefusedWithNothingOnStdout) {
  RunningBoard board(boardOfModel(7279));
  // Only channel 1 is PAM4, so channel 0, the one asked for below, still signals NRZ.
  board.emulator().setPam4Signalling(1, true);
  kxtest::TempDirectory folder;
  const auto picture = folder.path() / "levels.png";
  // The refusal must hold for the text output and for --json alike, each time leaving no picture.
  for (const bool json : {false, true}) {
    std::vector<std::string> arguments{"histogram", board.address(), "--channel", "0", "--plot", picture.string()};
    if (json) arguments.push_back("--json");
    const kxtest::ToolRun run = kxtest::runKxbert(arguments);
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_EQ(run.out, "") << "json: " << json;
    EXPECT_NE(run.err.find("channel 0 reports no PAM4 signal-to-noise figure: is it signalling PAM4?"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(picture));
  }
}

TEST(Histogram, BoardDescriptionSetsPam4ChannelsItHas) {
  kxtest::TempDirectory folder;
  // Each call overwrites the same file. The temporary stream closes at the end of its statement,
  // so the loader reads the whole text.
  const auto write = [&](const std::string& json) {
    const auto file = folder.path() / "board.json";
    std::ofstream(file) << json;
    return file.string();
  };
  std::string error;

  const auto fits = kxsim::loadBoardConfig(write(R"({"boardId":7279,"pam4Channels":[1,3]})"), &error);
  ASSERT_TRUE(fits) << error;
  EXPECT_EQ(fits->pam4Channels, (std::vector<unsigned>{1, 3}));
  // Channel indices run 0 to 3 on a 4-channel board, so 4 is refused.
  EXPECT_FALSE(kxsim::loadBoardConfig(write(R"({"boardId":7279,"pam4Channels":[4]})"), &error));
  EXPECT_NE(error.find("PAM4 channel 4 given for board 7279, which has 4 channels"), std::string::npos) << error;
  // A single number where an array is expected is refused rather than read as one channel.
  EXPECT_FALSE(kxsim::loadBoardConfig(write(R"({"pam4Channels":1})"), &error));
  EXPECT_NE(error.find("\"pam4Channels\" must be an array"), std::string::npos) << error;
}

class HistogramBadArguments : public kxtest::BadArguments {};

TEST_P(HistogramBadArguments, RefusedBeforeAnyBoardIsReached) {
  // Every case is refused before any board is contacted, so the address needs nothing listening.
  expectRefused({"histogram", "127.0.0.1"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HistogramBadArguments,
    ::testing::Values(BadArgumentsCase{"NoPicture", {"--channel", "0"}, CLI::ExitCodes::RequiredError},
                      BadArgumentsCase{"NoChannel", {"--plot", "h.svg"}, CLI::ExitCodes::RequiredError},
                      BadArgumentsCase{"PictureOfNoKnownFormat", {"--channel", "0", "--plot", "h.gif"},
                                       CLI::ExitCodes::ValidationError}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
