// An exact 128-bit decimal number for the clock planner.
//
// Divider ratios such as 468.75 must stay exact through the plan, which binary
// doubles cannot promise; decimal128 (34 significant digits) does. The value
// is the compiler's own decimal128 type (BID encoding) and every operation is
// the compiler runtime's: round half to even, status flags never read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kxbert {

class Decimal {
 public:
#if defined(__clang__)
  // Clang has no decimal types. Its builds (the fuzzers) compile this class's
  // own file with GCC and see the value as an opaque 128-bit scalar, which
  // is passed and returned exactly as decimal128 is.
  using Storage = __float128;
  Decimal() : Decimal(std::int32_t{0}) {}
#else
  // GCC's decimal128 type, spelled by its machine mode so that users of this
  // class need no header for it.
  typedef float Storage __attribute__((mode(TD)));

  Decimal() : value_(0) {}
#endif
  Decimal(std::int32_t value);
  Decimal(std::int64_t value);
  Decimal(std::uint32_t value);
  Decimal(std::uint64_t value);
  // Correctly rounded to 34 significant digits.
  Decimal(double value);

  // Accepts the usual numeric syntax: sign, digits with an optional point,
  // optional exponent ("1.25", "-0.5E+3", ".5", "12."), and Infinity/Inf and
  // NaN in any letter case. More than 34 digits round half to even. Anything
  // else, including surrounding spaces, gives nothing.
  static std::optional<Decimal> fromText(std::string_view text);

  Decimal operator+(const Decimal& other) const;
  Decimal operator-(const Decimal& other) const;
  Decimal operator*(const Decimal& other) const;
  Decimal operator/(const Decimal& other) const;
  Decimal operator-() const;
  Decimal& operator+=(const Decimal& other);
  Decimal& operator-=(const Decimal& other);
  Decimal& operator*=(const Decimal& other);
  Decimal& operator/=(const Decimal& other);

  // Quiet comparisons: a NaN compares unequal to everything, itself included.
  bool operator==(const Decimal& other) const;
  bool operator!=(const Decimal& other) const;
  bool operator<(const Decimal& other) const;
  bool operator<=(const Decimal& other) const;
  bool operator>(const Decimal& other) const;
  bool operator>=(const Decimal& other) const;

  bool isNaN() const;
  bool isFinite() const;

  // Correctly rounded to the nearest double.
  double toDouble() const;
  // floor true rounds toward minus infinity, false toward plus infinity,
  // exactly. A result outside the integer type saturates at its limit; NaN
  // gives 0.
  std::int64_t toInt64(bool floor) const;
  std::uint64_t toUInt64(bool floor) const;

  // Scientific form that keeps the exponent: "1.00E+5", "0.000", "-0E-7",
  // "1.234567890123456789012345678901234E+34", "Infinity", "-Infinity",
  // "NaN". Two numbers print alike exactly when they have the same sign,
  // value and exponent.
  std::string toText() const;

 private:
  struct FromStorage {};
  Decimal(FromStorage, Storage value) : value_(value) {}

  Storage value_;
};

}  // namespace kxbert
