/*
 * Builds, at compile time, a fixed table of board profiles with one entry per model that has
 * behaviour of its own, and looks a profile up by the model's identity code. Each entry starts
 * from a known four-channel profile. Some entries are reshaped to other channel counts. Each entry
 * then sets only the fields where that model departs from BoardProfile's defaults. profileOf
 * searches the table and hands back a default-constructed profile for any id not in it.
 * hasCleanJitRv2Revision answers revision questions only for profiles using the cleanJit79Brv2
 * check.
 */
#include "core/board_profile.h"

#include <algorithm>
#include <array>

#include "core/board_models.h"

namespace kxbert::board {
namespace {

// The base of every entry: marks the profile known and gives it four channels, all four mapped.
// Every other field keeps BoardProfile's default until an entry overrides it.
constexpr BoardProfile fourChannels(std::int32_t boardId) {
  BoardProfile p;
  p.boardId = boardId;
  p.known = true;
  p.channelCount = 4;
  p.mappedChannels = 4;
  return p;
}

// Takes the profile by value and returns the changed copy, so it can wrap fourChannels inside a
// constexpr initializer. The two counts are set independently: 7126 gets 2 channels with 4 mapped,
// while 6155 gets 2 channels with 8 mapped.
constexpr BoardProfile withChannels(BoardProfile p, std::int32_t channelCount, std::uint32_t mappedChannels) {
  p.channelCount = channelCount;
  p.mappedChannels = mappedChannels;
  return p;
}

// Every model with behaviour of its own, one entry each.
constexpr std::array kProfiles = [] {
  // The immediately invoked constexpr lambda makes the whole table a compile-time constant.
  // std::array deduces both the element type and the count, 17, from the return statement.
  BoardProfile m7279 = fourChannels(model::k7279);
  m7279.evaluationRevisionOneRates = true;
  m7279.takesPolarityAsGiven = true;
  m7279.amplitudeStepPath = AmplitudeStepPath::channelBlock;
  m7279.restoredChannels = 4;
  m7279.restoresEmphasis = true;
  m7279.loopbackLanes = LoopbackLanes::fourLanes;

  BoardProfile m8625 = fourChannels(model::k8625);
  m8625.takesPolarityAsGiven = true;
  m8625.amplitudeStepPath = AmplitudeStepPath::channelBlock;
  m8625.restoredChannels = 4;
  m8625.restoresEmphasis = true;

  BoardProfile m5897 = fourChannels(model::k5897);
  m5897.revisionCheck = RevisionCheck::jit7279;
  m5897.userWordSense = UserWordSense::complementedUnlessInverted;
  m5897.restoredChannels = 4;
  m5897.loopbackLanes = LoopbackLanes::fourLanes;

  BoardProfile m7701 = fourChannels(model::k7701);
  m7701.takesPolarityAsGiven = true;
  m7701.amplitudeStepPath = AmplitudeStepPath::channelBlock;
  m7701.restoresEmphasis = true;
  m7701.loopbackLanes = LoopbackLanes::oneLane;

  BoardProfile m7395 = fourChannels(model::k7395);
  m7395.takesPolarityAsGiven = true;
  m7395.userWordSense = UserWordSense::complementedUnlessInverted;
  m7395.loopbackLanes = LoopbackLanes::oneLane;

  BoardProfile m9091 = fourChannels(model::k9091);
  m9091.takesPolarityAsGiven = true;
  m9091.userWordSense = UserWordSense::complementedUnlessInverted;
  m9091.amplitudeStepPath = AmplitudeStepPath::channelBlock;
  m9091.loopbackLanes = LoopbackLanes::oneLane;

  BoardProfile m7883 = fourChannels(model::k7883);
  m7883.phaseStepsPerUnitInterval = 64;
  m7883.rateConfiguration = RateConfiguration::pairedClocks;
  m7883.narrowEyeCentreGrid = true;
  m7883.skewByHvDriverRevision = true;
  m7883.revisionCheck = RevisionCheck::eqlHv79B;
  m7883.replacesMissingPatternCode = true;
  m7883.twoWordUserPattern = true;
  m7883.amplitudeStepPath = AmplitudeStepPath::equalizerUnlessHv;
  m7883.restoredChannels = 4;

  BoardProfile m8161 = fourChannels(model::k8161);
  m8161.generalRateFromOutputSelectPlan = true;
  m8161.secondClockOutput = true;
  m8161.takesFullUserWord = true;
  m8161.userWordSense = UserWordSense::firstTwoChannelsUnlessInverted;
  m8161.amplitudeStepPath = AmplitudeStepPath::channelBlock;

  BoardProfile m9101 = fourChannels(model::k9101);
  m9101.channel1FromChannel0WithBit6 = true;
  m9101.phaseStepsPerUnitInterval = 64;
  m9101.rateConfiguration = RateConfiguration::generatedPlan;
  m9101.measuresOwnVerticalStep = true;
  m9101.defaultAmplitudeRows = DefaultAmplitudeRows::cubicOnFourChannels;
  m9101.revisionCheck = RevisionCheck::bert1B;
  m9101.amplitudeConversion = AmplitudeConversion::quadratic;
  m9101.amplitudeStepPath = AmplitudeStepPath::channelBlock;

  BoardProfile m5497 = fourChannels(model::k5497);
  m5497.restoresEmphasis = true;

  BoardProfile m9775 = fourChannels(model::k9775);
  m9775.phaseStepsPerUnitInterval = 64;
  m9775.rateConfiguration = RateConfiguration::auxiliaryClock;
  m9775.measuresOwnVerticalStep = true;
  m9775.eyeRowIsHalfVerticalStep = true;
  m9775.defaultAmplitudeRows = DefaultAmplitudeRows::byCleanJitRevision;
  m9775.dividerCalibrationInMemory = true;
  m9775.revisionCheck = RevisionCheck::cleanJit79Brv2;
  m9775.takesPolarityAsGiven = true;
  m9775.highRateAmplitudeFromGbps = 15.0;
  m9775.amplitudeConversion = AmplitudeConversion::byCleanJitRevision;
  m9775.amplitudeStepPath = AmplitudeStepPath::byCleanJitRevision;

  // withChannels replaces the four channels that fourChannels set, so the flags below apply to a
  // two-channel board whose map covers four.
  BoardProfile m7126 = withChannels(fourChannels(model::k7126), 2, 4);
  m7126.channel3FromChannel2WithOption1 = true;
  m7126.revisionCheck = RevisionCheck::tda;
  m7126.generalRateFromOutputSelectPlan = true;
  m7126.clockOutputOnBlock0 = true;
  m7126.clockGeneratorAtRegister45 = true;
  m7126.longOutputSelectPlan = true;
  m7126.takesFullUserWord = true;
  m7126.highRateAmplitudeFromGbps = 18.6;
  m7126.amplitudeStepPath = AmplitudeStepPath::channelBlockButLast;
  m7126.restoresEmphasis = true;
  m7126.loopbackLanes = LoopbackLanes::oneLane;

  BoardProfile m9457 = withChannels(fourChannels(model::k9457), 4, 8);
  // Feeds storedSettingAddress, which adds setting × 8 and channel × 768 to this base. For
  // example, channel 1, setting 2 gives 16384 + 16 + 768 = 17168, which still fits the 16-bit
  // register value.
  m9457.storedSettingBase = 16384;
  m9457.amplitudeCalibrationUpperGroupByRevision = true;
  m9457.revisionCheck = RevisionCheck::cleanJit79A;
  m9457.generalRateFromOutputSelectPlan = true;
  m9457.generalRateAlsoOnBlock1 = true;
  m9457.secondClockOutput = true;
  m9457.takesFullUserWord = true;
  m9457.counterBWithUpperGroupByRevision = true;

  BoardProfile m6155 = withChannels(fourChannels(model::k6155), 2, 8);
  // Only 6155, 7505 and 8601 set a driver-set table base; every other entry keeps the default.
  m6155.driverSetTableBase = 4096;
  m6155.clockOutputOnBlock0 = true;
  m6155.swapsOddPolarityInLineMode = true;
  m6155.amplitudeStepPath = AmplitudeStepPath::channelBlock;
  m6155.relocatedDeviceGroupOffset = 1;
  m6155.countsWordsAndErrors = true;
  m6155.fecGroups = 1;
  m6155.restoresEmphasis = true;

  BoardProfile m7505 = withChannels(fourChannels(model::k7505), 4, 8);
  m7505.driverSetTableBase = 20480;
  m7505.clockOutputOnBlock0 = true;
  m7505.takesPolarityAsGiven = true;
  m7505.amplitudeStepPath = AmplitudeStepPath::channelBlock;
  m7505.relocatedDeviceGroupOffset = 2;
  m7505.countsWordsAndErrors = true;
  m7505.fecGroups = 2;
  m7505.restoresEmphasis = true;

  BoardProfile m8601 = withChannels(fourChannels(model::k8601), 8, 8);
  m8601.driverSetTableBase = 20480;
  m8601.clockOutputOnBlock0 = true;
  m8601.takesPolarityAsGiven = true;
  m8601.amplitudeStepPath = AmplitudeStepPath::channelBlock;
  m8601.relocatedDeviceGroupOffset = 4;
  m8601.countsWordsAndErrors = true;
  m8601.restoresEmphasis = true;

  BoardProfile m8475 = withChannels(fourChannels(model::k8475), 8, 8);
  m8475.storedSettingBase = 16384;
  m8475.rateConfiguration = RateConfiguration::dualRateGroups;
  m8475.amplitudeCalibrationOnAllEightChannels = true;
  m8475.takesPolarityAsGiven = true;
  m8475.amplitudeStepPath = AmplitudeStepPath::channelBlock;
  m8475.twoDetectorGroups = true;
  m8475.restoresEmphasis = true;

  // Each identity code appears once, so the order of this list never changes which entry a lookup
  // finds.
  return std::array{m7279, m8625, m5897, m7701, m7395, m9091, m7883, m8161, m9101,
                    m5497, m9775, m7126, m9457, m6155, m7505, m8601, m8475};
}();

}  // namespace

// Returns false for every profile not using the cleanJit79Brv2 check, before the record is read.
// Other models therefore never match, even when their record holds a listed value. With among {2,
// 3}, a stored revision of 3 matches, while an empty list never matches.
bool BoardProfile::hasCleanJitRv2Revision(const RevisionRecord& revisions,
                                          std::initializer_list<std::uint32_t> among) const {
  if (revisionCheck != RevisionCheck::cleanJit79Brv2) return false;
  const std::uint32_t revision = revisions[Revision::cleanJitRv2Revision];
  return std::find(among.begin(), among.end(), revision) != among.end();
}

// A linear search over the 17 entries. Both the table and kUnknown have static storage, so the
// returned reference, and the pointer BoardContext keeps to it, stay valid for the program's life.
// Id 0, which BoardContext starts from, is not in the table and so gets kUnknown.
const BoardProfile& profileOf(std::int32_t boardId) {
  static constexpr BoardProfile kUnknown{};
  for (const BoardProfile& profile : kProfiles) {
    if (profile.boardId == boardId) return profile;
  }
  return kUnknown;
}

}  // namespace kxbert::board
