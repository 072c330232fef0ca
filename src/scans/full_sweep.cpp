// The full sweep: 129 phase steps of one channel, each over the caller's
// own 64-bit gate.
#include <span>

#include "evaluation/analysis.h"
#include "memory/board_memory.h"
#include "signal/error_detector.h"
#include "measurements/bathtub_curve.h"
#include "measurements/measurements.h"
#include "scans/result_files.h"
#include "measurements/scan_pages.h"
#include "scans/scans.h"

namespace kxbert {

void Scans::fullSweepBathtub(std::uint32_t channel, std::uint64_t gate, std::uint8_t byte1, std::uint8_t byte2,
                             double* time, double* ber) {
  if (time == nullptr || ber == nullptr || channel >= kMaxChannels) return;
  // The board's gate register holds 32 bits; the BER uses the caller's whole gate.
  static_cast<void>(detector_.setBerGate(static_cast<std::uint32_t>(gate)));
  const std::uint32_t hardware = blockOf(channel, ChannelRule::option9101Only).number;
  if (detector_.verifyPattern(hardware) == 0) return;

  scans::ScanPage page{};
  // The two bytes are the board's; they go out as given.
  if (!link_.sweepBlockRead(static_cast<std::uint8_t>(hardware), byte1, byte2, page)) return;

  auto& curve = measured_.bathtubCurve[hardware];
  curve = scans::decodeBathtub(page, scans::BathtubPageKind::fullSweep, gate, state_.phaseStep[hardware]);
  for (std::size_t i = 0; i < scans::kSweepPoints; ++i) {
    time[i] = curve.points[i].positionPs;
    ber[i] = curve.ber[i];
  }
  auto& rowBer = measured_.bathtubBer[hardware];
  auto& rowPosition = measured_.bathtubPosition[hardware];
  for (std::size_t i = 0; i < kBathtubPoints; ++i) {
    rowBer[i] = ber[i];
    rowPosition[i] = time[i];
  }
  measured_.horizontalDualDiracValid[hardware] = false;
  static_cast<void>(writeBathtubFile(scans::kBathtubFilePrefix, hardware,
                                     std::span<const double>(time, scans::kSweepPoints),
                                     std::span<const double>(ber, scans::kSweepPoints)));
}

}  // namespace kxbert
