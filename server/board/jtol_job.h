// Jitter tolerance as a job: the engine of jtol/ run on the board's worker
// through the exports, stopped by the server's cancel, SJ off however it
// ends (as a stopped kxbert jtol leaves the board).
#pragma once

#include <string>
#include <vector>

#include "board/operations.h"

namespace kxbertd::ops {

struct JtolRequest {
  std::string templateName = "cei";
  double targetBer = 1e-12;
  double psPerCode = 0;  // 0: the board's SJ calibration
  std::vector<double> frequenciesHz;  // empty: the template's plan, 5 a decade
};

Result parseJtolRequest(const nlohmann::json& body, JtolRequest& request);
Result jitterTolerance(BoardAccess& board, int channel, const JtolRequest& request, const Progress& progress);

}  // namespace kxbertd::ops
