// Line-rate configuration of the 8475: two groups of four channels, each at
// its own rate from one dual-rate clock file, then a rate update per group.
#include <cmath>

#include "board/board_models.h"
#include "board/line_rate_registers.h"
#include "board/rate_values.h"
#include "instance/kxbert_api.h"
#include "platform/pause.h"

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

std::uint32_t KXBert_API::APILineRateConfiguration_8475(double rateLow, double rateHigh) {
  if (LoadClockFileDualRate(state_.clockFileDirectory, rateLow, rateHigh) == 0) return 0;
  for (std::uint32_t c = 0; c < kMaxChannels; ++c) state_.lineRate[c] = c < kGroupSize ? rateLow : rateHigh;
  link_.registerWrite(0, board::reg::kRate, rateMbps(rateLow));
  link_.registerWrite(4, board::reg::kRate, rateMbps(rateHigh));
  for (std::uint32_t c = 0; c < kMaxChannels; ++c) {
    saveChannelRate(c, state_.lineRate[c], 1.0);
    setRate(c, state_.lineRate[c], board::kPhaseStepsPerUnitInterval);
    state_.clockSource[c] = 1;
  }
  // Each group's update carries its own rate, so the board, the instance's
  // rates and the phase steps agree on both groups.
  GroupRateUpdate(wholeGigabits(rateLow), 0);
  GroupRateUpdate(wholeGigabits(rateHigh), 1);
  return state_.lastStatus != 0 ? 1 : 0;
}

void KXBert_API::GroupRateUpdate(double rate, std::uint32_t group) {
  struct KeptWords {
    std::uint16_t word1 = 0, word2 = 0, word3 = 0;
  };
  KeptWords kept[kGroupSize];
  const auto first = static_cast<std::uint16_t>(group * kGroupSize);
  for (std::uint16_t i = 0; i < kGroupSize; ++i) {
    const auto block = static_cast<std::uint16_t>(first + i);
    EnableRateUpdate(block);
    link_.registerRead(block, board::reg::kRateUpdateWord1, kept[i].word1);
    link_.registerRead(block, board::reg::kRateUpdateWord2, kept[i].word2);
    link_.registerRead(block, board::reg::kRateUpdateWord3, kept[i].word3);
    DisableRateUpdate(block);
  }
  for (std::uint16_t i = 0; i < kGroupSize; ++i) {
    const auto block = static_cast<std::uint16_t>(first + i);
    EnableRateUpdate(block);
    link_.registerWrite(block, board::reg::kRateUpdateWord1, kept[i].word1);
    link_.registerWrite(block, board::reg::kRate, rateMbps(rate));
    link_.registerWrite(block, board::reg::kRateUpdateWord2, kept[i].word2);
    link_.registerWrite(block, board::reg::kRateUpdateWord3, kept[i].word3);
    StrobeRateUpdate(block);
    DisableRateUpdate(block);
  }
}

std::uint32_t KXBert_API::EnableRateUpdate(std::uint16_t block) {
  return link_.registerWrite(block, board::reg::kRateUpdateEnable, 1) ? 1 : 0;
}

std::uint32_t KXBert_API::DisableRateUpdate(std::uint16_t block) {
  return link_.registerWrite(block, board::reg::kRateUpdateEnable, 0) ? 1 : 0;
}

std::uint32_t KXBert_API::StrobeRateUpdate(std::uint16_t block) {
  const bool ok = link_.registerWrite(block, board::reg::kRateUpdateStrobe, 1);
  platform::pauseMilliseconds(kStrobeSettleMs);
  return ok ? 1 : 0;
}

}  // namespace kxbert
