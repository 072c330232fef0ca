// Prescaler and divider search of the 79Brv2 boards' clock source.
#include <gtest/gtest.h>

#include "clock/auxiliary_clock_source.h"

namespace {

using kxbert::AuxiliaryClockSource;
using kxbert::ClockSourceSetting;

TEST(ClockSource79B, TwentyFiveGigabitHasFourCandidatesInTableOrder) {
  AuxiliaryClockSource source;
  // Index 0 asks for the first candidate, and the call also fills the list that candidates() reads
  // afterwards.
  const auto first = source.FindDividerSettings(25.78125, 0);
  ASSERT_TRUE(first.has_value());

  struct Expected {
    std::uint32_t prescaler;
    std::uint32_t divider;
    double dividedMHz;
    double vcoMHz;
  };
  const Expected expected[] = {
      {4, 40, 644.53125, 2578.125},
      {4, 42, 25781.25 / 42, 25781.25 / 42 * 4},
      {8, 80, 322.265625, 2578.125},
      {8, 84, 25781.25 / 84, 25781.25 / 84 * 8},
  };
  const auto& candidates = source.candidates();
  ASSERT_EQ(candidates.size(), std::size(expected));
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(candidates[i].lineRate, 25.78125);
    EXPECT_EQ(candidates[i].prescaler, expected[i].prescaler);
    EXPECT_EQ(candidates[i].divider, expected[i].divider);
    EXPECT_DOUBLE_EQ(candidates[i].dividedFrequency, expected[i].dividedMHz);
    EXPECT_DOUBLE_EQ(candidates[i].vcoFrequency, expected[i].vcoMHz);
    // The index passed to FindDividerSettings picks the same entry as position i in candidates().
    const auto byIndex = source.FindDividerSettings(25.78125, static_cast<std::uint32_t>(i));
    ASSERT_TRUE(byIndex.has_value());
    EXPECT_EQ(byIndex->divider, expected[i].divider);
    EXPECT_EQ(byIndex->prescaler, expected[i].prescaler);
  }
  // Dividers 42 and 84 land close to the lower edges of their windows, 607.5 and 303.75 MHz, yet
  // still inside.
  EXPECT_NEAR(candidates[1].dividedFrequency, 613.839, 1e-3);
  EXPECT_NEAR(candidates[3].dividedFrequency, 306.919, 1e-3);
}

TEST(ClockSource79B, IndexBeyondTheListGivesNothing) {
  AuxiliaryClockSource source;
  EXPECT_FALSE(source.FindDividerSettings(25.78125, 4).has_value());
  // An index past the end gives nothing and leaves the four-entry list in place.
  EXPECT_FALSE(source.FindDividerSettings(25.78125, 0xFFFFFFFF).has_value());
  EXPECT_EQ(source.candidates().size(), 4u);
}

TEST(ClockSource79B, RateWithNoFittingDividerGivesAnEmptyList) {
  AuxiliaryClockSource source;
  // A successful search fills the list first, so the loop shows that a failed one empties it
  // again.
  ASSERT_TRUE(source.FindDividerSettings(25.78125, 0).has_value());
  // 1 Gb/s: even the smallest divider leaves 250 MHz, below both windows;
  // 200 Gb/s: the largest leaves 1212 MHz, above them.
  for (double rate : {1.0, 200.0, 0.0, -10.3125}) {
    SCOPED_TRACE(rate);
    EXPECT_FALSE(source.FindDividerSettings(rate, 0).has_value());
    EXPECT_TRUE(source.candidates().empty());
  }
}

TEST(ClockSource79B, WindowEdgesAreInclusive) {
  // 2430 MHz / 4 = 607.5 and / 8 = 303.75, the lower edges of both windows;
  // 2580 MHz / 4 = 645 and / 8 = 322.5, the upper ones.
  for (double rate : {2.43, 2.58}) {
    SCOPED_TRACE(rate);
    // A fresh source for each rate keeps one rate's candidates from carrying into the other.
    AuxiliaryClockSource source;
    ASSERT_TRUE(source.FindDividerSettings(rate, 0).has_value());
    const auto& candidates = source.candidates();
    ASSERT_EQ(candidates.size(), 2u);
    // Both edge rates admit only the divider equal to its prescaler: 2430 MHz / 4 = 607.5 MHz,
    // with the VCO back at 2430 MHz.
    EXPECT_EQ(candidates[0].prescaler, 4u);
    EXPECT_EQ(candidates[0].divider, 4u);
    EXPECT_EQ(candidates[1].prescaler, 8u);
    EXPECT_EQ(candidates[1].divider, 8u);
  }
}

}  // namespace
