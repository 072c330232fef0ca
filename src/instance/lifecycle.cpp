// Connect, disconnect and the file settings: the facade's own operations,
// which touch every part.
#include <cmath>

#include "board/board_models.h"
#include "board/stored_setting.h"
#include "instance/kxbert_api.h"

namespace kxbert {
namespace {
constexpr double kLibraryRevision = 2.6;
}

double KXBert_API::libraryRevision() const { return kLibraryRevision; }

std::uint32_t KXBert_API::connect(const char* ipAddress) {
  if (ipAddress == nullptr) return 0;
  BoardState& state = board_.state;
  state.ipAddress = ipAddress;
  if (!board_.link.open(state.ipAddress.c_str(), kCommandPort)) return 0;

  // Past this point the board answered; what follows is read as well as the
  // board allows and does not fail the connect.
  measurements_.forget();
  board_.calibration.loadDefaults();
  static_cast<void>(identity_.readBoardId());
  identity_.runModelRevisionCheck();
  static_cast<void>(boardMemory_.loadCalibration());
  for (std::int32_t c = 0; c < state.channelCount; ++c) {
    double rate = 0.0;
    static_cast<void>(boardMemory_.storedSetting(static_cast<std::uint32_t>(c), StoredSetting::lineRate, &rate));
    // A rate that is not a number sets nothing up; keep it out of every later computation.
    state.lineRate[c] = std::isfinite(rate) ? rate : 0.0;
    state.phaseStep[c] = board::phaseStepPs(state.boardId, state.lineRate[c]);
  }
  return 1;
}

std::uint32_t KXBert_API::disconnect() { return board_.link.close() ? 1 : 0; }

bool KXBert_API::configureApplication(const char* clockFileDirectory, const char* scanFileDirectory,
                                      const char* eyeFileDirectory, std::uint32_t saveScanFiles,
                                      std::uint32_t saveEyeFiles) {
  if (clockFileDirectory == nullptr || scanFileDirectory == nullptr || eyeFileDirectory == nullptr) return false;
  BoardState& state = board_.state;
  state.clockFileDirectory = clockFileDirectory;
  state.scanFileDirectory = scanFileDirectory;
  state.eyeFileDirectory = eyeFileDirectory;
  state.saveScanFiles = saveScanFiles != 0;
  state.saveEyeFiles = saveEyeFiles != 0;
  return true;
}

}  // namespace kxbert
