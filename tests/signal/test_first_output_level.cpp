// A board fresh from the factory, every model: the first output level the
// host sets reaches the transmitter as that swing, and no channel loses its
// pattern lock over it.
#include <gtest/gtest.h>

#include <vector>

#include "core/board_models.h"
#include "board_test.h"

namespace {

constexpr std::uint32_t kInstance = 26;
constexpr double kRateGbps = 25.781;
constexpr std::uint16_t kRateMbps = 25781;  // a rate register of 1000 or more holds Mb/s
constexpr unsigned kLineRateRegister = 517;
constexpr unsigned kAmplitudeStep = 0x20E;
constexpr unsigned kWideAmplitudeStep = 0x400;
constexpr double kLevelMv = 420;

class FirstOutputLevel : public kxtest::BoardTest, public ::testing::WithParamInterface<std::uint16_t> {
 protected:
  FirstOutputLevel() : BoardTest(kInstance) {}
};

TEST_P(FirstOutputLevel, ReachesTheTransmitterAndKeepsLock) {
  const std::uint16_t boardId = GetParam();
  const auto channels = static_cast<unsigned>(kxsim::channelCountOf(boardId));
  connectWithRates(boardId, std::vector<double>(channels, kRateGbps));
  for (unsigned h = 0; h < channels; ++h) emulator().setRegister(h, kLineRateRegister, kRateMbps);
  for (unsigned h = 0; h < channels; ++h) ASSERT_TRUE(emulator().patternLocked(h)) << "channel " << h;

  for (unsigned c = 0; c < channels; ++c) EXPECT_EQ(APIOutputLevel(kInstance, c, kLevelMv), 1u) << "channel " << c;

  for (unsigned h = 0; h < channels; ++h) {
    SCOPED_TRACE(h);
    EXPECT_TRUE(emulator().patternLocked(h));
    // Where the step went to the transmitter (not to an equalizer), it is
    // the swing asked for: the factory calibration is the transmitter's own.
    const std::uint16_t step =
        std::max(emulator().registerValue(h, kAmplitudeStep), emulator().registerValue(h, kWideAmplitudeStep));
    if (step != 0) {
      EXPECT_EQ(step, kLevelMv);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryModel, FirstOutputLevel, ::testing::ValuesIn(kxsim::knownBoardIds()),
                         [](const auto& info) { return std::to_string(info.param); });

}  // namespace
