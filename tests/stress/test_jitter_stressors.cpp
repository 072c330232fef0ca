// The jitter stressors with raw amplitude codes: PM frequency, SJ, PMRJ, AM
// noise, BUJ and the dynamic stressers, register for register.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>

#include "stress_test.h"

namespace {

using kxtest::readOf;
using kxtest::RegisterAccess;
using kxtest::writeOf;
using Accesses = std::vector<RegisterAccess>;

// Every API call in this file addresses instance 25, the instance the fixture below is built on.
constexpr std::uint32_t kInstance = 25;
// A quiet NaN, used to check that non-numeric amplitudes and frequencies are rejected or clamped
// like values out of range.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class JitterStressors : public kxtest::StressTest {
 protected:
  JitterStressors() : StressTest(kInstance) {}
};

// The frequency goes to the board in hertz as two 16-bit halves, the low half to 1026 before the
// high half to 1027, while stored setting 22 keeps the value in MHz as given.
TEST_F(JitterStressors, PmFrequencyIsSavedAndWrittenInHertz) {
  connect(7279);
  EXPECT_EQ(APISetPMFrequency(kInstance, 0, 10.5), 1u);
  // 10 500 000 Hz = 0x00A037A0
  EXPECT_EQ(boardAccesses(), (Accesses{writeOf(0, 1026, 0x37A0), writeOf(0, 1027, 0x00A0)}));
  EXPECT_EQ(emulator().storedSetting(0, 22), 10.5);
  EXPECT_EQ(api().board().lastFailure(), kxbert::Failure::none);

  // Clearing the recorded requests lets the next expectation see only channel 2's traffic.
  board->clearRequests();
  EXPECT_EQ(APISetPMFrequency(kInstance, 2, 100.0), 1u);
  // 100 MHz is 100 000 000 Hz = 0x05F5E100, so 0xE100 goes to 1026 and 0x05F5 to 1027, this time
  // on block 2.
  EXPECT_EQ(boardAccesses(), (Accesses{writeOf(2, 1026, 0xE100), writeOf(2, 1027, 0x05F5)}));
  EXPECT_EQ(emulator().storedSetting(2, 22), 100.0);
}

TEST_F(JitterStressors, PmFrequencyOutOfRangeWritesNothing) {
  struct Case {
    bool wideBand;
    double frequencyMHz;
    bool accepted;
  };
  // The ordinary modulator accepts 0 to 100 MHz inclusive and the wide-band one 0 to 500 MHz;
  // negatives, NaN and anything above the limit return 0 before any request, so 100.01 and 500.5
  // fail.
  const Case cases[] = {{false, 0.0, true},   {false, 100.0, true},  {false, 100.01, false},
                        {false, -0.5, false}, {false, kNaN, false},  {true, 500.0, true},
                        {true, 500.5, false}, {true, -0.001, false}, {true, 250.0, true}};
  for (bool wideBand : {false, true}) {
    // Each board kind gets a fresh connection; rows meant for the other kind are skipped by the
    // check below.
    wideBand ? connectWideBand() : connect(7279);
    for (const Case& c : cases) {
      if (c.wideBand != wideBand) continue;
      SCOPED_TRACE(c.frequencyMHz);
      board->clearRequests();
      EXPECT_EQ(APISetPMFrequency(kInstance, 1, c.frequencyMHz), c.accepted ? 1u : 0u);
      // Traffic appears exactly when the frequency is accepted.
      EXPECT_EQ(accesses().empty(), !c.accepted);
    }
    // Disconnecting lets the next pass connect as the other board kind.
    APIDisconnect(kInstance);
  }
}

TEST_F(JitterStressors, PmFrequencyStopsAtTheFirstFailedWrite) {
  connect(7279);
  // The save takes 16 requests; the board closes on the low word.
  emulator().setFaults({.dropAfterRequests = 16});
  // The call reports failure as soon as one write is lost.
  EXPECT_EQ(APISetPMFrequency(kInstance, 0, 10.5), 0u);
  // Only the low half reached the board; the high-half write is never attempted after the failure.
  EXPECT_EQ(boardAccesses(), Accesses{writeOf(0, 1026, 0x37A0)});
  EXPECT_EQ(api().stressors().kept().statusAccumulator, 0);
}

TEST_F(JitterStressors, SjAmplitudeChecksTheResponseMarkerAndWritesTheCode) {
  connect(7279);
  // The raw path reads register 29 of the channel's block before writing, and 1000.7 truncates to
  // code 1000.
  EXPECT_EQ(APIPMSJAmplitude(kInstance, 1, 1000.7), 1u);
  EXPECT_EQ(boardAccesses(), (Accesses{readOf(1, 29), writeOf(1, 1028, 1000)}));
  // The stored setting keeps the unrounded amplitude, not the code.
  EXPECT_EQ(emulator().storedSetting(1, 23), 1000.7);

  // The limit is checked on the value, not on the truncated code, so 4095.5 fails even though it
  // would truncate to 4095; each rejection happens before the marker read.
  for (double outside : {4096.0, 4095.5, -1.0, kNaN, std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(outside);
    board->clearRequests();
    EXPECT_EQ(APIPMSJAmplitude(kInstance, 1, outside), 0u);
    EXPECT_TRUE(accesses().empty());
  }
}

TEST_F(JitterStressors, WideBandModulatorWithItsMarkerRemapsTheSjCode) {
  connectWideBand();
  // With this marker in register 29 of block 2, the wide-band board maps the requested amplitude
  // to a different code; the table below pins that mapping, which is not linear, and 700 maps to
  // 0.
  emulator().setRegister(2, 29, 0xFACE);
  struct Case {
    double amplitude;
    std::uint16_t code;
  };
  const Case cases[] = {{2400, 1376}, {3000, 1955}, {2000, 1121}, {1000, 248},
                        {4095, 2836}, {2401, 1420}, {700, 0}};  // below the line's zero: off
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amplitude);
    board->clearRequests();
    EXPECT_EQ(APIPMSJAmplitude(kInstance, 2, c.amplitude), 1u);
    EXPECT_EQ(boardAccesses(), (Accesses{readOf(2, 29), writeOf(2, 1028, c.code)}));
    EXPECT_EQ(emulator().storedSetting(2, 23), c.amplitude);  // what the host asked for
  }
  // Without the marker, and on other boards with it, the code is taken as it is.
  board->clearRequests();
  // Channel 1's block carries no marker, so 2400 is written unchanged.
  EXPECT_EQ(APIPMSJAmplitude(kInstance, 1, 2400), 1u);
  EXPECT_EQ(boardAccesses(), (Accesses{readOf(1, 29), writeOf(1, 1028, 2400)}));
  APIDisconnect(kInstance);
  // A 7279 ignores the marker even when it is present in block 2.
  connect(7279);
  emulator().setRegister(2, 29, 0xFACE);
  EXPECT_EQ(APIPMSJAmplitude(kInstance, 2, 2400), 1u);
  EXPECT_EQ(boardAccesses(), (Accesses{readOf(2, 29), writeOf(2, 1028, 2400)}));
}

TEST_F(JitterStressors, PmEnableRestoresTheStoredSjAmplitude) {
  connect(7279);
  struct Case {
    double stored;
    std::uint16_t code;
  };
  // Restoring truncates the stored amplitude and clamps it to 0..4095: 321.9 gives 321, -3.0 and
  // NaN give 0, 5000.0 gives 4095.
  const Case cases[] = {{321.9, 321}, {-3.0, 0}, {5000.0, 4095}, {kNaN, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    emulator().setStoredSetting(3, 23, c.stored);
    board->clearRequests();
    EXPECT_EQ(APIPMEnable(kInstance, 3, 1), 1u);
    // Enabling writes the code without reading the marker register.
    EXPECT_EQ(boardAccesses(), Accesses{writeOf(3, 1028, c.code)});
  }
  board->clearRequests();
  EXPECT_EQ(APIPMEnable(kInstance, 3, 2), 1u);  // anything but 1 switches it off, without a memory read
  EXPECT_EQ(accesses(), Accesses{writeOf(3, 1028, 0)});
}

TEST_F(JitterStressors, SharedChannelOf7126MovesTheStressorsButNotTheCommonSettings) {
  // On the shared-channel board, channel 3's SJ, PMRJ, AM and BUJ amplitude writes land on block
  // 2, while the combined SJ/RJ/BUJ enable (1025) and the BUJ frequency (1050) stay on block 3.
  connectSharedChannel();
  // The SJ amplitude restored by the enable below is read from block 2's stored settings, so 77 is
  // the code that appears.
  emulator().setStoredSetting(2, 23, 77.0);
  EXPECT_EQ(APIPMEnable(kInstance, 3, 1), 1u);
  EXPECT_EQ(APIPMRJEnable(kInstance, 3, 1), 1u);
  EXPECT_EQ(APIAMEnable(kInstance, 3, 1), 1u);
  EXPECT_EQ(APIEnableBUJ(kInstance, 3, 1), 1u);
  EXPECT_EQ(APISetBUJamplitude(kInstance, 3, 900, 0), 1u);
  EXPECT_EQ(APIEnableSJRJBUJ(kInstance, 3, 1), 1u);
  EXPECT_EQ(APISetBUJfreq(kInstance, 3, 77), 1u);
  EXPECT_EQ(boardAccesses(),
            (Accesses{writeOf(2, 1028, 77), writeOf(2, 1030, 1), writeOf(2, 1032, 1), writeOf(2, 1049, 1),
                      writeOf(2, 1051, 900), writeOf(3, 1025, 1), writeOf(3, 1050, 77)}));
  // The BUJ settings are kept as channel 0's.
  EXPECT_EQ(emulator().storedSetting(0, 42), 900.0);
  // The BUJ frequency is likewise stored under channel 0 as 77.0.
  EXPECT_EQ(emulator().storedSetting(0, 43), 77.0);
}

TEST_F(JitterStressors, RandomJitterAndAmplitudeNoise) {
  connectWideBand();
  // The marker does not reshape the RJ or AM codes below, which are plain truncations.
  emulator().setRegister(0, 29, 0xFACE);  // shapes SJ only
  emulator().setStoredSetting(0, 24, 55.0);
  EXPECT_EQ(APIPMRJEnable(kInstance, 0, 1), 1u);
  // Enabling PMRJ with 1 writes 1 to 1030 and resets the stored RJ amplitude from 55 to 0.
  EXPECT_EQ(emulator().storedSetting(0, 24), 0.0);
  // Any value other than 1 disables, writing 0 to 1030.
  EXPECT_EQ(APIPMRJEnable(kInstance, 0, 5), 1u);
  // 2400.9 goes to 1031 as 2400, while 2400.9 is stored.
  EXPECT_EQ(APIPMRJAmplitude(kInstance, 0, 2400.9), 1u);
  EXPECT_EQ(emulator().storedSetting(0, 24), 2400.9);
  // A zero AM noise amplitude is written as code 1 to 1036 while 0.0 is stored; 12.5 later
  // truncates to 12.
  EXPECT_EQ(APIAMRJAmplitude(kInstance, 1, 0.0), 1u);
  EXPECT_EQ(emulator().storedSetting(1, 25), 0.0);
  EXPECT_EQ(APIAMRJAmplitude(kInstance, 1, 12.5), 1u);
  EXPECT_EQ(APIAMEnable(kInstance, 1, 0), 1u);
  EXPECT_EQ(boardAccesses(), (Accesses{writeOf(0, 1030, 1), writeOf(0, 1030, 0), writeOf(0, 1031, 2400),
                                       writeOf(1, 1036, 1), writeOf(1, 1036, 12), writeOf(1, 1032, 0)}));
  board->clearRequests();
  // 4096 is above the PMRJ limit and a negative AM noise amplitude is refused; neither call sends
  // anything.
  EXPECT_EQ(APIPMRJAmplitude(kInstance, 0, 4096), 0u);
  EXPECT_EQ(APIAMRJAmplitude(kInstance, 0, -0.5), 0u);
  EXPECT_TRUE(accesses().empty());
}

TEST_F(JitterStressors, BoundedUncorrelatedJitterFrequencyCodeMustFitItsRegister) {
  connect(7279);
  // 0x10000 does not fit the 16-bit register, so the call fails with no request sent.
  EXPECT_EQ(APISetBUJfreq(kInstance, 1, 0x10000), 0u);
  EXPECT_TRUE(accesses().empty());
  EXPECT_EQ(APISetBUJfreq(kInstance, 1, 0xFFFF), 1u);
  EXPECT_EQ(APISetBUJamplitude(kInstance, 1, -1, 9), 1u);  // raw codes are passed as they are
  EXPECT_EQ(boardAccesses(), (Accesses{writeOf(1, 1050, 0xFFFF), writeOf(1, 1051, 0xFFFF)}));
  // The raw amplitude is stored under channel 0 regardless of the channel passed, and the band
  // argument 9 is not checked on this path.
  EXPECT_EQ(emulator().storedSetting(0, 42), -1.0);
}

TEST_F(JitterStressors, ChannelsBeyondTheMapFailWithoutTraffic) {
  connect(7279);
  // Twenty doubles, enough for the ten band pairs the optimized SJ and PMRJ calls fill.
  double values[20] = {};
  // Wrapping each call lets the loop index them in the trace; the casts turn 0xFFFFFFFF into -1
  // for the calls taking a signed channel.
  const std::function<std::uint32_t(std::uint32_t)> operations[] = {
      [](std::uint32_t c) { return APIPMEnable(kInstance, c, 1); },
      [](std::uint32_t c) { return APIEnableSJRJBUJ(kInstance, static_cast<std::int32_t>(c), 1); },
      [](std::uint32_t c) { return APISetPMFrequency(kInstance, c, 1.0); },
      [](std::uint32_t c) { return APIPMSJAmplitude(kInstance, c, 1.0); },
      [](std::uint32_t c) { return APIPMRJEnable(kInstance, c, 1); },
      [](std::uint32_t c) { return APIPMRJAmplitude(kInstance, c, 1.0); },
      [](std::uint32_t c) { return APIAMEnable(kInstance, c, 1); },
      [](std::uint32_t c) { return APIAMRJAmplitude(kInstance, c, 1.0); },
      [&](std::uint32_t c) { return APIOptimizedSJ(kInstance, c, values); },
      [&](std::uint32_t c) { return APIOptimizedPMRJ(kInstance, c, values); },
      [&](std::uint32_t c) { return APIOptimizedBUJ(kInstance, c, values); },
      [](std::uint32_t c) { return APIUnOptimizedSJ(kInstance, static_cast<std::int32_t>(c)); },
      [](std::uint32_t c) { return APIUnOptimizedPMRJ(kInstance, static_cast<std::int32_t>(c)); },
      [](std::uint32_t c) { return APIUnOptimizedBUJ(kInstance, static_cast<std::int32_t>(c)); },
      [](std::uint32_t c) { return APIEnableBUJ(kInstance, c, 1); },
      [](std::uint32_t c) { return APISetBUJfreq(kInstance, c, 1); },
      [](std::uint32_t c) { return APISetBUJamplitude(kInstance, c, 1, 0); },
      [&](std::uint32_t c) { return APISaveBUJCalibrationValues(kInstance, c, 2.0, values); },
  };
  // Both channel 8 and the all-ones value must fail for every operation.
  for (std::uint32_t channel : {8u, 0xFFFFFFFFu}) {
    for (std::size_t i = 0; i < std::size(operations); ++i) {
      SCOPED_TRACE(testing::Message() << "operation " << i << ", channel " << channel);
      EXPECT_EQ(operations[i](channel), 0u);
    }
  }
  // A null buffer fails even on a valid channel.
  EXPECT_EQ(APIOptimizedSJ(kInstance, 0, nullptr), 0u);
  EXPECT_EQ(APISaveBUJCalibrationValues(kInstance, 0, 2.0, nullptr), 0u);
  EXPECT_EQ(APILoadDynamicStressers(kInstance, nullptr), 0u);
  // None of the calls in this test reached the board.
  EXPECT_TRUE(accesses().empty());
}

TEST_F(JitterStressors, DynamicStresserTableAndMode) {
  connect(7279);
  std::array<std::uint16_t, 36> table{};
  // Values 0x100 + i make each entry distinguishable in the expected traffic.
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint16_t>(0x100 + i);
  EXPECT_EQ(APILoadDynamicStressers(kInstance, table.data()), 1u);
  Accesses expected;
  // The 36 entries go out as three blocks of 12: for each entry, its index within the block is
  // written to 546, then its value to 547.
  for (unsigned block = 0; block < 3; ++block) {
    for (unsigned entry = 0; entry < 12; ++entry) {
      expected.push_back(writeOf(block, 546, static_cast<std::uint16_t>(entry)));
      expected.push_back(writeOf(block, 547, table[12 * block + entry]));
    }
  }
  EXPECT_EQ(accesses(), expected);

  struct Case {
    std::uint32_t mode;
    std::uint32_t result;
    Accesses modeWrite;
  };
  // Mode 1 writes 3 to 770 and mode 0 writes 2; mode 7 returns 0 but still sends the three
  // parameter writes, which come before the mode is checked.
  const Case cases[] = {{1, 1, {writeOf(0, 770, 3)}}, {0, 1, {writeOf(0, 770, 2)}}, {7, 0, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    board->clearRequests();
    // Only the low 16 bits of each parameter reach the board.
    EXPECT_EQ(APIEnableDynamicStressers(kInstance, 0x10011, 2, 3, c.mode), c.result);
    // 0x10011 reaches 548 as 0x0011.
    Accesses want{writeOf(0, 548, 0x0011), writeOf(0, 545, 2), writeOf(0, 549, 3)};
    want.insert(want.end(), c.modeWrite.begin(), c.modeWrite.end());
    EXPECT_EQ(accesses(), want);
  }
}

}  // namespace
