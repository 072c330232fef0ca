// Frequency modulation of the transmit clock: its enable, frequency and
// amplitude, raw or calibrated per FM frequency band.
#include <array>
#include <cmath>

#include "memory/board_memory.h"
#include "core/stored_setting.h"
#include "memory/memory_access.h"
#include "measurements/measurements.h"
#include "stress/amplitude_codes.h"
#include "stress/jitter_boards.h"
#include "stress/stress_registers.h"
#include "stress/stressors.h"

namespace kxbert {
namespace {

constexpr double kHzPerMHz = 1e6;
// The FM settings the board keeps are those of channel 0.
constexpr std::uint32_t kFmSettingsChannel = 0;
// The FM calibration state under which the correction polynomials apply.
constexpr std::int32_t kCalibrated = 1;
// The board memory holds no state where it is not a number.
constexpr double kUncalibrated = -1.0;
constexpr std::size_t kReturnedFirst = 5;
constexpr std::size_t kLinearCoefficient = 3;
constexpr std::size_t kUpperLimit = 6;

using Row = std::array<double, CalibrationBlock::kCorrectionRowLength>;

// The FM word is in Hz and must fit its two 16-bit registers.
bool isFmWord(double hz) { return hz >= 0.0 && hz < 4294967296.0; }

}  // namespace

std::uint32_t Stressors::enableFm(std::uint16_t enable) {
  const std::uint16_t reg = stress::canModulateFrequency(profile(), state_) ? stress::kFmEnableJitterBoard : stress::kFmEnable;
  return link_.registerWrite(0, reg, enable) ? 1 : 0;
}

std::uint32_t Stressors::setFmFrequency(double frequencyMHz) {
  const double hz = frequencyMHz * kHzPerMHz;
  if (!isFmWord(hz)) return 0;
  const auto word = static_cast<std::uint32_t>(hz);
  if (!board::writeWord32(link_, 0, stress::kFmFrequency, word, board::WordOrder::highFirst)) return 0;
  return boardMemory_.writeStoredSetting(kFmSettingsChannel, StoredSetting::fmFrequency, hz);
}

std::uint32_t Stressors::setFmAmplitude(std::int32_t code) {
  // A board without frequency modulation has nothing to set.
  if (!stress::canModulateFrequency(profile(), state_)) return 0;
  if (kept_.fmCalibrationEnabled && kept_.fmCalibrationState == kCalibrated) {
    if (boardMemory_.writeStoredSetting(kFmSettingsChannel, StoredSetting::fmAmplitude, code) == 0) return 0;
    double hz = 0.0;
    if (boardMemory_.storedSetting(kFmSettingsChannel, StoredSetting::fmFrequency, &hz) == 0) return 0;
    const std::size_t band = stress::fmFrequencyBand(hz / kHzPerMHz);
    const std::int32_t corrected = stress::fmCorrection(calibration_.fmCorrection(band), code);
    return link_.registerWrite(0, stress::kFmAmplitude, stress::amplitudeCode(corrected)) ? 1 : 0;
  }
  const auto raw = static_cast<std::uint16_t>(code);
  if (!link_.registerWrite(0, stress::kFmAmplitude, raw)) return 0;
  if (boardMemory_.writeStoredSetting(kFmSettingsChannel, StoredSetting::fmAmplitude, code) == 0) return 0;
  // The modulator's least amplitude code is 1: it settles on 1 for a code of 0.
  return link_.registerWrite(0, stress::kFmAmplitude, code == 0 ? 1 : raw) ? 1 : 0;
}

std::uint32_t Stressors::loadFmDefaultCalibration() {
  // The identity polynomial over the whole code range.
  for (std::size_t band = 0; band < CalibrationBlock::kFmBands; ++band) {
    const auto row = calibration_.fmCorrection(band);
    std::fill(row.begin(), row.end(), 0.0);
    row[kLinearCoefficient] = 1.0;
    row[kUpperLimit] = stress::kMaxAmplitudeCode;
  }
  return 1;
}

std::uint32_t Stressors::saveFmCalibration(double state, const double* values) {
  if (values == nullptr) return refuse();
  if (boardMemory_.writeMemoryWord(stress::kFmState, state) == 0) return 0;
  for (std::size_t band = 0; band < CalibrationBlock::kFmBands; ++band) {
    for (std::size_t k = 0; k < CalibrationBlock::kCorrectionRowLength; ++k) {
      const auto address = static_cast<std::uint32_t>(stress::kFmTable + stress::kCalibrationBandStride * band + 8 * k);
      if (boardMemory_.writeMemoryWord(address, values[CalibrationBlock::kCorrectionRowLength * band + k]) == 0)
        return 0;
    }
  }
  return 1;
}

std::uint32_t Stressors::enableFmCalibration(double* values) {
  if (values == nullptr) return refuse();
  // Everything is read before anything is kept: a page that does not arrive
  // leaves the calibration as it was.
  memory::Page page{};
  if (!memory::readPage(link_, stress::kFmState, page)) return 0;
  double fmState = memory::doubleAt(page, 0);
  if (std::isnan(fmState)) fmState = kUncalibrated;
  std::array<Row, CalibrationBlock::kFmBands> rows{};
  for (std::size_t band = 0; band < rows.size(); ++band) {
    const auto address = static_cast<std::uint32_t>(stress::kFmTable + stress::kCalibrationBandStride * band);
    if (!memory::readPage(link_, address, page)) return 0;
    for (std::size_t k = 0; k < rows[band].size(); ++k) rows[band][k] = memory::doubleAt(page, k);
  }
  kept_.fmCalibrationState = stress::truncatedToInt32(fmState);
  kept_.fmCalibrationEnabled = true;
  for (std::size_t band = 0; band < rows.size(); ++band) {
    const auto row = calibration_.fmCorrection(band);
    std::copy(rows[band].begin(), rows[band].end(), row.begin());
    values[2 * band] = rows[band][kReturnedFirst];
    values[2 * band + 1] = rows[band][kReturnedFirst + 1];
  }
  return static_cast<std::uint32_t>(kept_.fmCalibrationState);
}

std::uint32_t Stressors::disableFmCalibration() {
  kept_.fmCalibrationEnabled = false;
  return 1;
}

}  // namespace kxbert
