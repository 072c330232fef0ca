// A stored setting or calibration value written while the link fails: the
// board's memory must hold the whole new value whenever the call reported
// success. The link is dropped before every request of the write in turn,
// and a reply is left unanswered or cut short in the middle of it.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "emulated_board.h"

namespace {

constexpr std::uint32_t kInstance = 22;
constexpr std::uint32_t kCalibrationAddress = 0x1200;

struct StoredWrite {
  const char* name;
  std::function<std::uint32_t(double)> write;           // through the export
  std::function<double(kxsim::Emulator&)> stored;       // what the board's memory holds
  std::function<void(kxsim::Emulator&, double)> plant;  // the value before the write
  double oldValue;
  double newValue;
};

double doubleAt(kxsim::Emulator& board, std::uint32_t address) {
  std::uint64_t bits = 0;
  for (unsigned k = 0; k < 8; ++k) bits |= std::uint64_t{board.memoryByte(address + k)} << (8 * k);
  return std::bit_cast<double>(bits);
}

void putDouble(kxsim::Emulator& board, std::uint32_t address, double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  std::vector<std::uint8_t> bytes(8);
  for (unsigned k = 0; k < 8; ++k) bytes[k] = static_cast<std::uint8_t>(bits >> (8 * k));
  board.writeMemory(address, bytes);
}

std::vector<StoredWrite> storedWrites() {
  return {
      {"stored channel setting", [](double v) { return APIWriteStatusToEEProm(kInstance, 1, 7, v); },
       [](kxsim::Emulator& b) { return b.storedSetting(1, 7); },
       [](kxsim::Emulator& b, double v) { b.setStoredSetting(1, 7, v); }, 1.0 / 3.0, -2.0e-7},
      // Every byte of the two values differs, so a torn one shows.
      {"calibration word",
       [](double v) { return APIWriteEEPROMAddress(kInstance, kCalibrationAddress, static_cast<std::uint16_t>(v)); },
       [](kxsim::Emulator& b) { return doubleAt(b, kCalibrationAddress); },
       [](kxsim::Emulator& b, double v) { putDouble(b, kCalibrationAddress, v); }, 1.0 / 7.0, 4321.0},
  };
}

void PrintTo(const StoredWrite& write, std::ostream* out) { *out << write.name; }

class StoredWrites : public ::testing::TestWithParam<StoredWrite> {
 protected:
  StoredWrites() {
    kxsim::BoardConfig config;
    config.boardId = 6155;  // two channels: a short connect between attempts
    board_ = std::make_unique<kxtest::EmulatedBoard>(config);
    kxtest::instance(kInstance);
  }
  ~StoredWrites() override { APIDisconnect(kInstance); }

  // Reconnects, plants the old value and writes the new one under `faults`.
  std::uint32_t attempt(const kxsim::Faults& faults) {
    const StoredWrite& w = GetParam();
    EXPECT_EQ(APIConnect(kInstance, board_->ip()), 1u);
    w.plant(board_->emulator(), w.oldValue);
    board_->clearRequests();
    board_->emulator().setFaults(faults);
    const std::uint32_t result = w.write(w.newValue);
    board_->emulator().setFaults({});
    return result;
  }

  std::unique_ptr<kxtest::EmulatedBoard> board_;
};

TEST_P(StoredWrites, SuccessMeansTheWholeValueIsInMemory) {
  const StoredWrite& w = GetParam();
  ASSERT_EQ(attempt({}), 1u);
  ASSERT_EQ(w.stored(board_->emulator()), w.newValue);
  const std::size_t requests = board_->requests().size();
  ASSERT_GE(requests, 16u) << "eight bytes, each an address and a data write";

  int failed = 0;
  int torn = 0;
  auto check = [&](const std::string& fault, const kxsim::Faults& faults) {
    const std::uint32_t result = attempt(faults);
    const double held = w.stored(board_->emulator());
    if (result == 1) {
      EXPECT_EQ(held, w.newValue) << fault << ": reported written, memory holds " << held;
    } else {
      ++failed;
      torn += held != w.oldValue && held != w.newValue;
    }
  };
  for (std::size_t n = 0; n < requests; ++n) check("drop after " + std::to_string(n), {.dropAfterRequests = n});
  check("request unanswered", {.neverAnswerRequest = requests / 2});
  check("reply cut short", {.cutReplyRequest = requests / 2, .cutReplyBytes = 3});
  EXPECT_GT(failed, 0) << "the faults never reached the write";
  std::printf("%s: %zu requests; %d faulted writes reported failure, %d of them left a partial value\n", w.name,
              requests, failed, torn);

  // Written again once the link is back, the value is whole.
  ASSERT_EQ(attempt({}), 1u);
  EXPECT_EQ(w.stored(board_->emulator()), w.newValue);
}

INSTANTIATE_TEST_SUITE_P(Kinds, StoredWrites, ::testing::ValuesIn(storedWrites()),
                         [](const ::testing::TestParamInfo<StoredWrite>& info) {
                           return std::string(info.param.name).find("channel") != std::string::npos
                                      ? std::string("ChannelSetting")
                                      : std::string("CalibrationWord");
                         });

}  // namespace
