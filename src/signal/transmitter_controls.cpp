// Transmitter output controls besides the amplitude: error insertion, inner
// eye level, emphasis, phase skew, the attenuator correction and the enables.
#include <cmath>

#include "board/board_models.h"
#include "instance/kxbert_api.h"
#include "signal/register_values.h"
#include "signal/transmitter_registers.h"

namespace kxbert {
namespace {

// What the 5897's jitter board of revision 12 needs for an optimal skew.
constexpr std::uint32_t kSkewRevision5897 = 12;
constexpr double kOptimizedSkewRevision12 = 0.22;
constexpr double kOptimizedSkew = 0.65;

std::uint16_t enableValue(std::uint8_t enable) { return enable == 1 ? 1 : 0; }

}  // namespace

std::uint32_t KXBert_API::APIErrorInserationMode(std::uint32_t channel, std::uint16_t mode) {
  if (channel >= kMaxChannels) return 0;
  const std::uint32_t served = servedBy7126Option(channel);
  APIWriteStatusToEEProm(served, transmitter::kStoredErrorInsertionMode, mode);
  return recordAccessStatus(
      link_.registerWrite(static_cast<std::uint16_t>(served), transmitter::kErrorInsertionMode, mode));
}

std::uint32_t KXBert_API::APIInnerEyeLevel(std::uint32_t channel, std::int32_t level) {
  if (channel >= kMaxChannels) return 0;
  APIWriteStatusToEEProm(channel, transmitter::kStoredInnerEyeLevel, level);
  return recordAccessStatus(link_.registerWrite(static_cast<std::uint16_t>(channel), transmitter::kInnerEyeLevel,
                                                static_cast<std::uint16_t>(level)));
}

std::uint32_t KXBert_API::APIPreEmphasis(std::uint32_t channel, std::int32_t percent) {
  return writeEmphasis(channel, percent, transmitter::kStoredPreEmphasis, transmitter::kPreEmphasis);
}

std::uint32_t KXBert_API::APIPostEmphasis(std::uint32_t channel, std::int32_t percent) {
  return writeEmphasis(channel, percent, transmitter::kStoredPostEmphasis, transmitter::kPostEmphasis);
}

std::uint32_t KXBert_API::writeEmphasis(std::uint32_t channel, std::int32_t percent, std::uint32_t setting,
                                        std::uint16_t reg) {
  if (percent < 0 || percent > transmitter::kMaxEmphasisPercent || channel >= kMaxChannels) return 0;
  const std::uint32_t hardware = state_.channelMap[channel];
  APIWriteStatusToEEProm(hardware, setting, percent);
  const auto block = static_cast<std::uint16_t>(servedBy7126Option(hardware));
  return recordAccessStatus(link_.registerWrite(block, reg, static_cast<std::uint16_t>(percent)));
}

std::uint32_t KXBert_API::APIPhaseSkew(std::uint32_t channel, double skew) {
  if (channel >= kMaxChannels) return 0;
  const std::uint32_t hardware = state_.channelMap[channel];
  APIWriteStatusToEEProm(hardware, transmitter::kStoredPhaseSkew, skew);
  const auto block = static_cast<std::uint16_t>(servedBy7126Option(hardware));
  return recordAccessStatus(link_.registerWrite(block, transmitter::kPhaseSkew, signal::registerWordOf(skew)));
}

double KXBert_API::APIGetSkewOptimizedValue(std::uint32_t) const {
  // The wide-band phase modulator's revision has a skew of its own.
  return profile().hasWideBandPhaseModulator(state_.revisionRecord) ? kOptimizedSkewRevision12 : kOptimizedSkew;
}

void KXBert_API::APISetAttenuator(std::uint32_t channel, double attenuationDb) {
  if (channel >= kMaxChannels) return;
  // The scans scale their vertical axis by the voltage the attenuator took away.
  calibration_.attenuatorFactor(servedBy9101Option(channel)) = std::pow(10.0, attenuationDb / 20.0);
}

std::uint32_t KXBert_API::APITXEnable(std::uint32_t channel, std::uint8_t enable) {
  if (channel >= kMaxChannels) return 0;
  const auto block = static_cast<std::uint16_t>(servedBy7126Option(channel));
  return recordAccessStatus(link_.registerWrite(block, transmitter::kEnable, enableValue(enable)));
}

std::uint32_t KXBert_API::APIRXEnable(std::uint32_t channel, std::uint8_t enable) {
  if (channel >= kMaxChannels) return 0;
  const auto block = static_cast<std::uint16_t>(servedBy9101Option(channel));
  return recordAccessStatus(link_.registerWrite(block, transmitter::kReceiverEnable, enableValue(enable)));
}

}  // namespace kxbert
