/*
 * Reads and writes a channel's sampling point through the library exports on the shared instance,
 * and looks up the channel's phase and threshold step sizes in its channel facts.
 */
#include "sampling_point.h"

#include <KXBert_API.h>
#include <kxbert/instance_summary.h>
#include <kxbert/sampling_point.h>

#include "board_facts.h"
#include "common.h"
#include "exports.h"

namespace kxbert::tools {

std::optional<SamplingPoint> readSamplingPoint(int channel) {
  // Channels outside the summary's channel count are refused before the library is called.
  if (channel < 0 || channel >= KXBERT_SUMMARY_CHANNELS) return std::nullopt;
  std::int32_t phase = 0, row = 0;
  if (exports::KXBert_SamplingPoint(kInstance, static_cast<std::uint32_t>(channel), &phase, &row) == 0)
    return std::nullopt;
  return SamplingPoint{phase, row};
}

bool writeSamplingPoint(int channel, SamplingPoint point) {
  // The uint8_t casts keep only the low 8 bits, so the fields must stay within their stated
  // ranges. A nonzero return from the library counts as success.
  return exports::APIChangeBERPhase(kInstance, static_cast<std::uint32_t>(channel),
                                    static_cast<std::uint8_t>(point.phaseStep),
                                    static_cast<std::uint8_t>(point.thresholdRow)) != 0;
}

double phaseStepPsOf(int channel) { return channelFacts(channel).phaseStepPs; }

double thresholdStepMvOf(int channel) { return channelFacts(channel).thresholdStepMv; }

}  // namespace kxbert::tools
