// The every-day setting commands (level, emphasis, stress, fm, sample,
// restore) against emulated boards: what reaches the board's registers and
// memory, what the tool says back, and the conventions every command shares
// (a channel the board lacks, usage errors, --json).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "emulator.h"
#include "kxbert_process.h"
#include "loopback.h"
#include "running_board.h"
#include "temp_directory.h"
#include "tool_output.h"

namespace {

using kxtest::fieldsOf;
using kxtest::runKxbert;
using kxtest::ToolRun;

// The board memory's setting numbers.
constexpr unsigned kOutputLevelSetting = 9;
// Pre- and post-emphasis settings, which the emphasis command reports in percent.
constexpr unsigned kPreEmphasisSetting = 14;
constexpr unsigned kPostEmphasisSetting = 15;
// Stored SJ and AM RJ amplitudes, which restore replays and stress --off sets to 0.
constexpr unsigned kSjAmplitudeSetting = 23;
constexpr unsigned kAmRjAmplitudeSetting = 25;

// Stressor registers of a channel block, and the board's FM registers (block 0).
constexpr unsigned kPmFrequencyLow = 1026;
// The low and high halves of a 32-bit PM frequency in Hz, joined by word32.
constexpr unsigned kPmFrequencyHigh = 1027;
constexpr unsigned kSjAmplitude = 1028;
constexpr unsigned kPmRjEnable = 1030;
constexpr unsigned kPmRjAmplitude = 1031;
constexpr unsigned kAmEnable = 1032;
constexpr unsigned kAmRjAmplitude = 1036;
constexpr unsigned kBujEnable = 1049;
constexpr unsigned kBujAmplitude = 1051;
// The FM pair has its high half at the lower address, the reverse of the PM pair. word32 takes
// both halves by name, so the order does not matter.
constexpr unsigned kFmFrequencyHigh = 1038;
constexpr unsigned kFmFrequencyLow = 1039;
constexpr unsigned kFmEnableAlternative = 1041;
constexpr unsigned kFmAmplitude = 1042;

// Each board listens on a fresh loopback address. revisions presets register values and
// storedRates the line rates held in board memory; null is returned when the emulator fails to
// start, and every test asserts against that.
std::unique_ptr<kxsim::Emulator> startBoard(std::uint16_t boardId,
                                            std::map<std::uint16_t, std::uint16_t> revisions = {},
                                            std::vector<double> storedRates = {}) {
  kxsim::BoardConfig config;
  config.boardId = boardId;
  config.revisionRegisters = std::move(revisions);
  config.storedLineRates = std::move(storedRates);
  auto board = std::make_unique<kxsim::Emulator>(config);
  if (!board->start(kxtest::uniqueLoopbackAddress())) return nullptr;
  return board;
}

// Puts the high register in the upper 16 bits. For example, 10,000,000 Hz is high 152 and low
// 38528, because 152 × 65536 + 38528 = 10,000,000.
std::uint32_t word32(const kxsim::Emulator& board, unsigned block, unsigned high, unsigned low) {
  return static_cast<std::uint32_t>(board.registerValue(block, high)) << 16 | board.registerValue(block, low);
}

TEST(LevelAndEmphasis, ReachTheChannelAndArePrintedBack) {
  auto board = startBoard(9101);
  ASSERT_NE(board, nullptr);

  const ToolRun level = runKxbert({"level", board->address(), "--channel", "2", "420"});
  ASSERT_EQ(level.exitCode, 0) << level.err;
  EXPECT_EQ(fieldsOf(level.out)["output level"], "420 mV");
  // storedSetting reads the value the board keeps in memory for that channel and setting number.
  EXPECT_EQ(board->storedSetting(2, kOutputLevelSetting), 420.0);

  const ToolRun emphasis = runKxbert({"emphasis", board->address(), "--channel", "1", "--pre", "10", "--post", "25"});
  ASSERT_EQ(emphasis.exitCode, 0) << emphasis.err;
  auto fields = fieldsOf(emphasis.out);
  EXPECT_EQ(fields["pre-emphasis"], "10 %");
  EXPECT_EQ(fields["post-emphasis"], "25 %");
  EXPECT_EQ(board->storedSetting(1, kPreEmphasisSetting), 10.0);
  EXPECT_EQ(board->storedSetting(1, kPostEmphasisSetting), 25.0);
  // Only the channel asked for moves.
  EXPECT_NE(board->storedSetting(0, kPostEmphasisSetting), 25.0);
}

TEST(Stress, EachStressorReachesItsRegistersAndOffClearsThem) {
  auto board = startBoard(9101);
  ASSERT_NE(board, nullptr);
  // Channel 1 uses register block 1; block 0 is checked below to show that other channels stay
  // unmoved.
  const unsigned block = 1;

  const ToolRun on = runKxbert({"stress", board->address(), "--channel", "1", "--sj-mhz", "10", "--sj", "400",
                                "--pm-rj", "50", "--am-rj", "30", "--buj", "20"});
  ASSERT_EQ(on.exitCode, 0) << on.err;
  auto fields = fieldsOf(on.out);
  EXPECT_EQ(fields["SJ"], "10 MHz, code 400");
  EXPECT_EQ(fields["PM RJ"], "code 50");
  EXPECT_EQ(fields["AM RJ"], "code 30");
  EXPECT_EQ(fields["BUJ"], "code 20");
  // The SJ frequency given in MHz lands in the PM pair in Hz: 10 MHz becomes 10,000,000.
  EXPECT_EQ(word32(*board, block, kPmFrequencyHigh, kPmFrequencyLow), 10'000'000u);
  EXPECT_EQ(board->registerValue(block, kSjAmplitude), 400);
  EXPECT_EQ(board->registerValue(block, kPmRjEnable), 1);
  EXPECT_EQ(board->registerValue(block, kPmRjAmplitude), 50);
  EXPECT_EQ(board->registerValue(block, kAmEnable), 1);
  EXPECT_EQ(board->registerValue(block, kAmRjAmplitude), 30);
  EXPECT_EQ(board->registerValue(block, kBujEnable), 1);
  EXPECT_EQ(board->registerValue(block, kBujAmplitude), 20);
  EXPECT_EQ(board->registerValue(0, kSjAmplitude), 0) << "another channel's stressor moved";

  // --off is checked to clear the SJ amplitude and the three enables; the other amplitudes are not
  // checked.
  const ToolRun off = runKxbert({"stress", board->address(), "--channel", "1", "--off"});
  ASSERT_EQ(off.exitCode, 0) << off.err;
  EXPECT_EQ(fieldsOf(off.out)["stressors"], "off");
  EXPECT_EQ(board->registerValue(block, kSjAmplitude), 0);
  EXPECT_EQ(board->registerValue(block, kPmRjEnable), 0);
  EXPECT_EQ(board->registerValue(block, kAmEnable), 0);
  EXPECT_EQ(board->registerValue(block, kBujEnable), 0);
}

TEST(Fm, ModulatesTheClockOfABoardThatHasItAndIsRefusedByOneThatHasNot) {
  // Jitter revisions 12 and 1: the wide-band modulator that also modulates the clock.
  auto capable = startBoard(5897, {{33, 12}, {30, 1}});
  ASSERT_NE(capable, nullptr);
  const ToolRun run = runKxbert({"fm", capable->address(), "--mhz", "0.033", "--amplitude", "50"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(fieldsOf(run.out)["FM"], "on");
  // 0.033 MHz is stored as 33,000 Hz across the FM pair.
  EXPECT_EQ(word32(*capable, 0, kFmFrequencyHigh, kFmFrequencyLow), 33'000u);
  EXPECT_EQ(capable->registerValue(0, kFmAmplitude), 50);
  EXPECT_NE(capable->registerValue(0, kFmEnableAlternative), 0);

  auto without = startBoard(9101);
  ASSERT_NE(without, nullptr);
  // The 9101 has no modulator: exit 1, an empty stdout and a reason on stderr.
  const ToolRun refused = runKxbert({"fm", without->address(), "--amplitude", "50"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("no frequency modulation"), std::string::npos) << refused.err;
}

TEST(Sample, MovesTheDetectorsSamplingPhase) {
  // A RunningBoard already runs at kRunningRateGbps, so the sampling phase can be turned into
  // picoseconds.
  kxtest::RunningBoard board(kxtest::boardOfModel(9101));
  constexpr unsigned kSamplingPointRegister = 0x30A;  // threshold row << 8 | phase step
  // A unit interval in ps is 1000 divided by the rate in Gb/s, split here into 64 steps. At
  // 10.3125 Gb/s one step would be about 1.515 ps.
  const double stepPs = 1000.0 / (64 * kxtest::kRunningRateGbps);

  const ToolRun run = runKxbert({"sample", board.address(), "--channel", "0", "--ps", "20", "--mv", "0"});

  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(fieldsOf(run.out)["phase"], "20 ps");
  // The low byte is the phase step; the high byte is the threshold row.
  const int phaseStep = board.emulator().registerValue(0, kSamplingPointRegister) & 0xFF;
  // 20 ps is rounded to a whole step, so up to one step of difference is allowed.
  EXPECT_NEAR(phaseStep * stepPs, 20.0, stepPs) << "phase step " << phaseStep;
}

TEST(Restore, ReplaysTheStoredLineRateAndSaysWhatItReplayed) {
  // Four stored rates of 12.5, plus a stored level of 500 mV on channel 1, which the restore
  // output must report.
  auto board = startBoard(7279, {}, {12.5, 12.5, 12.5, 12.5});
  ASSERT_NE(board, nullptr);
  board->setStoredSetting(1, kOutputLevelSetting, 500);
  kxtest::TempDirectory clocks;
  // The board's clock chip file for the rate: 45 address,value pairs.
  constexpr std::size_t kPairs = 45;
  {
    // The file is named after the rate with .clk added, in the folder given as --clock-dir.
    std::ofstream file(clocks.prefix() + "12.5.clk", std::ios::binary);
    // 45 "address,value" lines with no header, the form named in AMissingClockFileIsNamed.
    for (std::size_t i = 0; i < kPairs; ++i) file << 100 + i << "," << i % 200 << "\n";
  }

  const ToolRun run = runKxbert({"restore", board->address(), "--clock-dir", clocks.path().string()});

  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto fields = fieldsOf(run.out);
  EXPECT_EQ(fields["line rate"], "12.5 Gb/s");
  EXPECT_NE(fields["channel 1"].find("level 500 mV"), std::string::npos) << run.out;
  // The clock chip was programmed again from the file.
  EXPECT_EQ(board->clockChipWrites(0).size(), kPairs);
}

TEST(Restore, ABoardThatStoredNoRateFailsWithTheReason) {
  // No stored rates, so there is no line rate to replay.
  auto board = startBoard(7279);
  ASSERT_NE(board, nullptr);
  kxtest::TempDirectory clocks;

  const ToolRun run = runKxbert({"restore", board->address(), "--clock-dir", clocks.path().string()});

  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("did not restore"), std::string::npos) << run.err;
}

// A restore replays the stored SJ and AM amplitudes (SJ comes back on with
// its own): switching the stressors off stores 0 for both, so a restore
// keeps them off, and the restore shows every stressor it replayed.
TEST(Restore, KeepsOffTheStressorsStressOffSwitchedOff) {
  // One stored rate of 10.3125 for this model.
  auto board = startBoard(9457, {}, {10.3125});
  ASSERT_NE(board, nullptr);
  kxtest::TempDirectory clocks;
  // The 9457's clock file for the rate: an output-select header and 379 pairs.
  constexpr std::size_t kOutputSelectPairs = 379;
  {
    std::ofstream file(clocks.prefix() + "10.3125.clk", std::ios::binary);
    // The header line comes before the 379 pairs, unlike the headerless 7279 file.
    file << "0\n";
    for (std::size_t i = 0; i < kOutputSelectPairs; ++i) file << 100 + i << "," << i % 200 << "\n";
  }
  // The stressors are first switched on so that --off has stored values to overwrite.
  ASSERT_EQ(runKxbert({"stress", board->address(), "--channel", "0", "--sj-mhz", "10", "--sj", "400", "--am-rj", "30"})
                .exitCode,
            0);
  ASSERT_EQ(runKxbert({"stress", board->address(), "--channel", "0", "--off"}).exitCode, 0);
  EXPECT_EQ(board->storedSetting(0, kSjAmplitudeSetting), 0.0);
  EXPECT_EQ(board->storedSetting(0, kAmRjAmplitudeSetting), 0.0);

  const ToolRun run = runKxbert({"restore", board->address(), "--clock-dir", clocks.path().string()});

  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The replayed SJ amplitude of 0 leaves SJ off, even though the SJ frequency is replayed as 10
  // MHz.
  EXPECT_EQ(board->registerValue(0, kSjAmplitude), 0) << "SJ came back on";
  const std::string channel = fieldsOf(run.out)["channel 0"];
  // The restore lists each stressor it replayed, including those replayed as 0.
  for (const char* replayed : {"SJ frequency 10 MHz", "SJ amplitude 0", "PM RJ amplitude 0", "AM RJ amplitude 0",
                               "phase skew", "output level"}) {
    EXPECT_NE(channel.find(replayed), std::string::npos) << replayed << " in " << run.out;
  }
}

// The restore sets the rate with the general configuration, which cannot set
// it on the models that take another: there kxbert replays the stored rate
// through the model's own configuration, as kxbert rate set it, so the board
// runs at it again.
struct OwnRateCase {
  std::uint16_t boardId;
  const char* configuration;
};

void PrintTo(const OwnRateCase& c, std::ostream* out) { *out << "board " << c.boardId; }

class RestoreOfAModelWithItsOwnRateConfiguration : public ::testing::TestWithParam<OwnRateCase> {};

TEST_P(RestoreOfAModelWithItsOwnRateConfiguration, BringsTheRateBackThroughIt) {
  const OwnRateCase& c = GetParam();
  auto board = startBoard(c.boardId);
  ASSERT_NE(board, nullptr);
  kxtest::TempDirectory clocks;
  // The rate and the restore share one clocks folder, so whatever clock file the rate run leaves
  // there is found again.
  const ToolRun rate =
      runKxbert({"rate", board->address(), "10.3125", "--clock-dir", clocks.path().string(), "--write-clock-file"});
  ASSERT_EQ(rate.exitCode, 0) << rate.err;
  const double running = board->channelLineRate(0).value_or(0);
  ASSERT_GT(running, 0) << rate.out;
  // As after a power cycle: the channel's rate register holds nothing.
  constexpr unsigned kLineRateRegister = 517;
  // With its rate register zeroed, channelLineRate reports no rate. This is the state the restore
  // must bring back from.
  board->setRegister(0, kLineRateRegister, 0);
  ASSERT_FALSE(board->channelLineRate(0).has_value());

  const ToolRun run = runKxbert({"restore", board->address(), "--clock-dir", clocks.path().string()});

  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto fields = fieldsOf(run.out);
  EXPECT_EQ(fields["line rate"], "10.3125 Gb/s");
  EXPECT_EQ(fields["rate configuration"], c.configuration) << run.out;
  // After the restore the channel runs at exactly the rate it had before the register was cleared.
  EXPECT_EQ(board->channelLineRate(0).value_or(0), running);
}

INSTANTIATE_TEST_SUITE_P(
    Models, RestoreOfAModelWithItsOwnRateConfiguration,
    ::testing::Values(OwnRateCase{9101, "APITDALineRateConfigurationBert1B, clock source 0"},
                      OwnRateCase{8475, "APILineRateConfiguration_8475"},
                      OwnRateCase{9775, "APILineRateConfigurationBert79Brv2, clock source 2 (auxiliary)"}),
    [](const auto& info) { return "board" + std::to_string(info.param.boardId); });

// A model the general configuration serves: the failure names the clock
// file the restore needed and its form.
TEST(Restore, AMissingClockFileIsNamed) {
  // Four stored rates, but no clock file in the folder.
  auto board = startBoard(7279, {}, {12.5, 12.5, 12.5, 12.5});
  ASSERT_NE(board, nullptr);
  kxtest::TempDirectory clocks;

  const ToolRun run = runKxbert({"restore", board->address(), "--clock-dir", clocks.path().string()});

  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  // The message gives the full path, the chip and the file form it expects.
  EXPECT_NE(run.err.find(clocks.prefix() + "12.5.clk (a Si5326 file: 45 lines of register,value without a header), "
                                           "which does not exist"),
            std::string::npos)
      << run.err;
}

// --mv counts from the eye's centre (threshold row 128) in the library's
// steps (1.5 mV on a 7279 until a rate above 15 Gb/s is configured), and
// stays within the rows the scans cover.
struct OffsetCase {
  const char* name;
  const char* mv;
  // Row -1 marks a refused offset.
  int row;  // -1: refused
};

void PrintTo(const OffsetCase& c, std::ostream* out) { *out << c.name; }

class SampleOffset : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(SampleOffset, CountsFromTheCentreRow) {
  const OffsetCase& c = GetParam();
  kxtest::RunningBoard board(kxtest::boardOfModel(7279));
  constexpr unsigned kSamplingPointRegister = 0x30A;
  // Kept so that a refused offset can be shown to leave the register as it was.
  const std::uint16_t before = board.emulator().registerValue(0, kSamplingPointRegister);

  const ToolRun run = runKxbert({"sample", board.address(), "--channel", "0", "--ps", "10", "--mv", c.mv});

  // The row is the high byte of the sampling point.
  const int row = board.emulator().registerValue(0, kSamplingPointRegister) >> 8;
  if (c.row < 0) {
    EXPECT_EQ(run.exitCode, 1) << run.out;
    // 1.5 mV steps from row 128 allow -128 to +127 steps, which is -192.000 to 190.500 mV. So 193
    // mV (128.67 steps) and -195 mV (-130 steps) fall outside.
    EXPECT_NE(run.err.find("the threshold offset lies from -192.000 to 190.500 mV"), std::string::npos) << run.err;
    EXPECT_EQ(board.emulator().registerValue(0, kSamplingPointRegister), before);
    return;
  }
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(row, c.row);
  EXPECT_EQ(fieldsOf(run.out)["offset"], std::string(c.mv) + " mV");
}

// Worked through: 15 mV is 10 steps, giving row 138. 190 mV is 126.67 steps and lands on row 254,
// so the part step is dropped rather than rounded up. -192 mV is -128 steps, giving row 0.
INSTANTIATE_TEST_SUITE_P(Offsets, SampleOffset,
                         ::testing::Values(OffsetCase{"Centre", "0", 128}, OffsetCase{"Above", "15", 138},
                                           OffsetCase{"Below", "-15", 118}, OffsetCase{"TopRow", "190", 254},
                                           OffsetCase{"BottomRow", "-192", 0}, OffsetCase{"AboveTheRows", "193", -1},
                                           OffsetCase{"BelowTheRows", "-195", -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- status

// What stress and sample left on the board shows, read back from it.
TEST(Status, ShowsTheStressorsAndSamplingPointTheBoardHolds) {
  kxtest::RunningBoard board(kxtest::boardOfModel(7279));
  // SJ is put on channel 1, and below the other channels must still read sj_on false.
  ASSERT_EQ(runKxbert({"stress", board.address(), "--channel", "1", "--sj-mhz", "10", "--sj", "400"}).exitCode, 0);
  // +15 mV gives row 138, as in the SampleOffset Above case.
  ASSERT_EQ(runKxbert({"sample", board.address(), "--channel", "2", "--ps", "10", "--mv", "15"}).exitCode, 0);

  const ToolRun run = runKxbert({"status", board.address(), "--json"});

  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto document = nlohmann::json::parse(run.out);
  EXPECT_EQ(document.at("board_id"), 7279);
  const auto& channels = document.at("channels");
  ASSERT_EQ(channels.size(), 4u) << run.out;
  const auto& stressed = channels.at(1).at("stressors");
  EXPECT_EQ(stressed.at("source"), "board");
  EXPECT_EQ(stressed.at("sj_on"), true);
  EXPECT_EQ(stressed.at("sj_code"), 400);
  EXPECT_DOUBLE_EQ(stressed.at("sj_frequency_mhz").get<double>(), 10.0);
  EXPECT_EQ(channels.at(0).at("stressors").at("sj_on"), false);
  const auto& sampled = channels.at(2).at("sampling_point");
  EXPECT_EQ(sampled.at("threshold_row"), 138);
  EXPECT_DOUBLE_EQ(sampled.at("offset_from_centre_mv").get<double>(), 15.0);
  // An untouched channel reports the centre row, 128.
  EXPECT_EQ(channels.at(0).at("sampling_point").at("threshold_row"), 128);
  for (const auto& channel : channels) {
    EXPECT_EQ(channel.at("locked"), true);
    EXPECT_DOUBLE_EQ(channel.at("line_rate_gbps").get<double>(), kxtest::kRunningRateGbps);
    // Every rate is reported as taken from stored values, not measured.
    EXPECT_EQ(channel.at("line_rate_source"), "stored");
  }
}

TEST(Status, SaysWhichFiguresAreReadBackAndWhichAreStored) {
  kxtest::RunningBoard board(kxtest::boardOfModel(9101));

  const ToolRun run = runKxbert({"status", board.address()});

  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto fields = fieldsOf(run.out);
  EXPECT_EQ(fields["channel 0"].rfind(fmt::format("{:g} Gb/s (stored)", kxtest::kRunningRateGbps), 0), 0u) << run.out;
  EXPECT_NE(fields["channel 0"].find("locked (board)"), std::string::npos) << run.out;
  // Phase step 32 and row 128 are what an untouched channel reports.
  EXPECT_NE(run.out.find("(board: phase step 32, threshold row 128)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("SJ off, PM RJ off, AM RJ off, BUJ off (board)"), std::string::npos) << run.out;
}

// ---- What every setting command shares

struct CommandCase {
  const char* name;
  std::vector<std::string> args;  // after the address
};

void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

// Each case names channel 7 on a 9101, whose channels are 0 to 3. The first word is the
// subcommand, and the test puts the board address after it.
const std::vector<CommandCase> kChannelCommands{
    {"Level", {"level", "--channel", "7", "420"}},
    {"Emphasis", {"emphasis", "--channel", "7", "--pre", "5"}},
    {"Stress", {"stress", "--channel", "7", "--pm-rj", "5"}},
    {"Sample", {"sample", "--channel", "7", "--ps", "5", "--mv", "0"}},
};

class ChannelTheBoardLacks : public ::testing::TestWithParam<CommandCase> {};

TEST_P(ChannelTheBoardLacks, IsRefusedWithTheBoardsChannels) {
  auto board = startBoard(9101);
  ASSERT_NE(board, nullptr);
  // The address has to come right after the subcommand, so the case's words are split around it.
  std::vector<std::string> args{GetParam().args.front(), board->address()};
  args.insert(args.end(), GetParam().args.begin() + 1, GetParam().args.end());

  const ToolRun run = runKxbert(args);

  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("has no channel 7: its channels are 0 to 3"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Commands, ChannelTheBoardLacks, ::testing::ValuesIn(kChannelCommands),
                         [](const auto& info) { return std::string(info.param.name); });

class UsageError : public ::testing::TestWithParam<CommandCase> {};

// Refused before any board is dialled: exit 2, a message, nothing on stdout.
TEST_P(UsageError, ExitsTwo) {
  const ToolRun run = runKxbert(GetParam().args);
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_NE(run.err, "");
  EXPECT_EQ(run.out, "");
}

// Each case fails in argument parsing: a missing or unknown subcommand, a missing value, nothing
// to set, out-of-range codes, or --off combined with a stressor.
INSTANTIATE_TEST_SUITE_P(
    Commands, UsageError,
    ::testing::Values(CommandCase{"NoSubcommand", {}}, CommandCase{"UnknownSubcommand", {"levels", "127.0.0.1"}},
                      CommandCase{"LevelWithoutMillivolts", {"level", "127.0.0.1", "--channel", "0"}},
                      CommandCase{"EmphasisWithNothingToSet", {"emphasis", "127.0.0.1", "--channel", "0"}},
                      CommandCase{"EmphasisAbove100", {"emphasis", "127.0.0.1", "--channel", "0", "--pre", "101"}},
                      CommandCase{"SjWithoutFrequency", {"stress", "127.0.0.1", "--channel", "0", "--sj", "5"}},
                      CommandCase{"OffWithAStressor", {"stress", "127.0.0.1", "--channel", "0", "--off", "--buj", "5"}},
                      CommandCase{"StressCodeAbove4095", {"stress", "127.0.0.1", "--channel", "0", "--pm-rj", "4096"}},
                      CommandCase{"StressWithNothingToSet", {"stress", "127.0.0.1", "--channel", "0"}},
                      CommandCase{"FmWithNothingToSet", {"fm", "127.0.0.1"}},
                      CommandCase{"SampleWithoutThreshold", {"sample", "127.0.0.1", "--channel", "0", "--ps", "3"}},
                      CommandCase{"RestoreWithoutAddress", {"restore"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Json, IsOneDocumentWithUnitsInTheKeysAndNothingElseOnStdout) {
  auto board = startBoard(9101);
  ASSERT_NE(board, nullptr);

  const ToolRun level = runKxbert({"level", board->address(), "--channel", "0", "420", "--json"});
  ASSERT_EQ(level.exitCode, 0) << level.err;
  // parse throws on anything besides a single JSON document, so stray text on stdout fails the
  // test.
  const auto document = nlohmann::json::parse(level.out);
  EXPECT_EQ(document.at("board_id"), 9101);
  EXPECT_EQ(document.at("channel"), 0);
  EXPECT_EQ(document.at("output_level_mv"), 420.0);

  const ToolRun stress =
      runKxbert({"stress", board->address(), "--channel", "0", "--sj-mhz", "2", "--sj", "100", "--json"});
  ASSERT_EQ(stress.exitCode, 0) << stress.err;
  const auto stressed = nlohmann::json::parse(stress.out);
  EXPECT_EQ(stressed.at("sj_frequency_mhz"), 2.0);
  EXPECT_EQ(stressed.at("sj_code"), 100.0);

  // A command whose lines have no members of their own still gives a document.
  const ToolRun info = runKxbert({"info", board->address(), "--json"});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_EQ(nlohmann::json::parse(info.out).at("board_id"), 9101);
}

TEST(Json, RateGivesEachChannelsRateAndPhaseStepAsNumbers) {
  // Revision bits 6 and 2: all four channels take their divider.
  auto board = startBoard(9101, {{57, 0x44}});
  ASSERT_NE(board, nullptr);
  kxtest::TempDirectory clocks;

  const ToolRun run = runKxbert({"rate", board->address(), "10.3125", "--clock-dir", clocks.path().string(), "--json"});

  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto document = nlohmann::json::parse(run.out);
  EXPECT_EQ(document.at("line_rate_gbps"), 10.3125);
  ASSERT_EQ(document.at("channels").size(), 4u);
  for (const auto& channel : document.at("channels")) {
    EXPECT_EQ(channel.at("line_rate_gbps"), 10.3125);
    // At 10.3125 Gb/s with 64 steps a unit interval, the phase step is 1000 / 660 ≈ 1.515 ps.
    EXPECT_DOUBLE_EQ(channel.at("phase_step_ps").get<double>(), 1000.0 / (64 * 10.3125));
  }
}

TEST(Json, AFailureLeavesStdoutEmpty) {
  auto board = startBoard(9101);
  ASSERT_NE(board, nullptr);
  // Channel 6 does not exist, and even with --json nothing reaches stdout.
  const ToolRun run = runKxbert({"level", board->address(), "--channel", "6", "420", "--json"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err, "");
}

TEST(Version, NamesTheToolAndTheLibraryRevision) {
  const ToolRun run = runKxbert({"--version"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("kxbert "), std::string::npos) << run.out;
  // The library name and revision must appear in the version output.
  EXPECT_NE(run.out.find("KXBert_API 2.6"), std::string::npos) << run.out;
}

TEST(Completion, OffersEverySubcommandAndItsOptions) {
  const ToolRun run = runKxbert({"completion", "bash"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The bash completion registration line plus sample subcommands and options that must appear in
  // the generated script.
  for (const char* word :
       {"complete -o default -F _kxbert kxbert", "level", "stress", "--sj-mhz", "--watch", "restore", "--json"}) {
    EXPECT_NE(run.out.find(word), std::string::npos) << word;
  }
}

}  // namespace
