// Retuning the board's VCO directly, and its lock.
#include <algorithm>
#include <cmath>
#include <span>

#include "memory/board_memory.h"
#include "core/board_models.h"
#include "core/line_rate_registers.h"
#include "core/stored_setting.h"
#include "platform/pause.h"
#include "measurements/measurements.h"
#include "stress/amplitude_codes.h"
#include "stress/jitter_boards.h"
#include "stress/stress_registers.h"
#include "stress/stressors.h"

namespace kxbert {
namespace {

// The VCO word is the frequency in units of 10 Hz (MHz x 100000).
constexpr double kVcoWordPerMHz = 100000.0;
constexpr unsigned kVcoSettleMs = 100;
// The rate from which the jitter board runs its high-rate clock path.
constexpr double kHighRateGbps = 20.0;
// After a VCO retune the line rate is clocked by the VCO.
constexpr double kVcoClockSource = 2.0;
constexpr std::uint16_t kJitterClockPathOn = 1;
constexpr std::uint16_t kVcoClockSelectValue = 8;
constexpr std::uint16_t kRateFromVco = 1;
constexpr std::uint16_t kReferenceFromVco = 0;
// The register the VCO lock is asked through takes any value.
constexpr std::uint16_t kVcoLockRequest = 0;

// The VCO's reference in Hz: the line rate over the divider of its rate
// range, halved.
double vcoReferenceHz(double lineRateGbps) {
  double width = 40.0 / 3.0;
  if (lineRateGbps > 17.5) {
    width = 80.0;
  } else if (lineRateGbps > 9.3) {
    width = 40.0;
  } else if (lineRateGbps > 5.5) {
    width = 80.0 / 3.0;
  }
  return lineRateGbps / width * 1e9 / 2.0;
}

struct RegisterValue {
  std::uint16_t reg;
  std::uint16_t value;
};

std::uint16_t highWord(std::int32_t value) { return board::highWord(static_cast<std::uint32_t>(value)); }
std::uint16_t lowWord(std::int32_t value) { return board::lowWord(static_cast<std::uint32_t>(value)); }

}  // namespace

std::uint32_t Stressors::vcoLocked() { return link_.registerWrite(0, stress::kVcoLock, kVcoLockRequest) ? 1 : 0; }

std::uint32_t Stressors::setVcoFrequency(double frequencyMHz) {
  // A word that does not fit its registers would be cut to another frequency.
  const double word = std::trunc(frequencyMHz * kVcoWordPerMHz);
  if (!(word >= 0.0 && word <= 2147483647.0)) return 0;
  const auto vcoWord = static_cast<std::int32_t>(word);
  if (enableFm(1) == 0) return 0;
  const auto write = [this](std::uint16_t reg, std::uint16_t value) { return link_.registerWrite(0, reg, value); };

  const auto writeAll = [&write](std::span<const RegisterValue> sequence) {
    return std::all_of(sequence.begin(), sequence.end(),
                       [&write](const RegisterValue& w) { return write(w.reg, w.value); });
  };

  if (!stress::canModulateFrequency(profile(), state_)) {
    const std::int32_t reference = stress::truncatedToInt32(vcoReferenceHz(state_.lineRate[0]));
    const RegisterValue sequence[] = {{stress::kVcoReferenceHigh, highWord(reference)},
                                      {stress::kVcoReferenceLow, lowWord(reference)},
                                      {board::reg::kClockSourceSelect, kReferenceFromVco},
                                      {stress::kVcoFrequencyHigh, highWord(vcoWord)},
                                      {stress::kVcoFrequencyLow, lowWord(vcoWord)},
                                      {stress::kVcoClockSelect, kVcoClockSelectValue},
                                      {board::reg::kRate, kRateFromVco}};
    return writeAll(sequence) ? 1 : 0;
  }

  const RegisterValue retune[] = {{board::reg::kJitterClockPath, kJitterClockPathOn},
                                  {stress::kVcoFrequencyHigh, highWord(vcoWord)},
                                  {stress::kVcoFrequencyLow, lowWord(vcoWord)}};
  if (!writeAll(retune)) return 0;
  platform::pauseMilliseconds(kVcoSettleMs);
  if (vcoLocked() == 0) return 0;
  state_.highRateFlag = state_.lineRate[0] >= kHighRateGbps ? 1 : 0;
  const auto rateOptions = static_cast<std::uint16_t>(state_.highRateFlag << board::reg::kHighRateBit);
  if (!write(board::reg::kRateOptions, rateOptions) || !write(board::reg::kRate, kRateFromVco)) return 0;
  for (std::uint32_t c = 0; c < kMaxChannels; ++c) {
    if (boardMemory_.writeStoredSetting(c, StoredSetting::lineRate, state_.lineRate[c]) == 0 ||
        boardMemory_.writeStoredSetting(c, StoredSetting::clockSource, kVcoClockSource) == 0) {
      return 0;
    }
    // A channel without a rate has no unit interval to divide.
    state_.phaseStep[c] = board::phaseStepPs(state_.boardId, state_.lineRate[c]);
    state_.clockSource[c] = static_cast<std::int32_t>(kVcoClockSource);
  }
  return 1;
}

}  // namespace kxbert
