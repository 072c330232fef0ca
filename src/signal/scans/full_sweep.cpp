// The full sweep: 129 phase steps of one channel, each over the caller's
// own 64-bit gate.
#include <span>

#include "instance/kxbert_api.h"
#include "signal/scans/result_files.h"
#include "signal/scans/scan_pages.h"

namespace kxbert {

void KXBert_API::APIGetFullSweepBathTub(std::uint32_t channel, std::uint64_t gate, std::uint8_t byte1,
                                        std::uint8_t byte2, double* time, double* ber) {
  if (time == nullptr || ber == nullptr || channel >= kMaxChannels) return;
  // The board's gate register holds 32 bits; the BER uses the caller's whole gate.
  APISetBERCounter(static_cast<std::uint32_t>(gate));
  const std::uint32_t hardware = servedBy9101Option(channel);
  if (APIPRBSVerfication(hardware) == 0) return;

  scans::ScanPage page{};
  // The two bytes are the board's; they go out as given.
  if (!link_.sweepBlockRead(static_cast<std::uint8_t>(hardware), byte1, byte2, page)) return;

  const double step = state_.phaseStep[hardware];
  for (std::size_t i = 0; i < scans::kSweepPoints; ++i) {
    time[i] = static_cast<double>(i) * step;
    ber[i] = scans::sweepCountBer(scans::scanCount(page, 2 * i), gate);
  }
  auto& rowBer = state_.bathtubBer[hardware];
  auto& rowPosition = state_.bathtubPosition[hardware];
  for (std::size_t i = 0; i < kBathtubPoints; ++i) {
    rowBer[i] = ber[i];
    rowPosition[i] = time[i];
  }
  state_.horizontalDualDiracValid[hardware] = false;
  writeBathtubFile(scans::kBathtubFilePrefix, hardware, std::span<const double>(time, scans::kSweepPoints),
                   std::span<const double>(ber, scans::kSweepPoints));
}

}  // namespace kxbert
