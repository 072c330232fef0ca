// What the scans measured and the analysis made of it, per block: bathtub
// rows, vertical rows, eye maps, the eye-centre level, the decompositions and
// the eye-analysis objects. The scans write it, the analysis reads it (and
// keeps its decompositions here); a connect forgets all of it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "analysis/dual_dirac.h"
#include "analysis/eye_area_grid.h"
#include "analysis/eye_mask.h"
#include "core/channels.h"
#include "measurements/scan_buffers.h"
#include "measurements/bathtub_curve.h"

namespace kxbert {

inline constexpr std::size_t kBathtubPoints = 128;
inline constexpr std::size_t kVerticalBathtubPoints = 256;

class Measurements {
 public:
  // ---- Bathtubs
  std::array<std::array<double, kBathtubPoints>, kMaxChannels> bathtubBer{};
  std::array<std::array<double, kBathtubPoints>, kMaxChannels> bathtubPosition{};
  std::array<std::array<double, kVerticalBathtubPoints>, kMaxChannels> verticalBathtubBer{};
  std::array<std::array<double, kVerticalBathtubPoints>, kMaxChannels> verticalBathtubLevel{};  // mV
  // The last horizontal bathtub of each channel as the board counted it,
  // before any cleaning: what a fit of its counts reads.
  std::array<scans::BathtubCurve, kMaxChannels> bathtubCurve{};
  // The same of the last vertical bathtub, positions in mV.
  std::array<scans::BathtubCurve, kMaxChannels> verticalBathtubCurve{};

  // ---- Eyes
  std::array<bool, kMaxChannels> eyeCaptured{};
  // First and last row of the last eye scan holding an open cell.
  std::array<std::int32_t, kMaxChannels> eyeBottomRow{};
  std::array<std::int32_t, kMaxChannels> eyeTopRow{};
  // The eye-centre level the last eye scan of each channel found.
  std::array<double, kMaxChannels> eyeCenterLevel{};
  // The eye scale each channel had before a parallel eye scan began to
  // overwrite it column by column; restored when that scan finds no height.
  std::array<std::optional<double>, kMaxChannels> eyeScaleBeforeParallelScan;
  // The eye buffers, allocated by the first operation that needs them.
  ScanBuffers& buffers() {
    if (!buffers_) buffers_ = std::make_unique<ScanBuffers>();
    return *buffers_;
  }

  // ---- Analysis
  std::array<bool, kMaxChannels> horizontalDualDiracValid{};
  std::array<bool, kMaxChannels> verticalDualDiracValid{};
  std::array<DualDirac, kMaxChannels> horizontalDualDirac;
  std::array<DualDirac, kMaxChannels> verticalDualDirac;
  // The mask of the last mask test with its hits, and the grid of the last eye-centre search.
  analysis::EyeMask eyeMask;
  analysis::EyeAreaGrid eyeAreaGrid;

  // The check that a stored bathtub has two walls and an opening (true =
  // usable), over the first n stored points of the orientation.
  bool isBathtubShapeValid(DualDirac::Orientation orientation, std::uint32_t channel, std::int32_t n) const;
  // Drops the wall points of the first n stored points that do not fall
  // towards the opening; every point keeps its position (bathtub_cleaning.h).
  void cleanBathtubShape(DualDirac::Orientation orientation, std::uint32_t channel, std::int32_t n);

  // Nothing scanned or analysed on the board (or link) of an earlier
  // connection may be reported for a new one; the eye buffers are freed.
  void forget();

 private:
  std::unique_ptr<ScanBuffers> buffers_;
};

}  // namespace kxbert
