// Pattern-generator registers of a channel's block, and the retimer pattern
// memory that takes the long PAM4 patterns.
#pragma once

#include <cstdint>

namespace kxbert::pattern {

inline constexpr std::uint16_t kSelect = 0x20F;
inline constexpr std::uint16_t kOption1 = 0x210;
inline constexpr std::uint16_t kPolarity = 0x218;
inline constexpr std::uint16_t kOption2 = 0x219;

// Shift-in ports: successive writes to one of them fill it from the most
// significant chunk down.
inline constexpr std::uint16_t kUserWordA = 0x211;
inline constexpr std::uint16_t kUserWordB = 0x212;
inline constexpr std::uint16_t kUserWordC = 0x213;

// The FPGA's pattern memory, reached with the caller's channel as the bank.
inline constexpr std::uint16_t kFpgaPatternLength = 0x047;
inline constexpr std::uint16_t kFpgaPatternData = 0x048;  // bits 15..0; 0x049 to 0x04B the next chunks up
inline constexpr int kFpgaPatternDataChunks = 4;

// User words at or above this rate carry all 40 bits; below it the board
// repeats a 16-bit pattern.
inline constexpr double kFullUserWordRateGbps = 20.0;

}  // namespace kxbert::pattern

// The retimer behind two channels keeps a pattern memory of up to 415 blocks
// of 80 bits per lane, reached through the device-register pair.
namespace kxbert::pam4 {

inline constexpr std::uint16_t kControlGroup = 8;   // the retimer-wide control register
inline constexpr std::uint16_t kLaneGroup = 30;     // per-lane enable and length
inline constexpr std::uint16_t kMemoryGroup = 0;    // pattern-memory blocks

inline constexpr std::uint16_t kRetimerControl = 0x5DD;
inline constexpr std::uint16_t kRetimerControlClearBits = 0x0008;  // bit 3 off while a pattern loads
inline constexpr std::uint16_t kPatternEnable = 0x0001;            // bit 0 of the lane's pattern control

struct LaneRegisters {
  std::uint16_t patternControl;
  std::uint16_t patternLength;  // in symbols
  std::uint16_t blockAddress;
  std::uint16_t blockData0;     // data words 0 to 4 follow at consecutive numbers
  std::uint16_t blockStrobe;
};
inline constexpr LaneRegisters kLanes[2] = {
    {0x45A5, 0x45AA, 0x45B1, 0x45B2, 0x45BC},
    {0x45AB, 0x45B0, 0x45BD, 0x45BE, 0x45C8},
};

inline constexpr int kBlockBits = 80;
inline constexpr int kBlockWords = 5;
inline constexpr int kMaxBlocks = 415;
// A block is taken by the memory on this strobe sequence.
inline constexpr std::uint16_t kStrobeSequence[] = {3, 0, 3};

}  // namespace kxbert::pam4
