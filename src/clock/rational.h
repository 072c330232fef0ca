// An exact fraction of two 128-bit integers, for clock plans whose output
// must be known to the last hertz: a divider chain of integers applied to a
// decimal reference is a fraction, and comparing two plans' errors or
// deciding that a plan is exact must not depend on rounding.
//
// The fractions of a clock plan stay far inside 128 bits (a reference in
// millihertz times dividers below 2^20), so no operation checks for overflow.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace kxbert {

class Rational {
 public:
  using Integer = __int128;

  constexpr Rational() = default;
  constexpr Rational(Integer numerator, Integer denominator = 1) : num_(numerator), den_(denominator) { reduce(); }

  // x rounded to `decimals` decimal places and kept exactly (10.3125 stays
  // 103125/10000); nothing for a value that is not finite or too large.
  static std::optional<Rational> fromDecimal(double x, int decimals = 9) {
    if (!std::isfinite(x) || std::fabs(x) > 1e15) return std::nullopt;
    Integer scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    const long double scaled = static_cast<long double>(x) * static_cast<long double>(scale);
    return Rational(static_cast<Integer>(std::llround(scaled)), scale);
  }

  constexpr Integer numerator() const { return num_; }
  constexpr Integer denominator() const { return den_; }
  constexpr bool isInteger() const { return den_ == 1; }

  friend constexpr Rational operator*(Rational a, Rational b) { return {a.num_ * b.num_, a.den_ * b.den_}; }
  friend constexpr Rational operator/(Rational a, Rational b) { return {a.num_ * b.den_, a.den_ * b.num_}; }
  friend constexpr Rational operator+(Rational a, Rational b) { return {a.num_ * b.den_ + b.num_ * a.den_, a.den_ * b.den_}; }
  friend constexpr Rational operator-(Rational a, Rational b) { return {a.num_ * b.den_ - b.num_ * a.den_, a.den_ * b.den_}; }
  friend constexpr bool operator==(Rational a, Rational b) { return a.num_ == b.num_ && a.den_ == b.den_; }
  friend constexpr bool operator<(Rational a, Rational b) { return a.num_ * b.den_ < b.num_ * a.den_; }
  friend constexpr bool operator<=(Rational a, Rational b) { return !(b < a); }
  friend constexpr bool operator>(Rational a, Rational b) { return b < a; }
  friend constexpr bool operator>=(Rational a, Rational b) { return !(a < b); }

  // The largest integer not above the value, and the smallest not below it.
  constexpr Integer floor() const {
    const Integer q = num_ / den_;
    return (num_ % den_ != 0 && num_ < 0) ? q - 1 : q;
  }
  constexpr Integer ceil() const {
    const Integer q = num_ / den_;
    return (num_ % den_ != 0 && num_ > 0) ? q + 1 : q;
  }

  double toDouble() const { return static_cast<double>(static_cast<long double>(num_) / static_cast<long double>(den_)); }

  // The exact decimal when the denominator has no prime factor but 2 and 5
  // ("161132812.5"); otherwise the fraction ("1000000000/3").
  std::string text() const {
    Integer rest = den_;
    while (rest % 2 == 0) rest /= 2;
    while (rest % 5 == 0) rest /= 5;
    if (rest != 1) return integerText(num_) + "/" + integerText(den_);
    int decimals = 0;
    Integer scale = 1;
    while (scale % den_ != 0) scale *= 10, ++decimals;
    const Integer scaled = num_ * (scale / den_);
    std::string digits = integerText(scaled < 0 ? -scaled : scaled);
    if (decimals > 0) {
      if (static_cast<int>(digits.size()) <= decimals) digits.insert(0, decimals - digits.size() + 1, '0');
      digits.insert(digits.size() - decimals, ".");
    }
    return scaled < 0 ? "-" + digits : digits;
  }

 private:
  static std::string integerText(Integer v) {
    if (v == 0) return "0";
    const bool negative = v < 0;
    std::string s;
    for (Integer m = negative ? -v : v; m > 0; m /= 10) s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
    return negative ? "-" + s : s;
  }
  static constexpr Integer gcd(Integer a, Integer b) {
    if (a < 0) a = -a;
    if (b < 0) b = -b;
    while (b != 0) {
      const Integer t = a % b;
      a = b;
      b = t;
    }
    return a;
  }
  constexpr void reduce() {
    if (den_ < 0) num_ = -num_, den_ = -den_;
    const Integer g = gcd(num_, den_);
    if (g > 1) num_ /= g, den_ /= g;
  }

  Integer num_ = 0;
  Integer den_ = 1;
};

}  // namespace kxbert
