// The per-channel dual-Dirac analyser.
//
// A bathtub (BER against sampling position, or against decision threshold)
// is split into a random part RJ and a deterministic part DJ under the model
// TJ(BER) = DJ + K(BER) x RJ, K being twice the Gaussian Q factor of the BER.
// Both walls are then continued along the model down to a BER of 1e-15, and
// the completed curve is handed back for plotting. The instance keeps one
// analyser per channel and orientation; its results stay until the next
// analysis on the same object.
#pragma once

#include <cstdint>
#include <vector>

namespace kxbert {

class DualDirac {
 public:
  // A bit error ratio and the multiplier K at that ratio.
  struct KValue {
    double ber;
    double k;
  };

  enum class Orientation { Horizontal, Vertical };

  // Every curve array handed to Calculate holds this many entries: the
  // completed curve is longer than the measured one by the extrapolated
  // levels, so it may run past entry n - 1.
  static constexpr std::int32_t kCurveCapacity = 1024;

  DualDirac();
  virtual ~DualDirac() = default;

  // Analyses the first n points of the curve (positions in ps for the
  // horizontal orientation, line rate in Gb/s) and overwrites both arrays with
  // the completed curve: left high-BER points, completed left wall, one (0, 0)
  // separator, completed right wall, right high-BER points, then zeros up to
  // entry n - 1. Returns 1 on success; 0 leaves the arrays untouched.
  std::int32_t Calculate(Orientation orientation, double lineRate, std::int32_t n,
                         double* position, double* ber);

  // DJ + K(ber) x RJ in the unit of the results. A BER above the table's
  // first row (or NaN) gives 0; one below its last row gives DJ alone.
  double TotalJitterAtBer(double ber) const;

  // DJ first, then RJ; a null pointer is skipped.
  void ReadDjRj(double* djOut, double* rjOut) const;

  // Whether an analysis has run on this object (a failed one included, which
  // leaves what it had reached); a fresh object has no figures to report.
  bool hasAnalysed() const { return analysed_; }
  double dj() const { return dj_; }
  double rj() const { return rj_; }
  double unitInterval() const { return unitInterval_; }
  double rightFitMaxPosition() const { return rightFitMaxPosition_; }
  double fitUpperBer() const { return fitUpperBer_; }
  double fitLowerBer() const { return fitLowerBer_; }

  // The last analysis's walls: measured fit points plus their extrapolation
  // (left: measured then extrapolated, BER falling; right: extrapolated then
  // measured, BER rising), and the completed walls of the output.
  const std::vector<double>& leftFitBer() const { return leftFitBer_; }
  const std::vector<double>& leftFitPosition() const { return leftFitPosition_; }
  const std::vector<double>& rightFitBer() const { return rightFitBer_; }
  const std::vector<double>& rightFitPosition() const { return rightFitPosition_; }
  const std::vector<double>& leftOutBer() const { return leftOutBer_; }
  const std::vector<double>& leftOutPosition() const { return leftOutPosition_; }
  const std::vector<double>& rightOutBer() const { return rightOutBer_; }
  const std::vector<double>& rightOutPosition() const { return rightOutPosition_; }
  const std::vector<double>& tjSamples() const { return tjSamples_; }
  const std::vector<KValue>& tjLevels() const { return tjLevels_; }
  const std::vector<KValue>& kTable() const { return kTable_; }
  std::int32_t leftMeasuredCount() const { return leftMeasuredCount_; }
  std::int32_t rightMeasuredCount() const { return rightMeasuredCount_; }

 private:
  // Where a BER falls in the K table.
  struct KLookup {
    enum class Status { Found, AboveTable, BelowTable } status;
    double k;
  };
  KLookup LookUpK(double ber) const;

  bool LoadPoints(const double* position, const double* ber, std::int32_t n);
  bool KeepLongestZeroRun();
  void BuildKTable();
  bool FitRjDj();
  bool ExtendCurves();
  void BuildOutputCurves();
  void FillLeftGap();
  void FillRightGap();
  void AddCommonLevels();
  // How far to pull an added pair of wall points apart so that the eye closes
  // at their BER no further than the model's total jitter.
  double ClosureExcess(double ber, double leftPosition, double rightPosition) const;

  double fitUpperBer_ = 3 * 1e-2;
  double fitLowerBer_ = 1 * 1e-7;
  bool analysed_ = false;
  double unitInterval_ = 0;
  double rightFitMaxPosition_ = 0;
  double dj_ = 0;
  double rj_ = 0;
  std::vector<double> leftHighBer_, leftHighPosition_;
  std::vector<double> rightHighBer_, rightHighPosition_;
  std::vector<double> leftOutBer_, leftOutPosition_;
  std::vector<double> rightOutBer_, rightOutPosition_;
  std::vector<double> fitPosition_, fitBer_;
  std::vector<double> leftFitPosition_, leftFitBer_;
  std::vector<double> rightFitPosition_, rightFitBer_;
  std::vector<double> inputPosition_, inputBer_;
  std::vector<KValue> kTable_;
  std::vector<double> tjSamples_;
  std::vector<KValue> tjLevels_;
  std::vector<double> pairIntercepts_, pairSlopes_;
  std::int32_t leftMeasuredCount_ = 0;
  std::int32_t rightMeasuredCount_ = 0;
};

}  // namespace kxbert
