/*
 * Hands out built-in EQL polynomial rows from one flat compiled-in array, laid out table by table,
 * then channel by channel, then band by band. A channel or band out of range throws instead of
 * returning a row that belongs to a neighbouring channel or table.
 */
#include "memory/eql_tables.h"

#include <stdexcept>

namespace kxbert::eql {
namespace {

constexpr std::size_t kRowsPerTable = CalibrationBlock::kEqlChannels * CalibrationBlock::kEqlBands;
constexpr std::size_t kTables = 4;

constexpr std::array<Row, kTables * kRowsPerTable> kBuiltInRows{{
#include "memory/eql_amplitude_tables.inc"
}};

}  // namespace

const Row& builtInRow(CalibrationBlock::EqlTable table, std::size_t channel, std::size_t band) {
  if (channel >= CalibrationBlock::kEqlChannels || band >= CalibrationBlock::kEqlBands) {
    throw std::out_of_range("EQL table row");
  }
  // For table 1, channel 2, band 3 the row is 1 * kRowsPerTable + 2 * kEqlBands + 3.
  const auto index = static_cast<std::size_t>(table) * kRowsPerTable + channel * CalibrationBlock::kEqlBands + band;
  return kBuiltInRows[index];
}

}  // namespace kxbert::eql
