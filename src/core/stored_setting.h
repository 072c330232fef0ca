// The settings the host keeps per channel in board memory (96 doubles a
// channel), by number. A restore after a power cycle replays them; the
// monitor export reads any of them.
#pragma once

#include <cstdint>

namespace kxbert {

enum class StoredSetting : std::uint32_t {
  clockSource = 0,
  lineRate = 1,  // Gb/s
  clockOutputSelection = 2,
  pattern = 5,
  userWord = 6,  // the 40-bit word as a double (the second word on the 79B)
  invert = 8,
  outputLevel = 9,  // mV
  option1 = 10,
  option2 = 11,
  preEmphasis = 14,   // %
  postEmphasis = 15,  // %
  errorInsertionMode = 16,
  dfeValue = 17,
  phaseStep = 19,  // the sampling point
  thresholdStep = 20,
  phaseSkew = 21,
  pmFrequency = 22,  // MHz
  sjAmplitude = 23,
  pmRjAmplitude = 24,
  amRjAmplitude = 25,
  userWordFirst = 28,  // the first word on the 79B
  internalLoopback = 29,
  innerEyeLevel = 31,
  lineModeA3 = 32,
  lineModeA2 = 33,
  lineModeA4 = 34,
  lineModeA1 = 35,
  cmlOutputDriver = 36,
  fmAmplitude = 38,      // channel 0
  fmFrequency = 39,      // Hz, channel 0
  dfeBelowFifteen = 40,  // the DFE value for rates below 15 Gb/s
  dfeFromFifteen = 41,
  bujAmplitude = 42,
  bujFrequency = 43,
  lineModeA7 = 44,
};

constexpr std::uint32_t settingNumber(StoredSetting setting) { return static_cast<std::uint32_t>(setting); }

}  // namespace kxbert
