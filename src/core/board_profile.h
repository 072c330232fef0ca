// What the library needs to know about a board model, settled once when the
// board's identity is read: every model-specific branch asks the profile
// instead of comparing identity codes on the spot. The table of models is in
// board_profile.cpp; a code it does not know gets the profile of an ordinary
// four-channel board.
//
// Some answers also depend on the revision bits a board reports at connect;
// those are methods taking the revision record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "core/board_state.h"

namespace kxbert {

// Which line-rate configuration a model takes.
enum class RateConfiguration {
  general,            // APILineRateConfiguration, a clock file named by the rate
  generatedPlan,      // APITDALineRateConfigurationBert1B, a Si5346 plan computed for the rate
  auxiliaryClock,     // APILineRateConfigurationBert79Brv2, its auxiliary clock or a dual-rate file per pair
  dualRateGroups,     // APILineRateConfiguration_8475, two groups of four channels
  pairedClocks,       // APILineRateConfigurationBert79B, a dual-rate file per pair, rate registers in Mb/s
};

}  // namespace kxbert

namespace kxbert::board {

// Which revision registers a model reports at connect.
enum class RevisionCheck {
  none,
  eqlHv79B,        // 7883: the EQL high-voltage driver revision
  cleanJit79A,     // 9457
  cleanJit79Brv2,  // 9775
  tda,             // 7126: revision, two options and a marker
  bert1B,          // 9101: revision and bits 2, 6 and 7
  jit7279,         // 5897: jitter revisions 1 and 2
};

// How a model with a user word decides whether to store it complemented.
enum class UserWordSense {
  complementedWhenInverted,          // most models
  complementedUnlessInverted,        // 7395, 5897, 9091
  firstTwoChannelsUnlessInverted,    // 8161: channels 0 and 1 unless inverted, the others never
};

// Which lane drivers a model parks while it loops back internally.
enum class LoopbackLanes { none, fourLanes, oneLane };

// How the default calibration shapes a model's amplitude rows.
enum class DefaultAmplitudeRows {
  linear,             // every channel of the block, linear coefficient 1
  cubicOnFourChannels,  // 9101: channels 0 to 3, cubic coefficient 1
  byCleanJitRevision,   // 9775: linear with a clean-jitter revision, else cubic
};

// How a model turns millivolts into an amplitude step, past the driver-set tables.
enum class AmplitudeConversion {
  breakpointsOrQuartic,  // a breakpoint row by percent, any other row a quartic
  quadratic,             // 9101
  byCleanJitRevision,    // 9775: quadratic with revisions 0, 2 and 3, else quartic
};

// Where a model's amplitude step is written.
enum class AmplitudeStepPath {
  modulatorPath,          // through the amplitude modulator's wide step
  channelBlock,           // the step register of the channel's own block
  channelBlockButLast,    // 7126: its own block for channels 0 to 2, the modulator for 3
  equalizerUnlessHv,      // 7883: the equalizer in mV, the block step with the HV driver (revision 2)
  byCleanJitRevision,     // 9775: the equalizer (revisions 2, 3), its block (0), else the modulator
};

struct BoardProfile {
  std::int32_t boardId = 0;
  bool known = false;

  // ---- Channels
  std::int32_t channelCount = 4;
  std::uint32_t mappedChannels = 0;  // channelMap entries 0..mappedChannels-1 are set (identity)
  // 7126: channel 3 served by channel 2 with option 1; 9101: channel 1 by
  // channel 0 with revision bit 6.
  bool channel3FromChannel2WithOption1 = false;
  bool channel1FromChannel0WithBit6 = false;

  // ---- Sampling and scans
  int phaseStepsPerUnitInterval = 129;  // 64 on the 64-step boards: 64-column eyes, 32-bit scan counts
  bool measuresOwnVerticalStep = false;  // the vertical step is the eye scale each eye scan measures
  bool eyeRowIsHalfVerticalStep = false;
  bool narrowEyeCentreGrid = false;  // the eye-centre search's grid has 35 columns, not 75

  // ---- Board memory and calibration
  std::uint32_t storedSettingBase = 8192;
  std::uint32_t driverSetTableBase = 0;  // 0: no amplitude tables per output-driver set
  // Channels whose amplitude polynomials the board keeps: 0 to 3, all eight
  // (8475), or 4 to 7 with clean-jitter revision 1 (9457).
  bool amplitudeCalibrationOnAllEightChannels = false;
  bool amplitudeCalibrationUpperGroupByRevision = false;
  DefaultAmplitudeRows defaultAmplitudeRows = DefaultAmplitudeRows::linear;
  bool skewByHvDriverRevision = false;  // 7883: its own skew polynomials, by driver
  bool dividerCalibrationInMemory = false;  // 9775: the two standard rates' dividers in board memory

  // ---- Identity and revisions
  RevisionCheck revisionCheck = RevisionCheck::none;

  // ---- Line rate and clocks
  RateConfiguration rateConfiguration = RateConfiguration::general;
  bool generalRateFromOutputSelectPlan = false;  // the general configuration loads an output-select plan, rate in Mb/s
  bool generalRateAlsoOnBlock1 = false;
  bool evaluationRevisionOneRates = false;  // 7279: its evaluation revision 1 takes a list of rates
  bool clockOutputOnBlock0 = false;
  bool clockGeneratorAtRegister45 = false;  // 7126's transmit clock divider
  bool longOutputSelectPlan = false;  // 7126: 381 pairs, then its clock chip restarted
  bool secondClockOutput = false;

  // ---- Patterns and transmitter
  bool takesPolarityAsGiven = false;
  bool swapsOddPolarityInLineMode = false;  // 6155
  bool replacesMissingPatternCode = false;  // 7883
  bool twoWordUserPattern = false;          // 7883
  bool takesFullUserWord = false;           // always 40 bits, whatever the rate
  UserWordSense userWordSense = UserWordSense::complementedWhenInverted;
  double highRateAmplitudeFromGbps = 20.0;
  AmplitudeConversion amplitudeConversion = AmplitudeConversion::breakpointsOrQuartic;
  AmplitudeStepPath amplitudeStepPath = AmplitudeStepPath::modulatorPath;
  std::uint16_t relocatedDeviceGroupOffset = 0;  // banks past the device index of the relocated group

  // ---- Error detector
  bool countsWordsAndErrors = false;  // counter A counts 64-bit words, counter B errors, no gate
  std::size_t fecGroups = 4;
  bool twoDetectorGroups = false;  // 8475: channels 4 to 7 from bank 4
  bool counterBWithUpperGroupByRevision = false;  // 9457 with clean-jitter revision 1

  // ---- Restore and loopback
  std::uint32_t restoredChannels = 1;
  bool restoresEmphasis = false;  // the transmitters take emphasis; the others skew and stressors
  LoopbackLanes loopbackLanes = LoopbackLanes::none;

  bool sixtyFourPhaseSteps() const { return phaseStepsPerUnitInterval == 64; }
  // 5897 with jitter revision 12: the wide-band phase modulator, its own skew.
  bool hasWideBandPhaseModulator(const RevisionRecord& revisions) const {
    return revisionCheck == RevisionCheck::jit7279 && revisions[Revision::jitRevision] == 12;
  }
  // 5897 with jitter revision 2 equal to 1: the clock through the jitter path.
  bool hasJitterClockPath(const RevisionRecord& revisions) const {
    return revisionCheck == RevisionCheck::jit7279 && revisions[Revision::jitRevision2] == 1;
  }
  // 9775's clean-jitter revision, or nothing on other models.
  bool hasCleanJitRv2Revision(const RevisionRecord& revisions, std::initializer_list<std::uint32_t> among) const;
};

// The profile of a model; an unknown code gets an ordinary four-channel board
// (with `known` false and no channel map).
const BoardProfile& profileOf(std::int32_t boardId);

}  // namespace kxbert::board
