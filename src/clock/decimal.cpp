// The decimal library's headers replace <float.h>, <math.h> and <stdlib.h> and
// must come before any system header pulls in the originals; <float.h> first,
// as it names the decimal types the other two use.
// clang-format off
#include <float.h>
#include <math.h>
#include <stdlib.h>
// clang-format on

#include "clock/decimal.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <mutex>

// Registers the %H/%D/%DD printf length modifiers; the decimal library
// exports it but declares it in no header.
extern "C" int register_printf_dfp(void);

namespace kxbert {
namespace {

using Storage = Decimal::Storage;

void registerDecimalPrintf() {
  static std::once_flag once;
  std::call_once(once, [] { register_printf_dfp(); });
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

// decimal128's exponent range: coefficients of up to 34 digits times 10^-6176
// to 10^6111; normal numbers from 1E-6143 up.
constexpr std::int64_t kLowestExponent = -6176;
constexpr std::int64_t kHighestExponent = 6111;
constexpr std::int64_t kLowestNormalAdjusted = -6143;
constexpr std::int64_t kHighestAdjusted = 6144;
// Exponents this far out behave alike (zero or infinity); saturating there
// keeps the arithmetic on them inside 64 bits.
constexpr std::int64_t kExponentSaturation = 1000000000000;

// A finite number's magnitude as written: its significant digits without
// leading zeros (empty for zero) and the exponent of the last digit.
struct WrittenNumber {
  std::string digits;
  std::int64_t exponent = 0;
};

// Digits with an optional point (at least one digit in all), then an optional
// exponent of at least one digit. The decimal library's own parser would also
// take hexadecimal and trailing junk; only what passes here reaches it.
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

Storage parsePlain(const std::string& digits, std::int64_t exponent) {
  const std::string text = digits + "E" + std::to_string(exponent);
  return strtod128(text.c_str(), nullptr);
}

// Below the normal range: the digits rounded half-even at the 10^-6176 place,
// the rounding done by the library. The digit at 10^-6177 decides it; what
// lies beyond only matters when that digit is a 5 (a tie, or above it), so a
// non-zero rest turns the 5 into a 6. The digits kept (at most 34) are read
// exactly, rounded to an integer by quantizing, and moved down to 10^-6176.
Storage roundedSubnormal(const std::string& digits, std::int64_t adjustedExponent) {
  const std::int64_t keep = adjustedExponent - (kLowestExponent - 1) + 1;
  if (keep <= 0) return parsePlain("0", kLowestExponent);
  std::string kept = digits.substr(0, static_cast<std::size_t>(keep));
  const bool restNonZero = digits.find_first_not_of('0', kept.size()) != std::string::npos;
  if (restNonZero && kept.back() == '5') kept.back() = '6';
  const Storage whole = quantized128(parsePlain(kept, -1), parsePlain("1", 0));
  return whole * parsePlain("1", kLowestExponent);
}

// The decimal library's parser turns numbers below the normal range into
// zero and drops the exponent of zeros outside the exponent range, so those
// are built here; it only ever sees plain digits with an exponent it handles.
Storage magnitudeOf(const WrittenNumber& number) {
  if (number.digits.empty()) {
    return parsePlain("0", std::clamp(number.exponent, kLowestExponent, kHighestExponent));
  }
  const auto length = static_cast<std::int64_t>(number.digits.size());
  const std::int64_t adjusted = number.exponent + length - 1;
  if (adjusted > kHighestAdjusted) return __builtin_infd128();
  if (adjusted >= kLowestNormalAdjusted) return parsePlain(number.digits, number.exponent);
  // Exact below the normal range (then at most 33 digits): the integer moved
  // to its exponent, which keeps the exponent as written.
  if (number.exponent >= kLowestExponent) {
    return parsePlain(number.digits, 0) * parsePlain("1", number.exponent);
  }
  return roundedSubnormal(number.digits, adjusted);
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
    const Storage infinity = __builtin_infd128();
    return Decimal(FromStorage{}, negative ? -infinity : infinity);
  }
  if (equalsIgnoringCase(body, "nan")) {
    const Storage nan = __builtin_nand128("");
    return Decimal(FromStorage{}, negative ? -nan : nan);
  }
  const auto number = readFiniteNumber(body);
  if (!number) return std::nullopt;
  const Storage magnitude = magnitudeOf(*number);
  return Decimal(FromStorage{}, negative ? -magnitude : magnitude);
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
  const Storage whole = floor ? floord128(value_) : ceild128(value_);
  if (whole < -kTwoToThe63) return std::numeric_limits<std::int64_t>::min();
  if (whole >= kTwoToThe63) return std::numeric_limits<std::int64_t>::max();
  // Integral and in range: the conversion is exact.
  return static_cast<std::int64_t>(whole);
}

std::uint64_t Decimal::toUInt64(bool floor) const {
  if (isNaN()) return 0;
  const Storage whole = floor ? floord128(value_) : ceild128(value_);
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

std::string Decimal::toText() const {
  registerDecimalPrintf();
  if (isNaN()) return __signbitd128(value_) ? "-NaN" : "NaN";
  if (!isFinite()) return value_ < 0 ? "-Infinity" : "Infinity";
  // %DDa prints every digit of the coefficient and keeps the exponent, in the
  // scientific form above but with a lower-case e. 34 digits, a point, a sign
  // and "e-6176" fit with room to spare.
  char text[64];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
  std::snprintf(text, sizeof text, "%DDa", value_);
#pragma GCC diagnostic pop
  std::string result(text);
  for (char& c : result) {
    if (c == 'e') c = 'E';
  }
  return result;
}

}  // namespace kxbert
