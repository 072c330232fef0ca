// Programming a clock chip from a clock file: each pair goes through the
// board's clock-chip port, register 262 taking the chip register and 263
// its value.
#include "core/board_models.h"
#include "core/line_rate_registers.h"
#include "clock/clock_file.h"
#include "clock/clock_files.h"
#include "platform/pause.h"

namespace kxbert {
namespace {

// Each batch of pairs is followed by this pause, even when a write failed.
constexpr unsigned kClockSettleMs = 20;
// Files of the output-select loader: a full plan plus the output pairs.
constexpr std::size_t kOutputSelectPairs = 379;
// Two pairs more than kOutputSelectPairs; used when the board profile sets longOutputSelectPlan.
constexpr std::size_t kOutputSelectPairs7126 = 381;
constexpr std::uint16_t kClockControl = 2;  // block 0; bit 1 restarts the 7126's clock chip
// Cleared and then set again around the clock chip's programming in loadWithOutputSelect.
constexpr std::uint16_t kClockRestartBit = 1 << 1;

}  // namespace

// Each pair is two writes in the given block: the chip register number to the address port, then
// its value to the data port. The result is 1 only if every write succeeded, else 0.
std::uint32_t ClockFiles::programClockPairs(std::uint16_t block, std::span<const clockfile::ClockPair> pairs) {
  bool ok = true;
  for (const clockfile::ClockPair& pair : pairs) {
    // After the first failed write, the && short-circuit skips every later write, so the chip
    // keeps only the pairs written before it.
    ok = ok && link_.registerWrite(block, board::reg::kClockChipAddress, pair.reg) &&
         link_.registerWrite(block, board::reg::kClockChipData, pair.value);
  }
  platform::pauseMilliseconds(kClockSettleMs);
  return ok ? 1 : 0;
}

// The whole file is parsed and checked first. A file that cannot be opened, is short or is
// malformed programs nothing and goes to refuse(Failure::fileProblem).
std::uint32_t ClockFiles::loadFixedCountFile(const std::string& path, clockfile::Header header, std::size_t pairCount,
                                             std::uint16_t block) {
  const auto file = clockfile::readFixedCount(path, header, pairCount);
  return file ? programClockPairs(block, file->pairs) : refuse(Failure::fileProblem);
}

// Directory and rates are joined directly, so the directory needs its trailing separator: "d/",
// 10.3125 and 25 give "d/10.3125_25.clk".
std::uint32_t ClockFiles::loadDualRate(std::string directory, double rateA, double rateB) {
  return loadFixedCountFile(clockfile::fileName(directory, rateA, rateB), clockfile::Header::present,
                            clockfile::kSi5346PlanPairs, 0);
}

// Same file name as loadDualRate, but with no header line, and it writes to the caller's block.
std::uint32_t ClockFiles::loadDualRateToBlock(std::uint16_t block, std::string directory, double rateA, double rateB) {
  return loadFixedCountFile(clockfile::fileName(directory, rateA, rateB), clockfile::Header::none,
                            clockfile::kSi5346PlanPairs, block);
}

std::uint32_t ClockFiles::loadSi5326(std::string directory, double rate) {
  return loadFixedCountFile(clockfile::fileName(directory, rate), clockfile::Header::none, clockfile::kSi5326Pairs, 0);
}

std::uint32_t ClockFiles::loadSi5326DualRate(std::uint16_t block, std::string directory, double rateA, double rateB) {
  return loadFixedCountFile(clockfile::fileName(directory, rateA, rateB), clockfile::Header::none,
                            clockfile::kSi5326Pairs, block);
}

// The pair count comes from the file itself. An empty file yields no pairs, and programming still
// returns 1.
std::uint32_t ClockFiles::loadToEnd(std::string directory, double rate) {
  const auto file = clockfile::readToEnd(clockfile::fileName(directory, rate));
  return file ? programClockPairs(0, file->pairs) : refuse(Failure::fileProblem);
}

std::uint32_t ClockFiles::loadWithOutputSelect(std::string directory, double rate) {
  const bool longPlan = profile().longOutputSelectPlan;
  const auto file = clockfile::readFixedCount(clockfile::fileName(directory, rate), clockfile::Header::present,
                                              longPlan ? kOutputSelectPairs7126 : kOutputSelectPairs);
  if (!file) return refuse(Failure::fileProblem);

  // The header selects the clock output; text that is no number selects 0.
  const std::int64_t selector = file->header.value_or(0);
  bool ok = true;
  // Selector 0 picks output 0 when the profile has a second clock output, else 1. Selector 1
  // always picks 1. Any other value, negative included, writes block 3 instead.
  if (selector == 0) {
    ok = link_.registerWrite(1, board::reg::kClockOutput, profile().secondClockOutput ? 0 : 1);
  } else if (selector == 1) {
    ok = link_.registerWrite(1, board::reg::kClockOutput, 1);
  } else {
    ok = link_.registerWrite(3, board::reg::kClockOutput, profile().secondClockOutput ? 2 : 0);
  }
  // This falling-then-rising edge on the restart bit comes before the pairs are written. If the
  // read fails, neither write happens.
  if (longPlan) {
    std::uint16_t control = 0;
    ok = ok && link_.registerRead(0, kClockControl, control);
    ok = ok && link_.registerWrite(0, kClockControl, control & ~kClockRestartBit);
    ok = ok && link_.registerWrite(0, kClockControl, control | kClockRestartBit);
  }
  // The pairs are programmed even when the output-select writes failed. The result is 1 only when
  // both succeeded.
  return programClockPairs(0, file->pairs) != 0 && ok ? 1 : 0;
}

}  // namespace kxbert
