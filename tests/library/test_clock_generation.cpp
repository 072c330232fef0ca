// Clock plans computed for a rate: the file written, the pairs programmed,
// and the frequency the board's clock chip then makes.
#include <gtest/gtest.h>

#include <fstream>

#include "board_test.h"
#include "temp_directory.h"

namespace {

using kxtest::TempDirectory;

constexpr std::uint32_t kInstance = 20;

class ClockGeneration : public kxtest::BoardTest {
 protected:
  ClockGeneration() : BoardTest(kInstance) {}
  // Points the instance at a clock directory that does not exist yet, then connects as board 9101
  // with any given revision registers.
  void connect(std::map<std::uint16_t, std::uint16_t> revisions = {}) {
    ASSERT_TRUE(APIConfigureApplication(kInstance, clockDirectory().c_str(), "", "", 0, 0));
    BoardTest::connect(9101, std::move(revisions));
  }
  // Restores the "./clk/" directory, because the temporary parent is removed along with the
  // fixture while the instance outlives the test.
  void TearDown() override {
    BoardTest::TearDown();
    APIConfigureApplication(kInstance, "./clk/", "", "", 0, 0);
  }
  // A clock directory that does not exist yet: the library creates it.
  std::string clockDirectory() const { return (parent.path() / "clk").string() + "/"; }
  // Counts writes to register 263 in any block, one per clock-chip pair programmed.
  std::size_t clockChipWrites() const {
    std::size_t n = 0;
    for (const auto& a : accesses()) n += a.write && a.address == 263;
    return n;
  }
  TempDirectory parent;
};

struct Frequencies {
  // These are in/out arguments of the TDA configuration call. foutBert starts at 0, so a result
  // can be seen being written back, and one test sets it as an input.
  double finBert = 50, foutBert = 0, finDso = 50, foutDso = 100;
};

TEST_F(ClockGeneration, WritesTheFileAndProgramsThePlan) {
  connect();
  Frequencies f;
  EXPECT_EQ(APITDALineRateConfigurationBert1B(kInstance, 10.0, 0, &f.finBert, &f.foutBert, &f.finDso, &f.foutDso), 1u);
  EXPECT_EQ(f.foutBert, 156.25);  // 10 Gb/s / 64
  EXPECT_EQ(f.finBert, 50.0);
  std::ifstream file(clockDirectory() + "10.clk");
  ASSERT_TRUE(file.good());
  std::string line;
  std::getline(file, line);
  EXPECT_EQ(line, "BertOnly");
  // Counts the lines after the header and keeps the first: 378 pairs, the same count as the writes
  // to the chip.
  std::size_t lines = 0;
  std::string first;
  while (std::getline(file, line)) {
    if (lines++ == 0) first = line;
  }
  EXPECT_EQ(lines, 378u);
  EXPECT_EQ(first, "2852,216");  // 0x0B24 = 0xD8
  EXPECT_EQ(clockChipWrites(), 378u);
  // The generated file is what the file loader of the same rate finds.
  board->clearRequests();
  // The plain loader for the same rate finds the generated "10.clk" in the configured directory
  // and programs the same 378 pairs again.
  EXPECT_EQ(APILineRateConfigurationBert1B(kInstance, 10.0, 0), 1u);
  EXPECT_EQ(clockChipWrites(), 378u);
}

TEST_F(ClockGeneration, PatternClockBandDependsOnTheRevision) {
  struct Case {
    std::uint16_t revisionBits;
    double rate;
    double foutBert;
  };
  // The reported pattern clock is the rate divided by 64, 100, 16, 32 and 100 in turn, for example
  // 15.5 Gb/s / 64 = 242.1875 MHz. Bit 0 of revision register 57 alone moves 15.5 Gb/s from the 64
  // band to the 100 band, giving 155.0.
  const Case cases[] = {{0x01, 15.5, 242.1875}, {0x00, 15.5, 155.0}, {0x00, 2.5, 156.25}, {0x00, 4.0, 125.0},
                        {0x00, 28.05, 280.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    connect({{57, c.revisionBits}});
    Frequencies f;
    EXPECT_EQ(APITDALineRateConfigurationBert1B(kInstance, c.rate, 0, &f.finBert, &f.foutBert, &f.finDso, &f.foutDso),
              1u);
    EXPECT_DOUBLE_EQ(f.foutBert, c.foutBert);
    // Each case reconnects, so its revision bits are the ones read at connect.
    APIDisconnect(kInstance);
  }
}

TEST_F(ClockGeneration, ARateWithNoPlanWritesNothingAnywhere) {
  connect();
  // From 32 Gb/s the caller's pattern clock stands, and 800 MHz is beyond the chip.
  Frequencies f;
  f.foutBert = 800.0;
  const auto before = state().lineRate;
  // On failure nothing moves: the caller's 800 MHz stays, no file is written, no pair is
  // programmed and the stored line rates are unchanged.
  EXPECT_EQ(APITDALineRateConfigurationBert1B(kInstance, 40.0, 0, &f.finBert, &f.foutBert, &f.finDso, &f.foutDso), 0u);
  EXPECT_EQ(f.foutBert, 800.0);
  EXPECT_FALSE(std::filesystem::exists(clockDirectory() + "40.clk"));
  EXPECT_EQ(clockChipWrites(), 0u);
  EXPECT_EQ(state().lineRate, before);
  // A null input-frequency pointer fails the call even for 10 Gb/s, a rate that otherwise
  // succeeds.
  EXPECT_EQ(APITDALineRateConfigurationBert1B(kInstance, 10.0, 0, nullptr, &f.foutBert, &f.finDso, &f.foutDso), 0u);
}

TEST_F(ClockGeneration, OnlyOneMissingDirectoryLevelIsCreated) {
  connect();
  // Both "a" and "b" are missing. With two levels absent the call fails, and not even "a" is
  // created.
  const std::string deep = (parent.path() / "a" / "b").string() + "/";
  ASSERT_TRUE(APIConfigureApplication(kInstance, deep.c_str(), "", "", 0, 0));
  Frequencies f;
  EXPECT_EQ(APITDALineRateConfigurationBert1B(kInstance, 10.0, 0, &f.finBert, &f.foutBert, &f.finDso, &f.foutDso), 0u);
  EXPECT_FALSE(std::filesystem::exists(parent.path() / "a"));
  EXPECT_EQ(clockChipWrites(), 0u);
}

// The emulator rebuilds the chip's plan from the pairs actually written. Its two PLL outputs must
// equal the reported frequencies exactly, not merely within a tolerance, for every rate.
TEST_F(ClockGeneration, TheBoardsClockChipMakesExactlyTheFrequencyReported) {
  // Line rates from 1 to 32 Gb/s, with every divider band.
  const double rates[] = {1.0,  1.25,     2.5,  2.97, 3.125, 4.25,  5.0,   6.25,     8.5,   9.95328,
                          10.0, 10.3125,  11.3, 14.025, 15.0, 15.5, 16.0, 17.0, 20.625, 25.78125,
                          26.5625, 28.05, 30.0, 31.875};
  connect();
  for (double rate : rates) {
    SCOPED_TRACE(rate);
    Frequencies f;
    // Cleared for each rate so that clockPlan(0) reflects only this rate's programming.
    board->clearRequests();
    ASSERT_EQ(APITDALineRateConfigurationBert1B(kInstance, rate, 0, &f.finBert, &f.foutBert, &f.finDso, &f.foutDso),
              1u);
    const auto plan = emulator().clockPlan(0);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->pllA.outputMHz, f.foutBert);
    EXPECT_EQ(plan->pllB.outputMHz, f.foutDso);
  }
}

}  // namespace
