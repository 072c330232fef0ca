/*
 * Keeps pins in a map keyed by (block, register), so pinning a register again replaces both its
 * value and its write policy. answer and absorbWrite look up the same key, and only a Kept pin
 * takes on the written value. parseRegisterPin turns command-line text into an address and value,
 * checking each number against the register map's bounds.
 */
#include "board/register_pins.h"

#include <cerrno>
#include <cstdlib>

namespace kxsim {

void RegisterPins::pin(RegisterAddress address, std::uint16_t value, PinnedWrites writes) {
  pins_[keyOf(address)] = Pin{value, writes};
}

void RegisterPins::unpin(RegisterAddress address) { pins_.erase(keyOf(address)); }

std::optional<std::uint16_t> RegisterPins::answer(RegisterAddress address) const {
  const auto it = pins_.find(keyOf(address));
  if (it == pins_.end()) return std::nullopt;
  return it->second.value;
}

bool RegisterPins::absorbWrite(RegisterAddress address, std::uint16_t value) {
  const auto it = pins_.find(keyOf(address));
  // A register with no pin, or with a ReachBoard pin, returns false, so the caller passes the
  // write on to the board.
  if (it == pins_.end() || it->second.writes != PinnedWrites::Kept) return false;
  it->second.value = value;
  return true;
}

namespace {

// A whole decimal or 0x-hexadecimal number no larger than `limit`.
std::optional<unsigned long> numberOf(const std::string& text, unsigned long limit) {
  // Only a 0x or 0X prefix followed by at least one character counts as hexadecimal; "0x" alone is
  // tested as decimal and fails on the x.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos) {
    return std::nullopt;
  }
  // The digit check rejects the signs and spaces strtoul would accept, and ERANGE catches numbers
  // too large for unsigned long before the limit test.
  errno = 0;
  const unsigned long value = std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
  if (errno == ERANGE || value > limit) return std::nullopt;
  return value;
}

}  // namespace

std::optional<RegisterPinText> parseRegisterPin(const std::string& text, std::string* error) {
  const auto fail = [&](const std::string& why) -> std::optional<RegisterPinText> {
    *error = "--pin \"" + text + "\": " + why;
    return std::nullopt;
  };
  const auto equals = text.find('=');
  if (equals == std::string::npos) return fail("not [BLOCK:]REGISTER=VALUE");
  const std::string where = text.substr(0, equals);
  const auto colon = where.find(':');
  // Without a colon the whole left side is the register and the block is 0, so "0x21C=1" gives
  // block 0, register 540.
  const std::string blockText = colon == std::string::npos ? "0" : where.substr(0, colon);
  const std::string registerText = colon == std::string::npos ? where : where.substr(colon + 1);
  const auto block = numberOf(blockText, kBlockCount - 1);
  if (!block) return fail("\"" + blockText + "\" is not a block (0 to 15)");
  const auto reg = numberOf(registerText, kRegistersPerBlock - 1);
  if (!reg) return fail("\"" + registerText + "\" is not a register (0 to 2047)");
  const std::string valueText = text.substr(equals + 1);
  const auto value = numberOf(valueText, 0xFFFF);
  if (!value) return fail("\"" + valueText + "\" is not a 16-bit value");
  return RegisterPinText{.address = {static_cast<unsigned>(*block), static_cast<unsigned>(*reg)},
                         .value = static_cast<std::uint16_t>(*value)};
}

}  // namespace kxsim
