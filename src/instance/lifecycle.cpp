#include <cmath>

#include "board/board_models.h"
#include "instance/kxbert_api.h"

namespace kxbert {
namespace {
constexpr double kLibraryRevision = 2.6;
}

double KXBert_API::APIGetAPIRev() const { return kLibraryRevision; }

std::uint32_t KXBert_API::APIConnect(const char* ipAddress) {
  if (ipAddress == nullptr) return 0;
  state_.ipAddress = ipAddress;
  if (!link_.open(state_.ipAddress.c_str(), kCommandPort)) return 0;

  // Past this point the board answered; what follows is read as well as the
  // board allows and does not fail the connect.
  forgetMeasurements();
  calibration_.loadDefaults();
  APIReadBoardID();
  RunModelRevisionCheck();
  APILoadCalibrationValue();
  for (std::int32_t c = 0; c < state_.channelCount; ++c) {
    double rate = 0.0;
    APIMonitor(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(board::setting::kLineRate), &rate);
    // A rate that is not a number sets nothing up; keep it out of every later computation.
    state_.lineRate[c] = std::isfinite(rate) ? rate : 0.0;
    state_.phaseStep[c] = board::phaseStepPs(state_.boardId, state_.lineRate[c]);
  }
  return 1;
}

void KXBert_API::forgetMeasurements() {
  // Nothing scanned or analysed on the board (or link) of an earlier
  // connection may be reported for this one.
  state_.horizontalDualDiracValid.fill(false);
  state_.verticalDualDiracValid.fill(false);
  state_.eyeCaptured.fill(false);
  for (auto& row : state_.bathtubBer) row.fill(0.0);
  for (auto& row : state_.bathtubPosition) row.fill(0.0);
  for (auto& row : state_.verticalBathtubBer) row.fill(0.0);
  for (auto& row : state_.verticalBathtubLevel) row.fill(0.0);
  state_.eyeBottomRow.fill(0);
  state_.eyeTopRow.fill(0);
  state_.eyeCenterLevel.fill(0.0);
  horizontalDualDirac_.fill(DualDirac{});
  verticalDualDirac_.fill(DualDirac{});
  eyeMask_ = analysis::EyeMask{};
  eyeAreaGrid_ = analysis::EyeAreaGrid{};
  eyeScaleBeforeParallelScan_.fill(std::nullopt);
  // The eye buffers go too; the next eye operation allocates them afresh.
  scanBuffers_.reset();
}

std::uint32_t KXBert_API::APIDisconnect() { return link_.close() ? 1 : 0; }

bool KXBert_API::APIConfigureApplication(const char* clockFileDirectory, const char* scanFileDirectory,
                                         const char* eyeFileDirectory, std::uint32_t saveScanFiles,
                                         std::uint32_t saveEyeFiles) {
  if (clockFileDirectory == nullptr || scanFileDirectory == nullptr || eyeFileDirectory == nullptr) return false;
  state_.clockFileDirectory = clockFileDirectory;
  state_.scanFileDirectory = scanFileDirectory;
  state_.eyeFileDirectory = eyeFileDirectory;
  state_.saveScanFiles = saveScanFiles != 0;
  state_.saveEyeFiles = saveEyeFiles != 0;
  return true;
}

}  // namespace kxbert
