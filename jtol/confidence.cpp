#include "confidence.h"

#include <cmath>

namespace kxbert::jtol {
namespace {

// The sum falls from 1 to 0 as the mean grows; halving brackets this wide
// this often leaves a relative error far below anything a dwell can show.
constexpr int kBisections = 200;

}  // namespace

double poissonAtMost(double mean, unsigned k) {
  // Terms built one from the other in logs, so a mean of thousands neither
  // overflows the power nor underflows the exponential early.
  double sum = 0;
  double logTerm = -mean;
  for (unsigned i = 0; i <= k; ++i) {
    if (i > 0) logTerm += std::log(mean) - std::log(static_cast<double>(i));
    sum += std::exp(logTerm);
  }
  return sum;
}

double poissonMeanForConfidence(double confidence, unsigned allowedErrors) {
  const double miss = 1 - confidence;
  if (allowedErrors == 0) return -std::log(miss);
  double low = 0;
  // The mean of k + 1 errors plus many standard deviations is above any root.
  double high = 2.0 * (allowedErrors + 1) + 40.0 * std::sqrt(allowedErrors + 1.0) - std::log(miss);
  for (int i = 0; i < kBisections; ++i) {
    const double middle = (low + high) / 2;
    if (poissonAtMost(middle, allowedErrors) > miss) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return (low + high) / 2;
}

double bitsForConfidence(double targetBer, double confidence, unsigned allowedErrors) {
  return std::ceil(poissonMeanForConfidence(confidence, allowedErrors) / targetBer);
}

}  // namespace kxbert::jtol
