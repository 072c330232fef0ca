// The fuzz tree's link: no network, a function that answers each request.
// The library's link code runs unchanged above it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace kxfuzz {

// Fills the 1024-byte reply to a 128-byte request; false drops the link.
using Responder = std::function<bool(std::span<const std::uint8_t, 128>, std::span<std::uint8_t, 1024>)>;

// Every connect reaches this responder from now on; none makes connects fail.
void setResponder(Responder responder);

}  // namespace kxfuzz
