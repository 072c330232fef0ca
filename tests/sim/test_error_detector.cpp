// The error detector as the host reaches it over the wire: pattern lock,
// gate, instant and real-time counters, FEC counters, the sampling point and
// the stressor registers that move the model's bit-error ratio.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "board_client.h"
#include "link/fec.h"

namespace simtest {
namespace {

using namespace std::chrono_literals;

// Exercises the emulated error detector through register reads and writes, as the host library
// does. The emulator's own calls (expectedBer, skipLinkTime, setCables, setLinkParameters) supply
// the model's exact ratio, move link time forward or change the wiring. LinkedBoard puts every
// channel at 10312 Mb/s and assembles the multi-word counters. The tests then set patterns,
// cables, gates, sampling points and stressors, and compare counts with expectedBer within
// binomial counting noise. Jitter and seed are fixed per board, so repeated runs with one seed
// draw the same counts.
constexpr std::uint16_t kRateMbps = 10312;  // register 517: 10.312 Gb/s
// The same rate as register 517 holds, in Gb/s, for turning seconds of link time into bits: 10 s
// gives 1.0312e11 bits.
constexpr double kRateGbps = 10.312;
constexpr unsigned kLineRate = 517;
constexpr unsigned kErrorInsertion = 0x20B;
constexpr unsigned kPatternSelect = 0x20F;
constexpr unsigned kUserWordA = 0x211;
constexpr unsigned kPolarity = 0x218;
constexpr unsigned kTransmitterEnable = 0x21A;
constexpr unsigned kReceiverEnable = 0x21B;
constexpr unsigned kPatternLock = 0x21C;
constexpr unsigned kGateLow = 0x300;
constexpr unsigned kGateHigh = 0x301;
constexpr unsigned kCounterControl = 0x302;
constexpr unsigned kCounterA = 0x303;
constexpr unsigned kCounterB = 0x306;
constexpr unsigned kSamplingPoint = 0x30A;
// Writing 2 to counter control starts real-time counting that runs with link time; writing 0
// starts one instant measurement over the gate.
constexpr std::uint16_t kFreeRunning = 2;
// One gate unit is 25,000 bits, so a gate of 1000 covers 25,000,000 bits.
constexpr std::uint64_t kBitsPerGateUnit = 25000;
// Counter A is three 16-bit words, so its largest value is 2^48 - 1 = 281474976710655.
constexpr std::uint64_t kCounterAMax = (std::uint64_t{1} << 48) - 1;

// An empty cable map leaves every channel looped back to itself, as the retargeting test shows for
// channels not on the map.
kxsim::BoardConfig linkConfig(std::uint16_t boardId, kxsim::CableMap cables = {}, std::uint64_t seed = 1) {
  kxsim::BoardConfig config = boardConfig(boardId);
  config.cables = std::move(cables);
  // Fixed jitter, narrow beside the unit interval: the ratios below are
  // judged far inside the eye.
  config.link.rjPs = 0.5;
  config.link.djPs = 4.0;
  config.link.seed = seed;
  return config;
}

// A board with every channel at 10.312 Gb/s and a host that reads it the
// way the library does.
struct LinkedBoard : ConnectedBoard {
  explicit LinkedBoard(const kxsim::BoardConfig& config) : ConnectedBoard(config) {
    // Writes the rate through the host, so a case that writes 0 to register 517 takes this rate
    // away again.
    for (int channel = 0; channel < emulator.channelCount(); ++channel) host->writeRegister(channel, kLineRate, kRateMbps);
  }
  explicit LinkedBoard(std::uint16_t boardId = 7279) : LinkedBoard(linkConfig(boardId)) {}

  // Reads receiver enable before the lock register, as the library does, and takes any non-zero
  // lock word as locked.
  bool patternVerified(unsigned channel) {
    host->readRegister(channel, kReceiverEnable);
    return host->readRegister(channel, kPatternLock) != 0;
  }

  void setGate(std::uint32_t gate) {
    // The same 32-bit gate goes to banks 0 and 4, high half first; for example, 2000 writes 0 then
    // 0x07D0 to each.
    for (const unsigned bank : {0u, 4u}) {
      host->writeRegister(bank, kGateHigh, static_cast<std::uint16_t>(gate >> 16));
      host->writeRegister(bank, kGateLow, static_cast<std::uint16_t>(gate & 0xFFFF));
    }
  }

  void setSamplingPoint(unsigned channel, unsigned phaseStep, int thresholdStep) {
    // The threshold byte is a row, the eye's centre at row 128.
    const auto row = static_cast<std::uint8_t>(128 + thresholdStep);
    // Phase is kept to 7 bits, and the row to a byte, so thresholdStep must stay within -128 to
    // 127. For example, phase 24 and step -3 give row 125, so the value is 0x7D18.
    host->writeRegister(channel, kSamplingPoint, static_cast<std::uint16_t>((row << 8) | (phaseStep & 0x7F)));
  }

  std::uint64_t counterA(unsigned bank) {
    const std::uint64_t low = host->readRegister(bank, kCounterA);
    const std::uint64_t mid = host->readRegister(bank, kCounterA + 1);
    const std::uint64_t high = host->readRegister(bank, kCounterA + 2);
    // Each word is widened to 64 bits before shifting, so high << 32 keeps its bits.
    return high << 32 | mid << 16 | low;
  }

  std::uint32_t counterB(unsigned bank) {
    const std::uint32_t low = host->readRegister(bank, kCounterB);
    const std::uint32_t high = host->readRegister(bank, kCounterB + 1);
    return high << 16 | low;
  }
};

// ---- Pattern lock -----------------------------------------------------------

struct Write {
  unsigned block;
  unsigned reg;
  std::uint16_t value;
};

// A fresh board is built for each case. Its writes apply in order, and the two flags are the lock
// expected on channels 0 and 1 afterwards.
struct LockCase {
  const char* what;
  std::vector<Write> writes;
  bool channel0Locked;
  bool channel1Locked;
};

// Channels 0 and 1 cabled to each other: each block's pattern registers set
// its own generator and detector, so a difference between the blocks shows.
const LockCase kCrossedLockCases[] = {
    {"as powered up", {}, true, true},
    {"other code on channel 0", {{0, kPatternSelect, 3}}, false, false},
    {"same code on both", {{0, kPatternSelect, 3}, {1, kPatternSelect, 3}}, true, true},
    {"channel 0 inverted", {{0, kPolarity, 1}}, false, false},
    {"both inverted", {{0, kPolarity, 1}, {1, kPolarity, 1}}, true, true},
    {"same user words",
     {{0, kPatternSelect, 6}, {1, kPatternSelect, 6}, {0, kUserWordA, 0x1234}, {1, kUserWordA, 0x1234}}, true, true},
    {"other user words",
     {{0, kPatternSelect, 6}, {1, kPatternSelect, 6}, {0, kUserWordA, 0x1234}, {1, kUserWordA, 0x1235}}, false, false},
    {"user words under a PRBS", {{0, kUserWordA, 0x1234}}, true, true},
    {"transmitter 0 off", {{0, kTransmitterEnable, 0}}, true, false},
    {"receiver 1 off", {{1, kReceiverEnable, 0}}, true, false},
    {"no rate on channel 0", {{0, kLineRate, 0}}, false, false},
};

TEST(PatternLock, NeedsTheSentPatternToBeTheExpectedOne) {
  for (const LockCase& c : kCrossedLockCases) {
    // A new board per case keeps one case's pattern writes from carrying into the next. Because
    // the cable is crossed, switching off transmitter 0 only costs channel 1 its lock.
    LinkedBoard board(linkConfig(7279, {{0, 1}, {1, 0}}));
    for (const Write& w : c.writes) board.host->writeRegister(w.block, w.reg, w.value);
    EXPECT_EQ(board.patternVerified(0), c.channel0Locked) << c.what;
    EXPECT_EQ(board.patternVerified(1), c.channel1Locked) << c.what;
    // The emulator's own lock flag must agree with what the host reads over the wire.
    EXPECT_EQ(board.emulator.patternLocked(1), c.channel1Locked) << c.what;
  }
}

TEST(PatternLock, LoopedBackChannelsLockWhateverTheirPatternAndACableRetargets) {
  LinkedBoard board;
  board.host->writeRegister(0, kPatternSelect, 4);
  board.host->writeRegister(0, kPolarity, 1);
  EXPECT_TRUE(board.patternVerified(0)) << "its own generator and detector agree";
  EXPECT_EQ(board.host->readRegister(0, kPatternSelect), 4) << "pattern registers read back";

  board.emulator.setCables({{0, 2}, {2, 0}});
  // Channel 0 now sends code 4 inverted to channel 2 and gets code 0 upright back, so neither
  // detector matches.
  EXPECT_FALSE(board.patternVerified(0)) << "channel 2 sends code 0 upright";
  EXPECT_FALSE(board.patternVerified(2));
  EXPECT_TRUE(board.patternVerified(1)) << "not on the map: still looped back";
  EXPECT_THROW(board.emulator.setCables({{0, 4}}), std::invalid_argument) << "channel 4 on a four-channel board";
}

TEST(PatternLock, IsLostWhenTheBoardKeepsTheReceiverUnlocked) {
  LinkedBoard board;
  // Forcing channel 3 unlocked leaves its neighbour, channel 2, locked.
  board.emulator.setChannelUnlocked(3, true);
  EXPECT_FALSE(board.patternVerified(3));
  EXPECT_TRUE(board.patternVerified(2));
}

// ---- Sampling point and the exact ratio ---------------------------------------

TEST(SamplingPoint, StartsMidUiAndTheEyeIsCleanThereButNotOnTheCrossing) {
  struct Case {
    std::uint16_t boardId;
    unsigned stepsPerUi;
  };
  // Board 7279 has 129 phase steps per UI and board 9101 has 64; integer halving gives 64 and 32,
  // so 7279 reads back 0x8040.
  for (const Case c : {Case{7279, 129}, Case{9101, 64}}) {
    LinkedBoard board(c.boardId);
    // Mid-UI on the centre row 128.
    EXPECT_EQ(board.host->readRegister(1, kSamplingPoint), 0x8000 | c.stepsPerUi / 2) << c.boardId;
    EXPECT_LT(board.emulator.expectedBer(1, c.stepsPerUi / 2, 0), 1e-15) << c.boardId;
    EXPECT_NEAR(board.emulator.expectedBer(1, 0, 0), 0.25, 1e-9) << c.boardId << ": half the transitions";
    EXPECT_NEAR(board.emulator.expectedBer(1, c.stepsPerUi, 0), 0.25, 1e-9) << c.boardId << ": the next crossing";
    // Any step past the crossing must already lower the ratio below its crossing value.
    EXPECT_LT(board.emulator.expectedBer(1, 1, 0), 0.25) << c.boardId;
  }
  LinkedBoard board;
  board.host->writeRegister(0, kPatternSelect, 2);
  // Channel 0 expects code 2 but receives channel 1's code 0 over the crossed cable.
  board.emulator.setCables({{1, 0}, {0, 1}});
  EXPECT_EQ(board.emulator.expectedBer(0, 64, 0), 0.5) << "an unlocked detector counts coin tosses";
  EXPECT_THROW(board.emulator.expectedBer(4, 64, 0), std::out_of_range);
}

TEST(SamplingPoint, ThresholdStepsCountBothWaysFromTheEyeCentre) {
  LinkedBoard board;
  // AM noise of 20 mV rms on channel 0's output.
  board.host->writeRegister(0, 1032, 1);
  board.host->writeRegister(0, 1036, 2000);
  const double centre = board.emulator.expectedBer(0, 64, 0);
  const double up = board.emulator.expectedBer(0, 64, 80);  // 120 mV of the 200 mV to the upper level
  EXPECT_GT(up, 1e3 * centre);
  // The ratio is symmetric about row 128: 80 steps up or down give equal values. The comments here
  // count 1.5 mV per step, so 80 steps is 120 mV and -3 is 4.5 mV.
  EXPECT_DOUBLE_EQ(board.emulator.expectedBer(0, 64, -80), up);
}

// ---- Counters ------------------------------------------------------------------

// The host's instant measurement on an ordinary board: 0 to counter control
// of bank 0, then counter A of each channel over gate x 25000.
double hostInstantBer(LinkedBoard& board, unsigned channel, std::uint32_t gate) {
  // On these boards, one write of 0 to bank 0's counter control starts the measurement for every
  // channel. The ratio is clamped at 1.
  board.host->writeRegister(0, kCounterControl, 0);
  return std::min(1.0, static_cast<double>(board.counterA(channel)) / (static_cast<double>(gate) * kBitsPerGateUnit));
}

// The same on boards 6155, 7505 and 8601: counter B errors over counter A
// 64-bit words.
double hostWordCountingBer(LinkedBoard& board, unsigned channel) {
  // Word-counting boards start the measurement in the channel's own bank, and divide errors by
  // bits, where bits are words times 64.
  board.host->writeRegister(channel, kCounterControl, 0);
  const double words = static_cast<double>(board.counterA(channel));
  return std::min(1.0, board.counterB(channel) / (words * 64));
}

void expectWithinCountingNoise(double measured, double expected, double bits, const std::string& what) {
  // Binomial standard deviation of a measured ratio. For expected 1e-3 over 2.5e7 bits it is about
  // 6.3e-6, so the tolerance is about 3.2e-5. The added 1/bits still allows one count when the
  // expected ratio is 0.
  const double sigma = std::sqrt(expected * (1 - expected) / bits);
  EXPECT_NEAR(measured, expected, 5 * sigma + 1 / bits) << what;
}

TEST(InstantMeasurement, CountsNothingInACleanEyeAndEveryInsertedError) {
  constexpr std::uint32_t kGate = 1000;  // 25,000,000 bits
  constexpr double kBits = kGate * 25000.0;
  for (const std::uint16_t boardId : {7279, 7505}) {
    LinkedBoard board(boardId);
    board.setGate(kGate);
    const bool countsWords = boardId == 7505;
    const double clean = countsWords ? hostWordCountingBer(board, 2) : hostInstantBer(board, 2, kGate);
    EXPECT_EQ(clean, 0.0) << boardId;

    // Insertion mode n inserts errors at 10^-n, as the FEC test also relies on, so 3 gives one in
    // 1000.
    board.host->writeRegister(2, kErrorInsertion, 3);  // one bit in 1000
    const double expected = board.emulator.expectedBer(2, 64, 0);
    EXPECT_NEAR(expected, 1e-3, 1e-9);
    const double measured = countsWords ? hostWordCountingBer(board, 2) : hostInstantBer(board, 2, kGate);
    expectWithinCountingNoise(measured, expected, kBits, "board " + std::to_string(boardId));
    if (countsWords) {
      // 1000 units of 25,000 bits make 390,625 words of 64 bits.
      EXPECT_EQ(board.counterA(2), kGate * kBitsPerGateUnit / 64) << "64-bit words of one gate";
    } else {
      EXPECT_EQ(board.counterB(2), kGate) << "gate units of one gate";
    }
  }
}

TEST(InstantMeasurement, GivesBackTheModelsRatioOffCentreUnderSinusoidalJitter) {
  constexpr std::uint32_t kGate = 400;  // 10,000,000 bits
  LinkedBoard board;
  board.setGate(kGate);
  // The phase modulator at 100 MHz, far above the detector's tracking.
  board.host->writeRegister(1, 1026, 0xE100);
  board.host->writeRegister(1, 1027, 0x05F5);
  // 24 of board 7279's 129 steps is 0.186 UI, and -3 threshold steps at 1.5 mV each is the 4.5 mV.
  board.setSamplingPoint(1, 24, -3);  // 0.186 UI in, 4.5 mV under the centre

  double previous = -1;
  for (const std::uint16_t sjCode : {0, 1000, 1300, 1600}) {  // 0 to 40 ps peak-to-peak
    board.host->writeRegister(1, 1028, sjCode);
    const double expected = board.emulator.expectedBer(1, 24, -3);
    // previous starts at -1, so code 0 passes with any ratio; each larger code must then raise the
    // ratio strictly.
    EXPECT_GT(expected, previous) << "SJ code " << sjCode;
    previous = expected;
    expectWithinCountingNoise(hostInstantBer(board, 1, kGate), expected, kGate * 25000.0,
                              "SJ code " + std::to_string(sjCode));
  }
  EXPECT_GT(previous, 1e-3);
}

TEST(Stressors, EachOneMovesTheRatioOnlyWhenItIsSwitchedOn) {
  struct Case {
    const char* what;
    std::vector<Write> writes;
    bool raisesBer;
  };
  const Case cases[] = {
      {"SJ at 0 Hz is tracked", {{0, 1028, 4000}}, false},
      {"SJ at 100 MHz", {{0, 1028, 1000}, {0, 1026, 0xE100}, {0, 1027, 0x05F5}}, true},
      {"PM RJ without its enable", {{0, 1031, 4000}}, false},
      {"PM RJ", {{0, 1031, 4000}, {0, 1030, 1}}, true},
      {"BUJ without its enable", {{0, 1051, 2000}}, false},
      {"BUJ", {{0, 1051, 2000}, {0, 1049, 1}}, true},
      {"AM RJ without AM", {{0, 1036, 4000}}, false},
      {"AM RJ", {{0, 1036, 4000}, {0, 1032, 1}}, true},
      {"another channel's SJ", {{1, 1028, 1000}, {1, 1026, 0xE100}, {1, 1027, 0x05F5}}, false},
      {"FM of the board's clock", {{0, 1037, 1}, {0, 1038, 0x02FA}, {0, 1039, 0xF080}, {0, 1042, 4000}}, true},
      {"FM with the other enable", {{0, 1041, 1}, {0, 1038, 0x02FA}, {0, 1039, 0xF080}, {0, 1042, 4000}}, true},
      {"FM switched off", {{0, 1038, 0x02FA}, {0, 1039, 0xF080}, {0, 1042, 4000}}, false},
      {"pre-emphasis closes a lossless eye", {{0, 0x20C, 60}}, true},
      {"a smaller swing", {{0, 0x20E, 250}}, true},
  };
  // 16 of 129 steps is 0.124 UI, and at 10.312 Gb/s one UI is about 97 ps, so this is about 12 ps.
  constexpr unsigned kPhase = 16;      // 12 ps in
  constexpr int kThreshold = 90;       // 135 mV over the centre
  for (const Case& c : cases) {
    LinkedBoard board;
    const double clean = board.emulator.expectedBer(0, kPhase, kThreshold);
    for (const Write& w : c.writes) board.host->writeRegister(w.block, w.reg, w.value);
    const double stressed = board.emulator.expectedBer(0, kPhase, kThreshold);
    if (c.raisesBer) {
      EXPECT_GT(stressed, 10 * clean) << c.what;
    } else {
      // A stressor that is switched off must leave the exact ratio unchanged, not merely close, so
      // DOUBLE_EQ is used.
      EXPECT_DOUBLE_EQ(stressed, clean) << c.what;
    }
    // Registers hold their value even when it has no effect on the ratio.
    EXPECT_EQ(board.host->readRegister(c.writes.back().block, c.writes.back().reg), c.writes.back().value) << c.what;
  }
}

TEST(RealTimeCounting, GrowsWithTimeAtTheLineRateAndTheRatioOfEachStretch) {
  LinkedBoard board;
  board.host->writeRegister(0, kErrorInsertion, 3);
  board.host->writeRegister(0, kCounterControl, kFreeRunning);
  board.emulator.skipLinkTime(10s);
  // Whatever the test itself waits counts too; it is well below 5 %.
  const double unitsPerTenSeconds = 10 * kRateGbps * 1e9 / kBitsPerGateUnit;
  const std::uint32_t firstUnits = board.counterB(0);
  const std::uint64_t firstErrors = board.counterA(0);
  EXPECT_GE(firstUnits, unitsPerTenSeconds);
  EXPECT_LT(firstUnits, unitsPerTenSeconds * 1.05);
  const double bits = firstUnits * 25000.0;
  EXPECT_NEAR(firstErrors / bits, 1e-3, 5e-5) << "the host's real-time ratio";

  // Insertion off: the next ten seconds add bits but hardly any errors.
  board.host->writeRegister(0, kErrorInsertion, 0);
  board.emulator.skipLinkTime(10s);
  EXPECT_GE(board.counterB(0), firstUnits + unitsPerTenSeconds);
  // Counter A keeps what it already had; the clean stretch adds less than 5 % on top.
  EXPECT_LT(board.counterA(0), firstErrors * 1.05) << "the clean stretch counted at its own ratio";

  board.host->writeRegister(0, kCounterControl, kFreeRunning);
  EXPECT_LT(board.counterB(0), unitsPerTenSeconds / 10) << "a new mode starts from zero";
}

TEST(RealTimeCounting, CountsEachStretchAtTheRateItRanAt) {
  LinkedBoard board;
  board.host->writeRegister(2, kCounterControl, kFreeRunning);
  board.emulator.skipLinkTime(10s);
  board.host->writeRegister(2, kLineRate, kRateMbps / 2);
  board.emulator.skipLinkTime(10s);
  // 10 s at full rate plus 10 s at 5156 Mb/s equals 15 s at full rate: 6,187,200 units.
  const double units = 15 * kRateGbps * 1e9 / kBitsPerGateUnit;  // ten seconds at full rate, ten at half
  EXPECT_GE(board.counterB(2), units);
  EXPECT_LT(board.counterB(2), units * 1.05);
}

TEST(RealTimeCounting, ReadsTheCountersThroughALatch) {
  LinkedBoard board;
  // Channel 1's receiver is off, but counting is started from bank 0's control and read from bank
  // 1.
  board.host->writeRegister(1, kReceiverEnable, 0);  // no lock: half the bits are errors
  board.host->writeRegister(0, kCounterControl, kFreeRunning);
  board.emulator.skipLinkTime(10s);
  const std::uint16_t low = board.host->readRegister(1, kCounterA);
  board.emulator.skipLinkTime(1000s);
  const std::uint64_t mid = board.host->readRegister(1, kCounterA + 1);
  const std::uint64_t high = board.host->readRegister(1, kCounterA + 2);
  // The expected count is 10 s × 10.312e9 / 2 ≈ 5.16e10, above 2^32, so the high word is non-zero.
  // Words read after the extra 1000 s would be far larger if they were not latched.
  const std::uint64_t latched = high << 32 | mid << 16 | low;
  const double expected = 10 * kRateGbps * 1e9 / 2;
  EXPECT_NEAR(static_cast<double>(latched), expected, 0.01 * expected) << "all three words from the low word's read";
}

TEST(Counters, StopOrWrapAtTheirWidthsAsTheBoardsDo) {
  {
    // Ordinary board: 20 hours unlocked at 10.312 Gb/s, 3.7e14 errors.
    LinkedBoard board;
    board.host->writeRegister(0, kReceiverEnable, 0);
    board.host->writeRegister(0, kCounterControl, kFreeRunning);
    board.emulator.skipLinkTime(20h);
    // 20 h at 10.312 Gb/s is 7.42e14 bits; half of those is 3.7e14 errors, past 2^48 ≈ 2.8e14.
    EXPECT_EQ(board.counterA(0), kCounterAMax) << "errors stop at all ones";
    const double units = 20 * 3600 * kRateGbps * 1e9 / kBitsPerGateUnit;
    // 7.42e14 bits / 25,000 is 2.97e10 units, about seven wraps of the 32-bit counter B.
    const double wrapped = std::fmod(units, 4294967296.0);
    EXPECT_NEAR(board.counterB(0), wrapped, 0.001 * 4294967296.0) << "gate units wrap";
  }
  {
    // Word-counting board: one largest gate unlocked, 5.4e13 errors.
    LinkedBoard board(7505);
    board.setGate(0xFFFFFFFF);
    board.host->writeRegister(3, kReceiverEnable, 0);
    board.host->writeRegister(3, kCounterControl, 0);
    // The gate covers 0xFFFFFFFF × 25,000 ≈ 1.07e14 bits, so the 5.4e13 errors overflow a 32-bit
    // counter B; the word count, about 1.68e12, still fits 48 bits.
    EXPECT_EQ(board.counterB(3), 0xFFFFFFFFu) << "errors stop at all ones";
    EXPECT_EQ(board.counterA(3), 0xFFFFFFFFull * kBitsPerGateUnit / 64);
  }
  {
    // Word-counting board: 21 days of words (3e14) pass 2^48.
    LinkedBoard board(7505);
    board.host->writeRegister(0, kCounterControl, kFreeRunning);
    board.emulator.skipLinkTime(std::chrono::hours(24 * 21));
    const double words = 21 * 86400 * kRateGbps * 1e9 / 64;
    // Counting was started from bank 0 and is read on bank 1. Words wrap modulo 2^48, and the
    // tolerance is 0.1 % of the unwrapped count.
    EXPECT_NEAR(static_cast<double>(board.counterA(1)), std::fmod(words, 281474976710656.0), 1e-3 * words);
  }
}

TEST(FecCounters, CountCorrectedAndUncorrectableCodewordsOfTheDecodedChannel) {
  // A four-channel board: the FEC counters of channel 1 sit in counter A of
  // banks 5 (corrected) and 6 (uncorrectable); banks 1 and 2 are channels.
  struct Case {
    std::uint16_t insertionMode;
    bool mostlyUncorrectable;
  };
  // Mode 4 inserts 1e-4 and mode 2 inserts 1e-2; only the denser errors leave more codewords
  // uncorrectable than corrected.
  for (const Case c : {Case{4, false}, Case{2, true}}) {
    LinkedBoard board;
    board.host->writeRegister(1, kErrorInsertion, c.insertionMode);
    board.host->writeRegister(0, kCounterControl, kFreeRunning);
    // The counters keep running in real time while they are read one after
    // the other; a long stretch of link time keeps that drift small.
    board.emulator.skipLinkTime(2s);
    const double uncorrectable = static_cast<double>(board.counterA(6));
    const double corrected = static_cast<double>(board.counterA(5));
    const double bits = board.counterB(1) * 25000.0;
    // Codewords counted are the channel's bits divided by the codeword length, giving the
    // denominator for both FEC ratios.
    const double codewords = bits / kxsim::kFecCodewordBits;
    const auto ratios = kxsim::fecCodewordRatios(board.emulator.expectedBer(1, 64, 0));
    const std::string what = "insertion mode " + std::to_string(c.insertionMode);
    // The binomial term grows with the corrected fraction; the fixed 0.02 covers the drift between
    // reads.
    EXPECT_NEAR(corrected / codewords, ratios.corrected, 0.02 + 5 * std::sqrt(ratios.corrected / codewords)) << what;
    EXPECT_NEAR(uncorrectable / codewords, ratios.uncorrectable, 0.02) << what;
    EXPECT_EQ(uncorrectable > corrected, c.mostlyUncorrectable) << what;
    const double channelErrors = static_cast<double>(board.counterA(1));
    EXPECT_NEAR(channelErrors / bits, std::pow(10.0, -c.insertionMode), 0.05 * std::pow(10.0, -c.insertionMode))
        << what << ": bank 1 keeps channel 1's own counter";
  }
}

// ---- Repeatability ----------------------------------------------------------------

std::vector<std::uint64_t> threeInstantCounts(LinkedBoard& board) {
  // A gate of 2000 is 5e7 bits, and mode 4 inserts errors at 1e-4, so each count is near 5000.
  board.setGate(2000);
  board.host->writeRegister(2, kErrorInsertion, 4);
  std::vector<std::uint64_t> counts;
  for (int i = 0; i < 3; ++i) {
    // Every write of 0 starts a new measurement, so the three counts are three separate draws.
    board.host->writeRegister(0, kCounterControl, 0);
    counts.push_back(board.counterA(2));
  }
  return counts;
}

TEST(CountingNoise, RepeatsForASeedAndDiffersForAnother) {
  LinkedBoard first(linkConfig(7279, {}, 42));
  LinkedBoard second(linkConfig(7279, {}, 42));
  LinkedBoard other(linkConfig(7279, {}, 43));
  const auto counts = threeInstantCounts(first);
  EXPECT_EQ(counts, threeInstantCounts(second));
  EXPECT_NE(counts, threeInstantCounts(other));
  EXPECT_NE(counts[0], counts[1]) << "each measurement draws anew";

  // A new seed at run time starts the noise over as a fresh board would.
  kxsim::LinkParameters parameters = other.emulator.linkParameters();
  parameters.seed = 42;
  // Setting the seed again restarts the noise, so this board repeats the counts that seed 42 gave
  // the first board.
  other.emulator.setLinkParameters(parameters);
  EXPECT_EQ(threeInstantCounts(other), counts);
}

TEST(LinkParameters, ChangeTheEyeAtRunTime) {
  LinkedBoard board;
  kxsim::LinkParameters noisy = board.emulator.linkParameters();
  noisy.rjPs = 0.5;
  board.emulator.setLinkParameters(noisy);
  EXPECT_EQ(board.emulator.linkParameters().rjPs, 0.5);
  const double before = board.emulator.expectedBer(0, 20, 0);
  noisy.rjPs = 3;
  board.emulator.setLinkParameters(noisy);
  // Raising rjPs from 0.5 to 3 ps must raise the ratio more than a millionfold. The added 1e-12
  // keeps this from passing when both ratios are 0.
  EXPECT_GT(board.emulator.expectedBer(0, 20, 0), 1e6 * before + 1e-12);
  // The designated initializer leaves every other field at its default; the negative noiseMv alone
  // causes the refusal.
  EXPECT_THROW(board.emulator.setLinkParameters({.noiseMv = -1}), std::invalid_argument);
  EXPECT_EQ(board.emulator.linkParameters().rjPs, 3) << "a refused set changes nothing";
}

}  // namespace
}  // namespace simtest
