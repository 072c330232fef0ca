// Built-in test patterns: the PRBS code and its options, passed to the board
// as given, with the polarity each model expects.
#include "memory/board_memory.h"
#include "core/board_models.h"
#include "core/stored_setting.h"
#include "rx/receiver.h"
#include "signal/pattern_registers.h"
#include "signal/transmitter.h"
#include "stress/stressors.h"

namespace kxbert {
namespace {

// The 7883 has no pattern behind code 6; its neighbour 7 is the one meant.
constexpr std::uint32_t kMissingCode7883 = 6;
constexpr std::uint32_t kReplacementCode7883 = 7;

// Some models' polarity register takes the caller's invert flag as it is;
// every other model's register has the opposite sense.
std::uint16_t polarityRegisterValue(const board::BoardProfile& profile, const BoardState& state, std::uint32_t hardware,
                                    std::uint32_t invert) {
  if (profile.takesPolarityAsGiven) return static_cast<std::uint16_t>(invert);
  bool polarity = invert == 0;
  // In its second line mode the 6155 swaps the polarity of its odd channels.
  if (profile.swapsOddPolarityInLineMode && state.lineModeBit5 == 1 && hardware % 2 == 1) polarity = !polarity;
  return polarity ? 1 : 0;
}

}  // namespace

std::uint32_t Transmitter::setPattern(std::uint32_t channel, std::int32_t pattern, std::int32_t option1,
                                      std::uint32_t invert, std::uint32_t option2) {
  if (channel >= kMaxChannels) return refuse(Failure::noSuchChannel);
  auto code = static_cast<std::uint32_t>(pattern);
  if (profile().replacesMissingPatternCode && code == kMissingCode7883) code = kReplacementCode7883;
  const std::uint32_t hardware = blockOf(channel, ChannelRule::option7126ThenMapped).number;
  const std::uint32_t status = selectPatternOn(hardware, code, static_cast<std::uint32_t>(option1), invert, option2);
  if (status == 0) return 0;
  // With revision bit 6 the 9101's channel 0 transmits whatever channel 1 is given.
  if (blockOf(hardware, ChannelRule::option9101Only).number == hardware) return status;
  return selectPatternOn(blockOf(0, ChannelRule::mapped).number, kept_.pattern[hardware],
                         kept_.patternOption1[hardware], kept_.patternInvert[hardware], kept_.patternOption2[hardware]);
}

std::uint32_t Transmitter::selectPatternOn(std::uint32_t hardware, std::uint32_t pattern, std::uint32_t option1,
                                           std::uint32_t invert, std::uint32_t option2) {
  if (hardware >= kMaxChannels) return refuse(Failure::noSuchChannel);
  kept_.pattern[hardware] = pattern;
  kept_.patternOption1[hardware] = option1;
  kept_.patternInvert[hardware] = invert;
  kept_.patternOption2[hardware] = option2;
  boardMemory_.keepSetting(hardware, StoredSetting::pattern, pattern);
  boardMemory_.keepSetting(hardware, StoredSetting::option1, option1);
  boardMemory_.keepSetting(hardware, StoredSetting::invert, invert);
  boardMemory_.keepSetting(hardware, StoredSetting::option2, option2);

  const auto block = static_cast<std::uint16_t>(hardware);
  const bool ok = link_.registerWrite(block, pattern::kSelect, static_cast<std::uint16_t>(pattern)) &&
                  link_.registerWrite(block, pattern::kOption1, static_cast<std::uint16_t>(option1)) &&
                  link_.registerWrite(block, pattern::kPolarity, polarityRegisterValue(profile(), state_, hardware, invert)) &&
                  link_.registerWrite(block, pattern::kOption2, static_cast<std::uint16_t>(option2));
  return flag(ok);
}

}  // namespace kxbert
