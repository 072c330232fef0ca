// Analysis of what the scans measured: dual-Dirac decomposition and the figures
// built on it, eye measurements, the board's fast diamond and the mask test.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "analysis/bathtub_likelihood.h"
#include "analysis/vertical_bathtub_likelihood.h"
#include "analysis/eye_mask.h"
#include "core/board_part.h"

namespace kxbert {

class ErrorDetector;
class Measurements;

// What the Analysis part keeps between calls.
struct AnalysisRecord {
  // Eye level scale in mV per step against the line rate in Gb/s, c0 first.
  std::array<double, 9> levelScalePolynomial{6.495886904, 4.609947052,  -3.130113801, 0.777132962, -0.095490271,
                                             0.006382248, -0.000235087, 4.47347e-6,   -3.42852e-8};
};

class Analysis : public BoardPart {
 public:
  Analysis(BoardContext& board, ErrorDetector& detector, Measurements& measured)
      : BoardPart(board), detector_(detector), measured_(measured) {}

  // Dual-Dirac analysis of the channel's curve in the caller's arrays (1024
  // entries each, overwritten with the completed curve); on a curve the shape
  // check refuses, the stored measured points are handed back and 0 returned.
  [[nodiscard]] std::int32_t analyseBathtub(std::uint32_t channel, double* position, double* ber);
  [[nodiscard]] std::int32_t analyseVerticalBathtub(std::uint32_t channel, double* level, double* ber);
  // DJ into the first pointer, RJ into the second.
  [[nodiscard]] std::uint32_t readRjDj(std::int32_t channel, double* dj, double* rj);
  [[nodiscard]] std::uint32_t readVerticalRjDj(std::int32_t channel, double* dj, double* rj);
  // Figures at a target BER: 1 with the value, or 0 with -1 stored.
  [[nodiscard]] std::uint32_t totalJitter(std::uint32_t channel, double targetBer, double* jitterPs);
  [[nodiscard]] std::uint32_t verticalNoise(std::uint32_t channel, double targetBer, double* noiseMv);
  [[nodiscard]] std::uint32_t deepEyeWidth(std::uint32_t channel, double targetBer, double* widthPs);
  [[nodiscard]] std::uint32_t deepEyeHeight(std::uint32_t channel, double targetBer, double* heightMv);
  // Eye width and height by threshold search over the channel's last eye map:
  // left and right edge times in ps, bottom and top levels in mV.
  [[nodiscard]] std::uint32_t eyeMeasurements(std::uint32_t channel, double threshold, double* left, double* right,
                                              double* bottom, double* top);
  // The eye's width (ps) and height (mV) as the board measures them.
  [[nodiscard]] std::uint32_t fastDiamond(std::uint32_t channel, double* width, double* height);
  // The number of hits of the channel's last eye map against a mask.
  [[nodiscard]] std::int32_t maskHits(std::uint32_t channel, const analysis::MaskParameters& mask);
  // The maximum-likelihood fit of the counts of the channel's last
  // horizontal bathtub; nothing without a bathtub, a line rate or a target
  // in (0, 0.25).
  std::optional<analysis::BathtubFit> fitBathtub(std::uint32_t channel, double targetBer);
  // Another decomposition's RJ and DJ (ps) judged against those counts.
  std::optional<analysis::DecompositionTest> testBathtubDecomposition(std::uint32_t channel, double rjPs,
                                                                      double djPs);
  // The same fit of the counts of the channel's last vertical bathtub: its
  // amplitude noise and levels; nothing without a vertical bathtub.
  std::optional<analysis::VerticalBathtubFit> fitVerticalBathtub(std::uint32_t channel);
  // Millivolts per vertical step the eye-centre search converts with.
  double levelScale(std::uint32_t channel, double lineRate);
  const AnalysisRecord& kept() const { return kept_; }

 private:
  // The block whose bathtub a caller's channel reads, when it has one and a line rate.
  std::optional<std::uint32_t> bathtubChannel(std::uint32_t channel) const;

  ErrorDetector& detector_;
  Measurements& measured_;
  AnalysisRecord kept_;
};

}  // namespace kxbert
