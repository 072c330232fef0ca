// What the board models differ in, as far as the emulated board cares.
#pragma once

#include <cstdint>
#include <vector>

namespace kxsim {

// Channels of a model; an identity code the family does not know counts as
// a four-channel board, as the host library treats it.
int channelCountOf(std::uint16_t boardId);

bool isKnownBoardId(std::uint16_t boardId);
std::vector<std::uint16_t> knownBoardIds();

// The boards whose host sets the rate through block 0's rate register alone
// (and, on the 9457, block 1's as well): there the receivers share one rate
// setting, and a channel whose own register was never written runs at
// block 0's rate.
bool sharesBlockZeroRate(std::uint16_t boardId);

// Start of the stored channel settings in board memory.
std::uint32_t storedSettingsBase(std::uint16_t boardId);

}  // namespace kxsim
