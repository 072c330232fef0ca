// KXBert_InstanceSummary and KXBert_ChannelSummary: what the library holds
// for an instance, through the C exports, against emulated boards; and the
// refusals, which leave a failed call's reason readable.
#include <gtest/gtest.h>
#include <kxbert/instance_summary.h>
#include <kxbert/last_failure.h>

#include <string>

#include "api/instance_view.h"
#include "emulated_board.h"
#include "temp_directory.h"

namespace {

using kxtest::EmulatedBoard;

// Instance number shared by every test here. connect() creates it, and TearDown disconnects it.
constexpr std::uint32_t kInstance = 26;

// The text is copied into a zeroed 64-byte buffer, and the code the export returns is ignored.
std::string lastFailure(std::uint32_t instance) {
  char text[64] = {};
  KXBert_LastFailure(instance, text, sizeof text);
  return text;
}

// Both fields start at -1, so a refused call that leaves them untouched can be told apart from one
// that wrote them.
struct Summary {
  std::int32_t channels = -1;
  std::int32_t link = -1;
};

Summary summaryOf(std::uint32_t instance) {
  Summary s;
  EXPECT_EQ(KXBert_InstanceSummary(instance, &s.channels, &s.link), 1);
  return s;
}

// Every field starts at -1 for the same reason, letting the refusal tests check that nothing was
// written.
struct Channel {
  double rate = -1;
  double stepPs = -1;
  std::int32_t block = -1;
  double thresholdMv = -1;
};

std::int32_t channelSummary(std::uint32_t instance, std::uint32_t channel, Channel& c) {
  return KXBert_ChannelSummary(instance, channel, &c.rate, &c.stepPs, &c.block, &c.thresholdMv);
}

class InstanceSummary : public ::testing::Test {
 protected:
  // Each call replaces the emulated board, points the instance at the temporary directory's
  // prefix, then connects. The per-model test calls it repeatedly on one instance, with a
  // disconnect between calls.
  void connect(std::uint16_t boardId) {
    kxsim::BoardConfig config;
    config.boardId = boardId;
    board = std::make_unique<EmulatedBoard>(config);
    kxtest::instance(kInstance);
    ASSERT_TRUE(APIConfigureApplication(kInstance, files.prefix().c_str(), "", "", 0, 0));
    ASSERT_EQ(APIConnect(kInstance, board->ip()), 1u);
  }
  void TearDown() override { APIDisconnect(kInstance); }

  kxtest::TempDirectory files;
  std::unique_ptr<EmulatedBoard> board;
};

TEST_F(InstanceSummary, GivesTheChannelCountOfEachModelAndNoLinkFailureAfterAConnect) {
  const struct {
    std::uint16_t boardId;
    std::int32_t channels;
  } cases[] = {{7279, 4}, {7126, 2}, {9101, 4}, {8475, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.boardId);
    connect(c.boardId);
    const Summary s = summaryOf(kInstance);
    EXPECT_EQ(s.channels, c.channels);
    EXPECT_EQ(s.link, KXBERT_LINK_NONE);
    APIDisconnect(kInstance);
  }
}

// After a 10 Gb/s configuration on the 9101, all four channels report rate 10 and a phase step of
// 1000 / (64 × 10) = 1.5625 ps. Their detector block and threshold step must equal the library's
// internal view of the instance.
TEST_F(InstanceSummary, GivesTheRatesAndPhaseStepsTheLibrarySetAndTheViewsBlocksAndSteps) {
  connect(9101);
  double finBert = 50, foutBert = 0, finDso = 50, foutDso = 100;
  ASSERT_EQ(APITDALineRateConfigurationBert1B(kInstance, 10.0, 0, &finBert, &foutBert, &finDso, &foutDso), 1u);
  const auto view = kxbert::viewInstance(kInstance);
  ASSERT_TRUE(view);
  for (std::uint32_t channel = 0; channel < 4; ++channel) {
    SCOPED_TRACE(channel);
    Channel c;
    ASSERT_EQ(channelSummary(kInstance, channel, c), 1);
    EXPECT_DOUBLE_EQ(c.rate, 10.0);
    EXPECT_DOUBLE_EQ(c.stepPs, 1000.0 / (64 * 10.0));
    EXPECT_EQ(c.block, view->detectorBlock[channel]);
    EXPECT_DOUBLE_EQ(c.thresholdMv, view->thresholdStepMv[channel]);
  }
  // A channel the board does not have is still one the instance can name.
  Channel unused;
  ASSERT_EQ(channelSummary(kInstance, 7, unused), 1);
  EXPECT_EQ(unused.block, view->detectorBlock[7]);
}

TEST_F(InstanceSummary, KeepsTheReasonOfALostConnectionAndOfTheCallBefore) {
  connect(7279);
  // With the board powered off, the read fails and returns 0. The test then requires a non-empty
  // reason and a link state of either lost connection or no reply in time.
  board->powerOff();
  EXPECT_EQ(APIReadBoardID(kInstance), 0u);
  const std::string reason = lastFailure(kInstance);
  ASSERT_FALSE(reason.empty());
  const Summary s = summaryOf(kInstance);
  EXPECT_TRUE(s.link == KXBERT_LINK_CONNECTION_LOST || s.link == KXBERT_LINK_NO_REPLY_IN_TIME) << s.link;
  Channel c;
  // The channel summary still succeeds after the link is lost, because it reports what the library
  // holds.
  EXPECT_EQ(channelSummary(kInstance, 0, c), 1);
  // Reading the summary is no call of its own: the failed call's reason stays.
  EXPECT_EQ(lastFailure(kInstance), reason);
}

TEST_F(InstanceSummary, RefusesNullPointersChannelsAndInstancesItCannotName) {
  connect(7279);
  std::int32_t count = -1;
  // A null pointer in either position is refused with 0. count stays -1 even when it was the valid
  // pointer given.
  EXPECT_EQ(KXBert_InstanceSummary(kInstance, &count, nullptr), 0);
  EXPECT_EQ(KXBert_InstanceSummary(kInstance, nullptr, &count), 0);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(lastFailure(kInstance), "refused argument");

  Channel c;
  double rate = -1;
  std::int32_t block = -1;
  EXPECT_EQ(KXBert_ChannelSummary(kInstance, 0, &rate, nullptr, &block, &rate), 0);
  EXPECT_EQ(rate, -1);
  EXPECT_EQ(block, -1);
  EXPECT_EQ(lastFailure(kInstance), "refused argument");
  // Channel 8 is past what the instance can name, so the call is refused with its own reason, "no
  // such channel", and block stays -1.
  EXPECT_EQ(channelSummary(kInstance, 8, c), 0);
  EXPECT_EQ(c.block, -1);
  EXPECT_EQ(lastFailure(kInstance), "no such channel");

  // Only the low byte names the instance, as for every export.
  EXPECT_EQ(summaryOf(kInstance + 256).channels, 4);
  // Instances 32 and 255 are refused by both exports, and every output keeps its -1.
  for (std::uint32_t n : {32u, 255u}) {
    SCOPED_TRACE(n);
    Summary s;
    EXPECT_EQ(KXBert_InstanceSummary(n, &s.channels, &s.link), 0);
    EXPECT_EQ(channelSummary(n, 0, c), 0);
    EXPECT_EQ(s.channels, -1);
    EXPECT_EQ(c.rate, -1);
  }
}

}  // namespace
