// The horizontal bathtub of up to four channels at once: the board scans the
// selected channels together and hands over one page, 64 points a channel.
#include <array>
#include <optional>
#include <span>

#include "evaluation/analysis.h"
#include "memory/board_memory.h"
#include "core/board_models.h"
#include "signal/error_detector.h"
#include "measurements/bathtub_curve.h"
#include "measurements/measurements.h"
#include "measurements/scan_pages.h"
#include "scans/scans.h"

namespace kxbert {
namespace {

// The page bank for a selection: the one channel selected, or all four.
std::optional<std::uint8_t> selectionOf(const std::uint32_t* mask) {
  std::size_t selected = 0;
  std::uint8_t only = 0;
  for (std::size_t c = 0; c < scans::kParallelBathtubChannels; ++c) {
    if (mask[c] != 1) continue;
    ++selected;
    only = static_cast<std::uint8_t>(c);
  }
  if (selected == 0) return std::nullopt;
  return selected == 1 ? only : scans::kAllFourChannelsSelection;
}

}  // namespace

std::uint32_t Scans::parallelBathtub(const std::uint32_t* mask, double* time, double* ber) {
  if (mask == nullptr || time == nullptr || ber == nullptr) return refuse();
  // Nothing selected names no page to read.
  auto selection = selectionOf(mask);
  if (!selection) return 0;
  // With revision bit 6 the 9101 serves its second channel from the first.
  if (profile().channel1FromChannel0WithBit6 && state_.revisionRecord[Revision::bert1bBit6] == 1) selection = 0;

  static_cast<void>(detector_.setBerGate(detector_.kept().berGate));
  scans::ScanPage page{};
  if (!link_.scanResultRead(*selection, page)) return 0;

  struct Filled {
    std::uint32_t channel;
    std::size_t firstWord;
    std::size_t firstEntry;
  };
  std::array<std::optional<Filled>, scans::kParallelBathtubChannels> filled{};
  if (*selection == scans::kAllFourChannelsSelection) {
    for (std::uint32_t c = 0; c < scans::kParallelBathtubChannels; ++c) {
      if (mask[c] != 1) continue;
      filled[c] = Filled{c, c * scans::kWordsPerParallelChannel, c * scans::kSixtyFourStepBathtubPoints};
    }
  } else {
    filled[0] = Filled{*selection, 0, 0};
  }

  for (const auto& f : filled) {
    if (!f) continue;
    // Each channel's walls are only as good as its own lock during the scan.
    if (detector_.verifyPattern(f->channel) == 0) continue;
    auto& curve = measured_.bathtubCurve[f->channel];
    curve = scans::decodeBathtub(page, scans::BathtubPageKind::sixtyFourStep, detector_.kept().berGate,
                                 state_.phaseStep[f->channel], f->firstWord);
    for (std::size_t i = 0; i < curve.points.size(); ++i) {
      time[f->firstEntry + i] = curve.points[i].positionPs;
      ber[f->firstEntry + i] = curve.ber[i];
    }
    storeSixtyFourStepBathtub(f->channel, curve.ber);
    measured_.horizontalDualDiracValid[f->channel] = false;
  }
  return 1;
}

}  // namespace kxbert
