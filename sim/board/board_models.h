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

// Start of the stored channel settings in board memory.
std::uint32_t storedSettingsBase(std::uint16_t boardId);

}  // namespace kxsim
