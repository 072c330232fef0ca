// Every long operation against every fault the emulated board can inject:
// the connection dropped before each request (every request of the shorter
// operations, evenly spaced ones of the longer), a reply that never comes, a
// reply sent one byte at a time, and a page cut short. Each attempt must
// fail within the time-out or succeed with exactly what a clean run gives,
// and the instance must work again after a reconnect. One line per operation
// tells what was tried and how it came out.
#include <KXBert_API.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "emulated_board.h"
#include "api/instance_view.h"
#include "temp_directory.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::uint32_t kInstance = 21;
// Short, so that the silent-board attempts do not dominate the run.
constexpr std::chrono::milliseconds kTimeout{400};
// A reply in 1024 pieces takes longer than a whole one on a loaded machine.
constexpr std::chrono::milliseconds kPiecesTimeout{3000};
// What one operation may spend on its dropped-connection attempts; the
// longer operations try fewer, evenly spaced, drop points.
constexpr std::chrono::seconds kDropBudget{8};
constexpr std::size_t kMaxDropPoints = 40;

struct Outcome {
  bool ok = false;
  std::vector<double> values;  // what the call handed out, then what it left on the board
};

// What the board must be like before an operation, and the operation.
struct Operation {
  const char* name;
  kxsim::BoardConfig config;
  // Once, on the first power-on: what the board keeps in memory for it.
  std::function<void(kxtest::EmulatedBoard&)> store = [](kxtest::EmulatedBoard&) {};
  // After every power-on and connect: registers the scans need.
  std::function<void(kxtest::EmulatedBoard&)> prepare = [](kxtest::EmulatedBoard&) {};
  // The operation, on a connected instance (unconnected for the connect itself).
  std::function<Outcome(kxtest::EmulatedBoard&)> run = nullptr;
  bool connects = false;
};

// GoogleTest names a case by its operation rather than by its bytes.
void PrintTo(const Operation& operation, std::ostream* out) { *out << operation.name; }

std::vector<double> arrays(std::initializer_list<const std::vector<double>*> parts) {
  std::vector<double> all;
  for (const auto* part : parts) all.insert(all.end(), part->begin(), part->end());
  return all;
}

void writeClockFile(const std::string& path, std::size_t pairs) {
  std::ofstream out(path);
  for (std::size_t i = 0; i < pairs; ++i) out << 100 + i << "," << i % 256 << "\n";
}

// Channels of a 64-step board locked at 10.3125 Gb/s, scan noise from its start.
void lockChannels(kxtest::EmulatedBoard& board) {
  for (unsigned c = 0; c < 4; ++c) board.emulator().setRegister(c, 517, 10312);
  // A new seed, then the board's own: the scan noise starts over, so every
  // attempt sees the same pages.
  auto link = board.emulator().linkParameters();
  const auto seed = link.seed;
  link.seed = seed + 1;
  board.emulator().setLinkParameters(link);
  link.seed = seed;
  board.emulator().setLinkParameters(link);
}

kxsim::BoardConfig scanBoard() {
  kxsim::BoardConfig config;
  config.boardId = 9101;
  config.storedLineRates = {10.3125, 10.3125, 10.3125, 10.3125};
  config.pam4Channels = {2};
  return config;
}

std::vector<Operation> operations() {
  std::vector<Operation> ops;
  {
    Operation op{.name = "connect", .config = scanBoard()};
    op.config.boardId = 7279;
    op.connects = true;
    op.run = [](kxtest::EmulatedBoard& board) {
      Outcome out;
      // Connect answers 0 once the link is lost on the way (a board that
      // closes it, or one that falls silent); the view shows the loss too.
      out.ok = APIConnect(kInstance, board.ip()) == 1 &&
               kxbert::viewInstance(kInstance)->lastLinkFailure == kxbert::LinkFailure::none;
      const auto& state = kxtest::instance(kInstance).state();
      out.values = {static_cast<double>(state.boardId), static_cast<double>(state.channelCount)};
      for (int c = 0; c < 4; ++c) out.values.push_back(state.lineRate[c]);
      for (int c = 0; c < 4; ++c) out.values.push_back(state.phaseStep[c]);
      return out;
    };
    ops.push_back(op);
  }
  {
    Operation op{.name = "line rate", .config = scanBoard()};
    op.config.boardId = 7279;
    op.run = [](kxtest::EmulatedBoard&) {
      Outcome out;
      out.ok = APILineRateConfiguration(kInstance, 10.3125, 0) == 1;
      return out;
    };
    ops.push_back(op);
  }
  {
    Operation op{.name = "restore", .config = scanBoard()};
    // Two channels: a restore replays every stored setting of every channel.
    op.config.boardId = 6155;
    op.config.storedLineRates = {10.3125, 10.3125};
    op.config.pam4Channels = {};
    op.store = [](kxtest::EmulatedBoard&) {
      ASSERT_EQ(APILineRateConfiguration(kInstance, 10.3125, 0), 1u);
      for (std::uint32_t c = 0; c < 2; ++c) {
        ASSERT_EQ(APISetPRBSPattern(kInstance, c, 3 + c, 1 + c, c % 2, 2), 1u);
        ASSERT_EQ(APIOutputLevel(kInstance, c, 400.0 + 25 * c), 1u);
        ASSERT_EQ(APIPreEmphasis(kInstance, c, 10 + c), 1u);
      }
    };
    op.run = [](kxtest::EmulatedBoard&) {
      Outcome out;
      out.ok = APIRestoreAllConfig(kInstance) == 1;
      return out;
    };
    ops.push_back(op);
  }
  {
    Operation op{.name = "bathtub", .config = scanBoard(), .prepare = lockChannels};
    op.run = [](kxtest::EmulatedBoard&) {
      std::vector<double> time(129, -7), ber(129, -7);
      Outcome out;
      out.ok = APIGetBathTub(kInstance, 1, time.data(), ber.data()) == 1;
      out.values = arrays({&time, &ber});
      return out;
    };
    ops.push_back(op);
  }
  {
    Operation op{.name = "parallel bathtub", .config = scanBoard(), .prepare = lockChannels};
    op.run = [](kxtest::EmulatedBoard&) {
      const std::array<std::uint32_t, 4> mask{1, 1, 0, 1};
      std::vector<double> time(256, -7), ber(256, -7);
      Outcome out;
      out.ok = APIGetBathTubparallel(kInstance, mask.data(), time.data(), ber.data()) == 1;
      out.values = arrays({&time, &ber});
      return out;
    };
    ops.push_back(op);
  }
  {
    Operation op{.name = "eye scan", .config = scanBoard(), .prepare = lockChannels};
    op.run = [](kxtest::EmulatedBoard&) {
      std::vector<double> time(32768, -7), voltage(32768, -7), ber(32768, -7);
      Outcome out;
      out.ok = APIGetEye(kInstance, 1, time.data(), voltage.data(), ber.data()) == 1;
      out.values = arrays({&time, &voltage, &ber});
      return out;
    };
    ops.push_back(op);
  }
  {
    Operation op{.name = "parallel eye scan", .config = scanBoard(), .prepare = lockChannels};
    op.run = [](kxtest::EmulatedBoard&) {
      const std::array<std::uint32_t, 4> mask{1, 0, 0, 1};
      std::vector<double> time(131072, -7), voltage(131072, -7), ber(131072, -7);
      Outcome out;
      out.ok = true;
      for (std::uint32_t column = 0; column < 64 && out.ok; ++column) {
        out.ok = APIGetEyeparallel(kInstance, mask.data(), column, time.data(), voltage.data(), ber.data()) == 1;
      }
      out.values = arrays({&time, &voltage, &ber});
      return out;
    };
    ops.push_back(op);
  }
  {
    Operation op{.name = "PAM4 histogram", .config = scanBoard(), .prepare = lockChannels};
    op.run = [](kxtest::EmulatedBoard&) {
      std::vector<double> level(160, -7), count(160, -7);
      Outcome out;
      out.ok = APIGetPam4Histogram(kInstance, 2, level.data(), count.data()) == 1;
      out.values = arrays({&level, &count});
      return out;
    };
    ops.push_back(op);
  }
  {
    Operation op{.name = "module read", .config = scanBoard()};
    op.config.modules.qsfpCages = {1};
    op.config.modules.qsfpContents.vendor = "FAULT VENDOR";
    op.config.modules.qsfpContents.serial = "FSN0042";
    op.run = [](kxtest::EmulatedBoard&) {
      std::vector<std::uint8_t> bytes(2 * 119, 0x5A);
      Outcome out;
      out.ok = APIQSFP_Block_Read(kInstance, 0xA0, 119, 0x80, bytes.data()) == 1 &&
               APIQSFP_Block_Read(kInstance, 0xA0, 119, 0x00, bytes.data() + 119) == 1;
      out.values.assign(bytes.begin(), bytes.end());
      return out;
    };
    ops.push_back(op);
  }
  return ops;
}

// Runs operations on a board whose memory is put back before every attempt.
class Rig {
 public:
  explicit Rig(Operation op) : op_(std::move(op)) {
    op_.config.memoryFile = (files_.path() / "board.mem").string();
    writeClockFile(files_.prefix() + "10.3125.clk", 45);
    board_ = std::make_unique<kxtest::EmulatedBoard>(op_.config);
    kxtest::instance(kInstance).link().setTimeout(kTimeout);
    EXPECT_TRUE(APIConfigureApplication(kInstance, files_.prefix().c_str(), "", "", 0, 0));
    EXPECT_EQ(APIConnect(kInstance, board_->ip()), 1u);
    op_.store(*board_);
    APIDisconnect(kInstance);
    board_->powerOff();
    std::filesystem::copy_file(op_.config.memoryFile, files_.path() / "pristine.mem");
  }
  ~Rig() {
    APIDisconnect(kInstance);
    APIConfigureApplication(kInstance, "./clk/", "", "", 0, 0);
  }

  struct Attempt {
    Outcome outcome;
    Clock::duration elapsed;
    std::size_t requests;
    bool reconnected;
  };

  // Powers the board on with the memory it had after store(), connects (but
  // for the connect itself), prepares, and runs the operation under `faults`.
  Attempt attempt(const kxsim::Faults& faults, std::chrono::milliseconds timeout = kTimeout) {
    Attempt a{};
    kxtest::instance(kInstance).link().setTimeout(timeout);
    APIDisconnect(kInstance);
    board_->powerOff();
    std::filesystem::copy_file(files_.path() / "pristine.mem", op_.config.memoryFile,
                               std::filesystem::copy_options::overwrite_existing);
    board_->powerCycle();
    a.reconnected = op_.connects || APIConnect(kInstance, board_->ip()) == 1;
    if (!a.reconnected) return a;
    op_.prepare(*board_);
    board_->clearRequests();
    board_->emulator().setFaults(faults);
    const auto start = Clock::now();
    a.outcome = op_.run(*board_);
    a.elapsed = Clock::now() - start;
    a.requests = board_->requests().size();
    board_->emulator().setFaults({});
    // What the operation left in the registers it writes in a clean run.
    for (const auto& [block, address] : watched_) {
      a.outcome.values.push_back(board_->emulator().registerValue(block, address));
    }
    return a;
  }

  // The registers a clean run writes, but for the board-memory port and the
  // counters a read clears.
  void watchWritesOf(const std::vector<kxsim::Request>& requests) {
    std::set<std::pair<unsigned, unsigned>> seen;
    for (const auto& access : kxtest::registerAccesses(requests)) {
      if (!access.write || (access.block <= 1 && (access.address == 10 || access.address == 11))) continue;
      seen.insert({access.block, access.address});
    }
    watched_.assign(seen.begin(), seen.end());
  }
  std::vector<kxsim::Request> lastRequests() const { return board_->requests(); }

 private:
  Operation op_;
  kxtest::TempDirectory files_;
  std::unique_ptr<kxtest::EmulatedBoard> board_;
  std::vector<std::pair<unsigned, unsigned>> watched_;
};

// Drop points: every request of a short operation, else evenly spaced ones
// (always the first two and the last) as many as the budget allows.
std::vector<std::size_t> dropPoints(std::size_t requests, Clock::duration cleanRun) {
  const auto perAttempt = cleanRun + 50ms;
  const auto affordable = static_cast<std::size_t>(kDropBudget / perAttempt);
  const std::size_t count = std::clamp<std::size_t>(affordable, 4, kMaxDropPoints);
  std::set<std::size_t> points;
  if (requests <= count) {
    for (std::size_t n = 0; n < requests; ++n) points.insert(n);
  } else {
    points.insert({0, 1, requests - 1});
    for (std::size_t i = 0; i < count; ++i) points.insert(i * (requests - 1) / (count - 1));
  }
  return {points.begin(), points.end()};
}

std::string tally(const char* fault, const std::map<std::string, int>& outcomes) {
  std::string line = fault;
  line += " (";
  bool first = true;
  for (const auto& [what, count] : outcomes) {
    line += (first ? "" : ", ") + std::to_string(count) + " " + what;
    first = false;
  }
  return line + ")";
}

class FaultMatrix : public ::testing::TestWithParam<Operation> {};

TEST_P(FaultMatrix, FailsCleanlyOrSucceedsRightUnderEveryFault) {
  {
    const Operation& op = GetParam();
    const auto testStart = Clock::now();
    Rig rig(op);
    // Two clean runs: the reference, and the proof that a run is repeatable.
    const auto first = rig.attempt({});
    ASSERT_TRUE(first.outcome.ok);
    rig.watchWritesOf(rig.lastRequests());
    const auto reference = rig.attempt({});
    ASSERT_TRUE(reference.outcome.ok);
    const std::size_t requests = reference.requests;
    ASSERT_GT(requests, 0u);
    const bool longOperation = reference.elapsed > 1s;
    // A third run shows that clean runs repeat (the long ones are known to).
    if (!longOperation) {
      ASSERT_EQ(rig.attempt({}).outcome.values, reference.outcome.values) << "a clean run is not repeatable";
    }
    // A failing attempt stops at its fault: it may take one time-out more
    // than a clean run, and some slack for a loaded machine.
    const auto bound = 2 * reference.elapsed + 2 * kTimeout + 2s;

    auto judge = [&](const std::string& fault, const kxsim::Faults& faults, std::map<std::string, int>& outcomes) {
      const auto a = rig.attempt(faults);
      if (!a.reconnected) {
        ADD_FAILURE() << fault << ": no reconnect after the previous fault";
        ++outcomes["no reconnect"];
        return;
      }
      EXPECT_LT(a.elapsed, bound) << fault << ": took "
                                  << std::chrono::duration_cast<std::chrono::milliseconds>(a.elapsed).count() << " ms";
      if (!a.outcome.ok) {
        ++outcomes["failed"];
        // The host learns why: the link, not what a step made of a missing reply.
        // A connect met by silence found no board that answers.
        const auto why = kxbert::viewInstance(kInstance)->lastFailure;
        EXPECT_TRUE(why == kxbert::Failure::connectionLost || why == kxbert::Failure::noReplyInTime ||
                    (op.connects && why == kxbert::Failure::noBoardAnswers))
            << fault << ": failed for \"" << kxbert::describe(why) << "\"";
      } else if (a.outcome.values == reference.outcome.values) {
        ++outcomes["ok"];
      } else {
        ADD_FAILURE() << fault << ": success with data unlike a clean run's";
        ++outcomes["WRONG"];
      }
    };

    std::map<std::string, int> dropped, silent, pieces, cut;
    const auto points = dropPoints(requests, reference.elapsed);
    for (const std::size_t n : points) judge("drop after " + std::to_string(n), {.dropAfterRequests = n}, dropped);
    // The long operations try the middle request only.
    std::set<std::size_t> faultedRequests{requests / 2};
    if (!longOperation) faultedRequests = {0, requests / 2, requests - 1};
    for (const std::size_t k : faultedRequests) {
      judge("request " + std::to_string(k) + " unanswered", {.neverAnswerRequest = k}, silent);
      judge("reply " + std::to_string(k) + " cut short", {.cutReplyRequest = k, .cutReplyBytes = 700}, cut);
    }
    {
      // Not a failure: pieces take longer than the failure bound, each reply
      // still within the time-out.
      const auto a = rig.attempt({.replyChunkBytes = 1}, kPiecesTimeout);
      ++pieces[!a.outcome.ok ? "failed" : a.outcome.values == reference.outcome.values ? "ok" : "WRONG"];
      EXPECT_FALSE(a.outcome.ok && a.outcome.values != reference.outcome.values) << "1-byte pieces: wrong data";
    }
    // Last, a clean run after all that: the instance works as before.
    const auto after = rig.attempt({});
    EXPECT_TRUE(after.reconnected && after.outcome.ok && after.outcome.values == reference.outcome.values)
        << "a clean run after the faults differs";

    const auto ms = [](Clock::duration d) {
      return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    std::printf(
        "fault matrix: %-17s %4zu requests, %5lld ms clean | %s of %zu points | %s | %s | %s | %lld ms in all\n",
        op.name, requests, ms(reference.elapsed), tally("dropped", dropped).c_str(), points.size(),
        tally("never answered", silent).c_str(), tally("cut short", cut).c_str(),
        tally("1-byte pieces", pieces).c_str(), ms(Clock::now() - testStart));
    std::fflush(stdout);
  }
}

INSTANTIATE_TEST_SUITE_P(LongOperations, FaultMatrix, ::testing::ValuesIn(operations()),
                         [](const ::testing::TestParamInfo<Operation>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           name.erase(std::remove_if(name.begin(), name.end(),
                                                     [](char c) { return !std::isalnum(c) && c != '_'; }),
                                      name.end());
                           return name;
                         });

}  // namespace
