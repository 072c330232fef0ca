// The boards whose stressors behave differently, known from their revisions.
#pragma once

#include "core/board_profile.h"
#include "core/board_state.h"

namespace kxbert::stress {

// The 5897 with jitter revision 12 carries the wide-band phase modulator
// (PM up to 500 MHz, its own calibration bands and SJ response).
inline bool hasWideBandPhaseModulator(const board::BoardProfile& profile, const BoardState& state) {
  return profile.hasWideBandPhaseModulator(state.revisionRecord);
}

// With jitter revision 2 equal to 1 it also frequency-modulates its clock.
inline bool canModulateFrequency(const board::BoardProfile& profile, const BoardState& state) {
  return hasWideBandPhaseModulator(profile, state) && state.revisionRecord[Revision::jitRevision2] == 1;
}

}  // namespace kxbert::stress
