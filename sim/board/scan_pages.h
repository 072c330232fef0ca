// How the board lays its scan results into 1024-byte pages: 512 little-endian
// 16-bit words, a 32-bit count as two words with the low word first.
//
//   Horizontal bathtub, 129-step boards: point i in words 2i, 2i + 1 as
//     (errors e, gate word g); the point counted 25,000 bits when g = 1 and
//     25,000 x 10g bits otherwise, so BER = e / D / 25000 with D = 1 or 10g.
//   Horizontal bathtub, 64-step boards: 32-bit counts, point i at words 2i.
//     The four-channel page: channel c's point i at words 128c + 2i.
//   Full sweep: 129 32-bit counts.
//   Vertical bathtub: 256 rows, a 16-bit count each on 129-step boards, a
//     32-bit count each on 64-step boards.
//   Eye capture, 129-step boards: page r is row r, word c the count of
//     column c (phase step 128 - c). 64-step boards: page j is phase step j,
//     256 32-bit counts, one a row.
//   PAM4 histogram: 160 signed 32-bit symbol counts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "packet.h"

namespace kxsim {

// Where the scan requests carry their fields: the bank (channel) and, for a
// capture page, the page index; a scan result read has 0x7F in bytes 3 and 4.
inline constexpr std::size_t kScanBankByte = 2;
inline constexpr std::size_t kCapturePageByte = 3;
inline constexpr std::size_t kScanResultMarkerByte = 4;
inline constexpr std::uint8_t kScanResultMarker = 0x7F;

inline constexpr std::uint64_t kBitsPerScanGateUnit = 25000;
inline constexpr std::size_t kWordsPerPage = 512;
inline constexpr std::size_t kWordsPerParallelChannel = 128;

// A gate word of 1 counts one unit of 25,000 bits; any larger word g counts
// 10g units, so a point deep in the eye can count billions of bits.
std::uint64_t bitsOfGateWord(std::uint16_t gateWord);

// The smallest gate word whose expected error count at `ber` reaches the
// board's target, so every point has the same relative counting noise while
// its errors stay far inside 16 bits; no more than `maxGateWord` (at least 1).
std::uint16_t adaptiveGateWord(double ber, std::uint16_t maxGateWord);
inline constexpr double kAdaptiveGateTargetErrors = 1000;

void putPageWord(Reply& page, std::size_t word, std::uint16_t value);
void putPageCount(Reply& page, std::size_t firstWord, std::uint32_t count);

// A count that stops at the top of its word, as the board's counters do.
std::uint16_t saturatedWord(std::uint64_t count);
std::uint32_t saturatedCount(std::uint64_t count);

}  // namespace kxsim
