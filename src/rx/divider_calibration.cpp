// The receivers' clock dividers: the calibration value the board measures
// for a rate, and the FPGA's clock-output divider.
#include <cmath>

#include "memory/board_memory.h"
#include "core/board_models.h"
#include "rx/receiver.h"
#include "rx/rx_registers.h"

namespace kxbert {

std::uint32_t Receiver::readDividerCalibration(std::uint16_t block, double lineRate) {
  // The 9775 keeps its calibration for the two standard rates in board memory.
  if (profile().dividerCalibrationInMemory && (lineRate == 10.3125 || lineRate == 25.78125)) {
    std::uint32_t word = 0;
    return boardMemory_.readDividerCalibrationWord(block, lineRate, &word) != 0 ? word : 0;
  }
  if (!std::isfinite(lineRate) || lineRate < 0.0 || lineRate > 1e6) return refuse();
  const auto rateCode = static_cast<std::uint16_t>(static_cast<std::int64_t>(lineRate * 1000.0) & 0xFFFF);
  std::uint16_t calibration = 0;
  if (!link_.registerWrite(block, rx::kDividerCalibrationRate, rateCode) ||
      !link_.registerRead(block, rx::kDividerCalibrationValue, calibration)) {
    return 0;  // no calibration: callers fall back to the rate band's divider
  }
  return calibration;
}

std::uint32_t Receiver::clockOutputDivider(std::uint16_t block, std::uint32_t write, std::uint32_t* value) {
  if (value == nullptr) return refuse();
  std::uint16_t divider = write != 0 ? static_cast<std::uint16_t>(*value) : 0;
  const std::uint32_t ok = link_.registerAccess(write != 0 ? 1 : 0, block, rx::kFpgaClockOutputDivider, &divider);
  if (ok != 0 && write == 0) *value = divider;
  return ok;
}

}  // namespace kxbert
