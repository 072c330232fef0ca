// How module memories encode what they report (SFF-8636, SFF-8472,
// INF-8077i share these): big-endian words, temperatures in 1/256 degree
// steps, voltages in 100 uV, bias current in 2 uA, optical power in 0.1 uW,
// text fields padded with spaces. The board's own monitor registers use
// 1/256 units instead.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <span>
#include <string>

namespace kxsim::encoding {

inline std::uint16_t roundedWord(double value) {
  const double rounded = std::round(value);
  if (rounded <= 0) return 0;
  if (rounded >= 65535) return 65535;
  return static_cast<std::uint16_t>(rounded);
}

// Two's complement in 1/256 degree steps: the same word in module memory and
// in the board's temperature registers.
inline std::uint16_t temperatureWord(double celsius) {
  return static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(celsius * 256.0)));
}
inline double temperatureFromWord(std::uint16_t word) { return static_cast<std::int16_t>(word) / 256.0; }

inline std::uint16_t voltageWord(double volts) { return roundedWord(volts * 10000.0); }
inline std::uint16_t biasWord(double milliamps) { return roundedWord(milliamps * 500.0); }
inline std::uint16_t powerWord(double milliwatts) { return roundedWord(milliwatts * 10000.0); }
// The board's monitor registers: 8 fractional bits.
inline std::uint16_t boardMonitorWord(double value) { return roundedWord(value * 256.0); }
inline double fromBoardMonitorWord(std::uint16_t word) { return word / 256.0; }

inline void putWord(std::span<std::uint8_t> memory, std::size_t at, std::uint16_t word) {
  memory[at] = static_cast<std::uint8_t>(word >> 8);
  memory[at + 1] = static_cast<std::uint8_t>(word & 0xFF);
}

inline void putText(std::span<std::uint8_t> memory, std::size_t at, std::size_t width, const std::string& text) {
  for (std::size_t i = 0; i < width; ++i) memory[at + i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : ' ');
}

// Check codes: the low 8 bits of the sum of a range of bytes.
inline std::uint8_t checkCode(std::span<const std::uint8_t> memory, std::size_t first, std::size_t last) {
  const unsigned sum = std::accumulate(memory.begin() + first, memory.begin() + last + 1, 0u);
  return static_cast<std::uint8_t>(sum & 0xFF);
}

}  // namespace kxsim::encoding
