// Pinned registers: a register that answers the host a value of the test's
// choosing, whatever the board's windows and link model would compute there.
// Tests use them to hand the host counter or lock values the link never
// produces at will (a count at the edge of its 48 bits, a lock word with
// stray bits) while the rest of the board behaves as usual.
//
// A pin only changes what the host reads; the board itself goes on reading
// its own registers (a pinned rate register does not change the line rate).
// What becomes of a host's write to a pinned register is the pin's choice:
//   PinnedWrites::ReachBoard  the write goes on to the board as usual and the
//                             pin keeps answering its value;
//   PinnedWrites::Kept        the write becomes the pin's value and goes no
//                             further, as in a plain register file.
// Either way the request log holds the write.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "registers/registers.h"

namespace kxsim {

enum class PinnedWrites : std::uint8_t { ReachBoard, Kept };

class RegisterPins {
 public:
  void pin(RegisterAddress address, std::uint16_t value, PinnedWrites writes);
  void unpin(RegisterAddress address);
  void clear() { pins_.clear(); }

  // The pinned value, if the register is pinned.
  std::optional<std::uint16_t> answer(RegisterAddress address) const;
  // Takes a host's write; true when the write stops at the pin.
  bool absorbWrite(RegisterAddress address, std::uint16_t value);

 private:
  struct Pin {
    std::uint16_t value;
    PinnedWrites writes;
  };
  using Key = std::pair<unsigned, unsigned>;
  static Key keyOf(RegisterAddress address) { return {address.block, address.reg}; }

  std::map<Key, Pin> pins_;
};

// A pin as the command line gives it: [BLOCK:]REGISTER=VALUE, each number
// decimal or 0x-hexadecimal, block 0 when not given ("0x21C=1",
// "2:0x303=500"). Nothing, with the reason in `error`, for a text that is
// not one or names a register the board does not have.
struct RegisterPinText {
  RegisterAddress address;
  std::uint16_t value = 0;
};
std::optional<RegisterPinText> parseRegisterPin(const std::string& text, std::string* error);

}  // namespace kxsim
