// What a channel's settings are on the board itself: the stored settings the
// board keeps in its memory (which its setters write), read back rather than
// taken from what the server last sent.
#pragma once

#include "board/operations.h"

namespace kxbertd::ops {

Result readBackSettings(BoardAccess& board, int channel);

}  // namespace kxbertd::ops
