// How the error detectors of the board models differ: the phase steps of a
// unit interval, what counters A and B count, and the threshold step.
#pragma once

#include <cstdint>

#include "board/board_models.h"
#include "link/link_model.h"

namespace kxsim {

// Boards 7883, 9775 and 9101 sample with 64 phase steps per unit interval,
// every other board with 129 (the model's phaseStepsPerUi).
bool usesSixtyFourPhaseSteps(const BoardModel& model);

// The detector's threshold moves 1.5 mV a step up to 15 Gb/s and 1.73 mV
// above, the steps the host assumes on its ordinary boards once it has set
// their rate; the 8475, whose rate the host sets group by group, steps
// 1.5 mV at every rate, as the host assumes of it. The 9775 and 9101 step
// 1 mV, the 7883 by the host's polynomial in the rate (6.19 mV at
// 10.3125 Gb/s, 10.99 mV at 25.78125 Gb/s): the levels the host gives the
// rows of their eye maps. The model's thresholdStep names its rule.
double thresholdStepMv(const BoardModel& model, double lineRateGbps);
double thresholdStepMv(std::uint16_t boardId, double lineRateGbps);

// Register 0x30A: bits 15..8 the threshold row, 0..255 with the eye's
// centre at row 128 (the rows of the vertical bathtub and the eye map, so
// the host's eye-centre search writes the row it found); bits 6..0 the
// phase step from the left crossing. Threshold steps below are counted from
// the centre.
inline constexpr std::uint16_t kSamplingPhaseMask = 0x7F;
inline constexpr unsigned kSamplingThresholdShift = 8;
inline constexpr int kCentreThresholdRow = 128;

// A step beyond the rows is clamped to the first or last row.
std::uint16_t samplingPointRegister(unsigned phaseStep, int thresholdStep);
// The threshold step, from the centre, of a register value.
int thresholdStepOf(std::uint16_t samplingRegister);
// Where the detector decides for a register value; a phase step past the
// end of the unit interval lands in the next one.
SamplingPoint samplingPointOf(const BoardModel& model, std::uint16_t samplingRegister, double lineRateGbps);
SamplingPoint samplingPointOf(const BoardModel& model, unsigned phaseStep, int thresholdStep, double lineRateGbps);

// At power-up the detector samples mid-UI on the eye's centre.
std::uint16_t powerUpSamplingPoint(const BoardModel& model);

}  // namespace kxsim
