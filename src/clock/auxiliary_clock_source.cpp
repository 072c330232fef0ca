/*
 * Finds output-divider and prescaler settings for an auxiliary clock source. For a line rate, each
 * divider in the fixed list gives a frequency, which is kept when it is below the output limit and
 * inside the VCO range of a prescaler of 8 or 4. The candidates are rebuilt on every call and the
 * one at index is returned. Callers can walk the options by raising index until nullopt.
 */
#include "clock/auxiliary_clock_source.h"

namespace kxbert {
namespace {

constexpr std::uint32_t kPrescaler8 = 8;
constexpr std::uint32_t kPrescaler4 = 4;

// The output dividers the source can be set to.
constexpr std::uint32_t kOutputDividers[] = {
    4,   5,   6,   8,   10,  12,  14,  15,  16,  18,  20,  22,  24,  25,  26,  28,
    30,  32,  35,  36,  40,  42,  44,  45,  48,  50,  52,  54,  55,  56,  60,  64,
    65,  66,  70,  72,  75,  80,  84,  88,  90,  96,  100, 104, 105, 108, 110, 112,
    120, 125, 126, 128, 130, 132, 135, 140, 144, 150, 156, 160, 162, 165,
};

bool within(double value, double low, double high) { return low <= value && value <= high; }

}  // namespace

// Each prescaler's input window is the VCO range divided by 8 or 4.
AuxiliaryClockSource::AuxiliaryClockSource()
    : prescaler8MinMHz_(vcoMinMHz_ / kPrescaler8),
      prescaler8MaxMHz_(vcoMaxMHz_ / kPrescaler8),
      prescaler4MinMHz_(vcoMinMHz_ / kPrescaler4),
      prescaler4MaxMHz_(vcoMaxMHz_ / kPrescaler4) {}

std::optional<ClockSourceSetting> AuxiliaryClockSource::FindDividerSettings(double lineRate,
                                                                           std::uint32_t index) {
  // A rate in Gb/s becomes MHz: 10 Gb/s is 10000 MHz, so divider 4 gives 2500 MHz.
  const double targetMHz = lineRate * 1000;
  candidates_.clear();
  for (const std::uint32_t divider : kOutputDividers) {
    const double divided = targetMHz / divider;
    if (divided >= outputLimitMHz_) continue;
    // A divider may yield two candidates, prescaler 8 listed first. Both range bounds are
    // inclusive, and each candidate keeps the divided frequency times its prescaler.
    if (within(divided, prescaler8MinMHz_, prescaler8MaxMHz_)) {
      candidates_.push_back({lineRate, kPrescaler8, divider, divided, divided * kPrescaler8});
    }
    if (within(divided, prescaler4MinMHz_, prescaler4MaxMHz_)) {
      candidates_.push_back({lineRate, kPrescaler4, divider, divided, divided * kPrescaler4});
    }
  }
  // An index past the last candidate, or any index when none fit, gives nullopt.
  if (index >= candidates_.size()) return std::nullopt;
  return candidates_[index];
}

}  // namespace kxbert
