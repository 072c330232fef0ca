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
  for (std::int32_t c = 0; c < state_.channelCount; ++c) {
    state_.eyeCaptured[c] = false;
    state_.bathtubBer[c].fill(0.0);
  }
  return 1;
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
