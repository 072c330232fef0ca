// Conversions through the board's calibration: skew and the EQL amplitude steps.
#pragma once

#include <cstdint>

#include "core/board_part.h"

namespace kxbert {

class Identity;

class Conversions : public BoardPart {
 public:
  Conversions(BoardContext& board, Identity& identity) : BoardPart(board), identity_(identity) {}

  // A nonzero direction turns unit intervals into skew steps and zero turns steps into unit
  // intervals; a bad channel or a channel without a usable line rate gives 0.
  double convertSkew(std::uint32_t channel, std::uint32_t direction, double value);
  double eqlStepToMv(std::uint32_t channel, std::uint32_t step, double lineRate);
  double eqlMvToStep(std::uint32_t channel, std::uint32_t millivolts, double lineRate);
  double eqlHvStepToMv(std::uint32_t channel, std::uint32_t step, double lineRate);
  double eqlHvMvToStep(std::uint32_t channel, std::uint32_t millivolts, double lineRate);

 private:
  // A reference, so the Identity must outlive this object; convertSkew asks it for the driver
  // revision on each call that needs it.
  Identity& identity_;
};

}  // namespace kxbert
