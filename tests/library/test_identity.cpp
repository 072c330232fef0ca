// Identity, serial formats, firmware, temperature and the revision checks,
// through the exports against an emulated board.
#include <gtest/gtest.h>

#include "emulated_board.h"

namespace {

using kxtest::EmulatedBoard;
using kxtest::readOf;

// Instance number used by every test in this file. SetUp creates it through kxtest::instance
// before connecting, and ChannelResolution reuses it for each board it builds.
constexpr std::uint32_t kInstance = 6;

// Each test starts with instance 6 connected to one emulated board and the board's request log
// emptied, so accesses() holds only the traffic the test itself causes.
class IdentityTest : public ::testing::Test {
 protected:
  IdentityTest() : board(configOf()) {}
  // Static because it runs in the constructor's initializer list, before any member exists. It
  // describes model 7279 with firmware 2.3, three block temperatures that the temperature test
  // reads back, and four stored line rates of 10.3125.
  static kxsim::BoardConfig configOf() {
    kxsim::BoardConfig config;
    config.boardId = 7279;
    config.firmware = 2.3;
    config.temperatures = {38, 41, 52};
    config.storedLineRates = {10.3125, 10.3125, 10.3125, 10.3125};
    return config;
  }
  // kxtest::instance is called before APIConnect, and an ASSERT ends the test if the connect
  // fails. Clearing the requests afterwards removes the connect's own exchanges from the log.
  void SetUp() override {
    kxtest::instance(kInstance);
    ASSERT_EQ(APIConnect(kInstance, board.ip()), 1u);
    board.clearRequests();
  }
  void TearDown() override { APIDisconnect(kInstance); }
  // Values go straight into block 0 of the emulator, bypassing the library, so the next export
  // reads them as the board's contents.
  void setRegisters(const std::map<unsigned, std::uint16_t>& values) {
    for (const auto& [address, value] : values) board.emulator().setRegister(0, address, value);
  }
  // Keeps only the register accesses from the recorded requests, in order, so tests can compare
  // them with exact readOf lists.
  std::vector<kxtest::RegisterAccess> accesses() const { return kxtest::registerAccesses(board.requests()); }
  EmulatedBoard board;
};

TEST_F(IdentityTest, SerialNumberInBothFormats) {
  struct Case {
    const char* name;
    std::uint16_t r21, r22, r23, r24, r25;
    std::uint32_t longFormat;
    std::uint64_t serial;
  };
  // Register 25 divided by 5 in integer arithmetic picks the format each case names. 0x14 is 20,
  // giving 4 and the long form, whose serial stacks registers 24, 23, 22, 21 from high word to
  // low. 0x16 is 22, which still gives 4. 0x19 is 25, giving 5 and the short form, where only
  // registers 22 and 21 count.
  const Case cases[] = {
      {"long: 20 / 5 = 4", 0x1111, 0x2222, 0x3333, 0x0004, 0x0014, 1, 0x0004'3333'2222'1111},
      {"long: 22 / 5 = 4", 0x1111, 0x2222, 0x3333, 0x0004, 0x0016, 1, 0x0004'3333'2222'1111},
      {"short: 25 / 5 = 5", 0x1111, 0x2222, 0x3333, 0x0004, 0x0019, 0, 0x2222'1111},
      // A short serial with its top bit set stays a positive number.
      {"short, top bit set", 0x0001, 0x8000, 0, 0, 0xFFFF, 0, 0x8000'0001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setRegisters({{21, c.r21}, {22, c.r22}, {23, c.r23}, {24, c.r24}, {25, c.r25}});
    // Both outputs start at 99, so a call that never writes them fails the comparison instead of
    // matching a zero by chance.
    std::uint64_t serial = 99;
    std::uint32_t longFormat = 99;
    EXPECT_EQ(APIReadSerialNumber(kInstance, &serial, &longFormat), 1u);
    EXPECT_EQ(longFormat, c.longFormat);
    EXPECT_EQ(serial, c.serial);
  }
}

TEST_F(IdentityTest, SerialWrittenIsSerialRead) {
  // 0x00ABCDEF splits into low word 0xCDEF in register 21 and high word 0x00AB in register 22.
  // Reading joins them again, and the instance state holds the same value.
  EXPECT_EQ(APIWriteBoardSN(kInstance, 0x00ABCDEF), 1u);
  EXPECT_EQ(board.emulator().registerValue(0, 21), 0xCDEF);
  EXPECT_EQ(board.emulator().registerValue(0, 22), 0x00AB);
  EXPECT_EQ(APIReadBoardSN(kInstance), 0x00ABCDEFu);
  EXPECT_EQ(kxtest::instance(kInstance).state().serialNumber, 0x00ABCDEFu);
}

TEST_F(IdentityTest, FirmwareTemperatureAndRawRegisters) {
  EXPECT_DOUBLE_EQ(APIReadFirmwareRevision(kInstance), 2.3);
  // Temperatures come from the configured list, indexed by block: block 0 gives 38, block 2 gives
  // 52.
  EXPECT_EQ(APITempRead(kInstance, 0), 38.0);
  EXPECT_EQ(APITempRead(kInstance, 2), 52.0);
  EXPECT_EQ(APITempRead(kInstance, 0x10002), 52.0);  // only the low 16 bits name the block
  // The host's block reaches the board untouched: no channel map.
  std::uint16_t value = 0x5151;
  // Judging by these two calls, a first argument of 1 writes and 0 reads. The write is checked on
  // the emulator directly, then read back through the export into a value cleared to 0.
  EXPECT_EQ(APIAccessBoardRegister(kInstance, 1, 3, 700, &value), 1u);
  EXPECT_EQ(board.emulator().registerValue(3, 700), 0x5151);
  value = 0;
  EXPECT_EQ(APIAccessBoardRegister(kInstance, 0, 3, 700, &value), 1u);
  EXPECT_EQ(value, 0x5151);
  EXPECT_EQ(APIReadBoardID(kInstance), 7279u);
}

TEST_F(IdentityTest, RevisionChecksReadOnlyWhatTheyNeed) {
  using kxtest::RegisterAccess;
  struct Case {
    const char* name;
    std::map<unsigned, std::uint16_t> registers;
    std::function<std::uint32_t(std::vector<std::uint32_t>&)> check;
    std::uint32_t result;
    std::vector<std::uint32_t> outputs;
    std::vector<RegisterAccess> reads;
  };
  // Adapts an export that takes one output pointer to the Case signature, writing into out[0].
  auto one = [](auto export_) {
    return [export_](std::vector<std::uint32_t>& out) { return export_(kInstance, &out[0]); };
  };
  const Case cases[] = {
      {"EQL HV: 30 nonzero gives 2 without reading 31", {{30, 5}, {31, 170}}, one(APICheck79B_EQLHVRevision), 1, {2},
       {readOf(0, 30)}},
      {"EQL HV: 30 zero, 31 marked", {{30, 0}, {31, 170}}, one(APICheck79B_EQLHVRevision), 1, {1},
       {readOf(0, 30), readOf(0, 31)}},
      {"EQL HV: 30 zero, 31 unmarked", {{30, 0}, {31, 3}}, one(APICheck79B_EQLHVRevision), 1, {0},
       {readOf(0, 30), readOf(0, 31)}},
      {"clean jitter: 31 marked", {{31, 170}, {32, 170}}, one(APICheck79A_CleanJitRevision), 1, {2}, {readOf(0, 31)}},
      {"clean jitter: 32 marked", {{31, 0}, {32, 170}}, one(APICheck79A_CleanJitRevision), 1, {1},
       {readOf(0, 31), readOf(0, 32)}},
      {"clean jitter rv2: 30 set, 32 unmarked", {{30, 1}, {32, 0}}, one(APICheck79Brv2_CleanJitRevision), 1, {0},
       {readOf(0, 30), readOf(0, 32)}},
      {"clean jitter rv2: 30 clear, 31 marked", {{30, 0}, {31, 170}}, one(APICheck79Brv2_CleanJitRevision), 1, {3},
       {readOf(0, 30), readOf(0, 31)}},
      {"clean jitter rv2: 30 clear, 31 unmarked", {{30, 0}, {31, 1}}, one(APICheck79Brv2_CleanJitRevision), 1, {2},
       {readOf(0, 30), readOf(0, 31)}},
      {"EQL revision", {{31, 0x1234}}, one(APICheckEQLRevision), 1, {0x1234}, {readOf(0, 31)}},
      {"EVB revision 1 reads 32", {{31, 1}, {32, 7}}, one(APICheck7279EVBRev), 1, {7}, {readOf(0, 31), readOf(0, 32)}},
      {"EVB revision 5 leaves the output", {{31, 5}, {32, 7}}, one(APICheck7279EVBRev), 5, {0xEE}, {readOf(0, 31)}},
      {"TDA: only 32 marked, option 11, marker absent", {{31, 0}, {32, 170}, {33, 11}, {38, 47834}},
       [](auto& out) { return APICheckTDA_Revision(kInstance, &out[0], &out[1], &out[2], &out[3]); }, 1,
       {2, 1, 0, 0}, {readOf(0, 31), readOf(0, 32), readOf(0, 33), readOf(0, 38)}},
      {"TDA: only 31 marked, other option", {{31, 170}, {32, 0}, {33, 5}, {38, 1}},
       [](auto& out) { return APICheckTDA_Revision(kInstance, &out[0], &out[1], &out[2], &out[3]); }, 1,
       {1, 0, 0, 1}, {readOf(0, 31), readOf(0, 32), readOf(0, 33), readOf(0, 38)}},
      {"1B revision bits", {{57, 0x46}},
       [](auto& out) { return APICheck1BRevision(kInstance, &out[0], &out[1], &out[2], &out[3]); }, 1,
       {2, 1, 1, 0}, {readOf(0, 57)}},
      {"jitter revisions", {{33, 3}, {30, 4}},
       [](auto& out) { return APICheck7279Jit_Revision(kInstance, &out[0], &out[1]); }, 1, {3, 4},
       {readOf(0, 33), readOf(0, 30)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setRegisters(c.registers);
    board.clearRequests();
    // Every output starts at 0xEE, so an output a check leaves alone stays visible. The EVB
    // revision 5 case relies on this: it returns 5 and expects 0xEE untouched.
    std::vector<std::uint32_t> out(4, 0xEE);
    EXPECT_EQ(c.check(out), c.result);
    // Only as many outputs as the case lists are compared. The remaining ones are not checked.
    for (std::size_t i = 0; i < c.outputs.size(); ++i) EXPECT_EQ(out[i], c.outputs[i]) << "output " << i;
    // The whole read sequence must match. A check that reads one register too many, such as
    // register 31 when 30 is nonzero, fails here.
    EXPECT_EQ(accesses(), c.reads);
  }
}

// The checks also leave state behind. The EQL HV result (1, as in the case with 30 zero and 31
// marked) lands in revisionRecord. The EVB check copies register 32 into evbRevision only when
// register 31 is 1, so the second call, with 31 at 5, leaves 9.
TEST_F(IdentityTest, EqlHvCheckRecordsItsRevisionAndEvbCheckOnlyWhenRevisionOne) {
  auto& api = kxtest::instance(kInstance);
  setRegisters({{30, 0}, {31, 170}});
  std::uint32_t revision = 0;
  APICheck79B_EQLHVRevision(kInstance, &revision);
  EXPECT_EQ(api.state().revisionRecord[kxbert::Revision::eqlHvRevision], 1u);

  setRegisters({{31, 1}, {32, 9}});
  APICheck7279EVBRev(kInstance, &revision);
  EXPECT_EQ(api.state().evbRevision, 9u);
  setRegisters({{31, 5}, {32, 3}});
  APICheck7279EVBRev(kInstance, &revision);
  EXPECT_EQ(api.state().evbRevision, 9u);
}

// Register 31 alone decides the result: 51966 gives 1, and the value one below already gives 0.
TEST_F(IdentityTest, AteVariant) {
  setRegisters({{31, 51966}});
  EXPECT_EQ(APICheckBertJitisATE(kInstance), 1u);
  setRegisters({{31, 51965}});
  EXPECT_EQ(APICheckBertJitisATE(kInstance), 0u);
}

// Each case connects a fresh board with its own revision registers. It checks which hardware
// channel each caller channel resolves to, and what APIMonitor reports for channel 3.
TEST(ChannelResolution, SharedChannelsOfThe7126AndThe9101) {
  struct Case {
    std::uint16_t boardId;
    std::map<std::uint16_t, std::uint16_t> registers;
    std::vector<std::uint32_t> hardware;  // of caller channels 0..3
    double monitorRateOfChannel3;
  };
  const Case cases[] = {
      {7126, {{33, 11}}, {0, 1, 2, 2}, 2.0},  // option 1 fitted: channel 3 served by 2
      {7126, {{33, 0}}, {0, 1, 2, 3}, 3.0},
      {9101, {{57, 0x40}}, {0, 0, 2, 3}, 3.0},  // bit 6: channel 1 served by 0; settings not remapped
      {9101, {{57, 0x00}}, {0, 1, 2, 3}, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.boardId);
    kxsim::BoardConfig config;
    config.boardId = c.boardId;
    config.revisionRegisters = c.registers;
    EmulatedBoard board(config);
    // Stored setting 1 of each channel holds that channel's own number, so the monitor's value
    // shows whose setting was read. On the 7126 case, 2.0 means channel 3 was served by channel 2.
    for (unsigned ch = 0; ch < 4; ++ch) board.emulator().setStoredSetting(ch, 1, ch);
    auto& api = kxtest::instance(kInstance);
    ASSERT_EQ(APIConnect(kInstance, board.ip()), 1u);
    const auto served = [&](std::uint32_t ch) {
      return api.board().resolve(kxbert::CallerChannel{ch}, kxbert::ChannelRule::fullResolution);
    };
    for (std::uint32_t ch = 0; ch < 4; ++ch) {
      ASSERT_TRUE(served(ch).has_value());
      EXPECT_EQ(served(ch)->number, c.hardware[ch]) << "channel " << ch;
    }
    // Caller channel 8 resolves to nothing on any of these boards.
    EXPECT_FALSE(served(8).has_value());
    double rate = 0;
    EXPECT_EQ(APIMonitor(kInstance, 3, 1, &rate), 1u);
    EXPECT_EQ(rate, c.monitorRateOfChannel3);
    // The instance is disconnected before the loop's board is destroyed and the next case connects
    // a new one on the same instance.
    APIDisconnect(kInstance);
  }
}

}  // namespace
