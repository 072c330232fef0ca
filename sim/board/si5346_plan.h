// Reading a Si5346 configuration back out of the chip's registers: the
// dividers of its two PLLs and the output frequency they give.
//
// The chip's own relations, for each PLL:
//   Fpfd = Fin / P,  Fdco = Fpfd x M_NUM / M_DEN,  Fout = Fdco / R,
//   R = 2 x (R_REG + 1).
// N_NUM / N_DEN does not enter the output; it is decoded so that tests can
// check what the host programmed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "board/clock_chip_write.h"

namespace kxsim {

// PLL A runs from the board's 50 MHz reference; PLL B's input is a property
// of the board (config key pllBInputMHz).
inline constexpr double kSi5346PllAInputMHz = 50.0;

// A multi-byte field: little-endian from its first register, bits 0-7 in the
// lowest register; bits above the width are not part of the field.
struct Si5346Field {
  std::uint16_t firstRegister;
  unsigned widthBits;
};

struct Si5346PllFields {
  Si5346Field p;
  Si5346Field rReg;
  Si5346Field nNum;
  Si5346Field nDen;
  Si5346Field mNum;
  Si5346Field mDen;
};

inline constexpr Si5346PllFields kSi5346PllA{
    .p = {0x0208, 48},
    .rReg = {0x0250, 24},
    .nNum = {0x0302, 44},
    .nDen = {0x0308, 32},
    .mNum = {0x0415, 56},
    .mDen = {0x041C, 32},
};

inline constexpr Si5346PllFields kSi5346PllB{
    .p = {0x021C, 48},
    .rReg = {0x025C, 24},
    .nNum = {0x030D, 44},
    .nDen = {0x0313, 32},
    .mNum = {0x0515, 56},
    .mDen = {0x051C, 32},
};

// Every full configuration opens and closes with these writes; the closing
// ones make the chip take the new dividers.
inline constexpr std::array<ClockChipWrite, 2> kSi5346PlanPreamble{{{0x0B24, 0xD8}, {0x0B25, 0x00}}};
inline constexpr std::array<ClockChipWrite, 5> kSi5346PlanPostamble{
    {{0x0414, 0x01}, {0x0514, 0x01}, {0x001C, 0x01}, {0x0B24, 0xDB}, {0x0B25, 0x02}}};

struct Si5346Pll {
  std::uint64_t p = 0;
  std::uint64_t mNum = 0;
  std::uint32_t mDen = 0;
  std::uint64_t nNum = 0;
  std::uint32_t nDen = 0;
  std::uint32_t rReg = 0;
  double inputMHz = 0;
  double outputMHz = 0;
};

struct Si5346Frequencies {
  Si5346Pll pllA;
  Si5346Pll pllB;
};

std::uint64_t si5346FieldValue(const ClockChipImage& image, Si5346Field field);

// The output of one PLL, exact until the final rounding to double: the
// division chain runs in decimal128 in the order
// (Fin / P) x M_NUM / (M_DEN x R), the same order and precision in which the
// host reports the frequency it achieved, so both agree to the last bit.
double si5346OutputMHz(double inputMHz, std::uint64_t p, std::uint64_t mNum, std::uint32_t mDen, std::uint32_t rReg);

// Nothing when either PLL has no output (P or M_DEN of zero).
std::optional<Si5346Frequencies> decodeSi5346Plan(const ClockChipImage& image, double pllBInputMHz);

}  // namespace kxsim
