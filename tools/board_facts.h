// What the library knows of a board model and holds for the connected
// instance, through its extension exports (kxbert/board_model.h and
// kxbert/instance_summary.h), in the shapes the subcommands use.
#pragma once

#include <cstdint>

namespace kxbert::tools {

// Which line-rate configuration a model takes (KXBERT_RATE_*).
enum class RateConfiguration {
  general,          // APILineRateConfiguration, a clock file named by the rate
  generatedPlan,    // APITDALineRateConfigurationBert1B, a Si5346 plan computed for the rate
  auxiliaryClock,   // APILineRateConfigurationBert79Brv2, its auxiliary clock or a dual-rate file per pair
  dualRateGroups,   // APILineRateConfiguration_8475, two groups of four channels
  pairedClocks,     // APILineRateConfigurationBert79B, a dual-rate file per pair, rate registers in Mb/s
};

struct ModelFacts {
  bool known = false;  // an unknown code is taken as four channels
  int channelCount = 4;
  int phaseStepsPerUnitInterval = 129;  // 64 or 129
  RateConfiguration rateConfiguration = RateConfiguration::general;
  // The general configuration loads a Si5346 output-select plan (its long
  // form of 381 pairs on some models) rather than a Si5326 file.
  bool outputSelectClockFile = false;
  bool longOutputSelectClockFile = false;
  // What a restore replays: the channels from 0 up, and per channel the
  // emphasis, or else the skew and the stressors.
  int restoredChannels = 1;
  bool restoresEmphasis = false;
  bool twoWordUserPattern = false;
  // A row of its eye map is half the vertical step.
  bool eyeRowIsHalfVerticalStep = false;
};

ModelFacts modelFacts(std::int32_t boardId);

// What the instance holds for a caller channel; zeros for a channel it
// cannot name.
struct ChannelFacts {
  double lineRateGbps = 0;
  double phaseStepPs = 0;
  int detectorBlock = 0;  // the register block of the channel's error detector
  double thresholdStepMv = 0;
};

ChannelFacts channelFacts(int channel);

// The channel count the connect worked out from the board id (0 before).
int instanceChannelCount();

// The link's last exchange failed because the board went away or fell
// silent, not because nothing was ever connected.
bool linkLost();

}  // namespace kxbert::tools
