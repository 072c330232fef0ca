// The optimized (calibrated) amplitude modes of SJ, PMRJ and BUJ: loading a
// channel's correction polynomials from board memory, leaving the mode, and
// saving the BUJ calibration.
#include <array>
#include <cmath>

#include "memory/board_memory.h"
#include "memory/memory_access.h"
#include "measurements/measurements.h"
#include "stress/amplitude_codes.h"
#include "stress/stressors.h"
#include "stress/stressor_table.h"

namespace kxbert {
namespace {

// The two doubles of each band the host gets back.
constexpr std::size_t kReturnedFirst = 5;
constexpr std::size_t kReturnedPerBand = 2;
// A state that is not a number marks a channel that was never calibrated.
constexpr double kUncalibrated = -1.0;

using Row = std::array<double, CalibrationBlock::kCorrectionRowLength>;

}  // namespace

std::uint32_t Stressors::loadStressorCalibration(const Stressor& stressor, std::uint32_t channel, double* values) {
  if (values == nullptr || channel >= kMaxChannels) return refuse();
  // Everything is read before anything is kept: a page that does not arrive
  // leaves the mode and the calibration as they were.
  memory::Page page{};
  if (!memory::readPage(link_, stressor.statePage(channel), page)) return 0;
  double calibrationState = memory::doubleAt(page, stressor.stateIndex(channel));
  if (std::isnan(calibrationState)) calibrationState = kUncalibrated;
  std::array<Row, CalibrationBlock::kCorrectionBands> rows{};
  for (std::size_t band = 0; band < stressor.bands; ++band) {
    if (!memory::readPage(link_, stressor.bandAddress(channel, band), page)) return 0;
    for (std::size_t k = 0; k < rows[band].size(); ++k) rows[band][k] = memory::doubleAt(page, k);
  }
  // The caller's channel number, not its register block, names the calibration.
  (calibration_.*stressor.calibrationState)(channel) = calibrationState;
  (kept_.*stressor.optimized)[channel] = true;
  for (std::size_t band = 0; band < stressor.bands; ++band) {
    const auto row = (calibration_.*stressor.correction)(channel, band);
    std::copy(rows[band].begin(), rows[band].end(), row.begin());
    values[kReturnedPerBand * band] = rows[band][kReturnedFirst];
    values[kReturnedPerBand * band + 1] = rows[band][kReturnedFirst + 1];
  }
  return static_cast<std::uint32_t>(stress::truncatedToInt32(calibrationState));
}

std::uint32_t Stressors::leaveStressorCalibration(const Stressor& stressor, std::int32_t channel) {
  if (channel < 0 || channel >= static_cast<std::int32_t>(kMaxChannels)) return 0;
  (kept_.*stressor.optimized)[static_cast<std::size_t>(channel)] = false;
  return 1;
}

std::uint32_t Stressors::optimizeSj(std::uint32_t channel, double* values) {
  return loadStressorCalibration(stress::kSinusoidalJitter, channel, values);
}

std::uint32_t Stressors::unoptimizeSj(std::int32_t channel) {
  return leaveStressorCalibration(stress::kSinusoidalJitter, channel);
}

std::uint32_t Stressors::optimizePmRj(std::uint32_t channel, double* values) {
  return loadStressorCalibration(stress::kRandomJitter, channel, values);
}

std::uint32_t Stressors::unoptimizePmRj(std::int32_t channel) {
  return leaveStressorCalibration(stress::kRandomJitter, channel);
}

std::uint32_t Stressors::optimizeBuj(std::uint32_t channel, double* values) {
  return loadStressorCalibration(stress::kBoundedUncorrelatedJitter, channel, values);
}

std::uint32_t Stressors::unoptimizeBuj(std::int32_t channel) {
  return leaveStressorCalibration(stress::kBoundedUncorrelatedJitter, channel);
}

std::uint32_t Stressors::saveBujCalibration(std::uint32_t channel, double state, const double* values) {
  if (values == nullptr || channel >= kMaxChannels) return refuse();
  const auto& buj = stress::kBoundedUncorrelatedJitter;
  if (boardMemory_.writeMemoryWord(buj.statePage(channel), state) == 0) return 0;
  for (std::size_t band = 0; band < buj.bands; ++band) {
    for (std::size_t k = 0; k < CalibrationBlock::kCorrectionRowLength; ++k) {
      const double value = values[CalibrationBlock::kCorrectionRowLength * band + k];
      if (boardMemory_.writeMemoryWord(buj.bandAddress(channel, band) + 8 * static_cast<std::uint32_t>(k), value) ==
          0) {
        return 0;
      }
    }
  }
  return 1;
}

}  // namespace kxbert
