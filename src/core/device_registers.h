// Registers of the devices behind the board (equalizers, retimers, loopback
// switches), reached through the board's indirect pair: register 0x200 takes
// the device register number, register 0x201 its value, in the device's bank.
#pragma once

#include <cstdint>

#include "link/hw_layer.h"

namespace kxbert::device {

inline constexpr std::uint16_t kRegisterNumber = 0x200;
inline constexpr std::uint16_t kRegisterValue = 0x201;

// The bank of a device's registers of `group`: the device index, except for
// group 8, which some models keep `relocatedGroupOffset` banks further along.
inline constexpr std::uint16_t kRelocatedGroup = 8;
std::uint16_t groupBank(std::uint16_t relocatedGroupOffset, std::uint16_t deviceIndex, std::uint16_t group);

bool write(HwLayer& link, std::uint16_t bank, std::uint16_t reg, std::uint16_t value);
bool read(HwLayer& link, std::uint16_t bank, std::uint16_t reg, std::uint16_t& value);
// Read-modify-write: the number is written again before the new value, as
// the device expects a number before every value.
bool modify(HwLayer& link, std::uint16_t bank, std::uint16_t reg, std::uint16_t clearBits, std::uint16_t setBits);

}  // namespace kxbert::device
