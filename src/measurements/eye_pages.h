// How the board hands over an eye capture and a PAM4 histogram, and how the
// library lays them out for its callers: pure functions on pages and arrays,
// so that the layouts can be checked without a board.
//
// Capture pages (1024 bytes, little-endian 16-bit words):
//   129-step boards: page r is row r; word c counts column c, which sampled
//     phase step 128 - c; 25,000 bits a cell.
//   64-step boards: page j is phase step j; 256 32-bit counts (low word
//     first), one a row; the host's gate x 10 bits a cell.
//   PAM4 histogram: 160 signed 32-bit symbol counts, bin i at words 2i, 2i + 1.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/ber_gate.h"
#include "core/register_fields.h"
#include "measurements/scan_buffers.h"
#include "link/packets.h"

namespace kxbert::scans {

using CapturePage = std::array<std::uint8_t, link::kReplyLength>;

// Registers of a channel's block.
inline constexpr std::uint16_t kEyeCaptureRegister = 0x30C;  // write: capture; read: 0 = no eye data
// After a capture the register answers the eye's size.
using EyeHeightSteps = board::RegisterField<8, 8>;           // in threshold steps
using EyeWidthSteps = board::RegisterField<0, 8>;            // in phase steps
inline constexpr std::uint16_t kPam4SnrRegister = 0x30E;     // tenths of a dB
// The write that starts a capture. The board captures on any write; 0 sets
// nothing else, the same value the fast diamond sends.
inline constexpr std::uint16_t kEyeCaptureTrigger = 0;

inline constexpr std::size_t kOrdinaryEyeColumns = kEyeColumns;  // 128
inline constexpr std::size_t kSixtyFourStepEyeColumns = 64;
inline constexpr std::size_t kSixtyFourStepEyeCells = kEyeRows * kSixtyFourStepEyeColumns;
// The 64-step boards fill columns 63 down to 1 from phase steps 0 to 62;
// page 63 is read but holds no column of the map.
inline constexpr std::size_t kSixtyFourStepFilledColumns = kSixtyFourStepEyeColumns - 1;

// A cell of an ordinary eye counts one gate unit.
inline constexpr double kOrdinaryCellBits = static_cast<double>(kBitsPerGateUnit);
// Cells of the 64-step boards and of the parallel scan count the gate x 10
// bits; the eye scans set this gate.
inline constexpr std::uint32_t kEyeScanGate = 1000;
inline constexpr double kGatedCellBits = 10000.0;

// A cell without a measurement (no eye data, or column 0 of a 64-step map)
// reads as saturated: the eye analysis never counts it as part of the eye.
inline constexpr double kUnmeasuredBer = 1.0;

inline constexpr std::size_t kPam4HistogramBins = 160;
inline constexpr double kPam4BinsPerUnit = 16.0;
inline constexpr double kPam4LowestLevel = -5.0;

std::uint16_t pageWord(const CapturePage& page, std::size_t word);
// Two words, the low one first.
std::uint32_t pageCount(const CapturePage& page, std::size_t firstWord);

// The three arrays an eye scan hands out, each of one map's cells.
struct EyeArrays {
  std::span<double> time;
  std::span<double> voltage;
  std::span<double> ber;
};

// 256 rows x 128 columns from 256 row pages: time (128 - c) x phase step,
// voltage r x level step, BER count / 25,000.
void layOrdinaryEye(std::span<const CapturePage> rowPages, double phaseStepPs, double levelStepMv, EyeArrays out);
// The map a board without eye data gets: every BER 1.0 (time c x phase step).
void layOrdinaryEyeWithoutData(double phaseStepPs, double levelStepMv, EyeArrays out);

// 256 rows x 64 columns from 64 phase-step pages: column 63 - j from page j,
// time j x phase step, BER count / 10,000; column 0 holds time 63 x phase
// step and BER 1.0.
void laySixtyFourStepEye(std::span<const CapturePage> phasePages, double phaseStepPs, double levelStepMv,
                         EyeArrays out);

// The 256 counts of a parallel-scan page (one column), 32-bit, low word first.
std::array<std::uint32_t, kEyeRows> columnCounts(const CapturePage& page);

// A cell where the eye is open enough to measure its height, or saturated.
bool isOpenCell(double ber);

// First and last row holding an open cell in columns 63 down to 1 of a
// 64-column map; nothing when no cell is open. One row only gives a height of 0.
struct EyeRows {
  std::int32_t bottom = 0;
  std::int32_t top = 0;
  std::int32_t height() const { return top - bottom; }
};
std::optional<EyeRows> openEyeRows(std::span<const double> ber64);

// mV per row: (monitor / attenuator) / height, the attenuator taken as 1.0
// when it is 0. Nothing for an eye without height: no scale can be measured.
std::optional<double> eyeScaleOf(double monitorMv, double attenuatorFactor, std::int32_t heightRows);

// Open cells of a 64-column map get the voltage row x scale.
void rescaleOpenCells(std::span<const double> ber64, double mvPerRow, std::span<double> voltage64);

// Bin i: level i / 16 - 5 (units of the PAM4 level spacing); count signed.
double pam4BinLevel(std::size_t bin);
std::int32_t pam4BinCount(const CapturePage& page, std::size_t bin);
// The SNR register counts tenths of a dB.
double pam4SnrDb(std::uint16_t snrRegister);

}  // namespace kxbert::scans
