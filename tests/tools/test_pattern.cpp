// kxbert pattern against emulated boards.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "emulator.h"
#include "bad_arguments.h"
#include "kxbert_process.h"
#include "running_board.h"
#include "tool_output.h"

namespace {

using kxtest::BadArgumentsCase;

using kxtest::boardOfModel;
using kxtest::fieldsOf;
using kxtest::RunningBoard;

// Per-channel registers, read through registerValue with the channel as the first argument.
constexpr unsigned kPatternSelect = 0x20F;
constexpr unsigned kPatternOption1 = 0x210;
constexpr unsigned kPatternPolarity = 0x218;
constexpr unsigned kPatternOption2 = 0x219;
constexpr unsigned kUserWordA = 0x211;
constexpr unsigned kUserWordB = 0x212;
constexpr unsigned kUserWordC = 0x213;
// Value of the select register when a user word is loaded instead of a numbered pattern.
constexpr std::uint16_t kUserPatternCode = 5;

// Board 7279 writes the polarity as given and complements a user word when
// told to invert.
constexpr std::uint16_t kBoard = 7279;

// Sets code 3 with both options on channel 2, then checks every pattern register of that channel.
// It also checks that channel 1 kept its select at 0.
TEST(Pattern, CodeAndOptionsReachTheChannelsPatternRegistersAndLock) {
  RunningBoard board(boardOfModel(kBoard));

  const kxtest::ToolRun run =
      kxtest::runKxbert({"pattern", board.address(), "--channel", "2", "3", "--option1", "1", "--option2", "2"});

  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto fields = fieldsOf(run.out);
  EXPECT_EQ(fields["channel"], "2");
  EXPECT_EQ(fields["pattern"], "code 3 (option 1 = 1, option 2 = 2, not inverted)");
  EXPECT_EQ(fields["pattern lock"], "locked");
  kxsim::Emulator& emulator = board.emulator();
  EXPECT_EQ(emulator.registerValue(2, kPatternSelect), 3);
  EXPECT_EQ(emulator.registerValue(2, kPatternOption1), 1);
  EXPECT_EQ(emulator.registerValue(2, kPatternOption2), 2);
  EXPECT_EQ(emulator.registerValue(2, kPatternPolarity), 0);
  EXPECT_EQ(emulator.registerValue(1, kPatternSelect), 0) << "another channel's pattern changed";
}

TEST(Pattern, LockIsWhatTheChannelsDetectorSeesThroughItsCable) {
  // Each transmitter reaches the other channel's receiver, so a channel locks
  // only once both send the same pattern.
  kxsim::BoardConfig config = boardOfModel(kBoard);
  config.cables = {{0, 1}, {1, 0}};
  RunningBoard board(config);

  // The order matters. After the first run only channel 0 sends code 3, so its receiver sees
  // channel 1's unchanged pattern and reports no lock. After the second run both send 3, so
  // channel 1 locks.
  const kxtest::ToolRun first = kxtest::runKxbert({"pattern", board.address(), "--channel", "0", "3"});
  const kxtest::ToolRun second = kxtest::runKxbert({"pattern", board.address(), "--channel", "1", "3"});

  ASSERT_EQ(first.exitCode, 0) << first.err;
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(fieldsOf(first.out)["pattern lock"], "no lock") << first.out;
  EXPECT_EQ(fieldsOf(second.out)["pattern lock"], "locked") << second.out;
}

// A 40-bit user word split over three registers: A takes bits 0-15, B bits 16-31 and C bits 32-39.
// 0x123456789A gives A 0x789A, B 0x3456 and C 0x12. polarity is the expected value of the polarity
// register.
struct UserWordCase {
  const char* name;
  std::vector<std::string> wordArgs;
  const char* printed;
  std::uint16_t wordA, wordB, wordC;
  std::uint16_t polarity;
};

void PrintTo(const UserWordCase& userCase, std::ostream* out) { *out << userCase.name; }

class PatternUserWord : public ::testing::TestWithParam<UserWordCase> {};

// Loads a user word on channel 1 and checks the select code, the polarity and all three word
// registers.
TEST_P(PatternUserWord, LoadsTheWholeWordIntoTheUserWordRegisters) {
  const UserWordCase& userCase = GetParam();
  RunningBoard board(boardOfModel(kBoard));
  std::vector<std::string> args{"pattern", board.address(), "--channel", "1"};
  args.insert(args.end(), userCase.wordArgs.begin(), userCase.wordArgs.end());

  const kxtest::ToolRun run = kxtest::runKxbert(args);

  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto fields = fieldsOf(run.out);
  EXPECT_EQ(fields["pattern"], userCase.printed);
  EXPECT_EQ(fields["pattern lock"], "locked");
  kxsim::Emulator& emulator = board.emulator();
  EXPECT_EQ(emulator.registerValue(1, kPatternSelect), kUserPatternCode);
  EXPECT_EQ(emulator.registerValue(1, kPatternPolarity), userCase.polarity);
  EXPECT_EQ(emulator.registerValue(1, kUserWordA), userCase.wordA);
  EXPECT_EQ(emulator.registerValue(1, kUserWordB), userCase.wordB);
  EXPECT_EQ(emulator.registerValue(1, kUserWordC), userCase.wordC);
}

// Hex digits may come with or without 0x, in either case, and are printed as ten upper-case
// digits. When inverted, each register holds the complement within its width: 0x789A → 0x8765,
// 0x3456 → 0xCBA9, 0x12 → 0xED. The printed word stays unchanged.
INSTANTIATE_TEST_SUITE_P(
    Words, PatternUserWord,
    ::testing::Values(UserWordCase{"Prefixed",
                                   {"--user", "0x123456789A"},
                                   "user word 0x123456789A (code 5, not inverted)",
                                   0x789A,
                                   0x3456,
                                   0x12,
                                   0},
                      UserWordCase{"LowerCaseUnprefixed",
                                   {"--user", "abcdef0123"},
                                   "user word 0xABCDEF0123 (code 5, not inverted)",
                                   0x0123,
                                   0xCDEF,
                                   0xAB,
                                   0},
                      // Leading zeros do not make a word wider than 40 bits.
                      UserWordCase{"LeadingZeros",
                                   {"--user", "0000000000FF"},
                                   "user word 0x00000000FF (code 5, not inverted)",
                                   0x00FF,
                                   0,
                                   0,
                                   0},
                      // The polarity is recorded before the word is loaded, so the word goes out complemented.
                      UserWordCase{"Inverted",
                                   {"--user", "0x123456789A", "--invert"},
                                   "user word 0x123456789A (code 5, inverted)",
                                   0x8765,
                                   0xCBA9,
                                   0xED,
                                   1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Pattern, ChannelTheBoardLacksExitsOneAndSetsNothing) {
  // Board 7126 has two channels; its library quietly serves a channel 3 with channel 2.
  RunningBoard board(boardOfModel(7126));

  const kxtest::ToolRun run = kxtest::runKxbert({"pattern", board.address(), "--channel", "3", "3"});

  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("board 7126 has no channel 3: its channels are 0 to 1"), std::string::npos) << run.err;
  // Channel 1's select register must still read 0, showing that nothing was written to the board.
  EXPECT_EQ(board.emulator().registerValue(1, kPatternSelect), 0);
}

class PatternBadArguments : public kxtest::BadArguments {};

// No emulator is started here, so a case passes only if the tool rejects its arguments without
// needing a board.
TEST_P(PatternBadArguments, RefusedBeforeAnyBoardIsReached) { expectRefused({"pattern", "127.0.0.1"}); }

// 0x10000000000 is 2^40, one bit wider than the 40-bit word. "0x" has no digits. 65536 is one past
// the 16-bit maximum. Options belong to numbered codes only, so --option1 with --user is excluded.
INSTANTIATE_TEST_SUITE_P(
    Cases, PatternBadArguments,
    ::testing::Values(
        BadArgumentsCase{"NeitherCodeNorUser", {"--channel", "0"}, CLI::ExitCodes::RequiredError},
        BadArgumentsCase{"CodeAndUser", {"--channel", "0", "3", "--user", "12"}, CLI::ExitCodes::ExcludesError},
        BadArgumentsCase{"NoChannel", {"3"}, CLI::ExitCodes::RequiredError},
        BadArgumentsCase{"UserNotHexadecimal", {"--channel", "0", "--user", "12G4"}, CLI::ExitCodes::ValidationError},
        BadArgumentsCase{
            "UserWiderThan40Bits", {"--channel", "0", "--user", "0x10000000000"}, CLI::ExitCodes::ValidationError},
        BadArgumentsCase{"UserPrefixAlone", {"--channel", "0", "--user", "0x"}, CLI::ExitCodes::ValidationError},
        // A 16-bit pattern register would take it cut short.
        BadArgumentsCase{"CodeWiderThanItsRegister", {"--channel", "0", "65536"}, CLI::ExitCodes::ValidationError},
        BadArgumentsCase{
            "OptionWithUserWord", {"--channel", "0", "--user", "12", "--option1", "1"}, CLI::ExitCodes::ExcludesError}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
