// What the stressor tests share: a connected instance, the board-register
// traffic it sent, and doubles put into or read from the board's memory.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "board_test.h"

namespace kxtest {

class StressTest : public BoardTest {
 protected:
  explicit StressTest(std::uint32_t instance) : BoardTest(instance) {}

  // A 5897 carrying the wide-band phase modulator; `frequencyModulation`
  // adds the FM of its clock.
  void connectWideBand(bool frequencyModulation = false) {
    connect(5897, {{33, 12}, {30, frequencyModulation ? std::uint16_t{1} : std::uint16_t{0}}});
  }
  // A 7126 whose channel 3 is served by channel 2.
  void connectSharedChannel() { connect(7126, {{33, 11}}); }

  void putDoubles(std::uint32_t address, const std::vector<double>& values) {
    std::vector<std::uint8_t> bytes;
    for (double v : values) {
      const auto bits = std::bit_cast<std::uint64_t>(v);
      for (int k = 0; k < 8; ++k) bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * k)));
    }
    emulator().writeMemory(address, bytes);
  }
  double memoryDouble(std::uint32_t address) {
    std::uint64_t bits = 0;
    for (int k = 0; k < 8; ++k) bits |= std::uint64_t{emulator().memoryByte(address + k)} << (8 * k);
    return std::bit_cast<double>(bits);
  }
};

}  // namespace kxtest
