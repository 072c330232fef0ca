// What the board's scans see of a locked eye: the exact bit-error ratio at
// every phase step and threshold row a scan visits, and the PAM4 level
// histogram and signal-to-noise figure the receiver reports. Knows nothing
// of pages or registers; the board's scan unit counts and encodes these.
//
// Rows. Vertical scans and eye maps cover 256 threshold steps with the
// eye's centre at row 128: row r decides (r - 128) threshold steps above
// the centre, so the host's axis (row x step) starts at the eye's bottom.
//
// The eye combines a timing part per phase and threshold with a level part
// per threshold (link/eye_model.h). The timing part depends on the threshold
// only through how far the edges pass it from their mean crossing, which is
// the same for rows equally far above and below the centre and for every row
// beyond the levels, so a map computes one timing row for each such distance
// and shares it.
//
// PAM4. Four levels at -3, -1, +1, +3 units, one unit a sixth of the swing
// (so the level spacing is a third of it), each a Gaussian of the link's
// amplitude noise and a quarter of the symbols. The histogram has 160 bins of
// 1/16 unit from -5 units (bin i centred on i / 16 - 5), over 2^20 symbols.
// SNR = 20 log10(level spacing / rms noise) in dB.
#pragma once

#include <cstddef>
#include <vector>

#include "link/eye_model.h"

namespace kxsim {

inline constexpr unsigned kThresholdRows = 256;
inline constexpr int kCentreRow = 128;

inline constexpr std::size_t kPam4HistogramBins = 160;
inline constexpr double kPam4BinsPerUnit = 16;
inline constexpr double kPam4FirstBinUnits = -5;
inline constexpr double kPam4HistogramSymbols = 1 << 20;

struct ScanGeometry {
  unsigned phaseStepsPerUi = 129;
  double thresholdStepMv = 1.5;
};

class ScanModel {
 public:
  ScanModel(const EyeModel& eye, ScanGeometry geometry) : eye_(eye), geometry_(geometry) {}

  // Phase steps past the unit interval land in the next one.
  double timingRatio(unsigned phaseStep, int thresholdStep) const;
  double levelRatio(int thresholdStep) const;
  double ber(double timingRatio, double levelRatio) const { return eye_.berFromParts(timingRatio, levelRatio); }

  // The ratio at steps 0..count-1 at one threshold step.
  std::vector<double> horizontalBathtub(unsigned count, int thresholdStep) const;
  // The ratio at rows 0..255 at one phase step.
  std::vector<double> verticalBathtub(unsigned phaseStep) const;
  // Rows 0..255 x phase steps 0..phaseStepsPerUi-1, at row x steps + phase step.
  std::vector<double> eyeMap() const;

  std::vector<double> pam4Histogram() const;  // expected symbols per bin
  double pam4LevelSpacingMv() const { return eye_.eyeAmplitudeMv / 3; }
  double pam4SnrDb() const;  // infinite without noise

  const ScanGeometry& geometry() const { return geometry_; }

 private:
  // The timing ratio at steps 0..count-1 at one threshold step.
  std::vector<double> timingRow(unsigned count, int thresholdStep) const;

  EyeModel eye_;
  ScanGeometry geometry_;
};

}  // namespace kxsim
