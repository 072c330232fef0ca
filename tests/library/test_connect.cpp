// Connecting to each family of boards: model, revisions, stored rates and
// phase steps, through the exports.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <thread>

#include "emulated_board.h"
#include "api/instance_view.h"

namespace {

using kxbert::Revision;
using kxtest::EmulatedBoard;

// Per model: the expected channel count, the revision-record entries the connect must set, and
// whether a unit interval spans 64 or 129 phase steps.
struct ConnectCase {
  const char* name;
  kxsim::BoardConfig config;
  std::int32_t channelCount;
  std::vector<std::pair<Revision, std::uint32_t>> revisions;
  bool sixtyFourSteps;
};

// A board description from its id, its revision register values by address, and its stored line
// rates, one per channel.
kxsim::BoardConfig boardOf(std::uint16_t id, std::map<std::uint16_t, std::uint16_t> revisionRegisters,
                           std::vector<double> rates) {
  kxsim::BoardConfig config;
  config.boardId = id;
  config.revisionRegisters = std::move(revisionRegisters);
  config.storedLineRates = std::move(rates);
  return config;
}

// Board 9101's register 57 holds 0xC5, with bits 0, 2, 6 and 7 set, and four revision entries are
// expected at 1. Boards 7126 and 6155 have two channels, 8475 has eight, and the rest have four.
std::vector<ConnectCase> connectCases() {
  return {
      {"7883, EQL HV revision 1", boardOf(7883, {{30, 0}, {31, 170}}, {10.3125, 25.78125, 28.125, 1.25}), 4,
       {{Revision::eqlHvRevision, 1}}, true},
      {"9101, revision bits", boardOf(9101, {{57, 0xC5}}, {10.3125, 10.3125, 25.78125, 25.78125}), 4,
       {{Revision::bert1bRevision, 1}, {Revision::bert1bBit2, 1}, {Revision::bert1bBit6, 1}, {Revision::bert1bBit7, 1}},
       true},
      {"9457, clean-jitter revision 1", boardOf(9457, {{31, 0}, {32, 170}}, {25.78125, 26.5625, 28.0, 10.0}), 4,
       {{Revision::cleanJitRevision, 1}}, false},
      {"7126, both options", boardOf(7126, {{31, 170}, {32, 170}, {33, 12}, {38, 47834}}, {25.78125, 10.3125}), 2,
       {{Revision::cleanJitRevision, 3}, {Revision::tdaOption1, 1}, {Revision::tdaOption2, 1}, {Revision::tdaMarker, 0}},
       false},
      {"9775, clean-jitter rv2", boardOf(9775, {{30, 1}, {32, 170}}, {10.3125, 10.3125, 10.3125, 10.3125}), 4,
       {{Revision::cleanJitRv2Revision, 1}}, true},
      {"8475, eight channels", boardOf(8475, {}, {1.0, 2.5, 5.0, 10.3125, 12.5, 25.78125, 28.05, 32.0}), 8, {}, false},
      {"6155, two channels", boardOf(6155, {}, {53.125, 26.5625}), 2, {}, false},
      {"5897, jitter revisions", boardOf(5897, {{33, 4}, {30, 9}}, {10.0, 10.0, 10.0, 10.0}), 4,
       {{Revision::jitRevision, 4}, {Revision::jitRevision2, 9}}, false},
  };
}

TEST(Connect, EachModelGetsItsChannelsRevisionsRatesAndPhaseSteps) {
  for (const ConnectCase& c : connectCases()) {
    SCOPED_TRACE(c.name);
    EmulatedBoard board(c.config);
    auto& api = kxtest::instance(0);
    ASSERT_EQ(APIConnect(0, board.ip()), 1u);
    const auto& state = api.state();
    EXPECT_EQ(state.boardId, c.config.boardId);
    EXPECT_EQ(state.channelCount, c.channelCount);
    for (const auto& [entry, value] : c.revisions) EXPECT_EQ(state.revisionRecord[entry], value);
    for (std::int32_t ch = 0; ch < c.channelCount; ++ch) {
      const double rate = c.config.storedLineRates[ch];
      EXPECT_EQ(state.lineRate[ch], rate) << "channel " << ch;
      // The unit interval of the stored rate, in the model's steps.
      const double step = 1000.0 / ((c.sixtyFourSteps ? 64 : 129) * rate);
      EXPECT_DOUBLE_EQ(state.phaseStep[ch], step) << "channel " << ch;
    }
    // Disconnect must succeed so the next case can reuse instance 0.
    EXPECT_EQ(APIDisconnect(0), 1u);
  }
}

TEST(Connect, ReadsEachStoredRateByteByByteAtItsAddress) {
  EmulatedBoard board(boardOf(7279, {}, {10.3125, 10.3125, 25.78125, 10.3125}));
  ASSERT_EQ(APIConnect(1, board.ip()), 1u);
  const auto accesses = kxtest::registerAccesses(board.requests());
  // Channel 2's rate lives at 9736 to 9743: each byte's address is written
  // to register 10, then register 11 read.
  std::vector<kxtest::RegisterAccess> expected;
  // Channel 2's rate takes eight bytes, 9736 to 9743. std::search needs these sixteen accesses
  // contiguous and in this order.
  for (std::uint16_t a = 9736; a <= 9743; ++a) {
    expected.push_back(kxtest::writeOf(0, 10, a));
    expected.push_back(kxtest::readOf(0, 11));
  }
  const auto found = std::search(accesses.begin(), accesses.end(), expected.begin(), expected.end());
  EXPECT_NE(found, accesses.end());
  EXPECT_EQ(kxtest::instance(1).state().lineRate[2], 25.78125);
  APIDisconnect(1);
}

TEST(Connect, ARateThatIsNoNumberGivesNoPhaseStep) {
  // Channel 0 stores 0.0. NaN, infinity and a negative rate are then put into channels 2, 3 and 4.
  EmulatedBoard board(boardOf(8601, {}, {0.0, 10.3125}));
  board.emulator().setStoredSetting(2, 1, std::numeric_limits<double>::quiet_NaN());
  board.emulator().setStoredSetting(3, 1, std::numeric_limits<double>::infinity());
  board.emulator().setStoredSetting(4, 1, -25.78125);
  ASSERT_EQ(APIConnect(2, board.ip()), 1u);
  const auto& state = kxtest::instance(2).state();
  // No channel, including those set up with no rate, may end with a NaN or infinite rate or step.
  for (int ch = 0; ch < 8; ++ch) {
    SCOPED_TRACE(ch);
    EXPECT_TRUE(std::isfinite(state.lineRate[ch]));
    EXPECT_TRUE(std::isfinite(state.phaseStep[ch]));
  }
  // A zero rate gives step 0 instead of a division by zero, and so do NaN, infinity and the
  // negative rate. Only channel 1's valid 10.3125 gives a positive step.
  EXPECT_EQ(state.phaseStep[0], 0.0);
  EXPECT_GT(state.phaseStep[1], 0.0);
  EXPECT_EQ(state.phaseStep[2], 0.0);
  EXPECT_EQ(state.phaseStep[3], 0.0);
  EXPECT_EQ(state.phaseStep[4], 0.0);
  APIDisconnect(2);
}

TEST(Connect, ATwoChannelBoardLeavesTheOtherChannelsAsTheyWere) {
  // The eight-channel board first leaves rates 1 to 8 on instance 3.
  EmulatedBoard eight(boardOf(8475, {}, {1, 2, 3, 4, 5, 6, 7, 8}));
  ASSERT_EQ(APIConnect(3, eight.ip()), 1u);
  APIDisconnect(3);
  EmulatedBoard two(boardOf(6155, {}, {25.78125, 26.5625}));
  ASSERT_EQ(APIConnect(3, two.ip()), 1u);
  const auto& state = kxtest::instance(3).state();
  EXPECT_EQ(state.channelCount, 2);
  EXPECT_EQ(state.lineRate[0], 25.78125);
  EXPECT_EQ(state.lineRate[1], 26.5625);
  // Channels 2 to 7 keep the previous board's rates 3 to 8, which the two-channel connect never
  // overwrites.
  for (int ch = 2; ch < 8; ++ch) EXPECT_EQ(state.lineRate[ch], ch + 1.0);
  APIDisconnect(3);
}

TEST(Connect, TheInstanceViewShowsWhatTheConnectSettled) {
  // Instance 32 gives no view.
  EXPECT_FALSE(kxbert::viewInstance(32).has_value());
  EmulatedBoard board(boardOf(7126, {}, {25.78125, 10.3125}));
  ASSERT_EQ(APIConnect(2, board.ip()), 1u);
  const auto view = kxbert::viewInstance(2);
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(view->model.boardId, 7126);
  EXPECT_TRUE(view->model.known);
  EXPECT_EQ(view->channelCount, 2);
  EXPECT_EQ(view->lineRateGbps[0], 25.78125);
  // Board 7126 uses 129 steps per unit interval, so channel 1 at 10.3125 Gb/s gives 1000 / (129 *
  // 10.3125) ps.
  EXPECT_DOUBLE_EQ(view->phaseStepPs[1], 1000.0 / (129 * 10.3125));
  APIDisconnect(2);

  // Which configuration sets each model's rate, and an unknown code taken as four channels.
  using kxbert::RateConfiguration;
  EXPECT_EQ(kxbert::boardModel(9101).rateConfiguration, RateConfiguration::generatedPlan);
  EXPECT_EQ(kxbert::boardModel(9775).rateConfiguration, RateConfiguration::auxiliaryClock);
  EXPECT_EQ(kxbert::boardModel(8475).rateConfiguration, RateConfiguration::dualRateGroups);
  EXPECT_EQ(kxbert::boardModel(7883).rateConfiguration, RateConfiguration::pairedClocks);
  EXPECT_EQ(kxbert::boardModel(9457).rateConfiguration, RateConfiguration::general);
  // An unknown id is marked unknown but still gets four channels and 129 steps.
  const auto unknown = kxbert::boardModel(5513);
  EXPECT_FALSE(unknown.known);
  EXPECT_EQ(unknown.channelCount, 4);
  EXPECT_EQ(unknown.phaseStepsPerUnitInterval, 129);
}

TEST(Connect, ConnectingAgainReplacesTheConnection) {
  EmulatedBoard board(boardOf(7279, {}, {10.3125}));
  ASSERT_EQ(APIConnect(4, board.ip()), 1u);
  // The second connect opens a new connection, so the emulator accepts two, and the first
  // connection no longer counts as open.
  ASSERT_EQ(APIConnect(4, board.ip()), 1u);
  EXPECT_EQ(board.emulator().connectionsAccepted(), 2u);
  EXPECT_EQ(APIReadBoardID(4), 7279u);
  EXPECT_EQ(APIDisconnect(4), 1u);
  // One disconnect closes everything, so a second finds nothing open and returns 0.
  EXPECT_EQ(APIDisconnect(4), 0u);  // nothing left open
}

TEST(Connect, ABoardThatDoesNotAnswerFailsAndKeepsThePreviousIdentity) {
  {
    EmulatedBoard board(boardOf(9101, {}, {10.3125, 10.3125, 10.3125, 10.3125}));
    ASSERT_EQ(APIConnect(5, board.ip()), 1u);
    APIDisconnect(5);
  }
  const std::string nobody = kxtest::uniqueLoopbackAddress();
  // Nothing answers at this loopback address. The failed connect keeps the 9101 identity, channel
  // count and rate from the previous connect.
  EXPECT_EQ(APIConnect(5, nobody.c_str()), 0u);
  const auto& state = kxtest::instance(5).state();
  EXPECT_EQ(state.boardId, 9101);
  EXPECT_EQ(state.channelCount, 4);
  EXPECT_EQ(state.lineRate[0], 10.3125);
}

// Something that takes the connection and then falls silent is no board:
// the connect gives up at the first request left unanswered, within one
// time-out, instead of carrying on as connected.
TEST(Connect, ASilentBoardFailsAtItsFirstUnansweredRequest) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    // The emulator answers every request before this one, then never answers this one or any later
    // one.
    std::size_t silentRequest;  // 0-based, from the connect's first request
  };
  const Case cases[] = {
      {"silent from the start", 0},
      {"silent after the identity", 1},
      {"silent while reading the stored rates", 40},
  };
  constexpr std::uint32_t n = 6;
  constexpr auto timeout = 300ms;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmulatedBoard board(boardOf(9101, {}, {10.3125, 10.3125, 10.3125, 10.3125}));
    board.emulator().setFaults({.neverAnswerRequest = c.silentRequest});
    // A short link time-out keeps each case quick and sets the scale for the elapsed-time bound.
    kxtest::instance(n).link().setTimeout(timeout);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(APIConnect(n, board.ip()), 0u);
    // A bound against waiting out a time-out per remaining request, not a speed test.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3 * timeout);
    // The silent request is the last one sent. For index 40, requests 0 to 40 arrive, 41 in all.
    EXPECT_EQ(board.requests().size(), c.silentRequest + 1) << "requests sent after the silence";
    const auto view = kxbert::viewInstance(n);
    // The view records both the overall failure and the link-level cause, and the board id then
    // reads as 0.
    EXPECT_EQ(view->lastFailure, kxbert::Failure::noBoardAnswers);
    EXPECT_EQ(view->lastLinkFailure, kxbert::LinkFailure::noReplyInTime);
    EXPECT_EQ(APIReadBoardID(n), 0u);
  }
}

TEST(Connect, FourBoardsFromFourThreadsStayApart) {
  // Four boards of different models on 127.x.y.z, one instance and one
  // thread each; every thread must see only its own board.
  const std::uint16_t ids[] = {7883, 9457, 8475, 6155};
  std::vector<std::unique_ptr<EmulatedBoard>> boards;
  for (int i = 0; i < 4; ++i) {
    // Each board gets one stored rate per channel of its model, all 10 + i.
    const int channels = kxsim::channelCountOf(ids[i]);
    boards.push_back(std::make_unique<EmulatedBoard>(
        boardOf(ids[i], {}, std::vector<double>(static_cast<std::size_t>(channels), 10.0 + i))));
    // Register 200 of block 0 holds 1000 + i, a value unique to each board, which its thread reads
    // back every round.
    boards.back()->emulator().setRegister(0, 200, static_cast<std::uint16_t>(1000 + i));
  }
  std::vector<std::thread> threads;
  // Each thread counts only in its own slot, and the counts are read only after every thread has
  // joined.
  std::array<int, 4> failures{};
  for (std::uint32_t i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      const std::uint32_t n = 10 + i;
      kxtest::instance(n);
      if (APIConnect(n, boards[i]->ip()) != 1) ++failures[i];
      for (int round = 0; round < 50; ++round) {
        std::uint16_t value = 0;
        // Fifty rounds interleave register reads and id reads across threads, so any crossed
        // connection shows up as a wrong marker or id.
        if (APIAccessBoardRegister(n, 0, 0, 200, &value) != 1 || value != 1000 + i) ++failures[i];
        if (APIReadBoardID(n) != ids[i]) ++failures[i];
      }
      double rate = 0;
      // The monitor query must report this board's stored rate, 10 + i.
      if (APIMonitor(n, 0, 1, &rate) != 1 || rate != 10.0 + i) ++failures[i];
      APIDisconnect(n);
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(failures[i], 0) << "board " << ids[i];
    // After the threads end, each instance still holds its own board's channel-0 rate.
    EXPECT_EQ(kxtest::instance(10 + i).state().lineRate[0], 10.0 + i);
  }
}

}  // namespace
