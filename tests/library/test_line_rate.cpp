// Line-rate configuration of each board family, checked against the
// requests the emulated board received and the state left behind.
#include <gtest/gtest.h>

#include <fstream>

#include "core/rate_values.h"
#include "board_test.h"
#include "temp_directory.h"

namespace {

using kxtest::readOf;
using kxtest::RegisterAccess;
using kxtest::TempDirectory;
using kxtest::writeOf;

// Instance number every LineRate test connects on. The fixture's TearDown resets its clock-file
// prefix.
constexpr std::uint32_t kInstance = 17;

// Writes an optional header line, then one "100+i,i mod 200" line per pair. For example, pair 0 is
// "100,0" and pair 201 is "301,1". Tests vary the header and pair count per model; the paired
// variant expects one clock-chip write per line.
void writePairs(const std::string& path, const char* header, std::size_t pairs) {
  std::ofstream out(path, std::ios::binary);
  if (header != nullptr) out << header << "\n";
  for (std::size_t i = 0; i < pairs; ++i) out << 100 + i << "," << i % 200 << "\n";
}

bool contains(const std::vector<RegisterAccess>& accesses, const RegisterAccess& wanted) {
  return std::find(accesses.begin(), accesses.end(), wanted) != accesses.end();
}

// Writes to `address` of `block`, in order.
std::vector<std::uint16_t> writesTo(const std::vector<RegisterAccess>& accesses, unsigned block, unsigned address) {
  // Reads are skipped, so the result lists only the values written, in request order.
  std::vector<std::uint16_t> values;
  for (const auto& a : accesses) {
    if (a.write && a.block == block && a.address == address) values.push_back(a.value);
  }
  return values;
}

// The fixture configures the instance with a temporary prefix, so the clock files the tests write
// are the ones the library finds. TearDown sets the prefix back to "./clk/" so that no later use
// of instance 17 keeps this fixture's prefix.
class LineRate : public kxtest::BoardTest {
 protected:
  LineRate() : BoardTest(kInstance) {}
  void connect(std::uint16_t boardId, std::map<std::uint16_t, std::uint16_t> revisions = {}) {
    ASSERT_TRUE(APIConfigureApplication(kInstance, clocks.prefix().c_str(), "", "", 0, 0));
    BoardTest::connect(boardId, std::move(revisions));
  }
  void TearDown() override {
    BoardTest::TearDown();
    APIConfigureApplication(kInstance, "./clk/", "", "", 0, 0);
  }
  TempDirectory clocks;
};

TEST_F(LineRate, GeneralVariantOnAModelWithRatesInMegabits) {
  connect(9457);
  writePairs(clocks.prefix() + "25.78125.clk", "1", 379);
  EXPECT_EQ(APILineRateConfiguration(kInstance, 25.78125, 1), 1u);
  const auto all = accesses();
  EXPECT_EQ(all.front(), writeOf(1, 256, 0));
  EXPECT_TRUE(contains(all, writeOf(0, 260, 0)));
  EXPECT_TRUE(contains(all, writeOf(0, 261, 64)));
  // Register 517 takes the rate in Mb/s with the fraction dropped: 25.78125 Gb/s gives 25781. The
  // firmware words 519 and 520 get 25 and 0.
  EXPECT_EQ(writesTo(all, 0, 517), std::vector<std::uint16_t>{25781});
  EXPECT_EQ(writesTo(all, 1, 517), std::vector<std::uint16_t>{25781});
  for (unsigned c = 0; c < 8; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(state().lineRate[c], 25.78125);
    // 129 × 25.78125 = 3325.78125, so each channel's phase step is about 0.3007 ps.
    EXPECT_DOUBLE_EQ(state().phaseStep[c], 1000.0 / (129 * 25.78125));
    EXPECT_EQ(state().clockSource[c], 1);
    EXPECT_EQ(emulator().storedSetting(c, 1), 25.78125);
    EXPECT_EQ(emulator().storedSetting(c, 0), 1.0);
    EXPECT_EQ(writesTo(all, c, 519), std::vector<std::uint16_t>{25});
    EXPECT_EQ(writesTo(all, c, 520), std::vector<std::uint16_t>{0});
  }
  EXPECT_EQ(state().highRateFlag, 1);
  EXPECT_EQ(kxtest::instance(kInstance).calibration().eyeLevelStep(), 1.73);
}

TEST_F(LineRate, GeneralVariantRestoresEachEqualizerFromItsBandsSetting) {
  connect(7279);
  writePairs(clocks.prefix() + "15.clk", nullptr, 45);
  // Channel 2 remembers DFE 7 for rates from 15 Gb/s, channel 3 a value no
  // equalizer takes.
  emulator().setStoredSetting(2, 41, 7.0);
  emulator().setStoredSetting(3, 41, 20.0);
  EXPECT_EQ(APILineRateConfiguration(kInstance, 15.0, 0), 1u);
  const auto all = accesses();
  EXPECT_EQ(writesTo(all, 0, 517), std::vector<std::uint16_t>{1});  // the Si5326 boards take no rate
  EXPECT_TRUE(contains(all, writeOf(0, 261, 0)));
  // Channel 2's stored 7 is written as the DFE value, after register 0x21D gets 1 twice. Channel
  // 3's 20 is refused, so its equalizer sees no write at all.
  EXPECT_EQ(writesTo(all, 2, 0x21D), (std::vector<std::uint16_t>{1, 1}));
  EXPECT_EQ(writesTo(all, 2, 0x21E), std::vector<std::uint16_t>{7});
  EXPECT_TRUE(writesTo(all, 3, 0x21D).empty());
  // Setting 41 was read, not 40: the address register saw 8192 + 41 x 8 + 2 x 768.
  EXPECT_TRUE(contains(all, writeOf(0, 10, 8192 + 41 * 8 + 2 * 768)));
  EXPECT_FALSE(contains(all, writeOf(0, 10, 8192 + 40 * 8 + 2 * 768)));
  EXPECT_EQ(kxtest::instance(kInstance).calibration().eyeLevelStep(), 1.5);
  EXPECT_EQ(emulator().storedSetting(2, 17), 7.0);
}

TEST_F(LineRate, AMissingClockFileChangesNothing) {
  connect(7279);
  const auto before = state().lineRate;
  // No file for 12.5 exists in the prefix. The call fails with fileProblem before any rate or
  // clock register is written, and the stored line rates stay as they were.
  EXPECT_EQ(APILineRateConfiguration(kInstance, 12.5, 0), 0u);
  EXPECT_EQ(kxtest::instance(kInstance).board().lastFailure(), kxbert::Failure::fileProblem);
  EXPECT_EQ(state().lineRate, before);
  EXPECT_TRUE(writesTo(accesses(), 0, 517).empty());
  EXPECT_TRUE(writesTo(accesses(), 0, 263).empty());
}

TEST_F(LineRate, FirmwareKeepsTheWholeGigabits) {
  connect(7279);
  EXPECT_EQ(APISaveLineRatetoFW(kInstance, 3, 25.78125), 1u);
  // Register 519 takes the whole gigabits modulo 256 and register 520 the rest: 300 splits as 1 ×
  // 256 + 44.
  EXPECT_EQ(APISaveLineRatetoFW(kInstance, 3, 300.5), 1u);
  EXPECT_EQ(accesses(), (std::vector<RegisterAccess>{writeOf(3, 519, 25), writeOf(3, 520, 0), writeOf(3, 519, 44),
                                                     writeOf(3, 520, 1)}));
}

TEST_F(LineRate, EvaluationBoardVariants) {
  connect(7883);
  EXPECT_EQ(APILineRateConfiguration79EVB(kInstance, 25.78125, 0), 1u);
  EXPECT_EQ(writesTo(accesses(), 6, 517), std::vector<std::uint16_t>{1});  // rate code 6
  EXPECT_TRUE(writesTo(accesses(), 0, 261).empty());
  EXPECT_EQ(state().lineRate[3], 25.78125);
  APIDisconnect(kInstance);

  // Register 31 at 1 makes the EVB check record revision 1 before the rate call. With that
  // revision, 26 Gb/s is refused after register 261 gets 65, and no rate is written.
  connect(7279, {{31, 1}, {32, 1}});
  std::uint32_t revision = 0;
  APICheck7279EVBRev(kInstance, &revision);
  writePairs(clocks.prefix() + "26.clk", nullptr, 45);
  board->clearRequests();
  EXPECT_EQ(APILineRateConfiguration79EVB(kInstance, 26.0, 0), 0u);  // not a rate this board knows
  EXPECT_TRUE(contains(accesses(), writeOf(0, 261, 65)));
  EXPECT_TRUE(writesTo(accesses(), 0, 517).empty());
}

TEST_F(LineRate, OptionWordVariant) {
  connect(8601);
  writePairs(clocks.prefix() + "10.3125.clk", "BertOnly", 20);
  // The "BertOnly" header goes with writes of 1 to 259 and 17 to 261. Every one of the eight
  // channels stores 1 in setting 35 and is left with line mode flag 1.
  EXPECT_EQ(APILineRateConfiguration_04(kInstance, 10.3125, 1, 0, 0, 0, 0, 0, 0), 1u);
  const auto all = accesses();
  EXPECT_EQ(writesTo(all, 0, 259), std::vector<std::uint16_t>{1});
  EXPECT_EQ(writesTo(all, 0, 261), std::vector<std::uint16_t>{17});
  EXPECT_EQ(writesTo(all, 0, 517), std::vector<std::uint16_t>{1});
  for (unsigned c = 0; c < 8; ++c) {
    EXPECT_EQ(emulator().storedSetting(c, 35), 1.0);
    EXPECT_EQ(state().lineModeFlag[c], 1);
  }
}

TEST_F(LineRate, EightChannelBoardUpdatesEachGroupWithItsOwnWholeGigabits) {
  struct Case {
    double low, high;
    std::uint16_t lowUpdate, highUpdate;
  };
  // Blocks 0 to 3 run at the low rate and blocks 4 to 7 at the high one. Blocks 0 and 4 first get
  // the rate in Mb/s and then the update value; the other blocks get only the update. The cases
  // pair 26.5 and 25.78125 with 26000, 26.56 with 27000, and 10.3125 with 10000.
  for (const Case c : {Case{26.5, 10.3125, 26000, 10000}, Case{10.3125, 26.56, 10000, 27000},
                       Case{10.3125, 25.78125, 10000, 26000}}) {
    SCOPED_TRACE(testing::Message() << c.low << " and " << c.high);
    connect(8475);
    // The clock file is named after both rates, joined by an underscore, using the library's own
    // rate text.
    writePairs(clocks.prefix() + kxbert::clockfile::rateText(c.low) + "_" + kxbert::clockfile::rateText(c.high) + ".clk",
               "h", 378);
    for (unsigned b = 0; b < 8; ++b) {
      // Seeding registers 553 and 554 with the block number makes it visible that block 5 writes
      // back 0x5305 and 0x5405, its own kept values.
      emulator().setRegister(b, 553, 0x5300 + b);
      emulator().setRegister(b, 554, 0x5400 + b);
    }
    APILineRateConfiguration_8475(kInstance, c.low, c.high);
    const auto all = accesses();
    EXPECT_EQ(writesTo(all, 0, 517),
              (std::vector<std::uint16_t>{kxbert::rateMbps(c.low), c.lowUpdate}));
    EXPECT_EQ(writesTo(all, 4, 517),
              (std::vector<std::uint16_t>{kxbert::rateMbps(c.high), c.highUpdate}));
    for (unsigned b : {1u, 2u, 3u}) EXPECT_EQ(writesTo(all, b, 517), std::vector<std::uint16_t>{c.lowUpdate}) << b;
    for (unsigned b : {5u, 6u, 7u}) EXPECT_EQ(writesTo(all, b, 517), std::vector<std::uint16_t>{c.highUpdate}) << b;
    // Block 5's update: the kept words go back around the new rate.
    std::vector<RegisterAccess> block5;
    for (const auto& a : all) {
      // Only accesses from 517 upward are kept, leaving out the firmware words 519 and 520, so
      // what remains is the update sequence itself.
      if (a.block == 5 && a.address >= 517 && a.address != 519 && a.address != 520) block5.push_back(a);
    }
    // The expected order is: 552 set, the three words read, 552 cleared; then 552 set again, the
    // words written back around the new rate, 556 set to 1, and 552 cleared.
    const std::vector<RegisterAccess> expected{
        writeOf(5, 552, 1),      readOf(5, 553),          readOf(5, 554),          readOf(5, 555),
        writeOf(5, 552, 0),      writeOf(5, 552, 1),      writeOf(5, 553, 0x5305), writeOf(5, 517, c.highUpdate),
        writeOf(5, 554, 0x5405), writeOf(5, 555, emulator().registerValue(5, 555)), writeOf(5, 556, 1),      writeOf(5, 552, 0)};
    EXPECT_EQ(block5, expected);
    EXPECT_EQ(state().lineRate[3], c.low);
    EXPECT_EQ(state().lineRate[4], c.high);
    EXPECT_DOUBLE_EQ(state().phaseStep[5], 1000.0 / (129 * c.high));
    EXPECT_EQ(state().clockSource[7], 1);
    APIDisconnect(kInstance);
  }
}

TEST_F(LineRate, PairedVariantWritesEachChannelsOptionsAndRate) {
  connect(7883);
  writePairs(clocks.prefix() + "10.3125_25.78125.clk", nullptr, 45);
  EXPECT_EQ(APILineRateConfigurationBert79B(kInstance, 1, 10.3125, 25.78125, 0, 0x1111, 0x2222), 1u);
  const auto all = accesses();
  // The file has 45 lines and no header, and each line becomes one write to the pair's clock chip
  // at block 1, register 262.
  EXPECT_EQ(writesTo(all, 1, 262).size(), 45u);  // the pair's clock chip
  EXPECT_EQ(writesTo(all, 2, 261), std::vector<std::uint16_t>{0});
  EXPECT_EQ(writesTo(all, 2, 517), std::vector<std::uint16_t>{0x1111});
  EXPECT_EQ(writesTo(all, 3, 261), std::vector<std::uint16_t>{64});
  EXPECT_EQ(writesTo(all, 3, 517), std::vector<std::uint16_t>{0x2222});
  // 64 × 25.78125 = 1650, giving channel 3 a phase step of about 0.606 ps. Pair number 2 is
  // refused.
  EXPECT_DOUBLE_EQ(state().phaseStep[3], 1000.0 / (64 * 25.78125));
  EXPECT_EQ(emulator().storedSetting(2, 1), 10.3125);
  EXPECT_EQ(emulator().storedSetting(3, 1), 25.78125);
  EXPECT_EQ(APILineRateConfigurationBert79B(kInstance, 2, 10.3125, 25.78125, 0, 1, 1), 0u);
}

TEST_F(LineRate, Bert1BDividerComesFromTheCalibrationOrTheRateBandAndLockRetriesAreBounded) {
  struct Case {
    std::uint16_t revisionBits;
    std::uint16_t calibration;
    std::uint16_t divider;
    std::vector<unsigned> channels;
  };
  // The 9101's divider for 4 Gb/s comes from calibration when the stored value is one it accepts
  // (120). Otherwise it falls back to the rate band's 32. Revision bits decide whether channels 1
  // and 3 are written.
  const Case cases[] = {
      {0x44, 200, 32, {0, 1, 2, 3}},  // 200 is no divider: 4 Gb/s is in the 32 band
      {0x44, 120, 120, {0, 1, 2, 3}},
      {0x00, 0, 32, {0, 2}},  // without bits 6 and 2, channels 1 and 3 are not written
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.calibration);
    connect(9101, {{57, c.revisionBits}});
    emulator().setDividerCalibration(0, 4000, c.calibration);
    emulator().setChannelUnlocked(2, true);
    double finBert = 50, foutBert = 0, finDso = 50, foutDso = 100;
    EXPECT_EQ(APITDALineRateConfigurationBert1B(kInstance, 4.0, 0, &finBert, &foutBert, &finDso, &foutDso), 1u);
    const auto all = accesses();
    for (unsigned block = 0; block < 4; ++block) {
      SCOPED_TRACE(block);
      const bool written = std::count(c.channels.begin(), c.channels.end(), block) != 0;
      // Channel 2 never locks: written once and rewritten twice, no more.
      const std::size_t writes = !written ? 0 : block == 2 ? 3 : 1;
      EXPECT_EQ(writesTo(all, block, 517), std::vector<std::uint16_t>(writes, c.divider));
    }
    // 64 × 4 = 256, so channel 3's phase step is 1000 / 256 = 3.90625 ps.
    EXPECT_DOUBLE_EQ(state().phaseStep[3], 1000.0 / (64 * 4.0));
    EXPECT_EQ(emulator().storedSetting(3, 1), 4.0);
    APIDisconnect(kInstance);
  }
}

TEST_F(LineRate, AuxiliaryClockSourceOutOfItsCandidatesChangesNothing) {
  connect(9775);
  const auto before = state().lineRate;
  // 25.78125 Gb/s has four divider candidates.
  EXPECT_EQ(APILineRateConfigurationBert79Brv2(kInstance, 0, 25.78125, 25.78125, 2, 4), 0u);
  EXPECT_TRUE(board->requests().empty());
  EXPECT_EQ(state().lineRate, before);
  EXPECT_EQ(APILineRateConfigurationBert79Brv2(kInstance, 0, 25.78125, 25.78125, 3, 0), 0u);
  EXPECT_TRUE(board->requests().empty());
}

TEST_F(LineRate, AuxiliaryClockSourceSharesTwoRewritesAmongTheFourChannels) {
  connect(9775);
  // Candidate 2 is prescaler 8 with divider 80; no channel of this board locks.
  for (unsigned b = 0; b < 4; ++b) emulator().setChannelUnlocked(b, true);
  APILineRateConfigurationBert79Brv2(kInstance, 0, 25.78125, 25.78125, 2, 2);
  std::size_t rateWrites = 0;
  for (unsigned b = 0; b < 4; ++b) {
    for (auto v : writesTo(accesses(), b, 517)) {
      EXPECT_EQ(v, 80);
      ++rateWrites;
    }
  }
  EXPECT_EQ(rateWrites, 4u + 2u);
  EXPECT_DOUBLE_EQ(state().phaseStep[0], 1000.0 / (64 * 25.78125));
}

TEST_F(LineRate, AuxiliaryClockSourceRunsEveryChannelAtTheRateAndLocks) {
  // The first candidate of each rate: prescaler 4 with divider 16 or 40.
  for (const double rate : {10.3125, 25.78125}) {
    SCOPED_TRACE(rate);
    connect(9775);
    // Every block locks at its first write, takes the rate and locks its pattern. A fresh connect
    // then reads each rate back, with phase step 1000 / (64 × rate): about 1.515 ps at 10.3125.
    ASSERT_EQ(APILineRateConfigurationBert79Brv2(kInstance, 0, rate, rate, 2, 0), 1u);
    for (unsigned b = 0; b < 4; ++b) {
      EXPECT_EQ(writesTo(accesses(), b, 517).size(), 1u) << "block " << b << " locked at the first write";
      EXPECT_EQ(emulator().channelLineRate(b), rate) << "block " << b;
      EXPECT_TRUE(emulator().patternLocked(b)) << "block " << b;
    }
    // A later connection finds the rate, as after any other configuration.
    APIDisconnect(kInstance);
    ASSERT_EQ(APIConnect(kInstance, board->ip()), 1u);
    for (unsigned c = 0; c < 4; ++c) {
      EXPECT_EQ(state().lineRate[c], rate) << "channel " << c;
      EXPECT_DOUBLE_EQ(state().phaseStep[c], 1000.0 / (64 * rate)) << "channel " << c;
    }
    APIDisconnect(kInstance);
  }
}

}  // namespace
