// A read-only C++ view of what the library holds for an instance and knows
// of each board model: the figures no C export returns (channel count, the
// line rates and phase steps it computed), for the command line and the
// bindings. C hosts use KXBert_API.h alone.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace kxbert {

// Which line-rate configuration a model takes.
enum class RateConfiguration {
  general,            // APILineRateConfiguration, a clock file named by the rate
  generatedPlan,      // APITDALineRateConfigurationBert1B, a Si5346 plan computed for the rate
  auxiliaryClock,     // APILineRateConfigurationBert79Brv2, its auxiliary clock or a dual-rate file per pair
  dualRateGroups,     // APILineRateConfiguration_8475, two groups of four channels
  pairedClocks,       // APILineRateConfigurationBert79B, a dual-rate file per pair, rate registers in Mb/s
};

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

// Why the link's last exchange with the board failed.
enum class LinkFailure {
  none,              // the last exchange succeeded
  notConnected,      // no connection was made, or the host closed it
  noBoardAnswers,    // the connect found no board at the address
  connectionLost,    // the board closed the connection, or the socket failed, during an exchange
  noReplyInTime,     // the board did not answer within the time-out
};

// A short text for a link failure ("connection lost", ...); empty for none.
const char* describe(LinkFailure failure);

// Why the instance's last call failed, as far as the library can tell.
enum class Failure {
  none,               // the last call recorded no failure
  notConnected,       // the link: no connection was made, or the host closed it
  noBoardAnswers,     // the link: the connect found no board at the address
  connectionLost,     // the link: the board closed the connection during an exchange
  noReplyInTime,      // the link: the board did not answer within the time-out
  refusedArgument,    // a null pointer or a value out of range; nothing was sent
  noSuchChannel,      // a channel the board does not have
  noLock,             // the receiver is not locked to the pattern
  noData,             // the board returned nothing usable (no eye, no curve, no analysis yet)
  fileProblem,        // a file could not be read or written
  internalError,      // the library failed inside (an exception stopped the call)
};

// A short text for a failure ("no lock", "connection lost", ...); empty for none.
const char* describe(Failure failure);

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
