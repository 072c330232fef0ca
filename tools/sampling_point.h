// A channel's sampling point as the detector holds it (read back through
// KXBert_SamplingPoint from the channel's detector block): the phase step and the threshold row, with the
// row of the eye's centre at 128, and the same in ps and in mV from the
// centre by the library's own steps.
#pragma once

#include <cstdint>
#include <optional>

namespace kxbert::tools {

// The threshold row of the eye's centre: the middle of the threshold byte,
// where the detector samples at power-up and where the scans' rows put it.
inline constexpr int kCentreThresholdRow = 128;
// The threshold rows a scan and the detector cover.
inline constexpr int kLastThresholdRow = 255;

struct SamplingPoint {
  int phaseStep = 0;     // 0..127 (the register keeps 7 bits)
  int thresholdRow = 0;  // 0..255
};

// The connected board's sampling point of a caller channel; nothing when the
// register cannot be read.
std::optional<SamplingPoint> readSamplingPoint(int channel);

// Puts a sampling point back (APIChangeBERPhase, which stores it too).
bool writeSamplingPoint(int channel, SamplingPoint point);

// ps of a phase step at the channel's line rate (0 without a rate).
double phaseStepPsOf(int channel);
// mV per threshold row as the library converts a sampling point's mV; 0
// when it has no step (a 9775 or 9101 before its first eye scan).
double thresholdStepMvOf(int channel);

}  // namespace kxbert::tools
