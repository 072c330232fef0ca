// The rate register of boards whose channels divide a shared clock: the
// divider written to register 517, chosen from the board's calibration or
// from the rate band, and the lock check that confirms it took.
#include "memory/board_memory.h"
#include "core/line_rate_registers.h"
#include "rate/rate_control.h"
#include "core/rate_values.h"
#include "clock/clock_files.h"
#include "platform/pause.h"
#include "rx/receiver.h"

namespace kxbert {
namespace {
constexpr unsigned kLockSettleMs = 50;
constexpr int kLockRewrites = 2;
}  // namespace

bool RateControl::channelLockCheck(std::uint16_t block) {
  link_.registerWrite(block, board::reg::kLockControl, 0);
  link_.registerWrite(block, board::reg::kLockStatus, 0);
  platform::pauseMilliseconds(kLockSettleMs);
  std::uint16_t status = 0;
  if (link_.registerRead(block, board::reg::kLockStatus, status) && status == board::reg::kLocked) return true;
  link_.registerWrite(block, board::reg::kLockReset, 0);
  return false;
}

bool RateControl::writeRateWithLockCheck(std::uint16_t block, std::uint16_t value, int& rewritesLeft) {
  bool written = link_.registerWrite(block, board::reg::kRate, value);
  while (!channelLockCheck(block) && rewritesLeft > 0) {
    --rewritesLeft;
    written = link_.registerWrite(block, board::reg::kRate, value);
  }
  return written;
}

bool RateControl::writeRateWithLockCheck(std::uint16_t block, std::uint16_t value) {
  int rewrites = kLockRewrites;
  return writeRateWithLockCheck(block, value, rewrites);
}

int RateControl::lockRewritesPerChannel() { return kLockRewrites; }

std::uint16_t dividerBand(double lineRate, DividerBands bands) {
  if (lineRate <= 3.0) return 16;
  if (lineRate <= 5.0) return 32;
  switch (bands) {
    case DividerBands::revisionOne:
      return 64;  // up to 16 Gb/s; above it the same divider serves
    case DividerBands::standard:
      return lineRate <= 15.0 ? 64 : 100;
    case DividerBands::paired:
      return lineRate <= 15.0 ? 66 : 100;
  }
  return 100;
}

}  // namespace kxbert
