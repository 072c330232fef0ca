// Connect, disconnect and the file settings: the facade's own operations,
// which touch every part.
#include <cmath>

#include "core/board_models.h"
#include "core/stored_setting.h"
#include "instance/instance.h"

namespace kxbert {
namespace {
constexpr double kLibraryRevision = 2.6;
}

double Instance::libraryRevision() const { return kLibraryRevision; }

std::uint32_t Instance::connect(const char* ipAddress) {
  if (ipAddress == nullptr) return 0;
  BoardState& state = board_.state;
  state.ipAddress = ipAddress;
  if (!board_.link.open(state.ipAddress.c_str(), kCommandPort)) return 0;

  // Past this point something accepted the connection. A read the board
  // answers, even with a refusal, does not fail the connect; but once the
  // link is gone every later read would fail too, so the connect stops at the
  // first request left unanswered (or at the board closing the link) rather
  // than carrying on as connected.
  const auto linkLost = [this] {
    if (board_.link.isOpen()) return false;
    // Silence from the start and silence later look the same to a user:
    // whatever took the connection is no board that answers. (The link
    // keeps its own reason, the time-out.)
    if (board_.link.lastFailure() == LinkFailure::noReplyInTime) board_.note(Failure::noBoardAnswers);
    return true;
  };
  measurements_.forget();
  board_.calibration.loadDefaults();
  static_cast<void>(identity_.readBoardId());
  if (linkLost()) return 0;
  identity_.runModelRevisionCheck();
  if (linkLost()) return 0;
  static_cast<void>(boardMemory_.loadCalibration());
  if (linkLost()) return 0;
  for (std::int32_t c = 0; c < state.channelCount; ++c) {
    double rate = 0.0;
    static_cast<void>(boardMemory_.storedSetting(static_cast<std::uint32_t>(c), StoredSetting::lineRate, &rate));
    if (linkLost()) return 0;
    // A rate that is not a number sets nothing up; keep it out of every later computation.
    state.lineRate[c] = std::isfinite(rate) ? rate : 0.0;
    state.phaseStep[c] = board::phaseStepPs(state.boardId, state.lineRate[c]);
  }
  return 1;
}

std::uint32_t Instance::disconnect() { return board_.link.close() ? 1 : 0; }

bool Instance::configureApplication(const char* clockFileDirectory, const char* scanFileDirectory,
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
