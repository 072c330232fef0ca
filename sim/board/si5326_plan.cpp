#include "board/si5326_plan.h"

#include <cmath>

namespace kxsim {
namespace {

constexpr std::uint32_t kLowSpeedMax = 1u << 20;
constexpr std::uint32_t kInputDividerMax = 1u << 19;
constexpr double kPhaseDetectorMinMHz = 0.002;
constexpr double kPhaseDetectorMaxMHz = 2.0;
constexpr double kOscillatorMinMHz = 4850.0;
constexpr double kOscillatorMaxMHz = 5670.0;

bool validHighSpeed(std::uint32_t hs) { return hs >= 4 && hs <= 11; }
bool validOutputDivider(std::uint32_t nc) { return nc == 1 || (nc >= 2 && nc % 2 == 0 && nc <= kLowSpeedMax); }
bool validFeedbackDivider(std::uint32_t ls) { return ls >= 2 && ls % 2 == 0 && ls <= kLowSpeedMax; }

unsigned fieldRegisters(Si5326Field field) { return (field.lowBit + field.widthBits + 7) / 8; }

// Frequencies in millihertz over the dividers, kept as integers so that the
// board's rate is the exact quotient rounded once.
using Wide = unsigned __int128;

Wide millihertz(double mhz) { return static_cast<Wide>(std::llround(mhz * 1e9)); }

// num / den in lowest terms, rounded once: a frequency the host planned
// exactly reads back as the very double the host computes for it.
double quotient(Wide num, Wide den) {
  Wide a = num, b = den;
  while (b != 0) {
    const Wide t = a % b;
    a = b;
    b = t;
  }
  if (a > 1) num /= a, den /= a;
  return static_cast<double>(static_cast<long double>(num) / static_cast<long double>(den));
}

constexpr Wide kMillihertzPerMHz = 1'000'000'000;

}  // namespace

std::uint32_t si5326FieldValue(const ClockChipImage& image, Si5326Field field) {
  std::uint64_t bits = 0;
  for (unsigned i = 0; i < fieldRegisters(field); ++i) {
    const auto found = image.find(static_cast<std::uint16_t>(field.firstRegister + i));
    // The chip's registers are a byte wide; the board forwards 16 bits.
    bits = bits << 8 | (found == image.end() ? 0u : (found->second & 0xFFu));
  }
  return static_cast<std::uint32_t>((bits >> field.lowBit) & ((std::uint64_t{1} << field.widthBits) - 1));
}

bool changesSi5326Plan(std::uint16_t reg) {
  constexpr std::uint16_t kBandwidthSelect = 2;
  return reg == kBandwidthSelect || reg == kSi5326N1HighSpeed.firstRegister || (reg >= 31 && reg <= 36) ||
         (reg >= 40 && reg <= 48);
}

Si5326Dividers decodeSi5326Dividers(const ClockChipImage& image) {
  return Si5326Dividers{si5326FieldValue(image, kSi5326N1HighSpeed) + 4, si5326FieldValue(image, kSi5326Nc1LowSpeed) + 1,
                        si5326FieldValue(image, kSi5326Nc2LowSpeed) + 1, si5326FieldValue(image, kSi5326N2HighSpeed) + 4,
                        si5326FieldValue(image, kSi5326N2LowSpeed) + 1,  si5326FieldValue(image, kSi5326N31) + 1};
}

std::optional<Si5326Frequencies> si5326Frequencies(const Si5326Dividers& d, double inputMHz) {
  const bool dividersValid = validHighSpeed(d.n1HighSpeed) && validHighSpeed(d.n2HighSpeed) &&
                             validOutputDivider(d.nc1LowSpeed) && validOutputDivider(d.nc2LowSpeed) &&
                             validFeedbackDivider(d.n2LowSpeed) && d.n31 >= 1 && d.n31 <= kInputDividerMax;
  if (!dividersValid || !(inputMHz > 0)) return std::nullopt;
  Si5326Frequencies f;
  f.dividers = d;
  f.inputMHz = inputMHz;
  // The limits compare the exact quotients: a plan the host made at a limit
  // to the hertz must not fall outside by a rounding.
  const Wide input = millihertz(inputMHz);
  const Wide n2 = Wide{d.n2HighSpeed} * d.n2LowSpeed;
  f.phaseDetectorMHz = quotient(input, Wide{d.n31} * kMillihertzPerMHz);
  f.oscillatorMHz = quotient(input * n2, Wide{d.n31} * kMillihertzPerMHz);
  f.output1MHz = quotient(input * n2, Wide{d.n31} * d.n1HighSpeed * d.nc1LowSpeed * kMillihertzPerMHz);
  f.output2MHz = quotient(input * n2, Wide{d.n31} * d.n1HighSpeed * d.nc2LowSpeed * kMillihertzPerMHz);
  auto atLeast = [](Wide num, Wide den, double limitMHz) { return num >= millihertz(limitMHz) * den; };
  auto atMost = [](Wide num, Wide den, double limitMHz) { return num <= millihertz(limitMHz) * den; };
  const bool detectorInRange =
      atLeast(input, d.n31, kPhaseDetectorMinMHz) && atMost(input, d.n31, kPhaseDetectorMaxMHz);
  const bool oscillatorInRange =
      atLeast(input * n2, d.n31, kOscillatorMinMHz) && atMost(input * n2, d.n31, kOscillatorMaxMHz);
  if (!detectorInRange || !oscillatorInRange) return std::nullopt;
  return f;
}

double si5326LineRateGbps(const Si5326Frequencies& f, unsigned output, double ratio) {
  const Si5326Dividers& d = f.dividers;
  const std::uint32_t nc = output == 2 ? d.nc2LowSpeed : d.nc1LowSpeed;
  // rate (Gb/s) = ratio x f_in (mHz) x N2 / (N31 x N1_HS x NC x 1e12), the
  // ratio taken to a millionth.
  const Wide num = millihertz(f.inputMHz) * d.n2HighSpeed * d.n2LowSpeed * static_cast<Wide>(std::llround(ratio * 1e6));
  const Wide den = Wide{d.n31} * d.n1HighSpeed * nc * Wide{1'000'000'000'000} * 1'000'000;
  return quotient(num, den);
}

}  // namespace kxsim
