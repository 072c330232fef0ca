// The jitter stressors: SJ and PM, RJ, BUJ, AM, the dynamic stressers, frequency
// modulation and the VCO, with their optimized (calibrated) amplitude modes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/board_part.h"

namespace kxbert {

// Both are held only by reference in Stressors, so a declaration is enough here.
class BoardMemory;
class Measurements;

// What the Stressors part keeps between calls.
struct StressorsRecord {
  // Calibrated amplitudes in use; the calibration itself is in the calibration block.
  std::array<bool, kMaxChannels> sjOptimized{};
  // Set per channel when that channel's RJ uses its calibration. If the flag is set but the state
  // is not calibrated, the raw code goes to the block of the caller's channel number.
  std::array<bool, kMaxChannels> pmrjOptimized{};
  std::array<bool, kMaxChannels> bujOptimized{};
  bool fmCalibrationEnabled = false;
  std::int32_t fmCalibrationState = 0;
  // Operations that make several register accesses clear it and OR each result in.
  std::uint8_t statusAccumulator = 0;
};

// The uint32 results are success flags. For example, setPmFrequency returns 0 for a frequency
// outside 0 to 100 MHz, or 0 to 500 MHz on a wide-band modulator. It returns 1 after storing the
// value and writing it in Hz, low half first.
class Stressors : public BoardPart {
 public:
  // Where one optimizable stressor (SJ, PMRJ, BUJ) keeps its flag, calibration
  // and registers (stress/stressors.h).
  struct Stressor;

  // Keeps references only, so the board memory and measurements must outlive this part.
  Stressors(BoardContext& board, BoardMemory& boardMemory, Measurements& measured)
      : BoardPart(board), boardMemory_(boardMemory), measured_(measured) {}

  [[nodiscard]] std::uint32_t enableAm(std::uint32_t channel, std::int32_t enable);
  [[nodiscard]] std::uint32_t setAmRjAmplitude(std::uint32_t channel, double amplitude);
  // Enabling restores the stored SJ amplitude and returns 0 if none can be read. Disabling writes
  // code 0 to the SJ amplitude register.
  [[nodiscard]] std::uint32_t enablePm(std::uint32_t channel, std::int32_t enable);
  // The channel is signed, so negative values are refused. The block comes from the mapped rule
  // without the 7126 option, because the common enable does not move with it.
  [[nodiscard]] std::uint32_t enableSjRjBuj(std::int32_t channel, std::int32_t enable);
  [[nodiscard]] std::uint32_t setPmFrequency(std::uint32_t channel, double frequencyMHz);
  [[nodiscard]] std::uint32_t setSjAmplitude(std::uint32_t channel, double amplitude);
  // Clears the stored PMRJ amplitude to 0 before the enable write, whether enabling or disabling.
  [[nodiscard]] std::uint32_t enablePmRj(std::uint32_t channel, std::int32_t enable);
  [[nodiscard]] std::uint32_t setPmRjAmplitude(std::uint32_t channel, double amplitude);
  [[nodiscard]] std::uint32_t optimizeSj(std::uint32_t channel, double* values);
  [[nodiscard]] std::uint32_t unoptimizeSj(std::int32_t channel);
  [[nodiscard]] std::uint32_t optimizePmRj(std::uint32_t channel, double* values);
  [[nodiscard]] std::uint32_t unoptimizePmRj(std::int32_t channel);
  [[nodiscard]] std::uint32_t enableBuj(std::uint32_t channel, std::int32_t enable);
  [[nodiscard]] std::uint32_t setBujFrequency(std::uint32_t channel, std::uint32_t code);
  [[nodiscard]] std::uint32_t setBujAmplitude(std::uint32_t channel, std::int32_t code, std::uint32_t band);
  [[nodiscard]] std::uint32_t optimizeBuj(std::uint32_t channel, double* values);
  [[nodiscard]] std::uint32_t unoptimizeBuj(std::int32_t channel);
  [[nodiscard]] std::uint32_t saveBujCalibration(std::uint32_t channel, double state, const double* values);
  [[nodiscard]] std::uint32_t loadDynamicStressers(const std::uint16_t* values);
  [[nodiscard]] std::uint32_t enableDynamicStressers(std::uint16_t parameter1, std::uint16_t parameter2,
                                                     std::uint16_t parameter3, std::uint32_t mode);
  [[nodiscard]] std::uint32_t enableFm(std::uint16_t enable);
  [[nodiscard]] std::uint32_t setFmFrequency(double frequencyMHz);
  [[nodiscard]] std::uint32_t setFmAmplitude(std::int32_t code);
  [[nodiscard]] std::uint32_t loadFmDefaultCalibration();
  [[nodiscard]] std::uint32_t saveFmCalibration(double state, const double* values);
  [[nodiscard]] std::uint32_t enableFmCalibration(double* values);
  [[nodiscard]] std::uint32_t disableFmCalibration();
  // The word is MHz × 100000, truncated: 2500 MHz gives 250000000. A word outside 0 to 2147483647
  // is refused, and FM is enabled before any VCO write.
  [[nodiscard]] std::uint32_t setVcoFrequency(double frequencyMHz);
  // Writes the lock request to register 1047 of block 0 and returns 1 only if that write
  // succeeded.
  [[nodiscard]] std::uint32_t vcoLocked();
  // Returns the channel's measured eye centre level, or 0.0 for a channel past the last.
  double phaseShift(std::uint32_t channel);
  // Returns nullopt for a channel of kMaxChannels or more. Otherwise it gives the block under the
  // mapped-then-7126-option rule.
  std::optional<std::uint16_t> stressorBlock(std::uint32_t channel) const;
  // A non-finite amplitude is refused. On a wide-band modulator that reads 0xFACE from register
  // 29, an SJ of 3000 becomes 1955. An uncalibrated SJ of 2500, not in the table, becomes
  // 0.836428571428555 × 2500 − 588.238 ≈ 1502.8.
  [[nodiscard]] std::uint32_t setPhaseModulatorAmplitude(const Stressor& stressor, std::uint32_t channel,
                                                         double amplitude);
  [[nodiscard]] std::uint32_t loadStressorCalibration(const Stressor& stressor, std::uint32_t channel, double* values);
  [[nodiscard]] std::uint32_t leaveStressorCalibration(const Stressor& stressor, std::int32_t channel);
  // Read-only view of the per-channel optimized flags and the FM calibration fields.
  const StressorsRecord& kept() const { return kept_; }

 private:
  BoardMemory& boardMemory_;
  Measurements& measured_;
  StressorsRecord kept_;
};

}  // namespace kxbert
