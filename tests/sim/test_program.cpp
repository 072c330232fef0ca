// The kxbert-sim program: its one line, its exit codes and how it stops.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "board/board_memory.h"
#include "board_client.h"

// posix_spawn takes the environment explicitly. Passing environ gives the program the test's
// environment.
extern char** environ;

namespace simtest {
namespace {

namespace fs = std::filesystem;

// The program, started with its standard output and error on pipes.
class Program {
 public:
  // Both pipes are close-on-exec, so the child keeps only the copies that dup2 puts on its
  // standard output and error, since dup2 does not carry the flag. The parent closes the write
  // ends after spawning, so its reads reach end of file once the child exits.
  explicit Program(std::vector<std::string> args) {
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);

    // argv[0] is the program path. The char pointers point into args, which lives until the
    // constructor returns, past the posix_spawn call that uses them.
    args.insert(args.begin(), KXBERT_SIM_PROGRAM);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    stdout_ = out[0];
    stderr_ = err[0];
    if (spawned != 0) throw std::runtime_error("cannot start " KXBERT_SIM_PROGRAM);
  }

  // If exitCode never saw the child end, the destructor kills and reaps it, so a test leaves no
  // running program and no unreaped child.
  ~Program() {
    if (!exitCode_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(stdout_);
    ::close(stderr_);
  }

  // The first line of standard output, empty if none comes in time.
  std::string firstLine() {
    // Bytes are read one at a time so nothing after the newline is consumed. The loop stops at the
    // newline, at end of file (read returns 0), or when poll waits kReplyTimeout in vain, and
    // returns what it has so far.
    std::string line;
    char ch = 0;
    while (readable(stdout_) && ::read(stdout_, &ch, 1) == 1 && ch != '\n') line += ch;
    return line;
  }

  // Reads until end of file or until kReplyTimeout passes with no data. Once the program has
  // exited, its write end is closed and this returns at once.
  std::string errorOutput() {
    std::string text;
    char buffer[256];
    ssize_t got = 0;
    while (readable(stderr_) && (got = ::read(stderr_, buffer, sizeof buffer)) > 0) text.append(buffer, got);
    return text;
  }

  // Only sends the signal; exitCode collects the result.
  void signal(int number) { ::kill(pid_, number); }

  // The exit code, or -1 if it does not exit in time or dies by a signal.
  int exitCode() {
    // Calls waitpid without blocking every 10 ms until the deadline. The first result is cached,
    // so later calls and the destructor never wait on an already reaped child. Death by a signal
    // and running past the deadline both give -1.
    const auto deadline = std::chrono::steady_clock::now() + kReplyTimeout;
    while (!exitCode_ && std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
    return exitCode_.value_or(-1);
  }

 private:
  // poll's timeout is in milliseconds. A positive result means data or a hang-up is ready, so the
  // next read does not block.
  static bool readable(int fd) {
    pollfd waiting{fd, POLLIN, 0};
    return ::poll(&waiting, 1, static_cast<int>(kReplyTimeout.count())) > 0;
  }

  pid_t pid_ = 0;
  int stdout_ = -1;
  int stderr_ = -1;
  // Set only once waitpid has reaped the child.
  std::optional<int> exitCode_;
};

class StopSignal : public ::testing::TestWithParam<int> {};

TEST_P(StopSignal, PrintsItsLineServesTheBoardAndExitsCleanly) {
  const std::string address = kxtest::uniqueLoopbackAddress();
  Program program({"--listen", address + ":6653", "--board-id", "9101", "--serial", "77", "--firmware", "3.1"});

  // Because the line is read before the host connects, it also confirms that the program is
  // listening.
  ASSERT_EQ(program.firstLine(), "kxbert-sim: board 9101 (4 channels) listening on " + address + ":6653");
  {
    // The client lives in its own block, so its connection is closed before the stop signal is
    // sent.
    BoardClient host(address, kCommandPort);
    EXPECT_EQ(host.readRegister(0, 20), 9101);
    EXPECT_EQ(host.readRegister(0, 21), 77);
    // --firmware 3.1 reads back as 31.
    EXPECT_EQ(host.readRegister(0, 9), 31);
  }

  program.signal(GetParam());
  // Exit code 0 for both SIGTERM and SIGINT means the program catches them and stops by itself. A
  // death by the signal would read -1.
  EXPECT_EQ(program.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::Values(SIGTERM, SIGINT));

TEST(Program, FlagsOverrideTheConfigFile) {
  // The file name carries the process id, so parallel runs do not share it. The unique_ptr's
  // deleter removes the file when the test ends, also after a failed ASSERT.
  const fs::path config = fs::temp_directory_path() / ("kxbert-sim-" + std::to_string(::getpid()) + ".json");
  std::ofstream(config) << R"({"boardId":8601,"serial":5,"revisionRegisters":{"57":68}})";
  const std::unique_ptr<const fs::path, void (*)(const fs::path*)> removeConfig(&config,
                                                                              [](const fs::path* p) { fs::remove(*p); });
  const std::string address = kxtest::uniqueLoopbackAddress();
  Program program({"--listen", address, "--config", config.string(), "--serial", "9"});

  // --listen has no port, so the printed default 6653 is checked. Board id and channel count come
  // from the file, and the serial comes from the flag.
  ASSERT_EQ(program.firstLine(), "kxbert-sim: board 8601 (8 channels) listening on " + address + ":6653");
  BoardClient host(address, kCommandPort);
  EXPECT_EQ(host.readRegister(0, 21), 9);
  EXPECT_EQ(host.readRegister(0, 57), 68);
  program.signal(SIGTERM);
  EXPECT_EQ(program.exitCode(), 0);
}

TEST(Program, PinnedRegistersAnswerTheirValue) {
  const std::string address = kxtest::uniqueLoopbackAddress();
  // A pin without a bank goes to bank 0, and "2:" pins bank 2. Pinned registers ignore host
  // writes, and the same number in another bank stays plain.
  Program program({"--listen", address, "--board-id", "7279", "--pin", "0x21C=0x8001", "--pin", "2:0x303=500"});

  ASSERT_EQ(program.firstLine(), "kxbert-sim: board 7279 (4 channels) listening on " + address + ":6653");
  BoardClient host(address, kCommandPort);
  EXPECT_EQ(host.readRegister(0, 0x21C), 0x8001);
  EXPECT_EQ(host.readRegister(2, 0x303), 500);
  host.writeRegister(2, 0x303, 7);
  EXPECT_EQ(host.readRegister(2, 0x303), 500);
  EXPECT_EQ(host.readRegister(1, 0x303), 0);
  program.signal(SIGTERM);
  EXPECT_EQ(program.exitCode(), 0);
}

TEST(Program, BadArgumentsExitWithTwo) {
  // Each argument list must give exit code 2 and some text on standard error. 70000 is above the
  // largest port, 65535, and 4294967296 is one more than the largest 32-bit unsigned value.
  const std::vector<std::vector<std::string>> cases = {
      {"--board-id", "1234"},
      {},
      {"--board-id", "9101", "--listen", "127.0.0.1:notaport"},
      {"--board-id", "9101", "--listen", "127.0.0.1:70000"},
      {"--board-id", "9101", "--listen", "localhost:6653"},
      {"--board-id", "9101", "--bogus"},
      {"--board-id", "9101", "--serial", "4294967296"},
      {"--config", "/nonexistent/board.json"},
      {"--board-id", "9101", "--pin", "16:0=1"},
      {"--board-id", "9101", "--pin", "0x21C"},
  };
  for (const auto& args : cases) {
    std::string shown;
    for (const auto& arg : args) shown += arg + " ";
    SCOPED_TRACE(shown);
    Program program(args);
    EXPECT_EQ(program.exitCode(), 2);
    EXPECT_NE(program.errorOutput(), "");
  }
}

TEST(Program, ExitsWithOneWhenItCannotStart) {
  // A board in this process already listens on occupant.address, so the program cannot take that
  // address, and its error must name it.
  ConnectedBoard occupant(boardConfig(7279));
  Program taken({"--listen", occupant.address, "--board-id", "7279"});
  EXPECT_EQ(taken.exitCode(), 1);
  EXPECT_NE(taken.errorOutput().find(occupant.address), std::string::npos);

  Program noMemory({"--listen", kxtest::uniqueLoopbackAddress(), "--board-id", "7279", "--memory",
                    "/nonexistent/folder/board.mem"});
  EXPECT_EQ(noMemory.exitCode(), 1);
  EXPECT_NE(noMemory.errorOutput().find("board memory file"), std::string::npos);
}

// Killed at a random moment, while starting on a new memory file or while a
// host writes to memory, the program leaves either no file or one of the
// board's full size holding its first contents and every byte the host saw
// acknowledged.
TEST(Program, AMemoryFileSurvivesAKillAtAnyMoment) {
  const fs::path dir = fs::temp_directory_path() / ("kxbert-sim-kill-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::unique_ptr<const fs::path, void (*)(const fs::path*)> removeDir(
      &dir, [](const fs::path* p) { fs::remove_all(*p); });
  const fs::path config = dir / "board.json";
  // The file stores four line rates. The check reads them back from the memory file as setting 1
  // of channels 0 to 3.
  std::ofstream(config) << R"({"boardId":7279,"storedLineRates":[10.3125,25.78125,28.125,1.25]})";
  const fs::path memory = dir / "board.mem";
  // checkConfig holds only the board id and the memory file, none of the config file's line rates.
  kxsim::BoardConfig checkConfig;
  checkConfig.boardId = 7279;
  checkConfig.memoryFile = memory.string();

  // A fixed seed gives each round the same pause on every run.
  std::mt19937 random(11);
  for (int round = 0; round < 16; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Rounds 0 to 7 kill the program while it starts on a memory file removed just before. Rounds
    // 8 to 15 kill it during writes into the file that earlier rounds left.
    const bool whileStarting = round < 8;
    if (whileStarting) fs::remove(memory);
    const std::string address = kxtest::uniqueLoopbackAddress();
    Program program({"--listen", address, "--config", config.string(), "--memory", memory.string()});
    std::atomic<std::size_t> acknowledged{0};
    // Values depend on the round, so bytes left by an earlier round do not pass. For i = 3 in
    // round 9 the value is 3 * 7 + 9 = 30.
    const auto valueOf = [round](std::size_t i) { return static_cast<std::uint16_t>((i * 7 + round) & 0xFF); };
    if (whileStarting) {
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    } else {
      ASSERT_NE(program.firstLine(), "");
      // The kill falls somewhere in the writes, counted from the first one
      // acknowledged: a slow machine (or a sanitizer build) may take longer
      // than any fixed pause over connecting and that first write.
      const auto pause = std::chrono::microseconds(random() % 20000);
      // The killer waits up to 10 s for the first acknowledged write, then a random pause under 20
      // ms, so the kill lands among the writes.
      std::thread killer([&] {
        const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (acknowledged == 0 && std::chrono::steady_clock::now() < giveUpAt) {
          std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        std::this_thread::sleep_for(pause);
        program.signal(SIGKILL);
      });
      try {
        BoardClient host(address, kCommandPort);
        for (std::size_t i = 0; i < 4000; ++i) {
          // Register 10 takes the memory address and register 11 the byte to store there. A byte
          // counts as acknowledged only after both writes have returned.
          host.writeRegister(0, 10, static_cast<std::uint16_t>(0x8000 + i));
          host.writeRegister(0, 11, valueOf(i));
          acknowledged = i + 1;
        }
      } catch (const std::exception&) {
        // The board died under the host: what it acknowledged must be kept.
      }
      killer.join();
      EXPECT_GT(acknowledged.load(), 0u) << "the kill came before any write";
    }
    // This also kills the programs of the starting rounds. exitCode reads -1 because SIGKILL ends
    // the program.
    program.signal(SIGKILL);
    EXPECT_EQ(program.exitCode(), -1);

    // Only a starting round may leave no file, since it began without one.
    if (!fs::exists(memory)) {
      EXPECT_TRUE(whileStarting) << "a memory file that existed went away";
      continue;
    }
    // Any file left must have the board's full size. A fresh emulator opened on it then checks the
    // first contents and every acknowledged byte.
    ASSERT_EQ(fs::file_size(memory), kxsim::BoardMemory::kSizeBytes);
    kxsim::Emulator check(checkConfig);
    const double rates[] = {10.3125, 25.78125, 28.125, 1.25};
    for (unsigned c = 0; c < 4; ++c) EXPECT_EQ(check.storedSetting(c, 1), rates[c]) << "channel " << c;
    for (std::size_t i = 0; i < acknowledged; ++i) {
      ASSERT_EQ(check.memoryByte(static_cast<std::uint32_t>(0x8000 + i)), valueOf(i)) << "byte " << i;
    }
  }
}

}  // namespace
}  // namespace simtest
