// How the board hands over a bathtub: one 1024-byte page of little-endian
// 16-bit words, decoded here into bit-error ratios by pure functions so that
// the formulas are checked without a board.
//
//   horizontal, 129-step boards: point i at words 2i (errors e) and 2i + 1
//     (gate word g); the point counted 25,000 bits when g = 1, else
//     25,000 x 10g.
//   horizontal, 64-step boards (7883, 9775, 9101): 64 32-bit counts (low word
//     first) of the host's gate x 10 bits; the four-channel page holds
//     channel c's 64 counts from word 128c.
//   full sweep: 129 32-bit counts of the given gate x 25,000 bits.
//   vertical: 256 rows, one word each on 129-step boards (25,000 bits), one
//     32-bit count each on 64-step boards (10,000 bits).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/ber_gate.h"
#include "link/packets.h"

namespace kxbert::scans {

using ScanPage = std::array<std::uint8_t, link::kReplyLength>;

// Registers of a channel's block.
inline constexpr std::uint16_t kBathtubVerticalOffsetRegister = 0x30B;  // threshold step of the scans

inline constexpr std::size_t kOrdinaryBathtubPoints = 129;
inline constexpr std::size_t kSixtyFourStepBathtubPoints = 64;
inline constexpr std::size_t kParallelBathtubChannels = 4;
inline constexpr std::size_t kWordsPerParallelChannel = 128;
// The selection that reads the four-channel page.
inline constexpr std::uint8_t kAllFourChannelsSelection = 4;
inline constexpr std::size_t kSweepPoints = 129;
inline constexpr std::size_t kVerticalBathtubRows = 256;

// A 129-step point's gate word above 1 counts in tens of gate units.
inline constexpr double kGateUnitsPerGateWord = 10.0;
// The 64-step boards count the host's gate x 10 bits a point.
inline constexpr std::uint32_t kSixtyFourStepBitsPerGate = 10;
// The vertical scan of the 64-step boards runs over this gate: 10,000 bits a row.
inline constexpr std::uint32_t kSixtyFourStepVerticalGate = 1000;
inline constexpr double kSixtyFourStepVerticalRowBits = 10000.0;
inline constexpr double kOrdinaryVerticalRowBits = kBitsPerGateUnit;

std::uint16_t scanWord(const ScanPage& page, std::size_t word);
// Two words, the low one first.
std::uint32_t scanCount(const ScanPage& page, std::size_t firstWord);

// BER of point i of a 129-step horizontal page.
double ordinaryBathtubBer(const ScanPage& page, std::size_t point);

// BER of a 32-bit count over the host's gate x 10 bits. The bit count is
// the board's own 32-bit product; a gate that counts no bits measured
// nothing, and reads as saturated (1.0) rather than as an opening.
double gatedCountBer(std::uint32_t count, std::uint32_t gate);

// BER of a full-sweep count over the caller's 64-bit gate x 25,000 bits.
double sweepCountBer(std::uint32_t count, std::uint64_t gate);

// The 256 rows of a vertical page.
void decodeVerticalBathtub(const ScanPage& page, bool sixtyFourStepBoard, std::span<double> ber);

}  // namespace kxbert::scans
