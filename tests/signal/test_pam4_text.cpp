// PAM4 pattern texts cut into the retimer's 16-bit data words.
#include <gtest/gtest.h>

#include <string>

#include "signal/pam4_text.h"

namespace {

using kxbert::pam4::TextFormat;

TEST(Pam4Text, FormatArgument) {
  EXPECT_EQ(kxbert::pam4::textFormatOf(1), TextFormat::quaternary);
  EXPECT_EQ(kxbert::pam4::textFormatOf(2), TextFormat::hexadecimal);
  EXPECT_EQ(kxbert::pam4::textFormatOf(0), TextFormat::binary);
  EXPECT_EQ(kxbert::pam4::textFormatOf(3), TextFormat::binary);
}

TEST(Pam4Text, WordsFromEachFormat) {
  struct Case {
    const char* text;
    TextFormat format;
    std::uint16_t word;
  };
  const Case cases[] = {
      // The first quaternary digit is the least significant symbol.
      {"10000000", TextFormat::quaternary, 0x0001},
      {"00000003", TextFormat::quaternary, 0xC000},
      {"01230123", TextFormat::quaternary, 0xE4E4},
      // Hexadecimal: the first digit is the least significant nibble, either case.
      {"1234", TextFormat::hexadecimal, 0x4321},
      {"aBcD", TextFormat::hexadecimal, 0xDCBA},
      // Binary: four groups of four, least significant group first, each
      // group written most significant bit first.
      {"1000000000000000", TextFormat::binary, 0x0008},
      {"0001000000000000", TextFormat::binary, 0x0001},
      {"0000000000000001", TextFormat::binary, 0x1000},
      {"1100001000001111", TextFormat::binary, 0xF02C},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(kxbert::pam4::wordAt(c.text, 0, c.format), c.word);
  }
}

TEST(Pam4Text, WordsWrapAroundTheText) {
  // The memory holds the text repeated: a word may start anywhere in it and run past its end.
  EXPECT_EQ(kxbert::pam4::wordAt("12345", 4, TextFormat::hexadecimal), 0x3215);
  EXPECT_EQ(kxbert::pam4::wordAt("12345", 23, TextFormat::hexadecimal), 0x2154);
  EXPECT_EQ(kxbert::pam4::wordAt("2", 0, TextFormat::quaternary), 0xAAAA);
}

TEST(Pam4Text, InvalidDigitsAndEmptyText) {
  EXPECT_FALSE(kxbert::pam4::wordAt("01240000", 0, TextFormat::quaternary));
  EXPECT_FALSE(kxbert::pam4::wordAt("12G4", 0, TextFormat::hexadecimal));
  EXPECT_FALSE(kxbert::pam4::wordAt("0000000000000002", 0, TextFormat::binary));
  EXPECT_FALSE(kxbert::pam4::wordAt("", 0, TextFormat::binary));
  EXPECT_TRUE(kxbert::pam4::isValidText("0123", TextFormat::quaternary));
  EXPECT_FALSE(kxbert::pam4::isValidText("01234", TextFormat::quaternary));
  EXPECT_FALSE(kxbert::pam4::isValidText("0f ", TextFormat::hexadecimal));
  EXPECT_FALSE(kxbert::pam4::isValidText(std::string("01\0" "1", 4), TextFormat::binary));
}

TEST(Pam4Text, BlocksAreOneMoreThanTheTextFills) {
  struct Case {
    std::size_t digits;
    TextFormat format;
    std::size_t blocks;
  };
  const Case cases[] = {
      {1, TextFormat::binary, 2},          {80, TextFormat::binary, 2},
      {81, TextFormat::binary, 3},         {40, TextFormat::quaternary, 2},
      {8280, TextFormat::hexadecimal, 415}, {8281, TextFormat::hexadecimal, 416},
      // Anything beyond the memory counts as one block too many.
      {std::size_t{1} << 40, TextFormat::hexadecimal, 416},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.digits);
    EXPECT_EQ(kxbert::pam4::blocksFor(c.digits, c.format), c.blocks);
  }
}

}  // namespace
