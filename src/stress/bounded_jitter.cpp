// Bounded uncorrelated jitter (BUJ): its enable, frequency code and amplitude,
// raw or calibrated.
#include <cmath>

#include "memory/board_memory.h"
#include "core/stored_setting.h"
#include "measurements/measurements.h"
#include "stress/amplitude_codes.h"
#include "stress/stress_registers.h"
#include "stress/stressors.h"
#include "stress/stressor_table.h"

namespace kxbert {
namespace {

// The BUJ calibration state of a channel whose correction polynomials apply.
constexpr double kCalibrated = 2.0;
// The BUJ settings the board keeps are those of channel 0.
constexpr std::uint32_t kBujSettingsChannel = 0;

}  // namespace

std::uint32_t Stressors::enableBuj(std::uint32_t channel, std::int32_t enable) {
  const auto block = stressorBlock(channel);
  if (!block) return 0;
  return link_.registerWrite(*block, stress::kBujEnable, enable == 1 ? 1 : 0) ? 1 : 0;
}

std::uint32_t Stressors::setBujFrequency(std::uint32_t channel, std::uint32_t code) {
  // A code wider than the register would be cut to another frequency.
  if (channel >= kMaxChannels || code > 0xFFFF) return refuse();
  // The frequency is not moved by the 7126 option.
  const auto block = static_cast<std::uint16_t>(blockOf(channel, ChannelRule::mapped).number);
  if (!link_.registerWrite(block, stress::kBujFrequency, static_cast<std::uint16_t>(code))) return 0;
  return boardMemory_.writeStoredSetting(kBujSettingsChannel, StoredSetting::bujFrequency, code);
}

std::uint32_t Stressors::setBujAmplitude(std::uint32_t channel, std::int32_t code, std::uint32_t band) {
  const auto block = stressorBlock(channel);
  if (!block) return 0;
  const auto& buj = stress::kBoundedUncorrelatedJitter;
  const bool optimized = kept_.bujOptimized[channel];
  if (optimized && std::trunc(calibration_.bujState(channel)) == kCalibrated) {
    const std::uint32_t hardware = blockOf(channel, ChannelRule::mapped).number;
    // Only the calibrated bands have polynomials.
    if (band >= buj.bands || hardware >= kMaxChannels) return refuse();
    const std::int32_t corrected = stress::jitterCorrection(calibration_.bujCorrection(hardware, band), code);
    if (boardMemory_.writeStoredSetting(*block, StoredSetting::bujAmplitude, corrected) == 0) return 0;
    return link_.registerWrite(*block, stress::kBujAmplitude, stress::amplitudeCode(corrected)) ? 1 : 0;
  }
  if (boardMemory_.writeStoredSetting(kBujSettingsChannel, StoredSetting::bujAmplitude, code) == 0) return 0;
  // Optimized but not calibrated, the code goes to the block of the caller's channel number.
  const auto target = optimized ? static_cast<std::uint16_t>(channel) : *block;
  return link_.registerWrite(target, stress::kBujAmplitude, static_cast<std::uint16_t>(code)) ? 1 : 0;
}

}  // namespace kxbert
