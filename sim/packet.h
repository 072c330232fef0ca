// The fixed-size frames that travel between a host and a board.
//
// A host always sends 128 bytes and the board always answers with 1024, so
// the frames are plain arrays: the server never needs to know what is inside.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kxsim {

inline constexpr std::size_t kRequestBytes = 128;
inline constexpr std::size_t kReplyBytes = 1024;

using Request = std::array<std::uint8_t, kRequestBytes>;
using Reply = std::array<std::uint8_t, kReplyBytes>;

}  // namespace kxsim
