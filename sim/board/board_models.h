// The board models the emulator knows, one row each. The board settles its
// model once, from the identity code it is built with, and every part of it
// that differs between models reads that row's named facts afterwards; no
// other file compares identity codes.
#pragma once

#include <cstdint>
#include <vector>

namespace kxsim {

// How far the detector's threshold moves a step (board/detector_family.h).
enum class ThresholdStepRule : std::uint8_t {
  ByRateBand,     // 1.5 mV up to 15 Gb/s, 1.73 mV above
  LowRateAlways,  // 1.5 mV at every rate
  OneMillivolt,   // 1 mV: the eye scale the host starts every scan from
  RatePolynomial  // the host's polynomial in the line rate
};

// The form of the transmitters' amplitude calibration that leaves the
// factory in board memory (board/factory_calibration.h).
enum class AmplitudeCalibrationForm : std::uint8_t {
  Quartic,                        // c0 x^4 + ... + c4 rows
  Quadratic,                      // c0 x^2 + c1 x + c2 rows
  QuadraticUnlessQuarticRevision, // quadratic unless the revision registers mark the quartic revision
  DriverSets                      // quadratic rows, one for each of 8 driver sets, from driverSetBase
};

struct BoardModel {
  std::uint16_t boardId = 0;
  bool known = false;
  int channelCount = 4;
  unsigned phaseStepsPerUi = 129;  // 64 or 129
  // The clock chip of every block: a Si5326, else a Si5346.
  bool si5326 = true;
  // A Si5326 board whose channels go in pairs, each pair from its own chip,
  // the first channel of a pair from CKOUT1 and the second from CKOUT2;
  // otherwise every channel runs from block 0's CKOUT1.
  bool si5326ChipPerChannelPair = false;
  // The auxiliary synthesizer a rate divider takes without a plan in block
  // 0's clock chip (board/line_rate.h).
  bool auxiliaryClock = false;
  // The host sets the rate through block 0's rate register alone (and, on
  // the 9457, block 1's as well): a channel whose own register was never
  // written runs at block 0's rate.
  bool sharesBlockZeroRate = false;
  // Start of the stored channel settings in board memory: higher up where
  // the calibration lies below them.
  std::uint32_t storedSettingsBase = 8192;
  // Counter A counts 64-bit words and counter B errors; otherwise A counts
  // errors and B gate units.
  bool countsWordsInCounterA = false;
  ThresholdStepRule thresholdStep = ThresholdStepRule::ByRateBand;
  AmplitudeCalibrationForm amplitudeCalibration = AmplitudeCalibrationForm::Quartic;
  // Channels that have amplitude rows in the factory calibration.
  unsigned amplitudeCalibrationChannels = 4;
  // Where the driver sets start (AmplitudeCalibrationForm::DriverSets only).
  std::uint32_t driverSetBase = 0;
};

// The row of an identity code. A code the family does not know is a
// four-channel, 129-step Si5326 board with the ordinary detector, as the
// host library treats it; its row has `known` false.
BoardModel boardModel(std::uint16_t boardId);

// How a Si5326 board's channel takes its rate from the chip: from which
// block's chip (its two outputs) and from which output.
struct Si5326Source {
  unsigned chipBlock;
  unsigned output;  // 1 or 2
};
Si5326Source si5326SourceOf(const BoardModel& model, unsigned block);

// Channels of a model (four for a code the family does not know).
int channelCountOf(std::uint16_t boardId);

bool isKnownBoardId(std::uint16_t boardId);
std::vector<std::uint16_t> knownBoardIds();

}  // namespace kxsim
