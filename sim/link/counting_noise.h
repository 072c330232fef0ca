// The scatter of counted errors around their expectation. Every draw comes
// from a generator of our own (splitmix64) seeded from the link seed and a
// stream number, so counts are the same for a given seed on every platform
// and standard library.
#pragma once

#include <cstdint>

namespace kxsim {

class CountingNoise {
 public:
  CountingNoise(std::uint64_t seed, std::uint64_t stream);

  // How many of `trials` independent events of probability `ratio` happen:
  // exact for a few trials, Poisson where the count is small, Gaussian
  // where it is large; always within 0..trials.
  std::uint64_t binomial(std::uint64_t trials, double ratio);

 private:
  std::uint64_t next();
  double uniform();  // in (0, 1)
  double standardNormal();
  std::uint64_t poisson(double mean);

  std::uint64_t state_;
};

}  // namespace kxsim
