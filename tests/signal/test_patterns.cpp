// Test patterns: the PRBS selection, the user words of each generation, the
// FPGA pattern memory and PAM4 patterns loaded from text.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "signal_test.h"
#include "temp_directory.h"

namespace {

using kxtest::Accesses;
using kxtest::deviceModify;
using kxtest::deviceWrite;
using kxtest::joined;
using kxtest::readOf;
using kxtest::writeOf;

// Fixture bound to library instance 21; each test connects the board model it needs before making
// any call.
class Patterns : public kxtest::SignalTest {
 protected:
  Patterns() : SignalTest(21) {}
  // Clears the board's request log first, so that boardAccesses() afterwards holds only what this
  // one selection sent.
  std::uint32_t select(std::uint32_t channel, std::int32_t pattern, std::int32_t option1, std::uint32_t invert,
                       std::uint32_t option2) {
    board->clearRequests();
    return APISetPRBSPattern(instanceNumber(), channel, pattern, option1, invert, option2);
  }
};

TEST_F(Patterns, SelectionWritesFourRegistersAndSavesWhatWasAsked) {
  connect(7279);
  // The fourth value, 0x12345, reaches register 0x219 as its low 16 bits, 0x2345, while the stored
  // copy keeps all of it.
  EXPECT_EQ(select(2, 9, 3, 5, 0x12345), 1u);
  // 7279 is among the models that take the polarity as given.
  EXPECT_EQ(boardAccesses(), (Accesses{writeOf(2, 0x20F, 9), writeOf(2, 0x210, 3), writeOf(2, 0x218, 5),
                                       writeOf(2, 0x219, 0x2345)}));
  // The saved settings sit in per-channel slots: 5 for the pattern, 10 for the first option, 8 for
  // the polarity and 11 for the second option.
  EXPECT_EQ(stored(2, 5), 9.0);
  EXPECT_EQ(stored(2, 10), 3.0);
  EXPECT_EQ(stored(2, 8), 5.0);
  EXPECT_EQ(stored(2, 11), 0x12345);
  // The transmitter's kept state also records each channel's pattern and polarity.
  EXPECT_EQ(api().transmitter().kept().pattern[2], 9u);
  EXPECT_EQ(api().transmitter().kept().patternInvert[2], 5u);
  // Channel 8 is refused with 0 before any request reaches the board.
  EXPECT_EQ(select(8, 9, 3, 5, 1), 0u);
  EXPECT_TRUE(board->requests().empty());
}

TEST_F(Patterns, PolarityOutsideTheNineModelsIsInverted) {
  connect(5897);
  EXPECT_EQ(select(0, 1, 0, 0, 0), 1u);
  // The third access is the polarity register, and a requested 0 is written as 1.
  EXPECT_EQ(boardAccesses()[2], writeOf(0, 0x218, 1));
  EXPECT_EQ(select(0, 1, 0, 5, 0), 1u);
  // A nonzero request, here 5, is written as 0.
  EXPECT_EQ(boardAccesses()[2], writeOf(0, 0x218, 0));
  EXPECT_EQ(stored(0, 8), 5.0);  // the caller's value, before the rule
}

TEST_F(Patterns, SecondLineModeOf6155SwapsThePolarityOfOddChannels) {
  connect(6155);
  // The option word sets the mode before the clock plan is looked for; with
  // no clock file the rate change stops there.
  const kxtest::TempDirectory noClockFiles;
  // Pointing the application at an empty directory makes the clock plan lookup fail.
  APIConfigureApplication(instanceNumber(), noClockFiles.prefix().c_str(), "", "", 0, 0);
  // The 1 among the trailing options turns the mode on, and the 0 result shows that the rate
  // change stopped at the missing clock file.
  ASSERT_EQ(APILineRateConfiguration_04(instanceNumber(), 10.0, 0, 0, 0, 1, 0, 0, 0), 0u);
  EXPECT_EQ(select(0, 1, 0, 0, 0), 1u);
  // Even channel 0 keeps this model's inversion, so a requested 0 is written as 1.
  EXPECT_EQ(boardAccesses()[2], writeOf(0, 0x218, 1));
  EXPECT_EQ(select(1, 1, 0, 0, 0), 1u);
  // Odd channel 1 has the inversion swapped back, so the requested 0 goes out unchanged.
  EXPECT_EQ(boardAccesses()[2], writeOf(1, 0x218, 0));
}

TEST_F(Patterns, Code6On7883IsCode7) {
  connect(7883);
  EXPECT_EQ(select(1, 6, 0, 0, 0), 1u);
  // Code 6 is both written and saved as 7.
  EXPECT_EQ(boardAccesses()[0], writeOf(1, 0x20F, 7));
  EXPECT_EQ(stored(1, 5), 7.0);
}

TEST_F(Patterns, Channel0Of9101FollowsChannel1WithRevisionBit6) {
  // The pair sets revision register 57 to 0x40, that is bit 6, and with it channel 0 follows
  // channel 1.
  connect(9101, {{57, 0x40}});
  EXPECT_EQ(select(1, 9, 3, 1, 4), 1u);
  // The requested polarity 1 goes out as 0, because this model inverts it.
  const Accesses oneChannel{writeOf(1, 0x20F, 9), writeOf(1, 0x210, 3), writeOf(1, 0x218, 0), writeOf(1, 0x219, 4)};
  Accesses both = oneChannel;
  // Channel 0 gets the same four writes, in the same order, after channel 1's.
  for (auto a : oneChannel) both.push_back({a.write, 0, a.address, a.value});
  EXPECT_EQ(boardAccesses(), both);
  // Channel 0's saved pattern and kept polarity mirror channel 1's request, with the polarity as
  // it was asked for, not as it was written.
  EXPECT_EQ(stored(0, 5), 9.0);
  EXPECT_EQ(api().transmitter().kept().patternInvert[0], 1u);
}

TEST_F(Patterns, UserWordCarriesFortyBitsFrom20Gbps) {
  // Channel 0 runs just under 20 Gb/s and channel 1 exactly at it, so the same call takes the two
  // word forms.
  connectWithRates(7279, {19.99, 20.0});
  select(0, 0, 0, 0, 0);
  select(1, 0, 0, 0, 0);
  // 0x89ABCDEF is above the int32 range; the cast passes on its bit pattern.
  const auto low = static_cast<std::int32_t>(0x89ABCDEF);
  board->clearRequests();
  EXPECT_EQ(APISetTxUserPattern(instanceNumber(), 0, low, 0x12), 1u);
  EXPECT_EQ(APISetTxUserPattern(instanceNumber(), 1, low, 0x12), 1u);
  // Below 20 Gb/s the low 16 bits go to all three registers. From 20 Gb/s the 40-bit 0x1289ABCDEF
  // is split from low to high across 0x211, 0x212 and 0x213, and the top register takes the 8-bit
  // 0x12.
  EXPECT_EQ(boardAccesses(), (Accesses{writeOf(0, 0x211, 0xCDEF), writeOf(0, 0x212, 0xCDEF), writeOf(0, 0x213, 0xCDEF),
                                       writeOf(1, 0x211, 0xCDEF), writeOf(1, 0x212, 0x89AB), writeOf(1, 0x213, 0x12)}));
  EXPECT_EQ(stored(1, 6), static_cast<double>(0x1289ABCDEFull));

  // An inverted channel of this model takes the complement.
  select(1, 0, 0, 1, 0);
  board->clearRequests();
  EXPECT_EQ(APISetTxUserPattern(instanceNumber(), 1, low, 0x12), 1u);
  // These are the complements within 40 bits: ~0xCDEF = 0x3210, ~0x89AB = 0x7654, and the 8-bit
  // ~0x12 = 0xED.
  EXPECT_EQ(boardAccesses(), (Accesses{writeOf(1, 0x211, 0x3210), writeOf(1, 0x212, 0x7654), writeOf(1, 0x213, 0xED)}));
  // The board memory keeps the 40 bits the board takes: exact as a double,
  // which the whole complemented 64-bit word would not be.
  EXPECT_EQ(stored(1, 6), static_cast<double>(0xED76543210ull));
}

TEST_F(Patterns, UserWordOfAnUninvertedChannelIsComplementedOnThe7395) {
  // At 25 Gb/s the 40-bit form applies.
  connectWithRates(7395, {25.0});
  select(0, 0, 0, 0, 0);
  board->clearRequests();
  EXPECT_EQ(APISetTxUserPattern(instanceNumber(), 0, 0x00FF00FF, 0), 1u);
  // 0x00FF00FF with a zero high byte complements to 0xFF00, 0xFF00 and 0xFF, even though channel 0
  // was selected uninverted.
  EXPECT_EQ(boardAccesses(), (Accesses{writeOf(0, 0x211, 0xFF00), writeOf(0, 0x212, 0xFF00), writeOf(0, 0x213, 0xFF)}));
}

TEST_F(Patterns, UserWordOf9101Channel1ReachesChannel0ThroughItsOwnPolarity) {
  connect(9101, {{57, 0x40}});
  select(1, 0, 0, 1, 0);  // channel 0 follows: both inverted
  board->clearRequests();
  // On channel 1, 0x1234 complements to 0xEDCB.
  EXPECT_EQ(APISetTxUserPattern(instanceNumber(), 1, 0x1234, 0), 1u);
  // No rate yet: the 16-bit form. Channel 0 complements the complement back.
  EXPECT_EQ(boardAccesses(), (Accesses{writeOf(1, 0x211, 0xEDCB), writeOf(1, 0x212, 0xEDCB), writeOf(1, 0x213, 0xEDCB),
                                       writeOf(0, 0x211, 0x1234), writeOf(0, 0x212, 0x1234), writeOf(0, 0x213, 0x1234)}));
}

TEST_F(Patterns, UserWordsOf79BBoardsGoInTenBitChunks) {
  connect(7279);
  // The first pair forms 0x123456789A, with the high byte 0x12 above 0x3456789A. It goes to 0x211
  // as four 10-bit chunks, bits 39 to 30 first: 0x048, 0x345, 0x19E, 0x09A.
  EXPECT_EQ(APISetTxUserPattern79B(instanceNumber(), 1, 0x3456789A, 0x12, 0x00000401, 0x1FF), 1u);
  // The second pair, 0x1FF00000401, has a 41st bit. Cut to 40 bits it is 0xFF00000401, which goes
  // to 0x212 as 0x3FC, 0, 1, 1, and then 0x213 gets 0.
  EXPECT_EQ(boardAccesses(),
            (Accesses{writeOf(1, 0x211, 0x048), writeOf(1, 0x211, 0x345), writeOf(1, 0x211, 0x19E),
                      writeOf(1, 0x211, 0x09A), writeOf(1, 0x212, 0x3FC), writeOf(1, 0x212, 0x000),
                      writeOf(1, 0x212, 0x001), writeOf(1, 0x212, 0x001), writeOf(1, 0x213, 0)}));
  // Slot 28 keeps the first 40-bit word and slot 6 keeps the second.
  EXPECT_EQ(stored(1, 28), static_cast<double>(0x123456789Aull));
  EXPECT_EQ(stored(1, 6), static_cast<double>(0x1FF00000401ull));  // saved before the 40-bit cut
}

TEST_F(Patterns, PamWordShiftsInMostSignificantChunkFirst) {
  connect(7279);
  // The third word goes to 0x213 first, as only its two low 16-bit chunks, so 0xDEAD never reaches
  // the board. Then the second word goes to 0x212 and the first to 0x211, each as four chunks from
  // the most significant.
  EXPECT_EQ(APISetTxUserPatternPAM(instanceNumber(), 3, 0x0001000200030004, 0x0005000600070008, 0xDEAD000A000B), 1u);
  EXPECT_EQ(boardAccesses(),
            (Accesses{writeOf(3, 0x213, 0x000A), writeOf(3, 0x213, 0x000B), writeOf(3, 0x212, 5), writeOf(3, 0x212, 6),
                      writeOf(3, 0x212, 7), writeOf(3, 0x212, 8), writeOf(3, 0x211, 1), writeOf(3, 0x211, 2),
                      writeOf(3, 0x211, 3), writeOf(3, 0x211, 4)}));
}

TEST_F(Patterns, FpgaPatternMemory) {
  connect(7279);
  std::uint64_t word = 0x1111222233334444;
  // Direction 1 writes the word to 0x48 through 0x4B, lowest 16 bits first, and leaves the
  // caller's word as it was.
  EXPECT_EQ(APIFPGA_Pattern_Data(instanceNumber(), 2, 1, &word), 1u);
  EXPECT_EQ(word, 0x1111222233334444u);
  EXPECT_EQ(APIFPGA_Write_PatternLength(instanceNumber(), 2, 640), 1u);
  EXPECT_EQ(boardAccesses(), (Accesses{writeOf(2, 0x48, 0x4444), writeOf(2, 0x49, 0x3333), writeOf(2, 0x4A, 0x2222),
                                       writeOf(2, 0x4B, 0x1111), writeOf(2, 0x47, 640)}));

  // Channel 3 is preset so that each register's value shows where it lands in the word that is
  // read back.
  for (unsigned k = 0; k < 4; ++k) emulator().setRegister(3, 0x48 + k, static_cast<std::uint16_t>(0xA000 + k));
  emulator().setRegister(3, 0x47, 96);
  board->clearRequests();
  std::uint64_t read = 0;
  // Starting the length at 1 shows that the read replaces it.
  std::uint16_t length = 1;
  EXPECT_EQ(APIFPGA_Pattern_Data(instanceNumber(), 3, 0, &read), 1u);
  // 0x48 becomes the least significant 16 bits and 0x4B the most significant.
  EXPECT_EQ(read, 0xA003A002A001A000u);
  EXPECT_EQ(APIFPGA_Read_PatternLength(instanceNumber(), 3, &length), 1u);
  EXPECT_EQ(length, 96);
  EXPECT_EQ(boardAccesses(), (Accesses{readOf(3, 0x48), readOf(3, 0x49), readOf(3, 0x4A), readOf(3, 0x4B), readOf(3, 0x47)}));
}

TEST_F(Patterns, FpgaReadsOfASilentBoardLeaveNothingStale) {
  connect(7279);
  std::uint64_t word = 0;
  // A successful write first shows that the board answered before it went silent.
  ASSERT_EQ(APIFPGA_Pattern_Data(instanceNumber(), 0, 1, &word), 1u);
  board->powerOff();
  word = 0x5555;
  std::uint16_t length = 7;
  // A failed data read leaves the caller's word untouched.
  EXPECT_EQ(APIFPGA_Pattern_Data(instanceNumber(), 0, 0, &word), 0u);
  EXPECT_EQ(word, 0x5555u);
  EXPECT_EQ(APIFPGA_Read_PatternLength(instanceNumber(), 0, &length), 0u);
  // A failed length read zeroes the length rather than keeping the 7.
  EXPECT_EQ(length, 0);
  // Null outputs are refused with 0 as well.
  EXPECT_EQ(APIFPGA_Pattern_Data(instanceNumber(), 0, 0, nullptr), 0u);
  EXPECT_EQ(APIFPGA_Read_PatternLength(instanceNumber(), 0, nullptr), 0u);
}

// ---- PAM4 patterns from text

class Pam4Patterns : public Patterns {
 protected:
  // Clears the request log so that accesses() shows only this load. In these tests, format 1
  // carries quaternary text and format 2 carries hexadecimal.
  std::uint8_t load(std::int32_t channel, const std::string& text, std::uint32_t format) {
    board->clearRequests();
    return APISetPAM4UserDefinedPattern(instanceNumber(), channel, text.c_str(), format);
  }
  // The address, the five words and the strobe pulses 3, 0, 3 make nine device writes per block.
  static Accesses block(unsigned bank, std::uint16_t first, std::uint16_t address,
                        const std::array<std::uint16_t, 5>& words) {
    // Lane registers from `first`: address, data words 0 to 4, and the strobe 11 further on.
    Accesses a = deviceWrite(bank, first, address);
    for (std::uint16_t k = 0; k < 5; ++k) {
      const Accesses w = deviceWrite(bank, static_cast<std::uint16_t>(first + 1 + k), words[k]);
      a.insert(a.end(), w.begin(), w.end());
    }
    for (std::uint16_t strobe : {3, 0, 3}) {
      const Accesses s = deviceWrite(bank, static_cast<std::uint16_t>(first + 11), strobe);
      a.insert(a.end(), s.begin(), s.end());
    }
    return a;
  }
};

TEST_F(Pam4Patterns, FortyQuaternaryDigitsFillTwoBlocksFromTheLastDown) {
  connect(7279);
  // Presetting every bit shows which bits the switch-off modifications clear.
  emulator().setDeviceRegister(0, 0x5DD, 0xFFFF);
  emulator().setDeviceRegister(0, 0x45AB, 0x0003);
  const std::string text = "00000000" "10000000" "20000000" "30000000" "01000000";
  EXPECT_EQ(load(1, text, 1), 1);
  const std::array<std::uint16_t, 5> words{0, 1, 2, 3, 4};
  // 0x5DD loses bit 3 and 0x45AB loses bit 0. Block 1 is written before block 0, the length of 40
  // symbols goes to 0x45B0, and 0x45AB gets bit 0 back last. Read with the first digit least
  // significant, the five eight-digit groups give words 0 to 4. Block 1 starts at digit 40 and
  // wraps to digit 0, so both blocks carry the same words.
  EXPECT_EQ(accesses(), joined({deviceModify(0, 0x5DD, 0xFFF7), deviceModify(0, 0x45AB, 0x0002),
                                block(0, 0x45BD, 1, words), block(0, 0x45BD, 0, words), deviceWrite(0, 0x45B0, 40),
                                deviceModify(0, 0x45AB, 0x0003)}));
}

TEST_F(Pam4Patterns, BlocksRepeatTheTextAcrossItsEnd) {
  connect(7505);  // retimer 1's control register sits two banks further on
  // Five hex digits are 20 bits, which is 10 symbols, the length written to 0x45AA.
  EXPECT_EQ(load(2, "12345", 2), 1);
  // Block words start at digits 0, 4, 8, 12, 16 (20, 24, ... for block 1) of "1234512345...".
  const std::array<std::uint16_t, 5> words{0x4321, 0x3215, 0x2154, 0x1543, 0x5432};
  // Channel 2 uses bank 1's even-channel registers: lane control 0x45A5, blocks from 0x45B1, and
  // the length at 0x45AA.
  EXPECT_EQ(accesses(), joined({deviceModify(3, 0x5DD, 0), deviceModify(1, 0x45A5, 0), block(1, 0x45B1, 1, words),
                                block(1, 0x45B1, 0, words), deviceWrite(1, 0x45AA, 10), deviceModify(1, 0x45A5, 1)}));
}

TEST_F(Pam4Patterns, RetimerControlBankOfEachModel) {
  struct Case {
    std::uint16_t boardId;
    unsigned controlBank;
  };
  // On every model, channel 3 uses bank 1's odd-channel lane register 0x45AB; only the bank of
  // 0x5DD differs.
  for (const Case c : {Case{7279, 1}, Case{7505, 3}, Case{6155, 2}, Case{8601, 5}}) {
    SCOPED_TRACE(c.boardId);
    connect(c.boardId);
    // An empty text fails after the retimer and the lane were switched off, and writes nothing else.
    EXPECT_EQ(load(3, "", 0), 0);
    EXPECT_EQ(accesses(), joined({deviceModify(c.controlBank, 0x5DD, 0), deviceModify(1, 0x45AB, 0)}));
    // Disconnecting lets the next case connect another model on the same instance.
    APIDisconnect(instanceNumber());
  }
}

TEST_F(Pam4Patterns, LongestPatternIs415Blocks) {
  connect(7279);
  std::string text;
  // 8280 hex digits are the most that fit in 415 blocks.
  for (int i = 0; i < 8280; ++i) text += "0123456789abcdef"[i % 16];
  EXPECT_EQ(load(0, text, 2), 1);
  const Accesses all = accesses();
  // Device writes reach the board as an address in 0x200 and a value in 0x201, so counting 0x45B1
  // in 0x200 counts the blocks.
  const auto blockAddresses = std::count(all.begin(), all.end(), writeOf(0, 0x200, 0x45B1));
  EXPECT_EQ(blockAddresses, 415);
  // The length, 8280 digits × 4 bits ÷ 2 bits per symbol = 16560, comes five accesses before the
  // end; the lane's final modify writes 1.
  EXPECT_EQ(all[all.size() - 5], writeOf(0, 0x201, 8280 * 4 / 2));  // length in symbols
  EXPECT_EQ(all.back(), writeOf(0, 0x201, 1));

  const Accesses switchedOff = joined({deviceModify(0, 0x5DD, 0), deviceModify(0, 0x45A5, 0)});
  // One more digit needs 416 blocks, so the load is refused after the switch-off, with no block
  // written and no re-enable.
  EXPECT_EQ(load(0, text + "0", 2), 0);  // 416 blocks
  EXPECT_EQ(accesses(), switchedOff);
  // 'g' is not a hex digit.
  text.back() = 'g';
  EXPECT_EQ(load(0, text, 2), 0);
  EXPECT_EQ(accesses(), switchedOff);
  // 4 is not a quaternary digit.
  EXPECT_EQ(load(0, "0123012301230124", 1), 0);
  EXPECT_EQ(accesses(), switchedOff);
}

TEST_F(Pam4Patterns, RefusedArgumentsTouchNothing) {
  connect(7279);
  // Null text, channel 8 and channel -1 are refused before anything reaches the board, not even
  // the switch-off.
  EXPECT_EQ(APISetPAM4UserDefinedPattern(instanceNumber(), 0, nullptr, 1), 0);
  EXPECT_EQ(load(8, "0123", 1), 0);
  EXPECT_EQ(load(-1, "0123", 1), 0);
  EXPECT_TRUE(board->requests().empty());
}

}  // namespace
