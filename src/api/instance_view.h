// A read-only C++ view of what the library holds for an instance and knows
// of each board model, for the library's own tests and benchmarks: the
// figures no C export returns. Hosts use the exports and the extension
// headers under include/kxbert/.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/board_profile.h"
#include "core/failure.h"
#include "link/link_failure.h"

namespace kxbert {

struct BoardModelView {
  std::int32_t boardId = 0;
  bool known = false;  // an unknown code is taken as four channels
  int channelCount = 4;
  int phaseStepsPerUnitInterval = 129;  // 64 or 129
  RateConfiguration rateConfiguration = RateConfiguration::general;
  // The file the general configuration loads: a Si5346 output-select plan
  // (the long form of 381 pairs on some models) rather than a Si5326 file.
  bool outputSelectClockFile = false;
  bool longOutputSelectClockFile = false;
  // What a restore of the stored configuration replays: the channels from 0
  // up, and per channel the emphasis, or else the skew and the stressors.
  int restoredChannels = 1;
  bool restoresEmphasis = false;
  // Its user pattern takes two 64-bit words (both stored).
  bool twoWordUserPattern = false;
  // A row of its eye map is half the vertical step (the eye scale): the
  // library's eye measurements halve the step, and a host levelling the
  // map's rows must too.
  bool eyeRowIsHalfVerticalStep = false;
};

// What the library knows of the model with this identity code.
BoardModelView boardModel(std::int32_t boardId);

inline constexpr std::size_t kViewChannels = 8;

struct InstanceView {
  BoardModelView model;  // of the board the instance last read the identity of
  int channelCount = 0;
  std::array<double, kViewChannels> lineRateGbps{};
  std::array<double, kViewChannels> phaseStepPs{};
  // The register block of each caller channel's error detector, where its
  // sampling point lives: the channel after the board's model options (the
  // block APIChangeBERPhase writes).
  std::array<int, kViewChannels> detectorBlock{};
  // Millivolts per threshold step of each caller channel's sampling point:
  // what APIChangeBERPhaseAndOffset_pS_mV divides its millivolts by (0 when
  // the calibration gives no step, as before a 9775's or 9101's first eye).
  std::array<double, kViewChannels> thresholdStepMv{};
  // Why the instance's last exchange with its board failed. A connection the
  // board lost keeps its reason until the next connect, so every call after
  // the loss reports it rather than just "not connected".
  LinkFailure lastLinkFailure = LinkFailure::notConnected;
  // Why the instance's last call failed; none after a call that did not
  // fail. A failure of the link is reported as the link's reason.
  Failure lastFailure = Failure::none;
};

// A copy of an instance's state; nothing for a number that names no instance.
// Taken between calls: a call in progress on another thread finishes first.
std::optional<InstanceView> viewInstance(std::uint32_t instance);

}  // namespace kxbert
