// Restore: replaying what the board stored after a power cycle.
#pragma once

#include <cstdint>

#include "core/board_part.h"

namespace kxbert {

// Restore keeps references to the parts it replays through and owns none of them, so each of them
// must outlive it.
class BoardMemory;
class Transmitter;
class Stressors;
class Receiver;
class ClockOutputs;
class RateControl;

class Restore : public BoardPart {
 public:
  Restore(BoardContext& board, BoardMemory& boardMemory, Transmitter& transmitter, Stressors& stressors,
          Receiver& receiver, ClockOutputs& clockOutputs, RateControl& rates)
      : BoardPart(board),
        boardMemory_(boardMemory),
        transmitter_(transmitter),
        stressors_(stressors),
        receiver_(receiver),
        clockOutputs_(clockOutputs),
        rates_(rates) {}

  // Returns 1 only when every stored setting could be read and the line rate was configured again;
  // a replayed operation that refuses its value does not change the result.
  [[nodiscard]] std::uint32_t restoreAll();

 private:
  BoardMemory& boardMemory_;
  Transmitter& transmitter_;
  Stressors& stressors_;
  Receiver& receiver_;
  ClockOutputs& clockOutputs_;
  RateControl& rates_;
};

}  // namespace kxbert
