/*
 * Reads what the library knows of a board model and of the connected instance through its
 * extension exports, and reshapes the answers into ModelFacts and ChannelFacts. modelFacts calls
 * two exports in turn: the first gives the channel count, phase steps and rate configuration; the
 * second gives the restore, pattern, eye-row and clock-file facts. When the second export fails,
 * the first export's answers are kept and the rest stay at their struct defaults. channelFacts,
 * instanceChannelCount and linkLost all ask about kInstance, so they describe whichever instance
 * the tool has connected.
 */
#include "board_facts.h"

#include <kxbert/board_model.h>
#include <kxbert/instance_summary.h>

#include "common.h"
#include "exports.h"

namespace kxbert::tools {
namespace {

// These asserts compare each enumerator's underlying value with the export's constant, so the
// build fails if the two orders drift apart. That is what lets the rate number be cast straight to
// RateConfiguration below.
constexpr bool sameNumber(RateConfiguration configuration, int number) {
  return static_cast<int>(configuration) == number;
}
static_assert(sameNumber(RateConfiguration::general, KXBERT_RATE_GENERAL));
static_assert(sameNumber(RateConfiguration::generatedPlan, KXBERT_RATE_GENERATED_PLAN));
static_assert(sameNumber(RateConfiguration::auxiliaryClock, KXBERT_RATE_AUXILIARY_CLOCK));
static_assert(sameNumber(RateConfiguration::dualRateGroups, KXBERT_RATE_DUAL_RATE_GROUPS));
static_assert(sameNumber(RateConfiguration::pairedClocks, KXBERT_RATE_PAIRED_CLOCKS));

}  // namespace

ModelFacts modelFacts(std::int32_t boardId) {
  ModelFacts facts;
  std::int32_t channels = 0, steps = 0, rate = 0;
  // known is true only when the export returns 1; the three numbers are copied whatever it
  // returned.
  facts.known = exports::KXBert_BoardModel(boardId, &channels, &steps, &rate) == 1;
  facts.channelCount = channels;
  facts.phaseStepsPerUnitInterval = steps;
  facts.rateConfiguration = static_cast<RateConfiguration>(rate);
  std::int32_t restored = 0, emphasis = 0, twoWords = 0, halfRow = 0, outputSelect = 0;
  // A negative return leaves every fact of this second group at the ModelFacts defaults.
  if (exports::KXBert_BoardModelFacts(boardId, &restored, &emphasis, &twoWords, &halfRow, &outputSelect) < 0)
    return facts;
  facts.restoredChannels = restored;
  facts.restoresEmphasis = emphasis != 0;
  facts.twoWordUserPattern = twoWords != 0;
  facts.eyeRowIsHalfVerticalStep = halfRow != 0;
  facts.outputSelectClockFile = outputSelect != 0;
  // outputSelect is more than a flag: any nonzero value means an output-select file, and 2 also
  // means its long form.
  facts.longOutputSelectClockFile = outputSelect == 2;
  return facts;
}

ChannelFacts channelFacts(int channel) {
  ChannelFacts facts;
  std::int32_t block = 0;
  // A channel the instance cannot name is not asked: a refusal would replace
  // the reason of the call before.
  if (channel < 0 || channel >= KXBERT_SUMMARY_CHANNELS ||
      exports::KXBert_ChannelSummary(kInstance, static_cast<std::uint32_t>(channel), &facts.lineRateGbps,
                                     &facts.phaseStepPs, &block, &facts.thresholdStepMv) == 0) {
    // Returns all zeros, whatever the export may have left in facts.
    return ChannelFacts{};
  }
  facts.detectorBlock = block;
  return facts;
}

int instanceChannelCount() {
  std::int32_t channels = 0, link = 0;
  // Gives 0 whenever the export does not return 1.
  return exports::KXBert_InstanceSummary(kInstance, &channels, &link) == 1 ? channels : 0;
}

bool linkLost() {
  std::int32_t channels = 0, link = 0;
  // A failed summary counts as not lost, and only these two link states count as lost.
  if (exports::KXBert_InstanceSummary(kInstance, &channels, &link) == 0) return false;
  return link == KXBERT_LINK_CONNECTION_LOST || link == KXBERT_LINK_NO_REPLY_IN_TIME;
}

}  // namespace kxbert::tools
