#include "analysis/dual_dirac.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace kxbert {

namespace {

// The sweep of total-jitter samples stops here: above it the walls are no
// longer Gaussian tails.
constexpr double kHighestTjBer = 1e-3;
// The walls are continued down to this BER on a half-decade grid.
constexpr double kLowestExtendedBer = 1e-15;

// Position where a left wall (BER falling with the index) reaches a BER,
// linear in BER between the outermost point at or below it and its outer
// neighbour. None when the BER is at or above the outermost point. The outer
// neighbour lies strictly above the BER, so the division never sees two equal
// BERs.
bool PositionOnFallingWall(const std::vector<double>& ber, const std::vector<double>& position,
                           double level, double* crossing) {
  std::size_t i = 0;
  while (i < ber.size() && !(ber[i] <= level)) ++i;
  if (i == 0 || i == ber.size()) return false;
  *crossing = position[i] + (level - ber[i]) * (position[i - 1] - position[i]) / (ber[i - 1] - ber[i]);
  return true;
}

// Position where a right wall (BER rising with the index) reaches a BER,
// linear in BER between the first point whose outer neighbour is at or above
// it and that neighbour. None when the BER is above every point. When the
// wall sits exactly at the BER over several points (a quantized count), the
// outermost of them is taken, as the left wall does, instead of dividing by
// their zero BER difference.
bool PositionOnRisingWall(const std::vector<double>& ber, const std::vector<double>& position,
                          double level, double* crossing) {
  std::size_t j = 0;
  while (j + 1 < ber.size() && !(ber[j + 1] >= level)) ++j;
  if (j + 1 >= ber.size()) return false;
  if (ber[j + 1] == ber[j]) {
    while (j + 1 < ber.size() && ber[j + 1] == ber[j]) ++j;
    *crossing = position[j];
    return true;
  }
  *crossing = position[j] + (level - ber[j]) * (position[j + 1] - position[j]) / (ber[j + 1] - ber[j]);
  return true;
}

// The half-decade grid from 1e-15 up to 10, each level the double nearest
// 10^(-15 + step / 2). Written out rather than computed with pow, whose last
// place differs between C runtimes: both walls, and every platform, get
// bit-identical levels.
constexpr std::array<double, 33> kGridLevels{
    1e-15, 3.1622776601683794e-15, 1e-14, 3.1622776601683796e-14, 1e-13, 3.162277660168379e-13,
    1e-12, 3.1622776601683794e-12, 1e-11, 3.1622776601683794e-11, 1e-10, 3.1622776601683795e-10,
    1e-09, 3.1622776601683795e-09, 1e-08, 3.162277660168379e-08,  1e-07, 3.162277660168379e-07,
    1e-06, 3.162277660168379e-06,  1e-05, 3.1622776601683795e-05, 1e-04, 3.1622776601683794e-04,
    1e-03, 3.1622776601683794e-03, 1e-02, 3.162277660168379e-02,  1e-01, 3.1622776601683794e-01,
    1.0,   3.1622776601683795,     10.0};
static_assert(kGridLevels.front() == kLowestExtendedBer);

// Half-decade grid level number `step` above 1e-15; past the grid, infinity,
// which ends every sweep over it.
double GridLevel(int step) {
  if (step < 0 || static_cast<std::size_t>(step) >= kGridLevels.size()) return HUGE_VAL;
  return kGridLevels[static_cast<std::size_t>(step)];
}

}  // namespace

DualDirac::DualDirac() { BuildKTable(); }

std::int32_t DualDirac::Calculate(Orientation orientation, double lineRate, std::int32_t n,
                                  double* position, double* ber) {
  try {
    if (position == nullptr || ber == nullptr || n < 1 || n > kCurveCapacity) return 0;
    analysed_ = true;
    if (orientation == Orientation::Horizontal) {
      // A rate of zero or below would make the unit interval, and every
      // result scaled by it, infinite or negative.
      if (!std::isfinite(lineRate) || lineRate <= 0) return 0;
      unitInterval_ = 1 / lineRate * 1000;
    }
    const bool loaded = LoadPoints(position, ber, n);
    BuildKTable();
    if (!loaded) return 0;
    if (orientation == Orientation::Vertical) unitInterval_ = rightFitMaxPosition_;
    // The vertical unit comes from the levels themselves; a curve whose right
    // wall never rose above level 0 has none to normalize by.
    if (!std::isfinite(unitInterval_) || unitInterval_ <= 0) return 0;
    if (!FitRjDj()) return 0;
    if (!ExtendCurves()) return 0;
    BuildOutputCurves();

    struct Segment {
      const std::vector<double>& position;
      const std::vector<double>& ber;
    };
    const std::vector<double> separator{0.0};
    const Segment segments[] = {{leftHighPosition_, leftHighBer_}, {leftOutPosition_, leftOutBer_},
                                {separator, separator},           {rightOutPosition_, rightOutBer_},
                                {rightHighPosition_, rightHighBer_}};
    std::size_t total = 0;
    for (const Segment& segment : segments) {
      total += segment.ber.size();
      for (std::size_t i = 0; i < segment.ber.size(); ++i) {
        if (!std::isfinite(segment.position[i]) || !std::isfinite(segment.ber[i])) return 0;
      }
    }
    if (total > static_cast<std::size_t>(kCurveCapacity)) return 0;

    std::fill(position, position + n, 0.0);
    std::fill(ber, ber + n, 0.0);
    std::size_t out = 0;
    for (const Segment& segment : segments) {
      for (std::size_t i = 0; i < segment.ber.size(); ++i, ++out) {
        position[out] = segment.position[i];
        ber[out] = segment.ber[i];
      }
    }
    return 1;
  } catch (...) {
    return 0;
  }
}

double DualDirac::TotalJitterAtBer(double ber) const {
  const KLookup lookup = LookUpK(ber);
  switch (lookup.status) {
    case KLookup::Status::Found:
      return lookup.k * rj_ + dj_;
    case KLookup::Status::BelowTable:
      return dj_;
    case KLookup::Status::AboveTable:
      break;
  }
  return 0;
}

void DualDirac::ReadDjRj(double* djOut, double* rjOut) const {
  if (djOut != nullptr) *djOut = dj_;
  if (rjOut != nullptr) *rjOut = rj_;
}

void DualDirac::BuildKTable() {
  // K = 2 Q^-1(BER), rounded, except the 1e-15 row: 16.444 on purpose, not
  // 15.883, since deep-BER figures read from these objects are built on it.
  kTable_ = {{1e-3, 6.18},    {1e-4, 7.438},   {1e-5, 8.53},    {1e-6, 9.507},  {1e-7, 10.399},
             {1e-8, 11.224},  {1e-9, 11.996},  {1e-10, 12.723}, {1e-11, 13.412}, {1e-12, 14.069},
             {1e-13, 14.698}, {1e-14, 15.301}, {1e-15, 16.444}};
}

DualDirac::KLookup DualDirac::LookUpK(double ber) const {
  // NaN is no ratio at all: treated like a BER too high for the model.
  if (std::isnan(ber)) return {KLookup::Status::AboveTable, 0};
  for (std::size_t i = 0; i < kTable_.size(); ++i) {
    if (kTable_[i].ber == ber) return {KLookup::Status::Found, kTable_[i].k};
    if (kTable_[i].ber > ber) continue;
    if (i == 0) return {KLookup::Status::AboveTable, 0};
    const KValue& upper = kTable_[i - 1];
    const KValue& lower = kTable_[i];
    return {KLookup::Status::Found,
            upper.k + (ber - upper.ber) * (lower.k - upper.k) / (lower.ber - upper.ber)};
  }
  return {KLookup::Status::BelowTable, 0};
}

bool DualDirac::LoadPoints(const double* position, const double* ber, std::int32_t n) {
  for (auto* list : {&leftHighBer_, &leftHighPosition_, &rightHighBer_, &rightHighPosition_,
                     &fitPosition_, &fitBer_, &leftFitPosition_, &leftFitBer_, &rightFitPosition_,
                     &rightFitBer_, &inputPosition_, &inputBer_}) {
    list->clear();
  }
  inputPosition_.assign(position, position + n);
  inputBer_.assign(ber, ber + n);
  // A non-finite value is no measurement: a NaN BER would otherwise count as
  // an error-free point and could open an eye that was never seen.
  for (std::int32_t i = 0; i < n; ++i) {
    if (!std::isfinite(inputPosition_[i]) || !std::isfinite(inputBer_[i])) return false;
  }
  if (!KeepLongestZeroRun()) return false;

  bool fitStarted = false;
  std::size_t counted = 0;
  std::size_t leftFitCount = 0;
  for (std::size_t i = 0; i < inputBer_.size(); ++i) {
    const double x = inputPosition_[i];
    const double y = inputBer_[i];
    if (y >= fitUpperBer_) {
      (fitStarted ? rightHighBer_ : leftHighBer_).push_back(y);
      (fitStarted ? rightHighPosition_ : leftHighPosition_).push_back(x);
    } else if (y != 0) {
      // Below the fit range the board counted too few errors to trust.
      if (y < fitLowerBer_) continue;
      fitStarted = true;
      fitPosition_.push_back(x);
      fitBer_.push_back(y);
      ++counted;
    } else if (leftFitCount == 0 && fitStarted) {
      leftFitCount = counted;
      ++counted;
    }
  }
  if (leftFitCount < 2 || fitBer_.size() - leftFitCount < 2) return false;

  leftFitPosition_.assign(fitPosition_.begin(), fitPosition_.begin() + leftFitCount);
  leftFitBer_.assign(fitBer_.begin(), fitBer_.begin() + leftFitCount);
  rightFitPosition_.assign(fitPosition_.begin() + leftFitCount, fitPosition_.end());
  rightFitBer_.assign(fitBer_.begin() + leftFitCount, fitBer_.end());
  for (double x : rightFitPosition_) rightFitMaxPosition_ = std::max(rightFitMaxPosition_, x);
  return true;
}

bool DualDirac::KeepLongestZeroRun() {
  // Runs of points without errors; the longest is the eye opening, shorter
  // ones are dropouts inside a wall.
  struct Run {
    std::size_t first, last;
    std::size_t length() const { return last - first + 1; }
  };
  std::vector<Run> runs;
  for (std::size_t i = 0; i < inputBer_.size(); ++i) {
    if (inputBer_[i] > 0) continue;
    if (!runs.empty() && runs.back().last + 1 == i) {
      runs.back().last = i;
    } else {
      runs.push_back({i, i});
    }
  }
  if (runs.empty()) return false;
  std::size_t longest = 0;
  for (std::size_t r = 1; r < runs.size(); ++r) {
    if (runs[r].length() > runs[longest].length()) longest = r;
  }
  for (std::size_t r = 0; r < runs.size(); ++r) {
    // Two openings of equal width leave no telling which one is the eye.
    if (r != longest && runs[r].length() == runs[longest].length()) return false;
  }

  std::vector<double> keptPosition, keptBer;
  for (std::size_t i = 0; i < inputBer_.size(); ++i) {
    const bool inOpening = i >= runs[longest].first && i <= runs[longest].last;
    if (!inOpening && !(inputBer_[i] > 0)) continue;
    keptPosition.push_back(inputPosition_[i]);
    keptBer.push_back(inOpening ? 0.0 : inputBer_[i]);
  }
  inputPosition_ = std::move(keptPosition);
  inputBer_ = std::move(keptBer);
  return true;
}

bool DualDirac::FitRjDj() {
  tjLevels_.clear();
  pairIntercepts_.clear();
  pairSlopes_.clear();
  tjSamples_.clear();
  dj_ = 0;
  rj_ = 0;

  double b = std::max(leftFitBer_.back(), rightFitBer_.front());
  while (b < kHighestTjBer) {
    double left = 0;
    double right = 0;
    if (!PositionOnFallingWall(leftFitBer_, leftFitPosition_, b, &left)) return false;
    // A BER above the whole right wall has no crossing there: the sweep ends
    // in failure, as it does on the left.
    if (!PositionOnRisingWall(rightFitBer_, rightFitPosition_, b, &right)) return false;
    const KLookup lookup = LookUpK(b);
    if (lookup.status != KLookup::Status::Found) return false;
    tjLevels_.push_back({b, lookup.k});
    tjSamples_.push_back(1 - right / unitInterval_ + left / unitInterval_);
    b += std::pow(10.0, std::floor(std::log10(b)));
  }

  // Every pair of samples gives a line TJ = DJ + K x RJ; the fit is the mean
  // of all those lines.
  double slopeSum = 0;
  double interceptSum = 0;
  for (std::size_t i = 0; i < tjSamples_.size(); ++i) {
    for (std::size_t j = i + 1; j < tjSamples_.size(); ++j) {
      const double kDifference = tjLevels_[j].k - tjLevels_[i].k;
      if (kDifference == 0) continue;
      const double slope = (tjSamples_[j] - tjSamples_[i]) / kDifference;
      const double intercept = tjSamples_[i] - tjLevels_[i].k * slope;
      pairSlopes_.push_back(slope);
      pairIntercepts_.push_back(intercept);
      slopeSum += slope;
      interceptSum += intercept;
    }
  }
  // One sample (or none) makes no line.
  if (pairSlopes_.empty()) return false;
  const double count = static_cast<double>(pairSlopes_.size());
  const double dj = interceptSum / count * unitInterval_;
  const double rj = slopeSum / count * unitInterval_;
  if (!std::isfinite(dj) || !std::isfinite(rj)) return false;
  dj_ = dj;
  rj_ = rj;
  return true;
}

bool DualDirac::ExtendCurves() {
  std::vector<KValue> newKvaluesLeft;
  std::vector<KValue> newKvaluesRight;

  const KLookup leftStart = LookUpK(leftFitBer_.back());
  if (leftStart.status != KLookup::Status::Found) return false;
  for (int step = 0;; ++step) {
    const double level = GridLevel(step);
    if (!(level < leftFitBer_.back())) break;
    const KLookup lookup = LookUpK(level);
    if (lookup.status != KLookup::Status::Found) return false;
    newKvaluesLeft.insert(newKvaluesLeft.begin(), {level, lookup.k});
  }
  leftMeasuredCount_ = static_cast<std::int32_t>(leftFitBer_.size());
  // Lower BERs lie further inside the eye: the left wall moves right.
  double previousK = leftStart.k;
  for (const KValue& level : newKvaluesLeft) {
    leftFitPosition_.push_back(leftFitPosition_.back() + (level.k - previousK) * rj_);
    leftFitBer_.push_back(level.ber);
    previousK = level.k;
  }

  const KLookup rightStart = LookUpK(rightFitBer_.front());
  if (rightStart.status != KLookup::Status::Found) return false;
  for (int step = 0;; ++step) {
    const double level = GridLevel(step);
    if (!(level < rightFitBer_.front())) break;
    const KLookup lookup = LookUpK(level);
    if (lookup.status != KLookup::Status::Found) return false;
    newKvaluesRight.push_back({level, lookup.k});
  }
  rightMeasuredCount_ = static_cast<std::int32_t>(rightFitBer_.size());
  // ...and the right wall moves left.
  previousK = rightStart.k;
  for (auto level = newKvaluesRight.rbegin(); level != newKvaluesRight.rend(); ++level) {
    rightFitPosition_.insert(rightFitPosition_.begin(),
                             rightFitPosition_.front() - (level->k - previousK) * rj_);
    rightFitBer_.insert(rightFitBer_.begin(), level->ber);
    previousK = level->k;
  }
  return true;
}

void DualDirac::BuildOutputCurves() {
  leftOutBer_.assign(leftFitBer_.begin(), leftFitBer_.begin() + leftMeasuredCount_);
  leftOutPosition_.assign(leftFitPosition_.begin(), leftFitPosition_.begin() + leftMeasuredCount_);
  rightOutBer_.assign(rightFitBer_.end() - rightMeasuredCount_, rightFitBer_.end());
  rightOutPosition_.assign(rightFitPosition_.end() - rightMeasuredCount_, rightFitPosition_.end());

  // The wall that stopped higher is brought down to where the other one's
  // measurements end, so that both continue from the same BER.
  if (leftOutBer_.back() > rightOutBer_.front()) {
    FillLeftGap();
  } else {
    FillRightGap();
  }
  AddCommonLevels();
}

void DualDirac::FillLeftGap() {
  const double rightInnermost = rightOutBer_.front();
  for (std::size_t next = leftOutBer_.size(); next < leftFitBer_.size(); next = leftOutBer_.size()) {
    const double level = leftFitBer_[next];
    if (!(level > rightInnermost)) return;
    double right = 0;
    // A level above the whole right wall has no partner to measure the eye
    // against; what is left of the gap stays open.
    if (!PositionOnRisingWall(rightOutBer_, rightOutPosition_, level, &right)) return;
    const double left = leftFitPosition_[next];
    leftOutBer_.push_back(level);
    leftOutPosition_.push_back(left - ClosureExcess(level, left, right));
  }
}

void DualDirac::FillRightGap() {
  const double leftInnermost = leftOutBer_.back();
  for (std::size_t outStart = rightFitBer_.size() - rightOutBer_.size(); outStart > 0;
       outStart = rightFitBer_.size() - rightOutBer_.size()) {
    const std::size_t next = outStart - 1;
    const double level = rightFitBer_[next];
    if (!(level > leftInnermost)) return;
    double left = 0;
    if (!PositionOnFallingWall(leftOutBer_, leftOutPosition_, level, &left)) return;
    const double right = rightFitPosition_[next];
    rightOutBer_.insert(rightOutBer_.begin(), level);
    rightOutPosition_.insert(rightOutPosition_.begin(), right + ClosureExcess(level, left, right));
  }
}

void DualDirac::AddCommonLevels() {
  const double rightInnermost = rightOutBer_.front();
  const std::size_t leftLevels = leftFitBer_.size() - leftMeasuredCount_;
  const std::size_t rightLevels = rightFitBer_.size() - rightMeasuredCount_;
  // Both grids count up from 1e-15, so level k of the right wall is level k
  // from the end of the left one; a level the left wall does not have (its
  // measurements stop exactly on a grid level) ends the common part.
  for (std::size_t k = 0; k < leftLevels && k < rightLevels; ++k) {
    const double level = rightFitBer_[k];
    const std::size_t leftIndex = leftFitBer_.size() - 1 - k;
    if (!(rightInnermost > level) || leftFitBer_[leftIndex] != level) return;
    const double left = leftFitPosition_[leftIndex];
    const double right = rightFitPosition_[k];
    const double excess = ClosureExcess(level, left, right);
    leftOutBer_.insert(leftOutBer_.end() - k, level);
    leftOutPosition_.insert(leftOutPosition_.end() - k, left - excess);
    rightOutBer_.insert(rightOutBer_.begin() + k, level);
    rightOutPosition_.insert(rightOutPosition_.begin() + k, right + excess);
  }
}

double DualDirac::ClosureExcess(double ber, double leftPosition, double rightPosition) const {
  const double excess =
      (leftPosition + unitInterval_ - rightPosition - TotalJitterAtBer(ber)) / 2;
  return std::max(excess, 0.0);
}

}  // namespace kxbert
