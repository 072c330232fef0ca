// The clock outputs of each model.
#pragma once

#include <cstdint>

#include "core/board_part.h"

namespace kxbert {

class BoardMemory;
class Receiver;
class Transmitter;
class RateControl;

// Holds references to the parts it drives: board memory for stored selections, the receiver for
// divider calibration, the transmitter for pattern words and rate control for data-channel rates;
// every one of them must outlive it.
class ClockOutputs : public BoardPart {
 public:
  ClockOutputs(BoardContext& board, BoardMemory& boardMemory, Receiver& receiver, Transmitter& transmitter,
               RateControl& rates)
      : BoardPart(board), boardMemory_(boardMemory), receiver_(receiver), transmitter_(transmitter), rates_(rates) {}

  // Model-specific entry points; each one except rateOverEight and dataChannelClock keeps its
  // selection in board memory before it writes any register.
  [[nodiscard]] std::uint32_t clockOut(std::uint32_t channel, std::int32_t setting);
  [[nodiscard]] std::uint32_t clockOut1b(std::uint32_t channel, std::int32_t divider);
  [[nodiscard]] std::uint32_t clockOut79B(std::int32_t selection);
  [[nodiscard]] std::uint32_t clockOut9775(std::int32_t selection, std::int32_t divider);
  [[nodiscard]] std::uint32_t clockOut79A(std::uint32_t source, std::uint32_t dividerA, std::uint32_t dividerB);
  [[nodiscard]] std::uint32_t clockOut8475(std::int32_t source, std::uint32_t dividerBlock, std::uint32_t sourceBlock,
                                           std::uint32_t divider);
  [[nodiscard]] std::uint32_t clockOutTdaRevB(std::uint32_t clockBlock, std::uint32_t outputBlock,
                                              std::uint32_t source);
  [[nodiscard]] std::uint32_t rateOverEight();
  [[nodiscard]] std::uint32_t dataChannelClock(std::uint32_t output, std::int32_t divider);

 private:
  // Writes the selection to channel 0 only; clockOut stores on channels 0 to 3 itself and does not
  // use this.
  [[nodiscard]] std::uint32_t saveClockOutputSelection(double selection);

  // Bound once at construction and never reseated.
  BoardMemory& boardMemory_;
  Receiver& receiver_;
  Transmitter& transmitter_;
  RateControl& rates_;
};

}  // namespace kxbert
