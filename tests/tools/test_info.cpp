// kxbert info against emulated boards.
#include <CLI/CLI.hpp>
#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "emulator.h"
#include "bad_arguments.h"
#include "kxbert_process.h"
#include "loopback.h"
#include "tool_output.h"

namespace {

using kxtest::BadArgumentsCase;

using kxtest::fieldsOf;

// TCP port the tests expect kxbert to dial. HangingUpListener binds this port, and the expected
// error messages name it after the address as "address:port".
constexpr std::uint16_t kBoardCommandPort = 6653;

// Pairs a line rate given to the emulator with the exact text the tool must print for it.
struct StoredRate {
  double gbps;
  const char* printed;
};

// Distinct per channel, so a tool reading the wrong channel shows.
const std::vector<StoredRate> kStoredRates{
    {10.3125, "10.3125 Gb/s"}, {25.78125, "25.78125 Gb/s"}, {26.5625, "26.5625 Gb/s"}, {53.125, "53.125 Gb/s"},
    {28.05, "28.05 Gb/s"},     {14.025, "14.025 Gb/s"},     {12.5, "12.5 Gb/s"},       {1.25, "1.25 Gb/s"},
};

// One board model: the id given to the emulator, and the family text and channel count that info
// must report. The channel count also sets how many entries of kStoredRates are read, so it must
// not exceed their eight.
struct ModelCase {
  std::uint16_t boardId;
  const char* family;
  int channels;
};

// Lets gtest name a failing parameter by its board id.
void PrintTo(const ModelCase& model, std::ostream* out) { *out << "board " << model.boardId; }

class InfoOfModel : public ::testing::TestWithParam<ModelCase> {};

// Starts an emulated board of the given model with known identity values, runs "kxbert info"
// against it, and checks each reported field against the configuration.
TEST_P(InfoOfModel, ReportsIdentityTemperatureAndEveryChannelsStoredRate) {
  const ModelCase& model = GetParam();
  kxsim::BoardConfig config;
  config.boardId = model.boardId;
  config.serial = 4242;
  config.firmware = 1.7;
  // Only the first entry is 37, so the expected "37 °C" shows that the tool reports the first
  // temperature and none of the other eight.
  config.temperatures = {37, 50, 51, 52, 53, 54, 55, 56, 57};
  // The emulator gets exactly one stored rate per channel. A 2-channel board gets the first two
  // rates, 10.3125 and 25.78125 Gb/s.
  for (int channel = 0; channel < model.channels; ++channel) config.storedLineRates.push_back(kStoredRates[channel].gbps);
  // The board port is fixed, so each test takes its own loopback address to keep its board apart
  // from any other.
  const std::string address = kxtest::uniqueLoopbackAddress();
  kxsim::Emulator board(config);
  // Stops the test if the emulator could not start, so the tool is never judged against an absent
  // board.
  ASSERT_TRUE(board.start(address));

  const kxtest::ToolRun run = kxtest::runKxbert({"info", address});

  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto fields = fieldsOf(run.out);
  EXPECT_EQ(fields["board id"], std::to_string(model.boardId));
  EXPECT_EQ(fields["model family"], model.family);
  EXPECT_EQ(fields["channels"], std::to_string(model.channels));
  EXPECT_EQ(fields["serial"], "4242");
  EXPECT_EQ(fields["firmware"], "1.7");
  EXPECT_EQ(fields["temperature"], "37 °C");
  for (int channel = 0; channel < model.channels; ++channel) {
    EXPECT_EQ(fields[fmt::format("channel {}", channel)], kStoredRates[channel].printed) << "channel " << channel;
  }
  // One past the last channel must have no line. For board 7126 with 2 channels, the output must
  // have no "channel 2".
  EXPECT_EQ(fields.count(fmt::format("channel {}", model.channels)), 0u) << run.out;
}

// Covers 2-, 4- and 8-channel boards. The two 4-channel models differ only in their sampling
// steps. Each test is named after its board id.
INSTANTIATE_TEST_SUITE_P(Models, InfoOfModel,
                         ::testing::Values(ModelCase{9101, "4-channel, 64-step sampling", 4},
                                           ModelCase{7279, "4-channel, 129-step sampling", 4},
                                           ModelCase{7126, "2-channel, 129-step sampling", 2},
                                           ModelCase{8601, "8-channel, 129-step sampling", 8}),
                         [](const auto& info) { return std::to_string(info.param.boardId); });

// One serial as the emulator holds it, with the flag for the long form and the exact text the tool
// must print.
struct SerialCase {
  const char* name;
  std::uint64_t serial;
  bool longSerial;
  const char* printed;
};

void PrintTo(const SerialCase& serialCase, std::ostream* out) { *out << serialCase.name; }

class InfoSerial : public ::testing::TestWithParam<SerialCase> {};

// Runs the same board model for every case, so only the serial and its format vary.
TEST_P(InfoSerial, PrintsTheSerialInItsFormat) {
  const SerialCase& serialCase = GetParam();
  kxsim::BoardConfig config;
  config.boardId = 9101;
  config.serial = serialCase.serial;
  config.longSerial = serialCase.longSerial;
  const std::string address = kxtest::uniqueLoopbackAddress();
  kxsim::Emulator board(config);
  ASSERT_TRUE(board.start(address));

  const kxtest::ToolRun run = kxtest::runKxbert({"info", address});

  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(fieldsOf(run.out)["serial"], serialCase.printed);
}

// A long serial prints in decimal and then as four 16-bit hexadecimal groups. 0x0004333322221111
// shows as "0004 3333 2222 1111". A short one prints in decimal only, so 0x80000001 must read
// 2147483649.
INSTANTIATE_TEST_SUITE_P(
    Formats, InfoSerial,
    ::testing::Values(SerialCase{"Short", 1001, false, "1001"},
                      // Bit 31 set: the upper half must not fill with ones.
                      SerialCase{"ShortWithTopBitSet", 0x80000001u, false, "2147483649"},
                      SerialCase{"Long", 0x0004333322221111ull, true,
                                 "1182194615849233 (long format: 0004 3333 2222 1111)"}),
    [](const auto& info) { return std::string(info.param.name); });

// No emulator or listener is started on this address, so the tool's connection has nothing to
// reach.
TEST(InfoWithoutBoard, NothingListeningExitsOneAndSaysSo) {
  const std::string address = kxtest::uniqueLoopbackAddress();

  // Loopback refuses at once; the deadline only catches a tool that waits anyway.
  const kxtest::ToolRun run = kxtest::runKxbert({"info", address}, std::chrono::seconds(10));

  // hung would mean the tool was still running when the 10-second deadline ran out.
  EXPECT_FALSE(run.hung);
  EXPECT_EQ(run.exitCode, 1);
  // The message must name both the address and the command port.
  EXPECT_NE(run.err.find(fmt::format("no board answers at {}:{}", address, kBoardCommandPort)), std::string::npos)
      << run.err;
  // A failed connection must leave stdout empty, with no partial report.
  EXPECT_EQ(run.out, "");
}

// A listener that takes each connection and hangs up: something that is not a board.
class HangingUpListener {
 public:
  // Opens a TCP socket and binds the board port on the given address, with a backlog of 4.
  // SO_REUSEADDR lets the bind succeed while an earlier socket on the same address and port
  // lingers. The accepting thread starts only if both bind and listen succeed. Otherwise
  // listening_ stays false, and so it does when socket itself fails and bind is handed -1.
  explicit HangingUpListener(const std::string& address) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(kBoardCommandPort);
    ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    // The && means listen is attempted only after a successful bind.
    listening_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 && ::listen(fd_, 4) == 0;
    if (listening_) thread_ = std::thread([this] { hangUpOnEveryone(); });
  }
  // Sets stopping_ first. shutdown then makes the blocked accept fail, so the thread returns and
  // join does not wait forever. The descriptor is closed only after the thread has stopped using
  // it.
  ~HangingUpListener() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  // Tests must check this before running the tool, since a failed bind leaves nothing listening.
  bool listening() const { return listening_; }

 private:
  // Accepts each connection and closes it at once, so a client connects and then meets end of
  // stream without a byte. The loop ends when accept fails, which happens after the destructor's
  // shutdown.
  void hangUpOnEveryone() {
    while (!stopping_) {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      ::close(client);
    }
  }
  int fd_ = -1;
  bool listening_ = false;
  // Atomic because the test thread writes it while the listener thread reads it.
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// A peer that accepts and hangs up must get the same exit code and message as an address with
// nothing listening.
TEST(InfoWithoutBoard, PeerThatHangsUpExitsOneAndSaysSo) {
  const std::string address = kxtest::uniqueLoopbackAddress();
  HangingUpListener listener(address);
  ASSERT_TRUE(listener.listening());

  const kxtest::ToolRun run = kxtest::runKxbert({"info", address});

  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_NE(run.err.find(fmt::format("no board answers at {}:{}", address, kBoardCommandPort)), std::string::npos)
      << run.err;
}

// Takes its parameters from kxtest::BadArguments and checks them directly, without expectRefused.
class InfoBadArguments : public kxtest::BadArguments {};

// Whatever CLI error a case names, the tool must exit with 2 and print usage to stderr. It must
// also print no report, checked through the absence of "board id".
TEST_P(InfoBadArguments, ExitWithTheUsageCodeAndUsageOnStderr) {
  const BadArgumentsCase& bad = GetParam();

  const kxtest::ToolRun run = kxtest::runKxbert(bad.args);

  // Guards the case table itself: each case must name a failing CLI code.
  EXPECT_NE(bad.exitCode, CLI::ExitCodes::Success);
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_NE(run.err, "");
  EXPECT_EQ(run.out.find("board id"), std::string::npos);
}

// Each case is named after its name field. The arguments fail for lack of a subcommand or an
// address, a host name, an octet above 255, a short form or one argument too many.
INSTANTIATE_TEST_SUITE_P(
    Cases, InfoBadArguments,
    ::testing::Values(BadArgumentsCase{"NoSubcommand", {}, CLI::ExitCodes::RequiredError},
                      BadArgumentsCase{"NoAddress", {"info"}, CLI::ExitCodes::RequiredError},
                      BadArgumentsCase{"HostName", {"info", "board.local"}, CLI::ExitCodes::ValidationError},
                      BadArgumentsCase{"OctetOutOfRange", {"info", "127.0.0.256"}, CLI::ExitCodes::ValidationError},
                      // The library would take "127.1" for 127.0.0.1; the tool insists on four parts.
                      BadArgumentsCase{"ShortForm", {"info", "127.1"}, CLI::ExitCodes::ValidationError},
                      BadArgumentsCase{"TwoAddresses", {"info", "127.0.0.1", "127.0.0.2"}, CLI::ExitCodes::ExtrasError}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
