// Line-rate configuration of the 8475: two groups of four channels, each at
// its own rate from one dual-rate clock file, then a rate update per group.
#include <cmath>

#include "memory/board_memory.h"
#include "core/board_models.h"
#include "core/line_rate_registers.h"
#include "rate/rate_control.h"
#include "core/rate_values.h"
#include "clock/clock_files.h"
#include "platform/pause.h"
#include "rx/receiver.h"

namespace kxbert {
namespace {
constexpr unsigned kStrobeSettleMs = 100;
constexpr std::uint32_t kGroupSize = 4;

// The rate update takes whole gigabits, rounded half down.
double wholeGigabits(double rateGbps) {
  const double whole = std::isfinite(rateGbps) ? std::floor(rateGbps) : 0.0;
  return rateGbps > whole + 0.5 ? whole + 1.0 : whole;
}
}  // namespace

std::uint32_t RateControl::configure8475(double rateLow, double rateHigh) {
  if (clockFiles_.loadDualRate(state_.clockFileDirectory, rateLow, rateHigh) == 0) return 0;
  for (std::uint32_t c = 0; c < kMaxChannels; ++c) state_.lineRate[c] = c < kGroupSize ? rateLow : rateHigh;
  link_.registerWrite(0, board::reg::kRate, rateMbps(rateLow));
  link_.registerWrite(4, board::reg::kRate, rateMbps(rateHigh));
  // The configuration answers whether the last channel's rate reached the board.
  Result lastSave = Result::success();
  for (std::uint32_t c = 0; c < kMaxChannels; ++c) {
    lastSave = saveChannelRate(c, state_.lineRate[c], 1.0);
    setRate(c, state_.lineRate[c], board::kPhaseStepsPerUnitInterval);
    state_.clockSource[c] = 1;
  }
  // Each group's update carries its own rate, so the board, the instance's
  // rates and the phase steps agree on both groups.
  groupRateUpdate(wholeGigabits(rateLow), 0);
  groupRateUpdate(wholeGigabits(rateHigh), 1);
  return lastSave.flag();
}

void RateControl::groupRateUpdate(double rate, std::uint32_t group) {
  struct KeptWords {
    std::uint16_t word1 = 0, word2 = 0, word3 = 0;
  };
  KeptWords kept[kGroupSize];
  const auto first = static_cast<std::uint16_t>(group * kGroupSize);
  for (std::uint16_t i = 0; i < kGroupSize; ++i) {
    const auto block = static_cast<std::uint16_t>(first + i);
    static_cast<void>(enableRateUpdate(block));
    link_.registerRead(block, board::reg::kRateUpdateWord1, kept[i].word1);
    link_.registerRead(block, board::reg::kRateUpdateWord2, kept[i].word2);
    link_.registerRead(block, board::reg::kRateUpdateWord3, kept[i].word3);
    static_cast<void>(disableRateUpdate(block));
  }
  for (std::uint16_t i = 0; i < kGroupSize; ++i) {
    const auto block = static_cast<std::uint16_t>(first + i);
    static_cast<void>(enableRateUpdate(block));
    link_.registerWrite(block, board::reg::kRateUpdateWord1, kept[i].word1);
    link_.registerWrite(block, board::reg::kRate, rateMbps(rate));
    link_.registerWrite(block, board::reg::kRateUpdateWord2, kept[i].word2);
    link_.registerWrite(block, board::reg::kRateUpdateWord3, kept[i].word3);
    static_cast<void>(strobeRateUpdate(block));
    static_cast<void>(disableRateUpdate(block));
  }
}

std::uint32_t RateControl::enableRateUpdate(std::uint16_t block) {
  return link_.registerWrite(block, board::reg::kRateUpdateEnable, 1) ? 1 : 0;
}

std::uint32_t RateControl::disableRateUpdate(std::uint16_t block) {
  return link_.registerWrite(block, board::reg::kRateUpdateEnable, 0) ? 1 : 0;
}

std::uint32_t RateControl::strobeRateUpdate(std::uint16_t block) {
  const bool ok = link_.registerWrite(block, board::reg::kRateUpdateStrobe, 1);
  platform::pauseMilliseconds(kStrobeSettleMs);
  return ok ? 1 : 0;
}

}  // namespace kxbert
