// A PAM4 channel's level histogram and its signal-to-noise figure, both
// measured by the board.
#include <chrono>
#include <span>

#include "evaluation/analysis.h"
#include "memory/board_memory.h"
#include "signal/error_detector.h"
#include "measurements/eye_pages.h"
#include "measurements/measurements.h"
#include "scans/result_files.h"
#include "scans/scans.h"

namespace kxbert {
std::uint32_t Scans::pam4Histogram(std::uint32_t channel, double* level, double* count) {
  if (level == nullptr || count == nullptr) return refuse();
  const auto hardware = resolve(channel, ChannelRule::fullResolution);
  if (!hardware || hardware->number >= kMaxChannels) return refuse();
  scans::CapturePage page{};
  // A page that did not arrive leaves the caller's arrays as they were.
  if (!link_.scanResultRead(static_cast<std::uint8_t>(hardware->number), page)) return 0;

  for (std::size_t bin = 0; bin < scans::kPam4HistogramBins; ++bin) {
    level[bin] = scans::pam4BinLevel(bin);
    count[bin] = scans::pam4BinCount(page, bin);
  }
  if (!state_.saveScanFiles) return 1;
  const std::string path =
      scans::resultFileName(state_.scanFileDirectory, scans::kHistogramFilePrefix, hardware->number,
                            scans::ResultFileTimeStamp(std::chrono::system_clock::now()));
  return scans::writePointFile(path, std::span<const double>(level, scans::kPam4HistogramBins),
                               std::span<const double>(count, scans::kPam4HistogramBins))
             ? 1
             : 0;
}

std::uint32_t Scans::pam4SignalToNoiseRatio(std::uint32_t channel, double* snr) {
  if (snr == nullptr || channel >= kMaxChannels) return refuse();
  // The board keeps the figure per register block; the caller names the block.
  std::uint16_t tenths = 0;
  if (!link_.registerRead(static_cast<std::uint16_t>(channel), scans::kPam4SnrRegister, tenths)) {
    return flag(false);
  }
  *snr = scans::pam4SnrDb(tenths);
  return flag(true);
}

}  // namespace kxbert
