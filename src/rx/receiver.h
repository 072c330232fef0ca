// The receivers: DFE and CTLE, equalizer registers, adaptive tuning, loopbacks and the
// divider calibration of the receive clock.
#pragma once

#include <cstdint>

#include "core/board_part.h"

namespace kxbert {

class BoardMemory;

// Keeps a reference to board memory, where DFE and loopback settings are stored, so that memory
// must outlive it.
class Receiver : public BoardPart {
 public:
  Receiver(BoardContext& board, BoardMemory& boardMemory) : BoardPart(board), boardMemory_(boardMemory) {}

  [[nodiscard]] std::uint32_t enableDfe(std::uint32_t channel, std::uint32_t enable);
  [[nodiscard]] std::uint32_t setDfeValue(std::uint32_t channel, std::int32_t value);
  [[nodiscard]] std::uint32_t writeEqualizerRegister(std::uint16_t block, std::uint16_t reg, std::uint16_t value);
  [[nodiscard]] std::uint32_t readEqualizerRegister(std::uint16_t block, std::uint16_t reg, std::uint16_t* value);
  // Only 1 turns loopback on; any other value turns it off but is still stored as given.
  [[nodiscard]] std::uint32_t enableInternalLoopback(std::int32_t enable);
  void setConnectionStatus(std::int32_t channel, std::uint8_t status);
  [[nodiscard]] std::uint32_t setCtle(std::uint16_t bank, double ctle);
  [[nodiscard]] std::uint32_t coarseTuning(std::uint16_t bank);
  [[nodiscard]] std::uint32_t haltTuning(std::uint16_t bank);
  [[nodiscard]] std::uint32_t fineTuning(std::uint16_t bank);
  [[nodiscard]] std::uint32_t continuousTuning(std::uint16_t bank);
  // A nonzero write sends *value; zero reads into *value. A null pointer refuses.
  [[nodiscard]] std::uint32_t clockOutputDivider(std::uint16_t block, std::uint32_t write, std::uint32_t* value);
  [[nodiscard]] std::uint32_t enableDeepSystemLoopback();
  [[nodiscard]] std::uint32_t disableDeepSystemLoopback();
  // Returns 0 when no calibration is available.
  [[nodiscard]] std::uint32_t readDividerCalibration(std::uint16_t block, double lineRate);

 private:
  // Writes the register number and then the value into the bank; the value is skipped if the
  // number write fails.
  [[nodiscard]] std::uint32_t writeDeviceRegisterByHost(std::uint16_t bank, std::uint16_t reg, std::uint16_t value);
  [[nodiscard]] std::uint32_t setDeepSystemLoopback(bool enable);

  BoardMemory& boardMemory_;
};

}  // namespace kxbert
