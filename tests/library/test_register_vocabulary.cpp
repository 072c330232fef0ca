// Register fields, 32-bit values over two registers and little-endian words.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <stdexcept>

#include "core/register_fields.h"
#include "link/little_endian.h"
#include "signal/error_detector_registers.h"
#include "measurements/eye_pages.h"

namespace {

TEST(RegisterFields, PutAndGetStayInsideTheirBits) {
  using kxbert::detector::SamplingPhaseStep;
  using kxbert::detector::SamplingThresholdStep;
  // The sampling point as the board reads it: threshold in the high byte,
  // phase in bits 6..0; a phase of 0xFF keeps its seven bits only.
  EXPECT_EQ(SamplingThresholdStep::put(0x5A) | SamplingPhaseStep::put(0x23), 0x5A23);
  EXPECT_EQ(SamplingThresholdStep::put(0x01) | SamplingPhaseStep::put(0xFF), 0x017F);
  EXPECT_EQ(SamplingThresholdStep::get(0xAB7F), 0xAB);
  EXPECT_EQ(SamplingPhaseStep::get(0xABFF), 0x7F);
  EXPECT_EQ(kxbert::scans::EyeHeightSteps::get(0x1234), 0x12);
  EXPECT_EQ(kxbert::scans::EyeWidthSteps::get(0x1234), 0x34);
}

TEST(RegisterFields, AThirtyTwoBitValueSplitsIntoHighAndLowWords) {
  EXPECT_EQ(kxbert::board::highWord(0x00A037A0), 0x00A0);
  EXPECT_EQ(kxbert::board::lowWord(0x00A037A0), 0x37A0);
  EXPECT_EQ(kxbert::board::joinWords(0xDEAD, 0xBEEF), 0xDEADBEEFu);
}

TEST(LittleEndian, WordsReadLowByteFirstAndRefuseToReadPastTheEnd) {
  const std::array<std::uint8_t, 6> bytes{0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A};
  EXPECT_EQ(kxbert::le::u16(bytes, 0), 0x1234);
  EXPECT_EQ(kxbert::le::u16(bytes, 1), 0x7812);
  EXPECT_EQ(kxbert::le::u32(bytes, 0), 0x56781234u);
  EXPECT_THROW(kxbert::le::u16(bytes, 5), std::out_of_range);
  EXPECT_THROW(kxbert::le::u32(bytes, 3), std::out_of_range);

  std::array<std::uint8_t, 4> out{};
  kxbert::le::put16(out, 2, 0xCAFE);
  EXPECT_EQ(out, (std::array<std::uint8_t, 4>{0, 0, 0xFE, 0xCA}));
  EXPECT_THROW(kxbert::le::put16(out, 3, 1), std::out_of_range);
}

}  // namespace
