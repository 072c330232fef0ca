// Scans: bathtubs (ordinary, parallel, full sweep, vertical), eye maps (ordinary, 64-step,
// parallel), the eye-centre search, the eye scale and the PAM4 histogram. What they
// measure is kept in the measurements for the analysis.
//
// A scan writes its gate and sampling point without checking each write: a
// register write fails only with the link, and the page read that follows
// then fails too, which the scan does check.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/board_part.h"

namespace kxbert {

class BoardMemory;
class ErrorDetector;
class Analysis;
class Measurements;

class Scans : public BoardPart {
 public:
  Scans(BoardContext& board, BoardMemory& boardMemory, ErrorDetector& detector, Analysis& analysis,
        Measurements& measured)
      : BoardPart(board), boardMemory_(boardMemory), detector_(detector), analysis_(analysis), measured_(measured) {}

  // Time (ps) and BER of 129 points (64 on boards 7883, 9775, 9101); 1 also
  // when the pattern is not locked (outputs untouched) or the curve is not
  // usable (no file), 0 when the file cannot be written or the page not read.
  [[nodiscard]] std::uint32_t bathtub(std::uint32_t channel, double* time, double* ber);
  // Up to four channels' 64 points in one page, channel c from entry 64c of
  // arrays of 256 when several are selected; 1 when the page was read.
  [[nodiscard]] std::uint32_t parallelBathtub(const std::uint32_t* mask, double* time, double* ber);
  void fullSweepBathtub(std::uint32_t channel, std::uint64_t gate, std::uint8_t byte1, std::uint8_t byte2, double* time,
                        double* ber);
  // Level (mV) and BER of 256 rows.
  void verticalBathtub(std::uint32_t channel, std::uint8_t setting, double* voltage, double* ber);
  // Eye maps of 256 rows x 128 columns (x 64 on boards 7883, 9775, 9101),
  // row-major, into caller arrays of 32768 entries; 0 when the board has no
  // eye data (the outputs then read BER 1.0 everywhere).
  [[nodiscard]] std::uint32_t eye(std::uint32_t channel, double* time, double* voltage, double* ber);
  // One column of up to four channels' maps (channel c from entry 32768c, or
  // 16384c on the 64-column boards); columns beyond the map are refused.
  [[nodiscard]] std::uint32_t parallelEyeColumn(const std::uint32_t* mask, std::uint32_t column, double* time,
                                                double* voltage, double* ber);
  // 1 when the scale was written (64-column boards only).
  [[nodiscard]] std::uint32_t eyeScale(std::int32_t channel, double* mvPerRow);
  [[nodiscard]] std::uint32_t pam4Histogram(std::uint32_t channel, double* level, double* count);
  [[nodiscard]] std::uint32_t pam4SignalToNoiseRatio(std::uint32_t channel, double* snr);
  // Finds the eye's vertical centre in the arrays an eye scan handed out,
  // moves the sampling point there and returns the centre in vertical steps.
  double eyeCenterSearch(std::uint32_t channel, const double* position, const double* level, const double* value);

 private:
  // Stores a 64-step board's points in the channel's rows, with entry 64
  // (the next crossing) and zeros after it.
  void storeSixtyFourStepBathtub(std::uint32_t hardware, std::span<const double> ber);
  // The "BathTub_"/"VerticalBathTub_" file of a scan when files are on;
  // false only when one was due and could not be written.
  [[nodiscard]] bool writeBathtubFile(const char* prefix, std::uint32_t hardware, std::span<const double> axis,
                                      std::span<const double> ber);
  [[nodiscard]] std::uint32_t getOrdinaryEye(std::uint32_t hardware, double* time, double* voltage, double* ber);
  [[nodiscard]] std::uint32_t getSixtyFourStepEye(std::uint32_t hardware, double* time, double* voltage, double* ber);
  void completeEyeScan(std::uint32_t hardware, const double* time, const double* voltage, const double* ber,
                       std::size_t cells);
  // The channel's eye scale (returned too) from the open rows of its
  // 64-column map; left as it was before the scan when the eye has no height
  // or the amplitude could not be read.
  std::optional<double> measureEyeScale(std::uint32_t hardware, std::optional<double> amplitudeMv,
                                        std::span<const double> ber64, double scaleBeforeScan);

  BoardMemory& boardMemory_;
  ErrorDetector& detector_;
  Analysis& analysis_;
  Measurements& measured_;
};

}  // namespace kxbert
