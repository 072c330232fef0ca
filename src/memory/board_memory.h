// Board memory: the settings the host stored per channel, the calibration values the
// board keeps (loaded at connect, saved by calibration runs) and single memory words.
#pragma once

#include <cstdint>

#include "core/stored_setting.h"
#include "core/board_part.h"

namespace kxbert {

class BoardMemory : public BoardPart {
 public:
  explicit BoardMemory(BoardContext& board) : BoardPart(board) {}

  // A stored setting of a caller's channel, by number as the monitor export takes it.
  [[nodiscard]] std::uint32_t monitor(std::uint8_t channel, std::uint8_t setting, double* value);
  // The same by name: settings are stored per channel number, not per
  // register block; only the 7126's shared channel is redirected.
  [[nodiscard]] std::uint32_t storedSetting(std::uint32_t channel, StoredSetting setting, double* value);
  [[nodiscard]] std::uint32_t readStoredChannelSetting(std::uint32_t hardwareChannel, StoredSetting setting,
                                                       double* value);
  [[nodiscard]] std::uint32_t APILoadDefaultCalibration();
  [[nodiscard]] std::uint32_t loadCalibration();
  [[nodiscard]] std::uint32_t readCalibration(double* values);
  [[nodiscard]] std::uint8_t saveCalibration(std::uint32_t channel, std::int32_t kind, const double* values);
  [[nodiscard]] std::uint8_t saveSjCalibration(std::uint32_t channel, double scalar, const double* table);
  [[nodiscard]] std::uint8_t savePmRjCalibration(std::uint32_t channel, double scalar, const double* table);
  [[nodiscard]] std::uint32_t writeStoredSetting(std::uint32_t channel, StoredSetting setting, double value);
  // Keeps a setting for a later restore as part of an operation that then
  // writes the board's register itself: a setting that could not be kept
  // does not fail the operation (a lost link fails the register write after it).
  void keepSetting(std::uint32_t channel, StoredSetting setting, double value) {
    static_cast<void>(writeStoredSetting(channel, setting, value));
  }
  [[nodiscard]] std::uint32_t writeMemoryWord(std::uint32_t address, double value);
  [[nodiscard]] std::uint32_t readMemoryWord(std::int32_t address, std::uint16_t* value);
  [[nodiscard]] std::uint32_t saveDividerCalibrationForRate(std::uint16_t kind, double lineRate, std::uint32_t value);
  [[nodiscard]] std::uint32_t readDividerCalibrationWord(std::uint16_t index, double lineRate, std::uint32_t* word);

 private:
  // Board-memory range (first, end) of the amplitude polynomials this model keeps.
  std::pair<std::uint32_t, std::uint32_t> amplitudeCalibrationChannels() const;
};

}  // namespace kxbert
