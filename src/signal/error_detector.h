// The error detector: pattern lock, the BER gate, the sampling point (phase and
// threshold), instant and real-time BER and the FEC counters.
#pragma once

#include <cstdint>

#include "core/board_part.h"

namespace kxbert {

class BoardMemory;
class Identity;

// What the ErrorDetector part keeps between calls.
struct ErrorDetectorRecord {
  std::uint32_t berGate = 0;
  bool berGateWritten = false;
};

class ErrorDetector : public BoardPart {
 public:
  ErrorDetector(BoardContext& board, BoardMemory& boardMemory, Identity& identity)
      : BoardPart(board), boardMemory_(boardMemory), identity_(identity) {}

  [[nodiscard]] std::uint32_t verifyPattern(std::uint32_t channel);
  [[nodiscard]] std::uint32_t setBerGate(std::uint32_t gate);
  [[nodiscard]] std::uint32_t setSamplingPoint(std::uint32_t channel, std::uint8_t phaseStep,
                                               std::uint8_t thresholdStep);
  [[nodiscard]] std::uint32_t setSamplingPointPsMv(std::uint32_t channel, std::int32_t timePs, std::int32_t offsetMv);
  // The sampling point the detector serving a caller channel holds (the block
  // setSamplingPoint writes): its phase step and threshold row.
  [[nodiscard]] std::uint32_t samplingPoint(std::uint32_t channel, std::uint8_t& phaseStep, std::uint8_t& thresholdStep);
  [[nodiscard]] std::uint32_t instantBer(double* ber);
  [[nodiscard]] std::uint32_t enableRealTimeBer(std::uint32_t mode);
  // counterA: one 48-bit count per channel; counterB: the board's one 32-bit count.
  [[nodiscard]] std::uint32_t readRealTimeBer(std::uint64_t* counterA, std::uint32_t* counterB);
  // One entry per counter group (up to four): counter A of banks 4g + 2 and
  // 4g + 1, counter B of bank g.
  [[nodiscard]] std::uint32_t readRealTimeBerFec(std::uint64_t* counterAOfBankTwo, std::uint64_t* counterAOfBankOne,
                                                 std::uint32_t* counterB);
  // Millivolts per decision-threshold step of a channel at a line rate (the
  // scans convert levels with it too).
  double verticalStepMv(std::uint32_t channel, double lineRate);
  // Millivolts per threshold step of a caller channel's sampling point, as
  // setSamplingPointPsMv divides an offset by them; 0 when the calibration
  // offers no positive step.
  double samplingThresholdStepMv(std::uint32_t channel);
  [[nodiscard]] std::uint32_t setVerticalOffset(std::uint32_t channel, std::uint8_t step);
  [[nodiscard]] std::uint32_t setVerticalOffsetMv(std::uint32_t channel, std::uint8_t offsetMv);
  const ErrorDetectorRecord& kept() const { return kept_; }

 private:
  BoardMemory& boardMemory_;
  Identity& identity_;
  ErrorDetectorRecord kept_;
};

}  // namespace kxbert
