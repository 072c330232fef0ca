/*
 * Lays a board's capture pages out as flat eye arrays, row-major at index row times columns plus
 * column, with matching time, voltage and BER entries. It also holds helpers over those arrays.
 * Pages are read as little-endian 16-bit words, and counts as two consecutive words. The 64-step
 * layout leaves column 0 of each row unmeasured. openEyeRows and rescaleOpenCells both rely on
 * that, and both use isOpenCell to decide which cells belong to the open eye.
 */
#include "measurements/eye_pages.h"

#include <cmath>

#include "link/little_endian.h"

namespace kxbert::scans {
namespace {

// The open eye stops where errors reach this ratio.
constexpr double kOpenCellLimit = 0.08;

}  // namespace

// Word indices become byte offsets, two bytes per word.
std::uint16_t pageWord(const CapturePage& page, std::size_t word) { return le::u16(page, 2 * word); }

std::uint32_t pageCount(const CapturePage& page, std::size_t firstWord) { return le::u32(page, 2 * firstWord); }

// Each row has its own page. Time runs backwards across the columns, so column 0 gets
// kOrdinaryEyeColumns steps and the last column gets one step.
void layOrdinaryEye(std::span<const CapturePage> rowPages, double phaseStepPs, double levelStepMv, EyeArrays out) {
  for (std::size_t row = 0; row < kEyeRows; ++row) {
    for (std::size_t column = 0; column < kOrdinaryEyeColumns; ++column) {
      const std::size_t i = row * kOrdinaryEyeColumns + column;
      out.time[i] = static_cast<double>(kOrdinaryEyeColumns - column) * phaseStepPs;
      out.voltage[i] = static_cast<double>(row) * levelStepMv;
      out.ber[i] = pageWord(rowPages[row], column) / kOrdinaryCellBits;
    }
  }
}

// Unlike the measured layout, time rises from 0 here, and every cell is marked unmeasured.
void layOrdinaryEyeWithoutData(double phaseStepPs, double levelStepMv, EyeArrays out) {
  for (std::size_t row = 0; row < kEyeRows; ++row) {
    for (std::size_t column = 0; column < kOrdinaryEyeColumns; ++column) {
      const std::size_t i = row * kOrdinaryEyeColumns + column;
      out.time[i] = static_cast<double>(column) * phaseStepPs;
      out.voltage[i] = static_cast<double>(row) * levelStepMv;
      out.ber[i] = kUnmeasuredBer;
    }
  }
}

void laySixtyFourStepEye(std::span<const CapturePage> phasePages, double phaseStepPs, double levelStepMv,
                         EyeArrays out) {
  for (std::size_t row = 0; row < kEyeRows; ++row) {
    const double voltage = static_cast<double>(row) * levelStepMv;
    for (std::size_t step = 0; step < kSixtyFourStepFilledColumns; ++step) {
      // Each phase step has its own page. Step s lands in column kSixtyFourStepFilledColumns - s,
      // so the steps fill columns from the filled count down to 1.
      const std::size_t i = row * kSixtyFourStepEyeColumns + (kSixtyFourStepFilledColumns - step);
      out.time[i] = static_cast<double>(step) * phaseStepPs;
      out.voltage[i] = voltage;
      out.ber[i] = pageCount(phasePages[step], 2 * row) / kGatedCellBits;
    }
    // Column 0 continues the time axis but carries no measurement.
    const std::size_t first = row * kSixtyFourStepEyeColumns;
    out.time[first] = static_cast<double>(kSixtyFourStepFilledColumns) * phaseStepPs;
    out.voltage[first] = voltage;
    out.ber[first] = kUnmeasuredBer;
  }
}

std::array<std::uint32_t, kEyeRows> columnCounts(const CapturePage& page) {
  std::array<std::uint32_t, kEyeRows> counts{};
  for (std::size_t row = 0; row < kEyeRows; ++row) counts[row] = pageCount(page, 2 * row);
  return counts;
}

// A nonzero ratio below the limit, or exactly 1.0, is open. For example, 0.05 and 1.0 are open,
// while 0.0 and 0.08 are not.
bool isOpenCell(double ber) { return (ber < kOpenCellLimit && ber != 0.0) || ber == 1.0; }

// Each row is scanned from the last filled column down to column 1, skipping unmeasured column 0,
// and stops at its first open cell. The first open row fills both fields, and top then follows
// each later open row, so rows between them need not be open. The result is nullopt when no row is
// open.
std::optional<EyeRows> openEyeRows(std::span<const double> ber64) {
  std::optional<EyeRows> rows;
  for (std::size_t row = 0; row < kEyeRows; ++row) {
    bool open = false;
    for (std::size_t column = kSixtyFourStepFilledColumns; column >= 1 && !open; --column) {
      open = isOpenCell(ber64[row * kSixtyFourStepEyeColumns + column]);
    }
    if (!open) continue;
    const auto r = static_cast<std::int32_t>(row);
    if (!rows) rows = EyeRows{r, r};
    rows->top = r;
  }
  return rows;
}

// A zero attenuator factor counts as 1. For example, 400 mV with factor 2 over 50 rows gives 4 mV
// per row. A height of 0 or less, or a result that is not finite, gives nullopt.
std::optional<double> eyeScaleOf(double monitorMv, double attenuatorFactor, std::int32_t heightRows) {
  if (heightRows <= 0) return std::nullopt;
  const double attenuator = attenuatorFactor == 0.0 ? 1.0 : attenuatorFactor;
  const double scale = monitorMv / attenuator / heightRows;
  if (!std::isfinite(scale)) return std::nullopt;
  return scale;
}

// Only open cells get a new voltage, the row number times mvPerRow. All other cells keep their
// value.
void rescaleOpenCells(std::span<const double> ber64, double mvPerRow, std::span<double> voltage64) {
  for (std::size_t i = 0; i < kSixtyFourStepEyeCells; ++i) {
    if (isOpenCell(ber64[i])) voltage64[i] = static_cast<double>(i / kSixtyFourStepEyeColumns) * mvPerRow;
  }
}

double pam4BinLevel(std::size_t bin) { return static_cast<double>(bin) / kPam4BinsPerUnit + kPam4LowestLevel; }

std::int32_t pam4BinCount(const CapturePage& page, std::size_t bin) {
  return static_cast<std::int32_t>(pageCount(page, 2 * bin));
}

// The register holds tenths of a dB, so 235 gives 23.5 dB.
double pam4SnrDb(std::uint16_t snrRegister) { return snrRegister / 10.0; }

}  // namespace kxbert::scans
