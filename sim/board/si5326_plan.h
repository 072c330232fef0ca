// Reading a Si5326 configuration out of the chip's registers: its dividers,
// whether the chip can lock with them, and the frequencies it then makes.
//
// The chip's relations (datasheet):
//   f3    = f_in / N31,                      2 kHz to 2 MHz
//   f_osc = f_in x N2_HS x N2_LS / N31,      4.85 to 5.67 GHz
//   f_out = f_osc / (N1_HS x NCn_LS)         CKOUT1 with NC1_LS, CKOUT2 with NC2_LS
// with N1_HS and N2_HS 4 to 11, NC1_LS and NC2_LS 1 or even up to 2^20,
// N2_LS even from 2 to 2^20, N31 1 to 2^19.
#pragma once

#include <cstdint>
#include <optional>

#include "board/clock_chip_write.h"

namespace kxsim {

// The chip's register fields: big-endian from the first register, the
// field's bit 0 at `lowBit` of its last register. Each divider is stored
// less an offset (N1_HS - 4, NC1_LS - 1, ...).
struct Si5326Field {
  std::uint16_t firstRegister;
  unsigned widthBits;
  unsigned lowBit = 0;
};

inline constexpr Si5326Field kSi5326N1HighSpeed{25, 3, 5};
inline constexpr Si5326Field kSi5326Nc1LowSpeed{31, 20};
inline constexpr Si5326Field kSi5326Nc2LowSpeed{34, 20};
inline constexpr Si5326Field kSi5326N2HighSpeed{40, 3, 5};
inline constexpr Si5326Field kSi5326N2LowSpeed{40, 20};
inline constexpr Si5326Field kSi5326N31{43, 19};
// Register 136 bit 6 (ICAL) starts the internal calibration, which locks
// the chip to the dividers it holds at that moment.
inline constexpr std::uint16_t kSi5326CalibrationRegister = 136;
inline constexpr std::uint16_t kSi5326CalibrationStart = 1 << 6;

std::uint32_t si5326FieldValue(const ClockChipImage& image, Si5326Field field);

// Whether a write to `reg` changes what the chip locks to (the loop
// bandwidth or a divider): the chip then runs unlocked until it calibrates.
bool changesSi5326Plan(std::uint16_t reg);

struct Si5326Dividers {
  std::uint32_t n1HighSpeed = 0;
  std::uint32_t nc1LowSpeed = 0;
  std::uint32_t nc2LowSpeed = 0;
  std::uint32_t n2HighSpeed = 0;
  std::uint32_t n2LowSpeed = 0;
  std::uint32_t n31 = 0;
};

struct Si5326Frequencies {
  Si5326Dividers dividers;
  double inputMHz = 0;
  double phaseDetectorMHz = 0;
  double oscillatorMHz = 0;
  double output1MHz = 0;  // CKOUT1
  double output2MHz = 0;  // CKOUT2
};

Si5326Dividers decodeSi5326Dividers(const ClockChipImage& image);

// Nothing when a divider, f3 or f_osc is outside the chip's limits: the
// chip cannot lock with such a plan.
std::optional<Si5326Frequencies> si5326Frequencies(const Si5326Dividers& dividers, double inputMHz);

// The line rate (Gb/s) a board makes of an output: `ratio` times it,
// rounded once from the exact quotient of the integer dividers.
double si5326LineRateGbps(const Si5326Frequencies& frequencies, unsigned output, double ratio);

}  // namespace kxsim
