// Built-in test patterns: the PRBS code and its options, passed to the board
// as given, with the polarity each model expects.
#include "board/board_models.h"
#include "instance/kxbert_api.h"
#include "signal/pattern_registers.h"

namespace kxbert {
namespace {

// The 7883 has no pattern behind code 6; its neighbour 7 is the one meant.
constexpr std::uint32_t kMissingCode7883 = 6;
constexpr std::uint32_t kReplacementCode7883 = 7;

// Some models' polarity register takes the caller's invert flag as it is;
// every other model's register has the opposite sense.
std::uint16_t polarityRegisterValue(const board::BoardProfile& profile, const InstanceState& state,
                                    std::uint32_t hardware, std::uint32_t invert) {
  if (profile.takesPolarityAsGiven) return static_cast<std::uint16_t>(invert);
  bool polarity = invert == 0;
  // In its second line mode the 6155 swaps the polarity of its odd channels.
  if (profile.swapsOddPolarityInLineMode && state.lineModeBit5 == 1 && hardware % 2 == 1) polarity = !polarity;
  return polarity ? 1 : 0;
}

}  // namespace

std::uint32_t KXBert_API::APISetPRBSPattern(std::uint32_t channel, std::int32_t pattern, std::int32_t option1,
                                            std::uint32_t invert, std::uint32_t option2) {
  if (channel >= kMaxChannels) return 0;
  auto code = static_cast<std::uint32_t>(pattern);
  if (profile().replacesMissingPatternCode && code == kMissingCode7883) code = kReplacementCode7883;
  const std::uint32_t hardware = state_.channelMap[servedBy7126Option(channel)];
  const std::uint32_t status = selectPatternOn(hardware, code, static_cast<std::uint32_t>(option1), invert, option2);
  if (status == 0) return 0;
  // With revision bit 6 the 9101's channel 0 transmits whatever channel 1 is given.
  if (servedBy9101Option(hardware) == hardware) return status;
  return selectPatternOn(state_.channelMap[0], state_.pattern[hardware], state_.patternOption1[hardware],
                         state_.patternInvert[hardware], state_.patternOption2[hardware]);
}

std::uint32_t KXBert_API::selectPatternOn(std::uint32_t hardware, std::uint32_t pattern, std::uint32_t option1,
                                          std::uint32_t invert, std::uint32_t option2) {
  if (hardware >= kMaxChannels) return 0;
  state_.pattern[hardware] = pattern;
  state_.patternOption1[hardware] = option1;
  state_.patternInvert[hardware] = invert;
  state_.patternOption2[hardware] = option2;
  APIWriteStatusToEEProm(hardware, pattern::kStoredPattern, pattern);
  APIWriteStatusToEEProm(hardware, pattern::kStoredOption1, option1);
  APIWriteStatusToEEProm(hardware, pattern::kStoredInvert, invert);
  APIWriteStatusToEEProm(hardware, pattern::kStoredOption2, option2);

  const auto block = static_cast<std::uint16_t>(hardware);
  const bool ok = link_.registerWrite(block, pattern::kSelect, static_cast<std::uint16_t>(pattern)) &&
                  link_.registerWrite(block, pattern::kOption1, static_cast<std::uint16_t>(option1)) &&
                  link_.registerWrite(block, pattern::kPolarity, polarityRegisterValue(profile(), state_, hardware, invert)) &&
                  link_.registerWrite(block, pattern::kOption2, static_cast<std::uint16_t>(option2));
  return recordAccessStatus(ok);
}

std::uint32_t KXBert_API::recordAccessStatus(bool ok) {
  state_.lastStatus = ok ? 1 : 0;
  return ok ? 1 : 0;
}

}  // namespace kxbert
