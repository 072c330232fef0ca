// kxbert bathtub --vertical: the threshold scan of a channel at its current
// phase and the likelihood fit of its counts (the amplitude noise and the
// two levels with 95 % intervals, or the fit's reason for refusing).
#pragma once

#include <cstdint>
#include <string>

namespace kxbert::tools {

struct VerticalBathtubRequest {
  std::uint32_t boardId = 0;
  std::uint32_t channel = 0;
  bool json = false;
  std::string csvFile;  // threshold_mv,ber; none when empty
};

// The scan, the fit and their report; the exit code.
int runVerticalBathtub(const VerticalBathtubRequest& request);

}  // namespace kxbert::tools
