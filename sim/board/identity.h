// How the board presents its identity in block 0: id, firmware revision and
// the serial number in one of its two formats.
#pragma once

#include <array>
#include <cstdint>

namespace kxsim {

// Registers 21..25: four serial words, least significant first, then the
// check word that tells the host which format it is reading.
using SerialRegisters = std::array<std::uint16_t, 5>;

// Long format: 64 bits over four words, check word = word 3 * 5.
// Short format: 32 bits in words 0 and 1; words 2 and 3 are zero and the
// check word is chosen so that check / 5 differs from word 3.
SerialRegisters serialRegisters(std::uint64_t serial, bool longFormat);

// The check word is 16 bits, so the long format can only carry a most
// significant word up to 65535 / 5.
bool serialFitsFormat(std::uint64_t serial, bool longFormat);

// Register 9 holds the revision in tenths: firmware 2.3 reads 23.
std::uint16_t firmwareRevisionRegister(double firmware);
bool firmwareFitsRegister(double firmware);

}  // namespace kxsim
