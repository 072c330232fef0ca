// What every part of an instance shares: the link to the board, the profile
// of the connected model, the board's own state (identity, channel map, line
// rates), the channel resolver and the record of why the last call failed.
// A part gets this and the one or two parts it really uses, never the
// instance.
#pragma once

#include <optional>

#include "core/board_profile.h"
#include "core/board_state.h"
#include "core/channels.h"
#include "core/calibration_block.h"
#include "core/result.h"
#include "link/hw_layer.h"

namespace kxbert {

class BoardContext {
 public:
  HwLayer link;
  BoardState state;
  // The board's calibration values, loaded at connect and kept by the parts
  // that calibrate.
  CalibrationBlock calibration;

  // What the library knows of the connected model, settled when its
  // identity is read.
  const board::BoardProfile& profile() const { return *profile_; }
  void settleProfile(std::int32_t boardId) { profile_ = &board::profileOf(boardId); }

  // The block that serves a caller's channel under a rule; nothing when the
  // rule reads the channel map and the channel is beyond it.
  std::optional<HardwareBlock> resolve(CallerChannel channel, ChannelRule rule) const;

  // ---- Why the last call failed
  // Every export starts a call; a failure a part records, or else a failure
  // of the link during the call, is the call's reason.
  void beginCall() {
    failure_ = Failure::none;
    linkFailuresAtStart_ = link.failureCount();
  }
  // Records `why` as the call's reason.
  void note(Failure why) { failure_ = why; }
  // Records `why` and returns it as a failed result.
  Result fail(Failure why) {
    note(why);
    return Result::failure(why);
  }
  // Records a step's failure (nothing for a success) and hands the result on.
  Result record(Result result) {
    if (!result.ok()) failure_ = result.reason();
    return result;
  }
  // A link step's result: success, or a failure for the link's reason.
  Result linkResult(bool ok) { return ok ? Result::success() : fail(linkFailure()); }
  Failure lastFailure() const;

 private:
  Failure linkFailure() const;

  const board::BoardProfile* profile_ = &board::profileOf(0);
  Failure failure_ = Failure::none;
  std::uint64_t linkFailuresAtStart_ = 0;
};

}  // namespace kxbert
