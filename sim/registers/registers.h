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

// Every block: the door to the block's clock chip. 262 names a chip
// register, 263 carries the value the board forwards to it.
inline constexpr unsigned kRegisterClockChipAddress = 262;
inline constexpr unsigned kRegisterClockChipData = 263;

// Every block: the indirect door to the equalizer, retimer and loopback
// devices behind the block. The same pair is the receiver's lock check.
inline constexpr unsigned kRegisterDeviceRegisterNumber = 0x200;  // 512
inline constexpr unsigned kRegisterDeviceRegisterValue = 0x201;   // 513

// Every channel block: the rate register, either a divider of the clock
// chip's PLL A output or the line rate in Mb/s.
inline constexpr unsigned kRegisterLineRate = 517;
inline constexpr unsigned kRegisterLockReset = 557;  // the host writes 0 after a failed lock check

// Every block: divider calibration. The host writes the rate in Mb/s to
// 0x228 and reads the divider for it from 0x22B.
inline constexpr unsigned kRegisterDividerCalibrationRate = 0x228;  // 552
inline constexpr unsigned kRegisterDividerCalibration = 0x22B;      // 555

}  // namespace kxsim
