/*
 * Encodes the serial number into the five block-0 serial registers in either format, with range
 * checks. It also converts the firmware revision to tenths for register 9, with a matching check
 * that the value fits.
 */
#include "board/identity.h"

#include <cmath>
#include <limits>

namespace kxsim {
namespace {

constexpr std::uint16_t kLongFormatCheckFactor = 5;
constexpr std::uint16_t kShortFormatCheckWord = 0xFFFF;  // 0xFFFF / 5 never equals word 3 = 0
// 65535 / 5 = 13107: the largest top word whose product with 5 still fits the 16-bit check word.
constexpr std::uint64_t kLongFormatMaxTopWord = std::numeric_limits<std::uint16_t>::max() / kLongFormatCheckFactor;

std::uint16_t serialWord(std::uint64_t serial, unsigned index) {
  return static_cast<std::uint16_t>((serial >> (16 * index)) & 0xFFFF);
}

}  // namespace

SerialRegisters serialRegisters(std::uint64_t serial, bool longFormat) {
  // Only the low 32 bits are carried. Words 2 and 3 are zero, and 0xFFFF / 5 = 13107 differs from
  // 0.
  if (!longFormat) return {serialWord(serial, 0), serialWord(serial, 1), 0, 0, kShortFormatCheckWord};
  const std::uint16_t topWord = serialWord(serial, 3);
  // A top word of 100 gives a check word of 500.
  return {serialWord(serial, 0), serialWord(serial, 1), serialWord(serial, 2), topWord,
          static_cast<std::uint16_t>(topWord * kLongFormatCheckFactor)};
}

bool serialFitsFormat(std::uint64_t serial, bool longFormat) {
  // The short format accepts serials up to 0xFFFFFFFF.
  if (!longFormat) return serial <= std::numeric_limits<std::uint32_t>::max();
  return (serial >> 48) <= kLongFormatMaxTopWord;
}

std::uint16_t firmwareRevisionRegister(double firmware) {
  // Rounded, not truncated: 2.3 * 10 is 22.999... in binary.
  return static_cast<std::uint16_t>(std::lround(firmware * 10.0));
}

bool firmwareFitsRegister(double firmware) {
  const double tenths = std::round(firmware * 10.0);
  // The value is rounded first, matching firmwareRevisionRegister. NaN and infinities fail
  // isfinite, and 6553.5 is the last value that fits.
  return std::isfinite(tenths) && tenths >= 0.0 && tenths <= std::numeric_limits<std::uint16_t>::max();
}

}  // namespace kxsim
