// The phase modulator of a pattern generator's output: sinusoidal jitter (SJ)
// at the PM frequency and random jitter (PMRJ), each with a raw amplitude code
// or a calibrated one.
#include <array>
#include <cmath>
#include <utility>

#include "memory/board_memory.h"
#include "core/stored_setting.h"
#include "measurements/measurements.h"
#include "stress/amplitude_codes.h"
#include "stress/jitter_boards.h"
#include "stress/stress_registers.h"
#include "stress/stressors.h"
#include "stress/stressor_table.h"

namespace kxbert {
namespace {

// The calibration state of a channel whose correction polynomials apply.
constexpr double kCalibrated = 2.0;
constexpr double kHzPerMHz = 1e6;
constexpr double kPmLimitMHz = 100.0;
constexpr double kWideBandPmLimitMHz = 500.0;

// The wide-band modulator with its response marker does not give the SJ the
// code asks for: these codes were measured to give what the host meant, and
// the line through the lower ones stands in for the rest.
constexpr std::array<std::pair<double, double>, 6> kMeasuredSjCodes{
    {{3000, 1955}, {2800, 1704}, {2600, 1633}, {2400, 1376}, {2200, 1228}, {2000, 1121}}};
constexpr double kSjResponseSlope = 0.836428571428555;
constexpr double kSjResponseOffset = -588.238095238055;

double wideBandSjCode(double amplitude) {
  for (const auto& [asked, code] : kMeasuredSjCodes) {
    if (amplitude == asked) return code;
  }
  return kSjResponseSlope * amplitude + kSjResponseOffset;
}

std::uint16_t enableValue(std::int32_t enable) { return enable == 1 ? 1 : 0; }

}  // namespace

std::optional<std::uint16_t> Stressors::stressorBlock(std::uint32_t channel) const {
  if (channel >= kMaxChannels) return std::nullopt;
  return static_cast<std::uint16_t>(blockOf(channel, ChannelRule::mappedThen7126Option).number);
}

std::uint32_t Stressors::enablePm(std::uint32_t channel, std::int32_t enable) {
  const auto block = stressorBlock(channel);
  if (!block) return 0;
  std::uint16_t code = 0;
  if (enable == 1) {
    // Enabling brings back the amplitude the channel was last given.
    double stored = 0.0;
    if (boardMemory_.storedSetting(*block, StoredSetting::sjAmplitude, &stored) == 0) return 0;
    code = stress::amplitudeCode(stored);
  }
  return link_.registerWrite(*block, stress::kSjAmplitude, code) ? 1 : 0;
}

std::uint32_t Stressors::enableSjRjBuj(std::int32_t channel, std::int32_t enable) {
  if (channel < 0 || channel >= static_cast<std::int32_t>(kMaxChannels)) return 0;
  // The common enable is not moved by the 7126 option.
  const auto block = static_cast<std::uint16_t>(blockOf(static_cast<std::size_t>(channel), ChannelRule::mapped).number);
  return link_.registerWrite(block, stress::kJitterEnable, enableValue(enable)) ? 1 : 0;
}

std::uint32_t Stressors::setPmFrequency(std::uint32_t channel, double frequencyMHz) {
  const auto block = stressorBlock(channel);
  if (!block) return 0;
  const double limit = stress::hasWideBandPhaseModulator(profile(), state_) ? kWideBandPmLimitMHz : kPmLimitMHz;
  if (!(frequencyMHz >= 0.0 && frequencyMHz <= limit)) return 0;
  if (boardMemory_.writeStoredSetting(*block, StoredSetting::pmFrequency, frequencyMHz) == 0) return 0;
  const auto hz = static_cast<std::uint32_t>(frequencyMHz * kHzPerMHz);
  return flag(board::writeWord32(link_, *block, stress::kPmFrequency, hz, board::WordOrder::lowFirst));
}

std::uint32_t Stressors::setPhaseModulatorAmplitude(const Stressor& stressor, std::uint32_t channel, double amplitude) {
  const auto block = stressorBlock(channel);
  if (!block || !std::isfinite(amplitude)) return refuse();
  const bool sinusoidal = stressor.kind == Stressor::Kind::sinusoidalJitter;
  const bool wideBand = stress::hasWideBandPhaseModulator(profile(), state_);
  const bool optimized = (kept_.*stressor.optimized)[channel];

  if (optimized && (calibration_.*stressor.calibrationState)(channel) == kCalibrated) {
    const std::uint32_t hardware = blockOf(channel, ChannelRule::mapped).number;
    if (hardware >= kMaxChannels) return refuse(Failure::noSuchChannel);
    std::size_t band = 0;
    // The wide-band modulator's random jitter has one calibration for every frequency.
    if (sinusoidal || !wideBand) {
      double frequencyMHz = 0.0;
      if (boardMemory_.storedSetting(hardware, StoredSetting::pmFrequency, &frequencyMHz) == 0) return 0;
      band = stress::pmFrequencyBand(frequencyMHz, wideBand);
    }
    const std::int32_t code = stress::jitterCorrection((calibration_.*stressor.correction)(hardware, band), amplitude);
    if (boardMemory_.writeStoredSetting(*block, stressor.storedAmplitude, code) == 0) return 0;
    return link_.registerWrite(*block, stressor.amplitudeRegister, stress::amplitudeCode(code)) ? 1 : 0;
  }

  if (!stress::isAmplitudeCode(amplitude)) return 0;
  if (boardMemory_.writeStoredSetting(*block, stressor.storedAmplitude, amplitude) == 0) return 0;
  if (optimized) {
    // Optimized but not calibrated: the board takes the code as it is, in the
    // block of the caller's channel number, and SJ of 0 switches the jitter on.
    const auto callerBlock = static_cast<std::uint16_t>(blockOf(channel, ChannelRule::option7126Only).number);
    if (sinusoidal && !link_.registerWrite(callerBlock, stress::kJitterEnable, amplitude == 0.0 ? 1 : 0)) return 0;
    return link_.registerWrite(callerBlock, stressor.amplitudeRegister, stress::amplitudeCode(amplitude)) ? 1 : 0;
  }
  if (sinusoidal) {
    std::uint16_t marker = 0;
    if (!link_.registerRead(*block, stress::kSjResponseRegister, marker)) return 0;
    if (wideBand && marker == stress::kSjResponseMarker) amplitude = wideBandSjCode(amplitude);
  }
  return link_.registerWrite(*block, stressor.amplitudeRegister, stress::amplitudeCode(amplitude)) ? 1 : 0;
}

std::uint32_t Stressors::setSjAmplitude(std::uint32_t channel, double amplitude) {
  return setPhaseModulatorAmplitude(stress::kSinusoidalJitter, channel, amplitude);
}

std::uint32_t Stressors::enablePmRj(std::uint32_t channel, std::int32_t enable) {
  const auto block = stressorBlock(channel);
  if (!block) return 0;
  // Random jitter starts again from no amplitude, whatever was stored.
  if (boardMemory_.writeStoredSetting(*block, StoredSetting::pmRjAmplitude, 0.0) == 0) return 0;
  return link_.registerWrite(*block, stress::kPmRjEnable, enableValue(enable)) ? 1 : 0;
}

std::uint32_t Stressors::setPmRjAmplitude(std::uint32_t channel, double amplitude) {
  return setPhaseModulatorAmplitude(stress::kRandomJitter, channel, amplitude);
}

}  // namespace kxbert
