// What the signal tests share: the fixture on an emulated board, and the
// register traffic of one device-register access through the board's
// indirect pair.
#pragma once

#include <bit>
#include <initializer_list>
#include <vector>

#include "board_test.h"

namespace kxtest {

inline constexpr unsigned kDeviceNumber = 0x200;
inline constexpr unsigned kDeviceValue = 0x201;

using Accesses = std::vector<RegisterAccess>;

inline Accesses deviceWrite(unsigned bank, std::uint16_t reg, std::uint16_t value) {
  return {writeOf(bank, kDeviceNumber, reg), writeOf(bank, kDeviceValue, value)};
}

// A read-modify-write leaving `value` in the register.
inline Accesses deviceModify(unsigned bank, std::uint16_t reg, std::uint16_t value) {
  return {writeOf(bank, kDeviceNumber, reg), readOf(bank, kDeviceValue), writeOf(bank, kDeviceNumber, reg),
          writeOf(bank, kDeviceValue, value)};
}

inline Accesses joined(std::initializer_list<Accesses> parts) {
  Accesses all;
  for (const Accesses& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A board connected on one of the signal tests' instances.
class SignalTest : public BoardTest {
 protected:
  explicit SignalTest(std::uint32_t instanceNumber) : BoardTest(instanceNumber) {}

  double stored(unsigned channel, unsigned setting) { return emulator().storedSetting(channel, setting); }
  std::uint32_t instanceNumber() const { return instanceNumber_; }
};

}  // namespace kxtest
