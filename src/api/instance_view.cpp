/*
 * Builds the read-only snapshots the header declares. boardModel turns the profile looked up by an
 * identity code into a BoardModelView. viewInstance copies an instance's rates, phase steps,
 * detector blocks, threshold steps and last failures while holding that instance's call lock. Both
 * paths fill the model fields through viewOf, so the two views agree field for field.
 */
#include "api/instance_view.h"

#include <algorithm>

#include "api/instance_table.h"
#include "core/board_profile.h"

namespace kxbert {
namespace {

BoardModelView viewOf(const board::BoardProfile& profile, std::int32_t boardId) {
  return {.boardId = boardId,
          .known = profile.known,
          .channelCount = profile.channelCount,
          .phaseStepsPerUnitInterval = profile.phaseStepsPerUnitInterval,
          .rateConfiguration = profile.rateConfiguration,
          .outputSelectClockFile = profile.generalRateFromOutputSelectPlan,
          .longOutputSelectClockFile = profile.longOutputSelectPlan,
          .restoredChannels = static_cast<int>(profile.restoredChannels),
          .restoresEmphasis = profile.restoresEmphasis,
          .twoWordUserPattern = profile.twoWordUserPattern,
          .eyeRowIsHalfVerticalStep = profile.eyeRowIsHalfVerticalStep};
}

}  // namespace

// The copies below take kViewChannels entries from the state's arrays and resolve that many
// channels, so the view's width must equal the state's channel limit.
static_assert(kViewChannels == kMaxChannels);

BoardModelView boardModel(std::int32_t boardId) { return viewOf(board::profileOf(boardId), boardId); }

std::optional<InstanceView> viewInstance(std::uint32_t instance) {
  // A number that names no instance returns nothing, before any lock is taken.
  Instance* api = instanceAt(instance);
  if (api == nullptr) return std::nullopt;
  // The lock is held for the whole copy, so a call running on another thread finishes first and
  // none starts until the view is complete.
  const std::lock_guard lock(callLockOf(instance));
  const BoardState& state = api->state();
  InstanceView view;
  view.model = viewOf(api->profile(), state.boardId);
  // A count of 12 reads as 8 and a negative count as 0, so the count never exceeds the arrays'
  // length.
  view.channelCount = std::clamp<int>(state.channelCount, 0, static_cast<int>(kViewChannels));
  std::copy_n(state.lineRate.begin(), kViewChannels, view.lineRateGbps.begin());
  std::copy_n(state.phaseStep.begin(), kViewChannels, view.phaseStepPs.begin());
  for (std::size_t channel = 0; channel < kViewChannels; ++channel) {
    const auto block = api->board().resolve(CallerChannel{static_cast<std::uint32_t>(channel)},
                                            ChannelRule::bothOptions);
    // A channel that resolves to no block reports its own number as its block.
    view.detectorBlock[channel] = block ? block->number : static_cast<int>(channel);
    view.thresholdStepMv[channel] = api->detector().samplingThresholdStepMv(static_cast<std::uint32_t>(channel));
  }
  view.lastLinkFailure = api->link().lastFailure();
  view.lastFailure = api->board().lastFailure();
  return view;
}

}  // namespace kxbert
