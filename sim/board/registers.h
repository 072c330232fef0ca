// The board's register map: 16 blocks of 2048 sixteen-bit registers. Block 0
// holds the board-wide registers, block n those of hardware channel n.
#pragma once

#include <array>
#include <cstdint>

namespace kxsim {

inline constexpr unsigned kBlockCount = 16;
inline constexpr unsigned kRegistersPerBlock = 2048;

struct RegisterAddress {
  unsigned block = 0;
  unsigned reg = 0;
};

// Block 0.
inline constexpr unsigned kRegisterFirmwareRevision = 9;  // firmware version in tenths
inline constexpr unsigned kRegisterBoardId = 20;
inline constexpr unsigned kRegisterSerialWord0 = 21;      // least significant
inline constexpr unsigned kRegisterSerialWord1 = 22;
inline constexpr unsigned kRegisterSerialWord2 = 23;      // long format only
inline constexpr unsigned kRegisterSerialWord3 = 24;      // long format only, most significant
inline constexpr unsigned kRegisterSerialCheck = 25;      // long format when check / 5 == word 3

inline constexpr std::array<unsigned, 6> kRevisionRegisters{30, 31, 32, 33, 38, 57};

// Blocks 0 and 1: the two board-memory banks.
inline constexpr unsigned kRegisterMemoryAddress = 10;
inline constexpr unsigned kRegisterMemoryData = 11;

// Every block.
inline constexpr unsigned kRegisterTemperature = 16;  // degrees Celsius, read-only

}  // namespace kxsim
