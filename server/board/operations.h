// What each request does to a board: settings and scans as calls of the
// library's exports, run on the board's worker. The SCPI tree and the HTTP
// routes both call these; neither knows the exports. Values and keys are
// those of kxbert --json (line_rate_gbps, output_level_mv, ...).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "board/board_holder.h"

namespace kxbertd::ops {

// Why an operation did not happen, in the terms of both front ends.
enum class Refusal {
  none,
  outOfRange,    // a value beyond what the board takes (SCPI -222, HTTP 400)
  illegalValue,  // a value of the wrong kind (SCPI -224, HTTP 400)
  noSuchChannel, // (SCPI -114, HTTP 404)
  boardFailed,   // the board refused or the link failed (SCPI -240, HTTP 502)
  noLock,        // the detector holds no pattern lock (SCPI -200, HTTP 409)
  cancelled,     // the server or the client stopped it
};

struct Result {
  Refusal refusal = Refusal::none;
  std::string reason;
  nlohmann::json value;  // the outcome, in the vocabulary of kxbert --json
  std::string csv;       // for the scans kxbert writes a CSV of

  bool ok() const { return refusal == Refusal::none; }
  static Result done(nlohmann::json value) { return {Refusal::none, {}, std::move(value), {}}; }
  static Result refused(Refusal refusal, std::string reason) { return {refusal, std::move(reason), {}, {}}; }
};

// A channel's settings as a client gives them; absent fields stay as they
// are. Stressor codes are the board's amplitude codes (0 to 4095).
struct ChannelSettings {
  std::optional<int> patternCode;
  std::optional<bool> patternInverted;
  std::optional<std::uint64_t> userWord;  // 40 bits: the user pattern (code 5) with this word
  std::optional<double> outputLevelMv;
  std::optional<int> preEmphasisPercent;
  std::optional<int> postEmphasisPercent;
  std::optional<double> sjFrequencyMhz;
  std::optional<double> sjCode;
  std::optional<double> pmRjCode;
  std::optional<double> amRjCode;
  std::optional<int> bujCode;
  bool stressorsOff = false;
  std::optional<int> phasePs;   // sampling point, with offsetMv
  std::optional<int> offsetMv;
};

// Reads the fields of a settings body; an unknown key or a value of the
// wrong type is refused with its name.
Result parseChannelSettings(const nlohmann::json& body, ChannelSettings& settings);

Result applyChannelSettings(BoardAccess& board, int channel, const ChannelSettings& settings);
Result setLineRate(BoardAccess& board, double lineRateGbps, int clockSource);
Result setGate(BoardAccess& board, std::uint32_t gate);
Result instantBer(BoardAccess& board);
Result patternLock(BoardAccess& board, int channel);
// One register read (a view: nothing is written).
Result readRegister(BoardAccess& board, int block, int address);
// The real-time counters as the board holds them now, read on request.
Result fetchCounters(BoardAccess& board);

// Scans: the progress callback takes 0..1.
using Progress = std::function<void(double)>;
Result bathtub(BoardAccess& board, int channel, std::optional<std::uint32_t> gate, const Progress& progress);
Result eye(BoardAccess& board, int channel, const Progress& progress);
Result histogram(BoardAccess& board, int channel, const Progress& progress);

// The stressors off on a channel: what a cancelled jitter tolerance leaves.
Result stressorsOff(BoardAccess& board, int channel);

}  // namespace kxbertd::ops
