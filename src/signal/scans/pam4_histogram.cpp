// A PAM4 channel's level histogram and its signal-to-noise figure, both
// measured by the board.
#include <chrono>
#include <span>

#include "instance/kxbert_api.h"
#include "signal/scans/eye_pages.h"
#include "signal/scans/result_files.h"

namespace kxbert {
std::uint32_t KXBert_API::APIGetPam4Histogram(std::uint32_t channel, double* level, double* count) {
  if (level == nullptr || count == nullptr) return 0;
  const auto hardware = hardwareChannel(channel);
  if (!hardware || *hardware >= kMaxChannels) return 0;
  scans::CapturePage page{};
  // A page that did not arrive leaves the caller's arrays as they were.
  if (!link_.scanResultRead(static_cast<std::uint8_t>(*hardware), page)) return 0;

  for (std::size_t bin = 0; bin < scans::kPam4HistogramBins; ++bin) {
    level[bin] = scans::pam4BinLevel(bin);
    count[bin] = scans::pam4BinCount(page, bin);
  }
  if (!state_.saveScanFiles) return 1;
  const std::string path = scans::resultFileName(state_.scanFileDirectory, scans::kHistogramFilePrefix, *hardware,
                                                 scans::ResultFileTimeStamp(std::chrono::system_clock::now()));
  return scans::writePointFile(path, std::span<const double>(level, scans::kPam4HistogramBins),
                               std::span<const double>(count, scans::kPam4HistogramBins))
             ? 1
             : 0;
}

std::uint32_t KXBert_API::APIGetPam4SignalToNoiseRatio(std::uint32_t channel, double* snr) {
  if (snr == nullptr || channel >= kMaxChannels) return 0;
  // The board keeps the figure per register block; the caller names the block.
  std::uint16_t tenths = 0;
  if (!link_.registerRead(static_cast<std::uint16_t>(channel), scans::kPam4SnrRegister, tenths)) {
    return recordAccessStatus(false);
  }
  *snr = scans::pam4SnrDb(tenths);
  return recordAccessStatus(true);
}

}  // namespace kxbert
