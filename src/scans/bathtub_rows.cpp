// What every horizontal and vertical bathtub does with its result: the rows
// the instance keeps for the analysis, and the file when files are on.
#include <chrono>

#include "evaluation/analysis.h"
#include "memory/board_memory.h"
#include "signal/error_detector.h"
#include "measurements/measurements.h"
#include "scans/result_files.h"
#include "measurements/scan_pages.h"
#include "scans/scans.h"

namespace kxbert {

void Scans::storeSixtyFourStepBathtub(std::uint32_t hardware, std::span<const double> ber) {
  auto& rowBer = measured_.bathtubBer[hardware];
  auto& rowPosition = measured_.bathtubPosition[hardware];
  rowBer.fill(0.0);
  rowPosition.fill(0.0);
  const double step = state_.phaseStep[hardware];
  const std::size_t points = std::min(ber.size(), scans::kSixtyFourStepBathtubPoints);
  for (std::size_t i = 0; i < points; ++i) {
    rowBer[i] = ber[i];
    rowPosition[i] = static_cast<double>(i) * step;
  }
  // The shape check and the analysis read 65 entries of these rows. Phase
  // step 64 is step 0 of the next unit interval, the same crossing: its BER
  // closes the right wall, where a 0 would read as an opening.
  if (points == scans::kSixtyFourStepBathtubPoints) {
    rowBer[points] = ber[0];
    rowPosition[points] = static_cast<double>(points) * step;
  }
}

bool Scans::writeBathtubFile(const char* prefix, std::uint32_t hardware, std::span<const double> axis,
                             std::span<const double> ber) {
  if (!state_.saveScanFiles) return true;
  const std::string path = scans::resultFileName(state_.scanFileDirectory, prefix, hardware,
                                                 scans::ResultFileTimeStamp(std::chrono::system_clock::now()));
  return scans::writePointFile(path, axis, ber);
}

}  // namespace kxbert
