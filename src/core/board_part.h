// The base of every part of an instance: the board context it works in,
// with short names for what nearly every operation touches (the link, the
// board's state, its calibration values and the model's profile).
#pragma once

#include <cstdint>
#include <optional>

#include "core/channels.h"
#include "core/calibration_block.h"
#include "core/board_context.h"

namespace kxbert {

class BoardPart {
 public:
  BoardPart(const BoardPart&) = delete;
  BoardPart& operator=(const BoardPart&) = delete;

 protected:
  explicit BoardPart(BoardContext& board)
      : board_(board), link_(board.link), state_(board.state), calibration_(board.calibration) {}

  const board::BoardProfile& profile() const { return board_.profile(); }
  // The block that serves a caller's channel under an operation's rule.
  std::optional<HardwareBlock> resolve(std::uint32_t channel, ChannelRule rule) const {
    return board_.resolve(CallerChannel{channel}, rule);
  }
  // The same for a caller's channel the operation has already checked; a
  // channel beyond the map throws, which the export reports as a failure.
  HardwareBlock blockOf(std::uint32_t channel, ChannelRule rule) const {
    return board_.resolve(CallerChannel{channel}, rule).value();
  }
  // Refuses a call whose arguments cannot be used, before anything is sent:
  // records why and gives the 0 (or false) the export returns.
  std::uint32_t refuse(Failure why = Failure::refusedArgument) const {
    board_.note(why);
    return 0;
  }
  // The 1 or 0 most exports return for a step that succeeded or not.
  static std::uint32_t flag(bool ok) { return ok ? 1u : 0u; }

  BoardContext& board_;
  HwLayer& link_;
  BoardState& state_;
  CalibrationBlock& calibration_;
};

}  // namespace kxbert
