// The error detector: pattern lock, gate, sampling point, instant BER and
// the real-time and FEC counters.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>

#include "emulated_board.h"
#include "signal_test.h"

namespace {

using kxtest::Accesses;
using kxtest::readOf;
using kxtest::writeOf;

// What the library writes: on an emulated board.
class ErrorDetector : public kxtest::SignalTest {
 protected:
  ErrorDetector() : SignalTest(23) {}
};

// How the library combines what it reads: on an emulated board whose lock
// and counter registers are pinned to what the test puts there.
class DetectorReadings : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kInstance = 24;

  // Replaces any earlier board, opens the instance's link to the new one and checks the board ID.
  // It runs the model revision check, then clears the logged requests so that accesses() shows
  // only the test's own traffic.
  void connect(std::uint16_t boardId, std::map<std::uint16_t, std::uint16_t> revisionRegisters = {}) {
    kxsim::BoardConfig config;
    config.boardId = boardId;
    config.revisionRegisters = std::move(revisionRegisters);
    board = std::make_unique<kxtest::EmulatedBoard>(config);
    kxbert::Instance& api = kxtest::instance(kInstance);
    ASSERT_TRUE(api.link().open(board->ip(), kxbert::kCommandPort));
    ASSERT_EQ(api.identity().readBoardId(), boardId);
    api.identity().runModelRevisionCheck();
    board->clearRequests();
  }
  // Disconnects instance 24 after every test, so that the next test's connect starts from a closed
  // link.
  void TearDown() override { APIDisconnect(kInstance); }
  // Sets the gate through the export and requires success, then drops the gate writes from the
  // log.
  void setGate(std::uint32_t gate) {
    ASSERT_EQ(APISetBERCounter(kInstance, gate), 1u);
    board->clearRequests();
  }
  // Fixes a register in the emulator so that its reads return this value, whatever the link model
  // would count.
  void pin(unsigned bank, unsigned reg, std::uint16_t value) { board->emulator().pinRegister(bank, reg, value); }
  // Counter A (48 bits) and counter B (32 bits) of a bank, low word first.
  void setCounterA(unsigned bank, std::uint64_t value) {
    // Spreads the value over registers 0x303 to 0x305; for example 0x0003'0002'0001 puts 1, 2 and
    // 3 there.
    for (unsigned k = 0; k < 3; ++k) pin(bank, 0x303 + k, static_cast<std::uint16_t>(value >> (16 * k)));
  }
  void setCounterB(unsigned bank, std::uint32_t value) {
    pin(bank, 0x306, static_cast<std::uint16_t>(value));
    pin(bank, 0x307, static_cast<std::uint16_t>(value >> 16));
  }
  // Decodes the register accesses from the requests the board received since the last clear.
  Accesses accesses() const { return kxtest::registerAccesses(board->requests()); }
  static Accesses counterAReads(unsigned bank) { return {readOf(bank, 0x303), readOf(bank, 0x304), readOf(bank, 0x305)}; }
  static Accesses counterBReads(unsigned bank) { return {readOf(bank, 0x306), readOf(bank, 0x307)}; }
  static void append(Accesses& to, const Accesses& more) { to.insert(to.end(), more.begin(), more.end()); }

  std::unique_ptr<kxtest::EmulatedBoard> board;
};

// Channel 1 reads bank 0 and channel 2 reads bank 2. Each reads 0x21B and then 0x21C, and the
// value of 0x21C is returned. The accesses are checked before the channel-8 call, which returns 0.
TEST_F(DetectorReadings, PatternVerificationReadsTheChannelThatServesIt) {
  connect(9101, {{57, 0x40}});
  pin(0, 0x21C, 0x1234);
  pin(2, 0x21C, 0x0042);
  EXPECT_EQ(APIPRBSVerfication(kInstance, 1), 0x1234u);
  EXPECT_EQ(APIPRBSVerfication(kInstance, 2), 0x0042u);
  EXPECT_EQ(accesses(), (Accesses{readOf(0, 0x21B), readOf(0, 0x21C), readOf(2, 0x21B), readOf(2, 0x21C)}));
  EXPECT_EQ(APIPRBSVerfication(kInstance, 8), 0u);
  board->powerOff();
  EXPECT_EQ(APIPRBSVerfication(kInstance, 2), 0u);
}

// The gate 0x12345678 goes high word first: 0x1234 to 0x301, then 0x5678 to 0x300, in bank 0 and
// again in bank 4. The library also keeps the value and marks it written.
TEST_F(ErrorDetector, GateGoesToBothDetectorGroups) {
  connect(7279);
  EXPECT_EQ(APISetBERCounter(instanceNumber(), 0x12345678), 1u);
  EXPECT_EQ(accesses(), (Accesses{writeOf(0, 0x301, 0x1234), writeOf(0, 0x300, 0x5678), writeOf(4, 0x301, 0x1234),
                                  writeOf(4, 0x300, 0x5678)}));
  EXPECT_EQ(api().detector().kept().berGate, 0x12345678u);
  EXPECT_TRUE(api().detector().kept().berGateWritten);
}

// With 25,000,000 bits, bank 0 gives 12,500 / 25,000,000 = 0.0005. Banks 1 and 3 count more errors
// than bits and read 1.0. Entries 4 to 7 stay -1 on this four-channel model. The count is
// triggered by writing 0 to 0x302 of bank 0, after which counters 0 to 3 are read.
TEST_F(DetectorReadings, InstantBerDividesErrorsByTheGatesBits) {
  connect(7279);
  setGate(1000);  // 25,000,000 bits
  setCounterA(0, 12'500);
  setCounterA(1, 30'000'000);
  setCounterA(2, 0);
  setCounterA(3, 0x0003'0002'0001);
  std::array<double, 8> ber;
  ber.fill(-1.0);
  EXPECT_EQ(APIDoInstantBER(kInstance, ber.data()), 1u);
  EXPECT_EQ(ber, (std::array<double, 8>{0.0005, 1.0, 0.0, 1.0, -1.0, -1.0, -1.0, -1.0}));
  Accesses expected{writeOf(0, 0x302, 0)};
  for (unsigned c = 0; c < 4; ++c) append(expected, counterAReads(c));
  EXPECT_EQ(accesses(), expected);
}

TEST_F(DetectorReadings, InstantBerOfLargeGatesCountsBitsBeyond32Bits) {
  connect(7279);
  setGate(200'000);  // 5e9 bits: wrapped to 32 bits it would be 705,032,704
  // 50,000 errors over 5e9 bits gives 1e-5.
  setCounterA(0, 50'000);
  std::array<double, 8> ber{};
  EXPECT_EQ(APIDoInstantBER(kInstance, ber.data()), 1u);
  EXPECT_DOUBLE_EQ(ber[0], 1e-5);
}

TEST_F(DetectorReadings, InstantBerWithoutAGateFails) {
  connect(7279);
  setGate(0);
  setCounterA(0, 0);
  std::array<double, 8> ber;
  ber.fill(-1.0);
  // 0 errors over no bits is no measurement; 0.0 would pass a link never measured.
  EXPECT_EQ(APIDoInstantBER(kInstance, ber.data()), 0u);
  EXPECT_EQ(ber[0], -1.0);
  // The call fails before any register traffic. A null result pointer also fails.
  EXPECT_TRUE(accesses().empty());
  EXPECT_EQ(APIDoInstantBER(kInstance, nullptr), 0u);
}

TEST_F(DetectorReadings, InstantBerOf8475MeasuresBothGroups) {
  connect(8475);
  setGate(1);
  // A gate of 1 is 25,000 bits, so channel c, with 250 × c errors, reads 0.01 × c.
  for (unsigned c = 0; c < 8; ++c) setCounterA(c, 250 * c);
  std::array<double, 8> ber{};
  EXPECT_EQ(APIDoInstantBER(kInstance, ber.data()), 1u);
  for (unsigned c = 0; c < 8; ++c) EXPECT_DOUBLE_EQ(ber[c], 0.01 * c);
  // Each group is started by a 0x302 write in its own first bank, before its four counters are
  // read.
  Accesses expected{writeOf(0, 0x302, 0)};
  for (unsigned c = 0; c < 4; ++c) append(expected, counterAReads(c));
  expected.push_back(writeOf(4, 0x302, 0));
  for (unsigned c = 4; c < 8; ++c) append(expected, counterAReads(c));
  EXPECT_EQ(accesses(), expected);
}

TEST_F(DetectorReadings, InstantBerOfWordCountingModels) {
  connect(6155);  // two channels; counter A counts 64-bit words, counter B errors
  // Here the BER is B / (A × 64): 64 / (1000 × 64) = 0.001.
  setCounterA(0, 1000);
  setCounterB(0, 64);
  setCounterA(1, 0);
  setCounterB(1, 5);
  std::array<double, 8> ber;
  ber.fill(-1.0);
  EXPECT_EQ(APIDoInstantBER(kInstance, ber.data()), 1u);
  EXPECT_DOUBLE_EQ(ber[0], 0.001);
  EXPECT_EQ(ber[1], 1.0);  // errors before any counted word: the worst ratio, not a division by zero
  // Channel 2 does not exist on this two-channel model, so its entry stays untouched.
  EXPECT_EQ(ber[2], -1.0);
  Accesses expected;
  // Each channel writes its own bank's 0x302, then reads counter A and counter B.
  for (unsigned c = 0; c < 2; ++c) {
    expected.push_back(writeOf(c, 0x302, 0));
    append(expected, counterAReads(c));
    append(expected, counterBReads(c));
  }
  EXPECT_EQ(accesses(), expected);

  // With no words and no errors, the ratio is taken as 0.0.
  setCounterB(1, 0);
  EXPECT_EQ(APIDoInstantBER(kInstance, ber.data()), 1u);
  EXPECT_EQ(ber[1], 0.0);
}

TEST_F(DetectorReadings, InstantBerOfASilentBoardLeavesTheResults) {
  connect(7279);
  setGate(1000);
  board->powerOff();
  std::array<double, 8> ber;
  ber.fill(-1.0);
  // A failed read returns 0 and leaves the output as the caller filled it.
  EXPECT_EQ(APIDoInstantBER(kInstance, ber.data()), 0u);
  EXPECT_EQ(ber[0], -1.0);
}

TEST_F(ErrorDetector, RealTimeCountingModes) {
  connect(8475);
  // On 8475 each mode is written to 0x302 of bank 0 and then bank 4. Mode 0 writes 2 and mode 3
  // writes 3.
  EXPECT_EQ(APIRealTimeBEREnable(instanceNumber(), 0), 1u);
  EXPECT_EQ(APIRealTimeBEREnable(instanceNumber(), 3), 1u);
  EXPECT_EQ(accesses(), (Accesses{writeOf(0, 0x302, 2), writeOf(4, 0x302, 2), writeOf(0, 0x302, 3),
                                  writeOf(4, 0x302, 3)}));
  // Reconnecting as 7279 replaces the board, and this model writes only bank 0.
  connect(7279);
  EXPECT_EQ(APIRealTimeBEREnable(instanceNumber(), 0), 1u);
  EXPECT_EQ(accesses(), Accesses{writeOf(0, 0x302, 2)});
}

TEST_F(DetectorReadings, RealTimeCountersAssemble48Bits) {
  connect(7279);
  setCounterA(0, 0x0003'0002'0001);
  setCounterA(3, 77);
  setCounterB(0, 0xABCD1234);
  std::array<std::uint64_t, 8> wide;
  wide.fill(99);
  std::uint32_t errors = 0;
  // Counters A of banks 0 to 3 fill entries 0 to 3, and entries 4 to 7 keep 99. The error count is
  // counter B of bank 0, read after the four A counters.
  EXPECT_EQ(kxtest::instance(kInstance).detector().readRealTimeBer(wide.data(), &errors), 1u);
  EXPECT_EQ(wide, (std::array<std::uint64_t, 8>{0x0003'0002'0001, 0, 0, 77, 99, 99, 99, 99}));
  EXPECT_EQ(errors, 0xABCD1234u);
  Accesses expected;
  for (unsigned c = 0; c < 4; ++c) append(expected, counterAReads(c));
  append(expected, counterBReads(0));
  EXPECT_EQ(accesses(), expected);

  // The export's 32-bit entries: a count beyond them reads as the largest.
  std::array<std::uint32_t, 8> narrow;
  narrow.fill(99);
  EXPECT_EQ(APIReadRealTimeBER(kInstance, narrow.data(), &errors), 1u);
  EXPECT_EQ(narrow, (std::array<std::uint32_t, 8>{0xFFFFFFFF, 0, 0, 77, 99, 99, 99, 99}));
  // A null counter array fails.
  EXPECT_EQ(APIReadRealTimeBER(kInstance, nullptr, &errors), 0u);
}

TEST_F(DetectorReadings, CounterBOf9457RevisionOneIsInTheUpperGroup) {
  // For this board and revision, registers 31 and 32 of bank 0 are read before counter B, which
  // then comes from bank 4 rather than bank 0.
  connect(9457, {{32, 170}});
  setCounterB(4, 5);
  std::array<std::uint64_t, 8> wide{};
  std::uint32_t errors = 0;
  EXPECT_EQ(kxtest::instance(kInstance).detector().readRealTimeBer(wide.data(), &errors), 1u);
  EXPECT_EQ(errors, 5u);
  const Accesses all = accesses();
  const Accesses tail(all.end() - 4, all.end());
  EXPECT_EQ(tail, (Accesses{readOf(0, 31), readOf(0, 32), readOf(4, 0x306), readOf(4, 0x307)}));
}

TEST_F(DetectorReadings, FecCounterGroupsOfEachModel) {
  connect(7505);
  setCounterA(2, 20);
  setCounterA(1, 10);
  setCounterB(0, 1);
  setCounterA(6, 60);
  setCounterA(5, 50);
  setCounterB(1, 2);
  std::array<std::uint32_t, 4> two, one, b;
  two.fill(9);
  one.fill(9);
  b.fill(9);
  // For each group g, counter A of bank 4g+2 fills `two` and counter A of bank 4g+1 fills `one`,
  // while counter B of bank g fills `b`. Entries 2 and 3 keep 9.
  EXPECT_EQ(APIReadRealTimeBER_FEC(kInstance, two.data(), one.data(), b.data()), 1u);
  EXPECT_EQ(two, (std::array<std::uint32_t, 4>{20, 60, 9, 9}));
  EXPECT_EQ(one, (std::array<std::uint32_t, 4>{10, 50, 9, 9}));
  EXPECT_EQ(b, (std::array<std::uint32_t, 4>{1, 2, 9, 9}));
  Accesses expected;
  for (unsigned g = 0; g < 2; ++g) {
    append(expected, counterAReads(4 * g + 2));
    append(expected, counterAReads(4 * g + 1));
    append(expected, counterBReads(g));
  }
  EXPECT_EQ(accesses(), expected);

  connect(6155);
  EXPECT_EQ(APIReadRealTimeBER_FEC(kInstance, two.data(), one.data(), b.data()), 1u);
  EXPECT_EQ(accesses().size(), 8u);
  connect(7279);
  EXPECT_EQ(APIReadRealTimeBER_FEC(kInstance, two.data(), one.data(), b.data()), 1u);
  EXPECT_EQ(accesses().size(), 32u);
  // After power-off the call fails and `b` keeps the 9s it was given.
  board->powerOff();
  b.fill(9);
  EXPECT_EQ(APIReadRealTimeBER_FEC(kInstance, two.data(), one.data(), b.data()), 0u);
  EXPECT_EQ(b[0], 9u);
}

TEST_F(ErrorDetector, SamplingPointInSteps) {
  connect(9101, {{57, 0x40}});
  // Channel 2 writes to bank 2 and channel 1 to bank 0. The second value goes in the high byte and
  // the first in the low byte, where 200 appears as 0x48, its low seven bits.
  EXPECT_EQ(APIChangeBERPhase(instanceNumber(), 2, 200, 5), 1u);
  EXPECT_EQ(APIChangeBERPhase(instanceNumber(), 1, 3, 4), 1u);
  EXPECT_EQ(boardAccesses(), (Accesses{writeOf(2, 0x30A, 0x0548), writeOf(0, 0x30A, 0x0403)}));
  // The stored settings, indexed by bank, keep the values as requested: 200, not 0x48.
  EXPECT_EQ(stored(2, 19), 200.0);
  EXPECT_EQ(stored(2, 20), 5.0);
  EXPECT_EQ(stored(0, 19), 3.0);
}

TEST_F(ErrorDetector, SamplingPointInPicosecondsAndMillivolts) {
  connectWithRates(7279, {25.0, 25.0});
  // 20 ps x 25 Gb/s x 129 / 1000 = 64.5 steps; 15 mV / 1.5 mV = 10 steps.
  EXPECT_EQ(APIChangeBERPhaseAndOffset_pS_mV(instanceNumber(), 1, 20, 15), 1u);
  // Below the centre: the threshold step in two's complement.
  EXPECT_EQ(APIChangeBERPhaseAndOffset_pS_mV(instanceNumber(), 1, 20, -15), 1u);
  // 64.5 steps are written as 0x40 = 64, so the fraction is dropped. The threshold sits in the
  // high byte: 10 gives 0x0A, and -10 gives 0xF6. Argument 1 selects bank 1.
  EXPECT_EQ(boardAccesses(), (Accesses{writeOf(1, 0x30A, 0x0A40), writeOf(1, 0x30A, 0xF640)}));

  // A calibration without a step cannot place a threshold.
  api().calibration().eyeLevelStep() = 0.0;
  board->clearRequests();
  // The call fails, and no request reaches the board.
  EXPECT_EQ(APIChangeBERPhaseAndOffset_pS_mV(instanceNumber(), 1, 20, 15), 0u);
  EXPECT_TRUE(board->requests().empty());
}

TEST_F(ErrorDetector, SamplingPointOnSixtyFourStepModels) {
  connectWithRates(9101, {25.0, 25.0});
  api().calibration().eyeScale(0) = 2.5;
  // 20 ps x 25 Gb/s x 64 / 1000 = 32 steps; 15 mV / 2.5 mV = 6 steps.
  EXPECT_EQ(APIChangeBERPhaseAndOffset_pS_mV(instanceNumber(), 0, 20, 15), 1u);
  // 32 steps is 0x20 in the low byte and 6 steps is 0x06 in the high byte.
  EXPECT_EQ(boardAccesses(), Accesses{writeOf(0, 0x30A, 0x0620)});

  connectWithRates(7883, {10.0});
  auto k = api().calibration().verticalStepPolynomial();
  std::fill(k.begin(), k.end(), 0.0);
  k[0] = 1.0;
  k[1] = 0.2;  // 1 + 0.2 x 10 = 3 mV per step
  // 50 ps × 10 Gb/s × 64 / 1000 = 32 steps, giving 0x20. 15 mV / 3 mV = 5 steps, giving 0x05.
  EXPECT_EQ(APIChangeBERPhaseAndOffset_pS_mV(instanceNumber(), 0, 50, 15), 1u);
  EXPECT_EQ(boardAccesses(), Accesses{writeOf(0, 0x30A, 0x0520)});
}

}  // namespace
