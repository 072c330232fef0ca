// What the holder keeps in step when a forwarded export call (kxbert
// --server) changed the board: the line rates, the pattern, the real-time
// counting. Runs on the board's worker, right after the call.
#pragma once

#include <string>
#include <string_view>

#include "board/board_holder.h"

namespace kxbertd {

void noteForwardedCall(BoardHolder& holder, const BoardAccess& access, std::string_view exportName,
                       std::string_view arguments, std::string_view answer);

}  // namespace kxbertd
