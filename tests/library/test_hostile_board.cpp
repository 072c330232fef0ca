// A hostile board: once the host is connected, every reply is damaged by
// seeded arbitrary bytes (all noise, noise over the true reply, a true head
// over a noise payload, one repeated byte). Every export family is driven
// through it. Nothing may crash or trip the sanitizers, every call returns
// within a bound, and no call that reports success hands back NaN or
// infinity.
#include <KXBert_API.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "board_test.h"
#include "emulated_board.h"

namespace {

using Clock = std::chrono::steady_clock;

// A call's whole work over a board that answers at once: the longest (a
// restore, with the board's settling pauses) takes a few seconds.
constexpr auto kCallBound = std::chrono::seconds(20);

struct Outputs {
  std::vector<double> a = std::vector<double>(131072, 0.0);
  std::vector<double> b = std::vector<double>(131072, 0.0);
  std::vector<double> c = std::vector<double>(131072, 0.0);
  double x = 0, y = 0, z = 0, w = 0;
  std::uint16_t word = 0;
  std::uint32_t u = 0, v = 0, s = 0;
  std::uint64_t serial = 0;
  std::uint8_t bytes[256] = {};

  void reset() {
    std::fill(a.begin(), a.end(), 0.0);
    std::fill(b.begin(), b.end(), 0.0);
    std::fill(c.begin(), c.end(), 0.0);
    x = y = z = w = 0;
  }
  // Every double an export may have written is finite.
  bool finite(std::size_t arrayEntries) const {
    for (std::size_t i = 0; i < arrayEntries; ++i)
      if (!std::isfinite(a[i]) || !std::isfinite(b[i]) || !std::isfinite(c[i])) return false;
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && std::isfinite(w);
  }
};

// One export family: the calls, and whether they reported success. A family
// that returns a plain double reports it as `value` and always counts as
// reported.
struct Family {
  const char* name;
  std::size_t arrayEntries;  // how much of the output arrays the calls may fill
  std::function<bool(std::uint32_t, Outputs&)> call;
};

bool ok(std::uint32_t result) { return result != 0; }

// The hostile board's address, for the family that connects again.
std::string& lastAddress() {
  static std::string address;
  return address;
}

std::vector<Family> families() {
  return {
      {"identity", 0,
       [](std::uint32_t n, Outputs& o) {
         APIReadBoardID(n);
         APIReadBoardSN(n);
         APIReadSerialNumber(n, &o.serial, &o.u);
         o.x = APIReadFirmwareRevision(n);
         o.y = APITempRead(n, 0);
         APICheck1BRevision(n, &o.u, &o.v, &o.s, &o.s);
         APICheckEQLRevision(n, &o.u);
         APICheckTDA_Revision(n, &o.u, &o.v, &o.s, &o.s);
         return true;
       }},
      {"monitor and registers", 0,
       [](std::uint32_t n, Outputs& o) {
         APIAccessBoardRegister(n, 0, 0, 20, &o.word);
         return ok(APIMonitor(n, 0, 1, &o.z));
       }},
      {"board memory and calibration", 320,
       [](std::uint32_t n, Outputs& o) {
         APIReadEEPROMAddress(n, 3, &o.word);
         APILoadCalibrationValue(n);
         APILoadDefaultCalibration(n);
         return ok(APIReadCalibrationValues(n, o.a.data()));
       }},
      {"line rate", 0,
       [](std::uint32_t n, Outputs&) {
         APIReadAvogoDividerCalibration(n, 0, 10.3125);
         return ok(APILineRateConfiguration(n, 10.3125, 0));
       }},
      {"clock outputs", 0,
       [](std::uint32_t n, Outputs&) {
         APIClockOut(n, 0, 2);
         return ok(APITXClockOut_RateOverEight(n));
       }},
      {"receiver", 0,
       [](std::uint32_t n, Outputs& o) {
         apiDFEEnable(n, 0, 1);
         APIReadEqualizerRegister(n, 0, 0x10, &o.word);
         APICoarseTuning(n, 0);
         return ok(APIFineTuning(n, 0));
       }},
      {"patterns and transmitter", 0,
       [](std::uint32_t n, Outputs& o) {
         APISetPRBSPattern(n, 0, 31, 0, 0, 0);
         APIFPGA_Read_PatternLength(n, 0, &o.word);
         APIOutputLevel(n, 0, 400);
         APIPhaseSkew(n, 0, 3.0);
         o.x = APIGetSkewOptimizedValue(n, 0);
         APISetPAM4UserDefinedPattern(n, 0, "0123 3210", 1);
         return ok(APITXEnable(n, 0, 1));
       }},
      {"error counting", 0,
       [](std::uint32_t n, Outputs& o) {
         APIPRBSVerfication(n, 0);
         APIRealTimeBEREnable(n, 1);
         APIReadRealTimeBER(n, &o.u, &o.v);
         return ok(APIDoInstantBER(n, &o.x));
       }},
      {"stressors", 0,
       [](std::uint32_t n, Outputs& o) {
         APIPMEnable(n, 0, 1);
         APIPMSJAmplitude(n, 0, 0.2);
         o.x = APIGetPhaseShiftValue(n, 0);
         APIReadVCOLock(n);
         return ok(APISetPMFrequency(n, 0, 1e6));
       }},
      {"modules", 0,
       [](std::uint32_t n, Outputs& o) {
         APIQSFP_Block_Read(n, 0xA0, 128, 0, o.bytes);
         APIQSFP_Get_temperature(n, 1, &o.y);
         APISFP_GetTemperature(n, &o.z);
         APIXFP_GetRegister(n, 96, &o.word);
         return ok(APIQSFP_GetVCC(n, 1, &o.x));
       }},
      {"horizontal bathtub", 1024,
       [](std::uint32_t n, Outputs& o) {
         const bool done = ok(APIGetBathTub(n, 0, o.a.data(), o.b.data()));
         APICalculateBathtubDualDirac(n, 0, o.a.data(), o.b.data());
         APIReadRJDJ(n, 0, &o.x, &o.y);
         return done;
       }},
      {"parallel bathtub", 256,
       [](std::uint32_t n, Outputs& o) {
         const std::uint32_t mask[4] = {1, 1, 1, 1};
         return ok(APIGetBathTubparallel(n, mask, o.a.data(), o.b.data()));
       }},
      {"full sweep and vertical bathtub", 256,
       [](std::uint32_t n, Outputs& o) {
         APIGetFullSweepBathTub(n, 0, 1, 0, 0, o.a.data(), o.b.data());
         APIGetVBathTub(n, 0, 0, o.c.data(), o.c.data());
         return true;
       }},
      {"eye", 32768,
       [](std::uint32_t n, Outputs& o) {
         const bool done = ok(APIGetEye(n, 0, o.a.data(), o.b.data(), o.c.data()));
         APIGetEyeScale(n, 0, &o.x);
         APIFastDiamond(n, 0, &o.y, &o.z);
         return done;
       }},
      {"parallel eye", 131072,
       [](std::uint32_t n, Outputs& o) {
         const std::uint32_t mask[4] = {1, 1, 1, 1};
         bool all = true;
         for (std::uint32_t column = 0; column < 3; ++column)
           all = ok(APIGetEyeparallel(n, mask, column, o.a.data(), o.b.data(), o.c.data())) && all;
         return all;
       }},
      {"PAM4", 160,
       [](std::uint32_t n, Outputs& o) {
         APIGetPam4SignalToNoiseRatio(n, 0, &o.x);
         return ok(APIGetPam4Histogram(n, 0, o.a.data(), o.b.data()));
       }},
      {"restore", 0, [](std::uint32_t n, Outputs&) { return ok(APIRestoreAllConfig(n)); }},
      // A connect over the hostile board takes the rates, phase steps and
      // revisions it reads as they come; the scans after it use them.
      {"connect, then scans", 32768,
       [](std::uint32_t n, Outputs& o) {
         if (APIConnect(n, lastAddress().c_str()) != 1) return false;
         const bool bathtub = ok(APIGetBathTub(n, 1, o.a.data(), o.b.data()));
         const bool eye = ok(APIGetEye(n, 1, o.a.data(), o.b.data(), o.c.data()));
         return bathtub && eye;
       }},
  };
}

struct Board {
  std::uint16_t id;
  std::uint64_t seed;
};

void PrintTo(const Board& board, std::ostream* out) { *out << "board " << board.id << ", seed " << board.seed; }

class HostileBoard : public kxtest::BoardTest, public ::testing::WithParamInterface<Board> {
 protected:
  HostileBoard() : BoardTest(21) {}
};

TEST_P(HostileBoard, EveryExportFamilySurvivesArbitraryReplies) {
  kxsim::BoardConfig config;
  config.boardId = GetParam().id;
  config.storedLineRates = std::vector<double>(4, 10.3125);
  connect(std::move(config));
  // Every channel runs at 10.3125 Gb/s (rate register 517 in Mb/s), so its
  // receiver locks and the scans get as far as their pages.
  constexpr unsigned kRateRegister = 517;
  for (int block = 0; block < emulator().channelCount(); ++block) {
    emulator().setRegister(static_cast<unsigned>(block), kRateRegister, 10312);
  }
  lastAddress() = board->address();
  emulator().setHostile(GetParam().seed);
  Outputs out;
  for (const Family& family : families()) {
    SCOPED_TRACE(family.name);
    out.reset();
    const auto start = Clock::now();
    const bool reported = family.call(instanceNumber_, out);
    EXPECT_LT(Clock::now() - start, kCallBound);
    if (reported) {
      EXPECT_TRUE(out.finite(family.arrayEntries));
    }
  }
  // The host is still whole: it can talk to a board again.
  emulator().setHostile(std::nullopt);
  EXPECT_EQ(APIConnect(instanceNumber_, board->ip()), 1u);
  EXPECT_EQ(APIReadBoardID(instanceNumber_), GetParam().id);
}

INSTANTIATE_TEST_SUITE_P(Models, HostileBoard,
                         ::testing::Values(Board{7279, 1}, Board{9101, 2}, Board{9457, 3}, Board{8475, 4}),
                         [](const auto& info) { return std::to_string(info.param.id); });

}  // namespace
