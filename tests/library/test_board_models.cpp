// Model configuration, phase steps and stored-setting addresses.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/board_models.h"
#include "core/board_profile.h"

namespace {

using namespace kxbert::board;

TEST(BoardModels, ChannelCountAndMapOfEveryKnownModel) {
  struct Case {
    std::int32_t boardId;
    std::int32_t channelCount;
    std::uint32_t mapped;
  };
  // The number of mapped channels can exceed the channel count; 7126 has 2 channels but maps 4,
  // and 6155 has 2 but maps 8.
  const Case cases[] = {
      {7279, 4, 4}, {8625, 4, 4}, {5897, 4, 4}, {7701, 4, 4}, {7395, 4, 4}, {9091, 4, 4},
      {7883, 4, 4}, {8161, 4, 4}, {9101, 4, 4}, {5497, 4, 4}, {9775, 4, 4}, {7126, 2, 4},
      {9457, 4, 8}, {6155, 2, 8}, {7505, 4, 8}, {8601, 8, 8}, {8475, 8, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.boardId);
    const BoardProfile& model = profileOf(c.boardId);
    ASSERT_TRUE(model.known);
    EXPECT_EQ(model.channelCount, c.channelCount);
    EXPECT_EQ(model.mappedChannels, c.mapped);
  }
  // Unmapped ids, including 0, give a profile marked unknown.
  EXPECT_FALSE(profileOf(5513).known);
  EXPECT_FALSE(profileOf(0).known);
}

TEST(BoardModels, PhaseStep) {
  // 129 steps divide one unit interval: 1000 / (129 x 25.78125) is about 0.30069 ps.
  EXPECT_NEAR(phaseStepPs(7279, 25.78125), 1000.0 / (129 * 25.78125), 1e-12);
  EXPECT_NEAR(phaseStepPs(7279, 25.78125), 0.30069, 1e-5);
  // The 64-step boards divide the unit interval of their rate too; 1.5625 ps
  // only stands in for a channel with no rate.
  for (std::int32_t id : {7883, 9775, 9101}) {
    SCOPED_TRACE(id);
    EXPECT_DOUBLE_EQ(phaseStepPs(id, 25.78125), 1000.0 / (64 * 25.78125));
    EXPECT_DOUBLE_EQ(phaseStepPs(id, 15.5), 1000.0 / (64 * 15.5));
    // At 10 Gbps the formula also gives 1000 / 640 = 1.5625, so this case matches either way.
    EXPECT_DOUBLE_EQ(phaseStepPs(id, 10.0), 1.5625);
    // Zero, negative, NaN, infinite and tiny rates all give 1.5625 ps. So does 0.0009, where the
    // formula would give about 17,361 ps.
    for (double none : {0.0, -10.3125, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(), 4.9e-324, 1e-306, 0.0009}) {
      EXPECT_EQ(phaseStepPs(id, none), 1.5625) << none;
    }
  }
  // A rate with no unit interval gives no step, never infinity or NaN.
  for (double rate : {0.0, -10.3125, std::numeric_limits<double>::infinity(),
                      std::numeric_limits<double>::quiet_NaN(), 4.9e-324}) {
    SCOPED_TRACE(rate);
    const double step = phaseStepPs(8475, rate);
    EXPECT_TRUE(std::isfinite(step));
    // For 8475 only non-positive or non-finite rates must give 0. The denormal rate only has to
    // yield a finite step.
    if (rate <= 0.0 || !std::isfinite(rate)) {
      EXPECT_EQ(step, 0.0);
    }
  }
}

TEST(BoardModels, StoredSettingAddress) {
  // Each setting is an 8-byte double, with 768 bytes per channel from 8192 on 7279. So channel 2,
  // setting 1 is 8192 + 2 x 768 + 8 = 9736.
  EXPECT_EQ(storedSettingAddress(7279, 2, 1), 9736);  // bytes 9736 to 9743
  EXPECT_EQ(storedSettingAddress(7279, 0, 0), 8192);
  // On 9457 the table starts at 16384, so setting 1 of channel 0 is 8 bytes past it.
  EXPECT_EQ(storedSettingAddress(9457, 0, 1), 16392);
  EXPECT_EQ(storedSettingAddress(8475, 7, 95), 16384 + 95 * 8 + 7 * 768);
}

TEST(BoardModels, DriverSetTables) {
  EXPECT_EQ(driverSetTableBase(6155), 4096u);
  EXPECT_EQ(driverSetTableBase(7505), 20480u);
  EXPECT_EQ(driverSetTableBase(8601), 20480u);
  // A base of 0 marks a model with no driver-set table.
  EXPECT_EQ(driverSetTableBase(7279), 0u);
}

}  // namespace
