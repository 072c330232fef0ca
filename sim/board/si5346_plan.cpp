/*
 * Decodes the two PLLs of a Si5346 from a register image and computes each PLL's output frequency.
 * si5346FieldValue assembles one multi-byte field from byte-wide registers, decodePll reads the
 * six fields of one PLL through it and hands P, M and R to si5346OutputMHz, and decodeSi5346Plan
 * runs decodePll once per PLL, returning a plan only when both succeed.
 */
#include "board/si5346_plan.h"

#include <decimal/decimal>

namespace kxsim {
namespace {

// A register the image does not hold reads as 0, so a field that was never written decodes to
// zero.
std::uint8_t registerByte(const ClockChipImage& image, unsigned reg) {
  const auto found = image.find(static_cast<std::uint16_t>(reg));
  // The chip's registers are a byte wide; the board forwards 16 bits.
  return found == image.end() ? 0 : static_cast<std::uint8_t>(found->second & 0xFF);
}

std::optional<Si5346Pll> decodePll(const ClockChipImage& image, const Si5346PllFields& fields, double inputMHz) {
  Si5346Pll pll;
  pll.p = si5346FieldValue(image, fields.p);
  pll.mNum = si5346FieldValue(image, fields.mNum);
  pll.mDen = static_cast<std::uint32_t>(si5346FieldValue(image, fields.mDen));
  pll.nNum = si5346FieldValue(image, fields.nNum);
  pll.nDen = static_cast<std::uint32_t>(si5346FieldValue(image, fields.nDen));
  pll.rReg = static_cast<std::uint32_t>(si5346FieldValue(image, fields.rReg));
  pll.inputMHz = inputMHz;
  // P and M_DEN are divisors in si5346OutputMHz, so a zero in either rejects the PLL before any
  // division. N_NUM and N_DEN are not checked because they do not enter the output.
  if (pll.p == 0 || pll.mDen == 0) return std::nullopt;
  pll.outputMHz = si5346OutputMHz(inputMHz, pll.p, pll.mNum, pll.mDen, pll.rReg);
  return pll;
}

}  // namespace

std::uint64_t si5346FieldValue(const ClockChipImage& image, Si5346Field field) {
  std::uint64_t value = 0;
  // Rounds up to whole registers: a 44-bit field spans 6 registers, a 56-bit field 7.
  const unsigned bytes = (field.widthBits + 7) / 8;
  for (unsigned i = 0; i < bytes; ++i) {
    value |= static_cast<std::uint64_t>(registerByte(image, field.firstRegister + i)) << (8 * i);
  }
  if (field.widthBits >= 64) return value;
  // Drops bits above the width: a 44-bit field read from 6 bytes loses the top 4 bits of its sixth
  // register.
  return value & ((std::uint64_t{1} << field.widthBits) - 1);
}

double si5346OutputMHz(double inputMHz, std::uint64_t p, std::uint64_t mNum, std::uint32_t mDen, std::uint32_t rReg) {
  using std::decimal::decimal128;
  // R_REG 0 gives R = 2 and R_REG 3 gives R = 8; the sum is taken in 64 bits, so R_REG 0xFFFFFFFF
  // does not wrap to zero.
  const unsigned long long r = 2ULL * (static_cast<unsigned long long>(rReg) + 1);
  const decimal128 fpfd = decimal128(inputMHz) / decimal128(static_cast<unsigned long long>(p));
  // Worked example: Fin 50, P 1, M_NUM 100, M_DEN 1, R_REG 0 gives 50 x 100 / (1 x 2) = 2500 MHz.
  const decimal128 output = fpfd * decimal128(static_cast<unsigned long long>(mNum)) /
                            (decimal128(static_cast<unsigned long long>(mDen)) * decimal128(r));
  return std::decimal::decimal128_to_double(output);
}

std::optional<Si5346Frequencies> decodeSi5346Plan(const ClockChipImage& image, double pllBInputMHz) {
  // PLL A always runs from the fixed reference, whatever pllBInputMHz is.
  const auto pllA = decodePll(image, kSi5346PllA, kSi5346PllAInputMHz);
  const auto pllB = decodePll(image, kSi5346PllB, pllBInputMHz);
  if (!pllA || !pllB) return std::nullopt;
  return Si5346Frequencies{*pllA, *pllB};
}

}  // namespace kxsim
