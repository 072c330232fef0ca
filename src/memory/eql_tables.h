// The built-in EQL amplitude tables: Step to mV and mV to Step, for the normal
// and the high-voltage output driver, per channel and line-rate band. The
// coefficients live in data/eql_amplitude_tables.csv (with the model that
// produced them) and are compiled in.
#pragma once

#include <array>
#include <cstddef>

#include "core/calibration_block.h"

namespace kxbert::eql {

using Row = std::array<double, CalibrationBlock::kEqlCoefficients>;  // a3, a2, a1, a0

// The built-in row of a table for a channel (0..3) and band (0..29).
const Row& builtInRow(CalibrationBlock::EqlTable table, std::size_t channel, std::size_t band);

}  // namespace kxbert::eql
