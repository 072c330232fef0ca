#include "clock/decimal.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kxbert {
namespace {

using Storage = Decimal::Storage;

// The text conversions and the rounding to integers read and write the
// number's fields directly: sign, coefficient and exponent in the binary
// integer decimal (BID) layout that GCC uses for decimal128 on x86, 32-bit and
// 64-bit, Linux and Windows alike, with the low 64 bits first in memory.
// Reading and building the fields is exact by construction and needs nothing
// beyond the compiler's runtime, which does the arithmetic.
static_assert(sizeof(Storage) == 16, "decimal128 is 16 bytes");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the field layout below is little-endian");

// A coefficient of up to 34 decimal digits (below 2^113) in four 32-bit
// limbs, least significant first: 32-bit x86 has no 128-bit integer type.
struct Coefficient {
  std::uint32_t limbs[4] = {0, 0, 0, 0};

  bool isZero() const { return (limbs[0] | limbs[1] | limbs[2] | limbs[3]) == 0; }
  bool isOdd() const { return (limbs[0] & 1) != 0; }
  bool operator==(const Coefficient& other) const {
    return std::equal(std::begin(limbs), std::end(limbs), std::begin(other.limbs));
  }
  bool operator<(const Coefficient& other) const {
    for (int i = 3; i >= 0; --i) {
      if (limbs[i] != other.limbs[i]) return limbs[i] < other.limbs[i];
    }
    return false;
  }
  // *this = *this * factor + addend; the callers stay below 2^128.
  void multiplyAdd(std::uint32_t factor, std::uint32_t addend) {
    std::uint64_t carry = addend;
    for (std::uint32_t& limb : limbs) {
      const std::uint64_t value = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(value);
      carry = value >> 32;
    }
  }
  // *this /= divisor; returns the remainder.
  std::uint32_t divide(std::uint32_t divisor) {
    std::uint64_t remainder = 0;
    for (int i = 3; i >= 0; --i) {
      const std::uint64_t value = (remainder << 32) | limbs[i];
      limbs[i] = static_cast<std::uint32_t>(value / divisor);
      remainder = value % divisor;
    }
    return static_cast<std::uint32_t>(remainder);
  }
};

Coefficient powerOfTen(int exponent) {
  Coefficient power;
  power.limbs[0] = 1;
  for (int i = 0; i < exponent; ++i) power.multiplyAdd(10, 0);
  return power;
}

constexpr int kPrecision = 34;
const Coefficient kCoefficientLimit = powerOfTen(kPrecision);  // 10^34, one past the largest

// The coefficient's decimal digits, "0" for zero.
std::string digitsOf(Coefficient coefficient) {
  std::string digits;
  do {
    digits += static_cast<char>('0' + coefficient.divide(10));
  } while (!coefficient.isZero());
  std::reverse(digits.begin(), digits.end());
  return digits;
}

// decimal128's exponent range: coefficients of up to 34 digits times 10^-6176
// to 10^6111; normal numbers from 1E-6143 up.
constexpr std::int64_t kLowestExponent = -6176;
constexpr std::int64_t kHighestExponent = 6111;
constexpr std::int64_t kHighestAdjusted = 6144;
constexpr int kExponentBias = 6176;
// Exponents this far out behave alike (zero or infinity); saturating there
// keeps the arithmetic on them inside 64 bits.
constexpr std::int64_t kExponentSaturation = 1000000000000;

struct Fields {
  enum class Kind { finite, infinity, nan };
  Kind kind = Kind::finite;
  bool negative = false;
  Coefficient coefficient;
  std::int64_t exponent = 0;
};

Fields fieldsOf(Storage value) {
  std::uint64_t words[2];
  std::memcpy(words, &value, sizeof words);
  const std::uint64_t low = words[0];
  const std::uint64_t high = words[1];
  Fields fields;
  fields.negative = (high >> 63) != 0;
  const unsigned combination = static_cast<unsigned>(high >> 58) & 0x1F;
  if (combination == 0x1F) {
    fields.kind = Fields::Kind::nan;
    return fields;
  }
  if (combination == 0x1E) {
    fields.kind = Fields::Kind::infinity;
    return fields;
  }
  if (((high >> 61) & 3) == 3) {
    // The long-coefficient form would hold 2^113 or more: not canonical in
    // decimal128, so the coefficient reads as zero.
    fields.exponent = static_cast<std::int64_t>((high >> 47) & 0x3FFF) - kExponentBias;
    return fields;
  }
  fields.exponent = static_cast<std::int64_t>((high >> 49) & 0x3FFF) - kExponentBias;
  const std::uint64_t coefficientHigh = high & ((std::uint64_t{1} << 49) - 1);
  fields.coefficient.limbs[0] = static_cast<std::uint32_t>(low);
  fields.coefficient.limbs[1] = static_cast<std::uint32_t>(low >> 32);
  fields.coefficient.limbs[2] = static_cast<std::uint32_t>(coefficientHigh);
  fields.coefficient.limbs[3] = static_cast<std::uint32_t>(coefficientHigh >> 32);
  if (!(fields.coefficient < kCoefficientLimit)) fields.coefficient = Coefficient{};  // not canonical
  return fields;
}

// A finite number from its fields: the coefficient below 10^34, the exponent
// within decimal128's range.
Storage finiteFrom(bool negative, const Coefficient& coefficient, std::int64_t exponent) {
  const std::uint64_t low = coefficient.limbs[0] | (std::uint64_t{coefficient.limbs[1]} << 32);
  const std::uint64_t high = (negative ? std::uint64_t{1} << 63 : 0) |
                             (static_cast<std::uint64_t>(exponent + kExponentBias) << 49) |
                             coefficient.limbs[2] | (std::uint64_t{coefficient.limbs[3]} << 32);
  const std::uint64_t words[2] = {low, high};
  Storage value;
  std::memcpy(&value, words, sizeof value);
  return value;
}

Storage infinity(bool negative) {
  const Storage positive = __builtin_infd128();
  return negative ? -positive : positive;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (lower(text[i]) != word[i]) return false;
  }
  return true;
}

// A finite number's magnitude as written: its significant digits without
// leading zeros (empty for zero) and the exponent of the last digit.
struct WrittenNumber {
  std::string digits;
  std::int64_t exponent = 0;
};

// Digits with an optional point (at least one digit in all), then an optional
// exponent of at least one digit; nothing else, no blanks around it.
std::optional<WrittenNumber> readFiniteNumber(std::string_view text) {
  WrittenNumber number;
  std::size_t i = 0;
  std::size_t digitsSeen = 0;
  std::int64_t fractionDigits = 0;
  bool afterPoint = false;
  for (; i < text.size(); ++i) {
    if (text[i] == '.' && !afterPoint) {
      afterPoint = true;
      continue;
    }
    if (!isDigit(text[i])) break;
    ++digitsSeen;
    if (afterPoint) ++fractionDigits;
    if (!number.digits.empty() || text[i] != '0') number.digits += text[i];
  }
  if (digitsSeen == 0) return std::nullopt;
  std::int64_t exponent = 0;
  if (i < text.size()) {
    if (lower(text[i]) != 'e') return std::nullopt;
    ++i;
    bool negativeExponent = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    for (; i < text.size(); ++i) {
      if (!isDigit(text[i])) return std::nullopt;
      exponent = std::min(kExponentSaturation, exponent * 10 + (text[i] - '0'));
    }
    if (negativeExponent) exponent = -exponent;
  }
  number.exponent = exponent - fractionDigits;
  return number;
}

// The number as written, rounded half-even to 34 significant digits and to
// the 10^-6176 place below the normal range; past the highest exponent its
// coefficient is padded with zeros while it has room, and beyond that it
// overflows to infinity.
Storage finiteValue(bool negative, const WrittenNumber& number) {
  if (number.digits.empty()) {
    return finiteFrom(negative, Coefficient{}, std::clamp(number.exponent, kLowestExponent, kHighestExponent));
  }
  const auto length = static_cast<std::int64_t>(number.digits.size());
  const std::int64_t adjusted = number.exponent + length - 1;
  if (adjusted > kHighestAdjusted) return infinity(negative);

  // The place of the last digit kept, and how many digits go below it.
  std::int64_t last = std::max({number.exponent, adjusted - (kPrecision - 1), kLowestExponent});
  const std::int64_t dropped = last - number.exponent;
  const std::int64_t kept = std::max<std::int64_t>(length - dropped, 0);
  Coefficient coefficient;
  for (std::int64_t i = 0; i < kept; ++i) {
    coefficient.multiplyAdd(10, static_cast<std::uint32_t>(number.digits[static_cast<std::size_t>(i)] - '0'));
  }
  if (dropped > 0) {
    // The first digit dropped decides; the rest only breaks a tie.
    const auto first = static_cast<std::size_t>(kept);
    const char decider = dropped <= length ? number.digits[first] : '0';
    const bool restNonZero =
        dropped <= length && number.digits.find_first_not_of('0', first + 1) != std::string::npos;
    if (decider > '5' || (decider == '5' && (restNonZero || coefficient.isOdd()))) {
      coefficient.multiplyAdd(1, 1);
      if (coefficient == kCoefficientLimit) {  // 99...9 rounded up to 10^34
        coefficient.divide(10);
        ++last;
      }
    }
  }
  if (last > kHighestExponent) {
    const auto digits = static_cast<std::int64_t>(digitsOf(coefficient).size());
    if (digits + (last - kHighestExponent) > kPrecision) return infinity(negative);
    for (; last > kHighestExponent; --last) coefficient.multiplyAdd(10, 0);
  }
  return finiteFrom(negative, coefficient, last);
}

// The integer next to the value toward minus infinity (floor) or plus
// infinity, exactly; infinities and NaNs stay as they are.
Storage integralValue(Storage value, bool floor) {
  const Fields fields = fieldsOf(value);
  if (fields.kind != Fields::Kind::finite || fields.exponent >= 0) return value;
  Coefficient whole = fields.coefficient;
  bool fraction = false;
  if (-fields.exponent > kPrecision) {
    fraction = !whole.isZero();
    whole = Coefficient{};
  } else {
    for (std::int64_t i = 0; i < -fields.exponent; ++i) fraction = whole.divide(10) != 0 || fraction;
  }
  if (fraction && fields.negative == floor) whole.multiplyAdd(1, 1);
  return finiteFrom(fields.negative, whole, 0);
}

// Powers of two that bound the 64-bit integer types, exact in decimal128.
const Storage kTwoToThe63 = static_cast<Storage>(std::uint64_t{1} << 63);
const Storage kTwoToThe64 = kTwoToThe63 * 2;

}  // namespace

Decimal::Decimal(std::int32_t value) : value_(value) {}
Decimal::Decimal(std::int64_t value) : value_(value) {}
Decimal::Decimal(std::uint32_t value) : value_(value) {}
Decimal::Decimal(std::uint64_t value) : value_(value) {}
// The compiler runtime's binary-to-decimal conversion is correctly rounded
// (the tests hold it to the exact expansion, ties included).
Decimal::Decimal(double value) : value_(value) {}

std::optional<Decimal> Decimal::fromText(std::string_view text) {
  bool negative = false;
  std::string_view body = text;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (equalsIgnoringCase(body, "inf") || equalsIgnoringCase(body, "infinity")) {
    return Decimal(FromStorage{}, infinity(negative));
  }
  if (equalsIgnoringCase(body, "nan")) {
    const Storage nan = __builtin_nand128("");
    return Decimal(FromStorage{}, negative ? -nan : nan);
  }
  const auto number = readFiniteNumber(body);
  if (!number) return std::nullopt;
  return Decimal(FromStorage{}, finiteValue(negative, *number));
}

Decimal Decimal::operator+(const Decimal& other) const {
  return Decimal(FromStorage{}, value_ + other.value_);
}
Decimal Decimal::operator-(const Decimal& other) const {
  return Decimal(FromStorage{}, value_ - other.value_);
}
Decimal Decimal::operator*(const Decimal& other) const {
  return Decimal(FromStorage{}, value_ * other.value_);
}
Decimal Decimal::operator/(const Decimal& other) const {
  return Decimal(FromStorage{}, value_ / other.value_);
}
Decimal Decimal::operator-() const { return Decimal(FromStorage{}, -value_); }

Decimal& Decimal::operator+=(const Decimal& other) {
  value_ += other.value_;
  return *this;
}
Decimal& Decimal::operator-=(const Decimal& other) {
  value_ -= other.value_;
  return *this;
}
Decimal& Decimal::operator*=(const Decimal& other) {
  value_ *= other.value_;
  return *this;
}
Decimal& Decimal::operator/=(const Decimal& other) {
  value_ /= other.value_;
  return *this;
}

bool Decimal::operator==(const Decimal& other) const { return value_ == other.value_; }
bool Decimal::operator!=(const Decimal& other) const { return value_ != other.value_; }
bool Decimal::operator<(const Decimal& other) const { return value_ < other.value_; }
bool Decimal::operator<=(const Decimal& other) const { return value_ <= other.value_; }
bool Decimal::operator>(const Decimal& other) const { return value_ > other.value_; }
bool Decimal::operator>=(const Decimal& other) const { return value_ >= other.value_; }

bool Decimal::isNaN() const { return value_ != value_; }

bool Decimal::isFinite() const { return !isNaN() && value_ - value_ == 0; }

// The runtime's decimal-to-binary conversion is correctly rounded (held to
// the C library's strtod on the exact text by the tests).
double Decimal::toDouble() const { return static_cast<double>(value_); }

std::int64_t Decimal::toInt64(bool floor) const {
  if (isNaN()) return 0;
  const Storage whole = integralValue(value_, floor);
  if (whole < -kTwoToThe63) return std::numeric_limits<std::int64_t>::min();
  if (whole >= kTwoToThe63) return std::numeric_limits<std::int64_t>::max();
  // Integral and in range: the conversion is exact.
  return static_cast<std::int64_t>(whole);
}

std::uint64_t Decimal::toUInt64(bool floor) const {
  if (isNaN()) return 0;
  const Storage whole = integralValue(value_, floor);
  if (whole <= 0) return 0;
  if (whole >= kTwoToThe64) return std::numeric_limits<std::uint64_t>::max();
  // The runtime's own unsigned conversion gives 0 from 2^63 up, so the top
  // bit is split off first; the difference is an integer below 2^63, exact.
  if (whole >= kTwoToThe63) {
    return (std::uint64_t{1} << 63) +
           static_cast<std::uint64_t>(static_cast<std::int64_t>(whole - kTwoToThe63));
  }
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(whole));
}

// The scientific form keeps every digit of the coefficient and the exponent:
// plain digits while the exponent is 0 or below and the number's first digit
// is no further than 10^-7 down, else one digit before the point and the
// exponent of that digit.
std::string Decimal::toText() const {
  const Fields fields = fieldsOf(value_);
  if (fields.kind == Fields::Kind::nan) return fields.negative ? "-NaN" : "NaN";
  if (fields.kind == Fields::Kind::infinity) return fields.negative ? "-Infinity" : "Infinity";
  const std::string digits = digitsOf(fields.coefficient);
  const auto length = static_cast<std::int64_t>(digits.size());
  const std::int64_t exponent = fields.exponent;
  const std::int64_t adjusted = exponent + length - 1;
  std::string text = fields.negative ? "-" : "";
  if (exponent <= 0 && adjusted >= -6) {
    if (exponent == 0) {
      text += digits;
    } else if (length > -exponent) {
      const auto point = static_cast<std::size_t>(length + exponent);
      text.append(digits, 0, point).append(1, '.').append(digits, point);
    } else {
      text.append("0.").append(static_cast<std::size_t>(-exponent - length), '0').append(digits);
    }
    return text;
  }
  text += digits[0];
  if (length > 1) text.append(1, '.').append(digits, 1);
  text += adjusted < 0 ? "E-" : "E+";
  text += std::to_string(adjusted < 0 ? -adjusted : adjusted);
  return text;
}

}  // namespace kxbert
