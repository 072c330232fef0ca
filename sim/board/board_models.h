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

// The boards whose clock chip is a Si5326: every model but the 1B boards,
// the 7126, 8161, 9457, 8475 and 9775, which have a Si5346. An identity code
// the family does not know counts as a Si5326 board, as the host library
// loads a Si5326 file for it.
bool hasSi5326(std::uint16_t boardId);

// How a Si5326 board's channel takes its rate from the chip: from which
// block's chip (its two outputs) and from which output. The 7883 runs each
// pair of channels from its own chip, the first channel of a pair from
// CKOUT1 and the second from CKOUT2; the other boards run every channel
// from block 0's CKOUT1.
struct Si5326Source {
  unsigned chipBlock;
  unsigned output;  // 1 or 2
};
Si5326Source si5326SourceOf(std::uint16_t boardId, unsigned block);

// Start of the stored channel settings in board memory.
std::uint32_t storedSettingsBase(std::uint16_t boardId);

}  // namespace kxsim
