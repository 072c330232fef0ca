// kxbert ber against emulated boards.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bad_arguments.h"
#include "emulator.h"
#include "kxbert_process.h"
#include "loopback.h"
#include "running_board.h"
#include "temp_directory.h"
#include "tool_output.h"

namespace {

using kxtest::BadArgumentsCase;

using kxtest::boardOfModel;
using kxtest::fieldsOf;
using kxtest::leadingNumber;
using kxtest::RunningBoard;

// By the layout given beside kSamplingPointRegister, 0x8000 is threshold row 0x80 with phase step
// 0. Writing it to one channel makes that channel sample on the left crossing, so that channel
// reads errors while the others stay clean.
constexpr unsigned kSamplingPointRegister = 0x30A;  // threshold row << 8 | phase step
constexpr std::uint16_t kCentreRowOnTheLeftCrossing = 0x8000;
// The gate is split across two 16-bit registers. For example, 70000 = 1 * 65536 + 4464, so the low
// register holds 4464 (0x1170) and the high register holds 1. The checks at the end of
// OneChannelAndItsGate expect exactly this.
constexpr unsigned kGateLowRegister = 0x300;
constexpr unsigned kGateHighRegister = 0x301;

// "1.23e-05  locked" into its two halves.
struct ChannelLine {
  // For a "< x" line this holds the bound x, not an exact ratio.
  double ber;
  // Left empty when the value has no double-space gap.
  std::string lock;
};

// "< 1.20e-07  locked" (no error in the gate) reads as its bound.
ChannelLine channelLine(const std::string& value) {
  // Only the first double space splits the value, so a lock text with single spaces, such as "no
  // lock", stays whole.
  const auto gap = value.find("  ");
  // A leading "< " is stripped before parsing. For example, "< 1.20e-07  locked" gives ber 1.2e-07
  // and lock "locked".
  const bool bound = value.rfind("< ", 0) == 0;
  return {leadingNumber(bound ? value.substr(2) : value), gap == std::string::npos ? "" : value.substr(gap + 2)};
}

// channels is the count of channel lines expected. Index channels itself must be absent from the
// output.
struct ModelCase {
  std::uint16_t boardId;
  int channels;
};

// GoogleTest calls this overload to print the parameter in failure messages.
void PrintTo(const ModelCase& model, std::ostream* out) { *out << "board " << model.boardId; }

class BerOfModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(BerOfModel, CleanLoopbackLocksEveryChannelAtNearZeroBer) {
  const ModelCase& model = GetParam();
  RunningBoard board(boardOfModel(model.boardId));

  const kxtest::ToolRun run = kxtest::runKxbert({"ber", board.address()});

  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto fields = fieldsOf(run.out);
  EXPECT_EQ(fields["board id"], std::to_string(model.boardId));
  // The tool reports 25000 bits per gate unit: 1000 * 25000 = 25000000. The same ratio gives 70000
  // * 25000 = 1750000000 in OneChannelAndItsGate.
  EXPECT_EQ(fields["gate"], "1000 (25000000 bits)");
  for (int c = 0; c < model.channels; ++c) {
    const ChannelLine line = channelLine(fields[fmt::format("channel {}", c)]);
    EXPECT_LT(line.ber, 1e-6) << "channel " << c << ": " << run.out;
    EXPECT_EQ(line.lock, "locked") << "channel " << c;
  }
  // This catches a tool that prints more channels than the model has.
  EXPECT_EQ(fields.count(fmt::format("channel {}", model.channels)), 0u) << run.out;
}

// Boards that count errors against the gate, two detector groups, and
// counters of words and errors per channel.
INSTANTIATE_TEST_SUITE_P(Models, BerOfModel,
                         ::testing::Values(ModelCase{7279, 4}, ModelCase{7126, 2}, ModelCase{8475, 8},
                                           ModelCase{8601, 8}),
                         [](const auto& info) { return std::to_string(info.param.boardId); });

// No error in the gate is no BER of 0: the 95 % bound, 3 / bits, as --watch
// gives it.
TEST(Ber, NoErrorInTheGateShowsTheBound) {
  RunningBoard board(boardOfModel(7279));

  const kxtest::ToolRun run = kxtest::runKxbert({"ber", board.address(), "--channel", "0"});
  // The same single-channel measurement is run a second time with --json so the text and JSON
  // forms can be compared.
  const kxtest::ToolRun json = kxtest::runKxbert({"ber", board.address(), "--channel", "0", "--json"});

  ASSERT_EQ(run.exitCode, 0) << run.err;
  // 3 / 25000000 = 1.2e-07, which is the bound printed in the text form.
  EXPECT_EQ(fieldsOf(run.out)["channel 0"], "< 1.20e-07  locked") << run.out;
  const auto channel = nlohmann::json::parse(json.out).at("channels").at(0);
  // In JSON the measured ratio stays 0. The bound is carried in its own field rather than
  // replacing it.
  EXPECT_EQ(channel.at("ber").get<double>(), 0.0);
  EXPECT_DOUBLE_EQ(channel.at("ber_upper_bound_95").get<double>(), 3.0 / 25e6);
}

TEST(Ber, EachChannelShowsItsOwnSamplingPointAndLock) {
  // Channel 1 samples on the left crossing; channel 3 has no rate, so no signal.
  RunningBoard board(boardOfModel(7279), {3});
  board.emulator().setRegister(1, kSamplingPointRegister, kCentreRowOnTheLeftCrossing);

  const kxtest::ToolRun run = kxtest::runKxbert({"ber", board.address()});

  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto fields = fieldsOf(run.out);
  const ChannelLine centred = channelLine(fields["channel 0"]);
  const ChannelLine onCrossing = channelLine(fields["channel 1"]);
  const ChannelLine noSignal = channelLine(fields["channel 3"]);
  EXPECT_LT(centred.ber, 1e-6) << run.out;
  // Half the bits at a mean crossing have a differing neighbour, read either way.
  EXPECT_NEAR(onCrossing.ber, 0.25, 0.02) << run.out;
  EXPECT_EQ(onCrossing.lock, "locked");
  // A channel without signal reads near one half and reports "no lock" rather than "locked".
  EXPECT_NEAR(noSignal.ber, 0.5, 0.02) << run.out;
  EXPECT_EQ(noSignal.lock, "no lock");
}

TEST(Ber, OneChannelAndItsGate) {
  RunningBoard board(boardOfModel(7279));
  board.emulator().setRegister(2, kSamplingPointRegister, kCentreRowOnTheLeftCrossing);

  const kxtest::ToolRun run = kxtest::runKxbert({"ber", board.address(), "--channel", "2", "--gate", "70000"});

  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto fields = fieldsOf(run.out);
  EXPECT_EQ(fields["gate"], "70000 (1750000000 bits)");
  EXPECT_NEAR(channelLine(fields["channel 2"]).ber, 0.25, 0.02) << run.out;
  // With --channel, no other channel line may appear.
  EXPECT_EQ(fields.count("channel 0") + fields.count("channel 1") + fields.count("channel 3"), 0u) << run.out;
  EXPECT_EQ(board.emulator().registerValue(0, kGateLowRegister), 70000 & 0xFFFF);
  EXPECT_EQ(board.emulator().registerValue(0, kGateHighRegister), 70000 >> 16);
}

TEST(Ber, ChannelTheBoardLacksExitsOneNamingItsChannels) {
  RunningBoard board(boardOfModel(7126));

  const kxtest::ToolRun run = kxtest::runKxbert({"ber", board.address(), "--channel", "2"});

  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("board 7126 has no channel 2: its channels are 0 to 1"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST(Ber, NoBoardExitsOne) {
  const std::string address = kxtest::uniqueLoopbackAddress();

  // Nothing listens at a fresh loopback address. The 10 s limit bounds the wait for the tool to
  // give up.
  const kxtest::ToolRun run = kxtest::runKxbert({"ber", address}, std::chrono::seconds(10));

  EXPECT_EQ(run.exitCode, 1);
  // The message names the port, 6653, appended to the address.
  EXPECT_NE(run.err.find(fmt::format("no board answers at {}:6653", address)), std::string::npos) << run.err;
}

// ---- --watch: real-time counting

// "1.234e+09 bits  0 errors  BER < 2.43e-09  locked  0.5 s"
struct WatchLine {
  double bits = 0;
  // The default of -1 marks a line watchLine could not parse. A malformed line then fails the
  // errors == 0 checks instead of passing them.
  double errors = -1;
  std::string ber;
  std::string lock;
};

WatchLine watchLine(const std::string& value) {
  std::vector<std::string> parts;
  // The loop splits on double spaces. Using <= lets a value ending in a gap yield an empty last
  // part, keeping the count honest. For example, "1.234e+09 bits  0 errors  BER < 2.43e-09  locked
  // 0.5 s" gives five parts.
  for (std::size_t start = 0; start <= value.size();) {
    const auto gap = value.find("  ", start);
    parts.push_back(value.substr(start, gap == std::string::npos ? std::string::npos : gap - start));
    if (gap == std::string::npos) break;
    start = gap + 2;
  }
  WatchLine line;
  // Anything but five parts with "BER " third returns the defaults unchanged.
  if (parts.size() != 5 || parts[2].rfind("BER ", 0) != 0) return line;
  line.bits = leadingNumber(parts[0]);
  line.errors = leadingNumber(parts[1]);
  // The "< " or "> " prefix is kept as text so callers can tell a bound, or a floor, from a
  // measured ratio.
  line.ber = parts[2].substr(4);
  line.lock = parts[3];
  return line;
}

// The prefix is matched only at the start of each line, via rfind at position 0.
std::vector<std::string> linesStartingWith(const std::string& out, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

TEST(BerWatch, PipedItPrintsALinePerIntervalThenTotalsWithTheUpperBoundWhenNoErrorWasSeen) {
  // Channel 1 samples on the left crossing: errors pile up there.
  RunningBoard board(boardOfModel(7279));
  board.emulator().setRegister(1, kSamplingPointRegister, kCentreRowOnTheLeftCrossing);

  const kxtest::ToolRun run =
      kxtest::runKxbert({"ber", board.address(), "--watch", "--interval", "0.2", "--duration", "1"});

  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Not a terminal: plain lines, no cursor movement.
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
  const auto readings = linesStartingWith(run.out, "channel 0:");
  // One second at 0.2 s intervals should give about five readings. Three leaves room for timing
  // jitter.
  EXPECT_GE(readings.size(), 3u) << run.out;
  double previousBits = 0;
  for (const auto& reading : readings) {
    // This skips the "channel 0:" label and the spaces that align the value.
    const WatchLine line = watchLine(reading.substr(reading.find_first_not_of(" ", reading.find(':') + 1)));
    EXPECT_GT(line.bits, previousBits) << "the count must grow: " << run.out;
    previousBits = line.bits;
  }
  auto fields = fieldsOf(run.out);
  const WatchLine clean = watchLine(fields["total 0"]);
  const WatchLine crossing = watchLine(fields["total 1"]);
  ASSERT_GT(clean.bits, 0) << run.out;
  EXPECT_EQ(clean.errors, 0) << run.out;
  EXPECT_EQ(clean.lock, "locked");
  // No error seen: the 95 % upper bound, 3 / bits.
  ASSERT_EQ(clean.ber.rfind("< ", 0), 0u) << clean.ber;
  // The check allows 1 % of the bound, leaving room for the printed rounding to three significant
  // digits.
  EXPECT_NEAR(leadingNumber(clean.ber.substr(2)), 3.0 / clean.bits, 3.0 / clean.bits * 0.01);
  // A quarter of the bits on the crossing are errors: after a second the
  // 32-bit error counter has stopped at all ones, and the totals say the
  // ratio is at least what it shows.
  const auto first = linesStartingWith(run.out, "channel 1:").front();
  const WatchLine firstReading = watchLine(first.substr(first.find_first_not_of(" ", first.find(':') + 1)));
  // The first reading is taken before the counter saturates, so its ratio is still near 0.25.
  EXPECT_NEAR(leadingNumber(firstReading.ber), 0.25, 0.03) << run.out;
  EXPECT_NE(fields["total 1"].find("bits  > 4294967295 errors"), std::string::npos) << fields["total 1"];
  EXPECT_EQ(crossing.ber.rfind("> ", 0), 0u) << crossing.ber;
  // Four channels a reading, and the totals once.
  EXPECT_EQ(linesStartingWith(run.out, "total ").size(), 4u) << run.out;
}

TEST(BerWatch, CtrlCStopsTheWatchAndPrintsTheTotals) {
  RunningBoard board(boardOfModel(7279));

  // No duration: only the interrupt ends it, once a reading of every channel is out.
  const kxtest::ToolRun run = kxtest::runKxbert({"ber", board.address(), "--watch", "--interval", "0.2"},
                                                std::chrono::seconds(30), "channel 3:");

  ASSERT_TRUE(run.interrupted) << run.out << run.err;
  // hung means the process outlived the interrupt.
  ASSERT_FALSE(run.hung) << "the watch went on after Ctrl-C";
  // Exit code 0 shows the tool caught the signal and finished normally rather than being killed by
  // it.
  EXPECT_EQ(run.exitCode, 0) << "ended by the signal instead of stopping: " << run.err;
  auto fields = fieldsOf(run.out);
  for (int c = 0; c < 4; ++c) {
    const WatchLine total = watchLine(fields[fmt::format("total {}", c)]);
    EXPECT_GT(total.bits, 0) << run.out;
    EXPECT_EQ(total.errors, 0) << run.out;
    EXPECT_EQ(total.lock, "locked") << run.out;
  }
}

TEST(BerWatch, JsonGivesOnlyTheTotals) {
  RunningBoard board(boardOfModel(7279));

  const kxtest::ToolRun run = kxtest::runKxbert(
      {"ber", board.address(), "--channel", "2", "--watch", "--interval", "0.2", "--duration", "0.5", "--json"});

  ASSERT_EQ(run.exitCode, 0) << run.err;
  // This parse throws if any interval reading was printed alongside the JSON. A single parsable
  // document is therefore itself the check that only totals are written.
  const auto document = nlohmann::json::parse(run.out);
  EXPECT_EQ(document.at("board_id"), 7279);
  // Elapsed time must cover at least the requested --duration.
  EXPECT_GE(document.at("elapsed_s").get<double>(), 0.5);
  ASSERT_EQ(document.at("channels").size(), 1u);
  const auto& channel = document.at("channels").at(0);
  EXPECT_EQ(channel.at("channel"), 2);
  EXPECT_EQ(channel.at("errors"), 0.0);
  EXPECT_EQ(channel.at("locked"), true);
  EXPECT_DOUBLE_EQ(channel.at("ber_upper_bound_95").get<double>(), 3.0 / channel.at("bits").get<double>());
}

// ---- --watch --log: a CSV line per channel and reading

std::vector<std::vector<std::string>> csvRows(const std::filesystem::path& file) {
  // This returns one vector of fields per line. An empty line gives an empty row.
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    // getline drops an empty field after a trailing comma, so one is added back. For example,
    // "a,b," gives {"a", "b", ""}, keeping every row at nine columns.
    if (!line.empty() && line.back() == ',') fields.emplace_back();
    rows.push_back(fields);
  }
  return rows;
}

// Nine columns. Each data row is checked against this count.
constexpr const char* kLogHeader =
    "time_utc,elapsed_s,channel,bits,errors,errors_counter_stopped,ber,ber_upper_bound_95,locked";

TEST(BerWatchLog, EveryReadingOfEveryChannelIsATimestampedLineWrittenAsItIsTaken) {
  // Channel 1 samples on the left crossing: its lines carry errors and a ratio.
  RunningBoard board(boardOfModel(7279));
  board.emulator().setRegister(1, kSamplingPointRegister, kCentreRowOnTheLeftCrossing);
  kxtest::TempDirectory folder;
  const auto log = folder.path() / "soak.csv";

  // Lines must reach the file while the run goes on, not when it ends.
  std::atomic<bool> done{false};
  std::atomic<bool> seenWhileRunning{false};
  // The watcher polls every 20 ms until the header plus one reading of four channels is in the
  // file.
  std::thread watcher([&] {
    while (!done) {
      if (csvRows(log).size() >= 1 + 4) {
        // This records true only if the run has not yet returned, which proves the lines were
        // flushed mid-run.
        seenWhileRunning = !done;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const kxtest::ToolRun run = kxtest::runKxbert(
      {"ber", board.address(), "--watch", "--interval", "0.2", "--duration", "2", "--log", log.string()});
  // done is set only after runKxbert returns, so a watcher still polling stops and can be joined.
  done = true;
  watcher.join();

  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(seenWhileRunning) << "the log was written only at the end";
  const auto rows = csvRows(log);
  ASSERT_FALSE(rows.empty());
  // The header is read on its own because csvRows splits it into cells.
  std::ifstream in(log);
  std::string header;
  std::getline(in, header);
  EXPECT_EQ(header, kLogHeader);
  // As many readings as the screen showed, four channels each.
  const std::size_t readings = linesStartingWith(run.out, "channel 0:").size();
  ASSERT_GE(readings, 3u) << run.out;
  // One header line, then four rows for each reading shown on screen.
  ASSERT_EQ(rows.size(), 1 + 4 * readings);
  // The time is taken after the run, so every timestamp must fall within 60 s of it.
  const std::time_t now = std::time(nullptr);
  double previousElapsed = -1;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const auto& row = rows[r];
    SCOPED_TRACE(fmt::format("line {}", r + 1));
    ASSERT_EQ(row.size(), 9u);
    std::tm utc{};
    std::istringstream time(row[0]);
    // get_time stops at seconds, so any fraction and the final 'Z' are left unparsed. The next
    // line checks the 'Z' separately.
    time >> std::get_time(&utc, "%Y-%m-%dT%H:%M:%S");
    ASSERT_FALSE(time.fail()) << row[0];
    EXPECT_EQ(row[0].back(), 'Z');
    // timegm, a POSIX call, reads the parsed fields as UTC rather than local time.
    EXPECT_LT(std::abs(std::difftime(::timegm(&utc), now)), 60.0) << row[0];
    const int channel = std::stoi(row[2]);
    // The rows cycle through channels 0 to 3 in order within each reading.
    EXPECT_EQ(channel, static_cast<int>((r - 1) % 4));
    const double elapsed = std::stod(row[1]);
    // Elapsed time is compared only across channel 0 rows, one per reading.
    if (channel == 0) {
      EXPECT_GT(elapsed, previousElapsed);
      previousElapsed = elapsed;
    }
    EXPECT_GT(std::stod(row[3]), 0);
    // The locked column is written as "1", not "true".
    EXPECT_EQ(row[8], "1");
    if (channel == 1) {
      EXPECT_GT(std::stod(row[4]), 0);
      // (Its error counter stops at its top within the run, so the ratio falls later on.)
      EXPECT_GT(std::stod(row[6]), 0);
      // Once errors are counted, the upper-bound column is left empty.
      EXPECT_EQ(row[7], "");
    } else {
      EXPECT_EQ(row[4], "0");
      EXPECT_EQ(std::stod(row[6]), 0.0);
      // With no errors, the bound is 3 / bits, matched to a relative 1e-6.
      const double bound = 3.0 / std::stod(row[3]);
      EXPECT_NEAR(std::stod(row[7]), bound, bound * 1e-6);
    }
  }

  // A second run appends: the first run's lines stay, the header is not repeated.
  const kxtest::ToolRun again = kxtest::runKxbert(
      {"ber", board.address(), "--channel", "2", "--watch", "--interval", "0.2", "--duration", "0.4", "--log",
       log.string()});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  const auto appended = csvRows(log);
  ASSERT_GT(appended.size(), rows.size());
  // The first run's rows must stay unchanged as a prefix of the file.
  EXPECT_EQ(std::vector(appended.begin(), appended.begin() + static_cast<std::ptrdiff_t>(rows.size())), rows);
  // Every added row is channel 2's. A repeated header would fail this check, and at() throws on a
  // row shorter than three fields.
  for (std::size_t r = rows.size(); r < appended.size(); ++r) EXPECT_EQ(appended[r].at(2), "2");
}

TEST(BerWatchLog, ALogThatCannotBeOpenedStopsBeforeCounting) {
  RunningBoard board(boardOfModel(7279));
  kxtest::TempDirectory folder;
  // The "missing" folder is never created, so opening the file must fail.
  const auto log = folder.path() / "missing" / "soak.csv";

  const kxtest::ToolRun run =
      kxtest::runKxbert({"ber", board.address(), "--watch", "--duration", "0.2", "--log", log.string()});

  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("cannot open the log " + log.string()), std::string::npos) << run.err;
  // Nothing is printed because the log is opened before any counting starts.
  EXPECT_EQ(run.out, "");
}

class BerBadArguments : public kxtest::BadArguments {};

// expectRefused runs the case's arguments and checks the exit code it names.
TEST_P(BerBadArguments, RefusedBeforeAnyBoardIsReached) {
  expectRefused();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BerBadArguments,
    ::testing::Values(
        BadArgumentsCase{"NoAddress", {"ber"}, CLI::ExitCodes::RequiredError},
        BadArgumentsCase{"GateZero", {"ber", "127.0.0.1", "--gate", "0"}, CLI::ExitCodes::ValidationError},
        // Its bit count would wrap in the library's 32 bits.
        BadArgumentsCase{"GateTooLarge", {"ber", "127.0.0.1", "--gate", "171799"}, CLI::ExitCodes::ValidationError},
        BadArgumentsCase{"ChannelNoBoardHas", {"ber", "127.0.0.1", "--channel", "8"}, CLI::ExitCodes::ValidationError},
        BadArgumentsCase{"NegativeChannel", {"ber", "127.0.0.1", "--channel", "-1"}, CLI::ExitCodes::ValidationError},
        BadArgumentsCase{
            "IntervalWithoutWatch", {"ber", "127.0.0.1", "--interval", "1"}, CLI::ExitCodes::RequiresError},
        BadArgumentsCase{"LogWithoutWatch", {"ber", "127.0.0.1", "--log", "soak.csv"}, CLI::ExitCodes::RequiresError},
        BadArgumentsCase{
            "ZeroInterval", {"ber", "127.0.0.1", "--watch", "--interval", "0"}, CLI::ExitCodes::ValidationError}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
