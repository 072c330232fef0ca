// The cages' pluggable modules: each QSFP cage's presence and, for a module
// in it, its identity and monitors (temperature, supply, per lane TX bias,
// TX and RX optical power) read from its management memory over the board's
// two-wire bus, beside the board's own monitors of the cage.
#pragma once

#include "board/operations.h"

namespace kxbertd::ops {

Result moduleMonitors(BoardAccess& board);

}  // namespace kxbertd::ops
