// What a board's memory holds when it leaves the factory, besides its
// stored channel settings: each transmitter's amplitude calibration, the
// polynomials the host turns millivolts into amplitude steps with.
//
// The emulated transmitter takes one step for one mV of swing, so the
// factory calibration is the identity in the form the host evaluates for
// the model: c0 x^4 + ... + c4 (the x coefficient 1) on most models; c0 x^2 +
// c1 x + c2 (c1 = 1) on the 9101, and on the 9775 unless its revision
// registers mark its quartic revision; the driver-set tables of the 6155,
// 7505 and 8601 likewise quadratic, one for each of the 8 driver sets.
//
// Layout, doubles least significant byte first:
//   amplitude rows: channel h's low-rate row at h x 1792 + 808, its
//   high-rate row at + 848 (five doubles each), for channels 0-3 (0-7 on
//   the 8475 and the 9457);
//   driver sets: B + h x 1280 + 40 + 40 s (s = 0..7, five doubles each),
//   B = 4096 on the 6155 and 20480 on the 7505 and 8601, for every channel.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "board/board_models.h"

namespace kxsim {

struct MemoryWrite {
  std::uint32_t address = 0;
  std::vector<std::uint8_t> bytes;
};

// The writes that give a fresh memory of the model its factory calibration
// (the model's amplitudeCalibration, amplitudeCalibrationChannels and
// driverSetBase).
// `revisionRegisters` are the board's block-0 revision registers (30 to 57).
std::vector<MemoryWrite> factoryCalibration(const BoardModel& model,
                                            const std::map<std::uint16_t, std::uint16_t>& revisionRegisters);

}  // namespace kxsim
