// The clock output connector: its source and divider, per model family. Every
// selection is kept as stored setting 2 of channel 0 so that a restore can
// bring it back.
#include <array>
#include <optional>

#include "memory/board_memory.h"
#include "core/board_models.h"
#include "rate/clock_outputs.h"
#include "core/line_rate_registers.h"
#include "rate/rate_control.h"
#include "core/rate_values.h"
#include "core/stored_setting.h"
#include "rx/receiver.h"
#include "signal/transmitter.h"

namespace kxbert {
namespace {

// Divider registers of the 79A and 8475 outputs; clockOut79A writes A on block 0 and B on block 2,
// and clockOut8475 uses the caller's blocks.
constexpr std::uint16_t kClockDividerA = 265;
constexpr std::uint16_t kClockDividerB = 266;
// Per-channel divider register used by clockOut, written 8 for setting 1 and 16 for any larger
// setting.
constexpr std::uint16_t kChannelClockDivider = 781;
constexpr std::uint16_t kClockGeneratorRegister = 512;  // clock generator access: register number ...
constexpr std::uint16_t kClockGeneratorValue = 513;     // ... and value; bit 15 starts the write
constexpr std::uint16_t kClockGeneratorStart = 0x8000;
// dataChannelClock uses a calibrated divider only when it is nonzero and at most this, and
// otherwise falls back to the rate's divider band.
constexpr std::uint32_t kLargestCalibratedDivider = 165;

// A pattern word pair that makes a data channel toggle as a clock.
struct ClockPattern {
  // Two words, each a 32-bit low part and a high part that word40 places above it.
  std::uint32_t lowA, highA, lowB, highB;
};

// Runs of 40, 20, 10 and 5 bits on the 9775's data channels.
constexpr std::array<ClockPattern, 4> kDataChannelClocks{{
    {0xFFFFFFFF, 0xFF, 0, 0},
    {0xFFF00000, 0xFF, 0xFFF00000, 0xFF},
    {0xC00FFC00, 0xFF, 0xC00FFC00, 0xFF},
    {0x3E0F83E0, 0xF8, 0x3E0F83E0, 0xF8},
}};

// Line rate divided by 2, 4, 8 and 16 on the 1B boards' channel 2.
constexpr std::array<ClockPattern, 4> kBert1BClocks{{
    {0xAAAAAAAA, 0xAA, 0xAAAAAAAA, 0xAA},
    {0xCCCCCCCC, 0xCC, 0xCCCCCCCC, 0xCC},
    {0xF0F0F0F0, 0xF0, 0xF0F0F0F0, 0xF0},
    {0xFF00FF00, 0x00, 0x00FF00FF, 0xFF},
}};

// Puts high above the 32-bit low part; for example, high 0x12 and low 0x345678 give 0x1200345678.
std::uint64_t word40(std::uint32_t low, std::uint32_t high) { return std::uint64_t{high} << 32 | low; }

// Register 259 values of the 79B and 9775 selections 0 to 3.
std::optional<std::uint16_t> outputSelection(std::int32_t selection, bool fromDataChannel) {
  // An out-of-range selection yields nothing, so callers write no register.
  if (selection < 0 || selection > 3) return std::nullopt;
  // Even codes select the data-channel source and odd codes the other; for example, selection 2
  // gives 4 from a data channel and 5 otherwise.
  return static_cast<std::uint16_t>(2 * selection + (fromDataChannel ? 0 : 1));
}

}  // namespace

// Only channel 0 gets this stored copy; the result is that of the board memory write.
std::uint32_t ClockOutputs::saveClockOutputSelection(double selection) {
  return boardMemory_.writeStoredSetting(0, StoredSetting::clockOutputSelection, selection);
}

// Packs channel and setting as 4*channel+setting (channel 2, setting 1 gives 9) and stores it on
// channels 0 to 3, whatever channel was asked.
std::uint32_t ClockOutputs::clockOut(std::uint32_t channel, std::int32_t setting) {
  const double selection = 4.0 * channel + setting;
  for (std::uint32_t c = 0; c < 4; ++c)
    static_cast<void>(boardMemory_.writeStoredSetting(c, StoredSetting::clockOutputSelection, selection));
  // A setting of zero or below writes 0 to the clock output register, on block 0 or 1 depending on
  // the model, and leaves the channel divider as it is.
  if (setting <= 0) {
    return link_.registerWrite(profile().clockOutputOnBlock0 ? 0 : 1, board::reg::kClockOutput, 0) ? 1 : 0;
  }
  // A positive setting only rewrites the channel's divider register, using the channel number as
  // the block.
  return link_.registerWrite(static_cast<std::uint16_t>(channel), kChannelClockDivider, setting == 1 ? 8 : 16) ? 1 : 0;
}

// The channel argument is not used; the pattern always goes to channel 2.
std::uint32_t ClockOutputs::clockOut1b(std::uint32_t /*channel*/, std::int32_t divider) {
  // The selection kept for a restore is the divider selection itself.
  static_cast<void>(saveClockOutputSelection(divider));
  // Writes 1 for divider 0 and 2 for any other divider, before the divider is range-checked.
  const bool ok = link_.registerWrite(0, board::reg::kClockOutput, divider == 0 ? 1 : 2);
  // Divider 0 stops here, and a failed register write also stops before the pattern words are
  // touched.
  if (divider == 0 || !ok) return ok ? 1 : 0;
  // A divider outside 1 to 4 still returns success once the register write went through, and
  // leaves the pattern words as they were.
  if (divider < 1 || divider > static_cast<std::int32_t>(kBert1BClocks.size())) return 1;
  const ClockPattern& clock = kBert1BClocks[static_cast<std::size_t>(divider - 1)];
  return transmitter_.setUserWords79B(2, clock.lowA, clock.highA, clock.lowB, clock.highB);
}

// The selection is stored before the range check, so an out-of-range value is kept even though no
// register is written.
std::uint32_t ClockOutputs::clockOut79B(std::int32_t selection) {
  static_cast<void>(saveClockOutputSelection(selection));
  const auto value = outputSelection(selection, false);
  if (!value) return 0;  // only selections 0 to 3 exist
  return link_.registerWrite(0, board::reg::kClockOutput, *value) ? 1 : 0;
}

std::uint32_t ClockOutputs::clockOut9775(std::int32_t selection, std::int32_t divider) {
  // Divider 0 takes the non-data-channel path, which stores and writes exactly as clockOut79B
  // does.
  if (divider == 0) return clockOut79B(selection);
  static_cast<void>(saveClockOutputSelection(selection));
  const auto value = outputSelection(selection, true);
  if (!value) return 0;
  if (!link_.registerWrite(0, board::reg::kClockOutput, *value)) return 0;
  // The selection doubles as the output index; outputSelection has already limited it to 0 to 3.
  return dataChannelClock(static_cast<std::uint32_t>(selection), divider);
}

std::uint32_t ClockOutputs::dataChannelClock(std::uint32_t output, std::int32_t divider) {
  // Outputs 0 to 3 are driven by the data channels 5 to 8, which serve no
  // caller channel: they are addressed by block, and keep no stored settings.
  const auto dataChannel = static_cast<std::uint16_t>(5 + output);
  // Uses the rate of the caller channel with the output's index; for example, output 1 reads
  // channel 1's rate and drives data channel 6.
  const double lineRate = state_.lineRate[output];
  const std::uint32_t calibration = receiver_.readDividerCalibration(static_cast<std::uint16_t>(output), lineRate);
  const bool calibrated = calibration != 0 && calibration <= kLargestCalibratedDivider;
  const auto rateValue = static_cast<std::uint16_t>(calibrated ? calibration : dividerBand(lineRate, DividerBands::paired));
  // A failed rate write does not stop the pattern write; only the pattern write's result is
  // returned.
  static_cast<void>(rates_.writeRateWithLockCheck(dataChannel, rateValue));

  ClockPattern clock{0, 0, 0, 0};  // any other divider: no clock
  if (divider >= 1 && divider <= static_cast<std::int32_t>(kDataChannelClocks.size())) {
    clock = kDataChannelClocks[static_cast<std::size_t>(divider - 1)];
  }
  return transmitter_.writeUserPattern79B(dataChannel, word40(clock.lowA, clock.highA),
                                          word40(clock.lowB, clock.highB));
}

// Packs source into bits 0-1, divider A into 2-4 and divider B into 5-7 (source 2, A 3, B 1 give
// 2+12+32=46); only the stored copy is masked, and the register writes take the full values.
std::uint32_t ClockOutputs::clockOut79A(std::uint32_t source, std::uint32_t dividerA, std::uint32_t dividerB) {
  static_cast<void>(saveClockOutputSelection((source & 3) + (dividerA & 7) * 4 + (dividerB & 7) * 32));
  bool ok = link_.registerWrite(0, board::reg::kClockOutput, static_cast<std::uint16_t>(source));
  // Only source 2 programs the divider registers and only source 3 the clock generator; any other
  // source writes the output register alone.
  if (source == 2) {
    ok = ok && link_.registerWrite(0, kClockDividerA, static_cast<std::uint16_t>(dividerA));
    ok = ok && link_.registerWrite(2, kClockDividerB, static_cast<std::uint16_t>(dividerB));
  } else if (source == 3) {
    // The clock generator is addressed on block 4 when the clean-jitter revision is 1, and on
    // block 0 otherwise.
    const std::uint16_t block = state_.revisionRecord[Revision::cleanJitRevision] == 1 ? 4 : 0;
    std::uint16_t current = 0;
    // Each step runs only if every step before it succeeded, so the first failure skips the rest.
    ok = ok && link_.registerWrite(block, board::reg::kClockOutput, 2);
    ok = ok && link_.registerWrite(block, kClockGeneratorRegister, 45);
    ok = ok && link_.registerRead(block, kClockGeneratorValue, current);
    ok = ok && link_.registerWrite(block, kClockGeneratorValue, kClockGeneratorStart);
  }
  return ok ? 1 : 0;
}

std::uint32_t ClockOutputs::clockOut8475(std::int32_t source, std::uint32_t dividerBlock, std::uint32_t sourceBlock,
                                         std::uint32_t divider) {
  // Packs source, source block and divider into the stored selection in the same bit layout as
  // clockOut79A.
  static_cast<void>(saveClockOutputSelection((source & 3) + (sourceBlock & 7) * 4 + (divider & 7) * 32));
  // Both divider writes always happen: the second write's result is and-ed with the first, so a
  // failure of either one is reported.
  bool ok = link_.registerWrite(static_cast<std::uint16_t>(sourceBlock), kClockDividerA, 0);
  ok = link_.registerWrite(static_cast<std::uint16_t>(dividerBlock), kClockDividerB, static_cast<std::uint16_t>(divider)) && ok;
  // Sources 0 and 1 also write 2 to the clock output register, on block 0 or block 4; any other
  // source leaves it as it is.
  if (source == 0) ok = link_.registerWrite(0, board::reg::kClockOutput, 2) && ok;
  if (source == 1) ok = link_.registerWrite(4, board::reg::kClockOutput, 2) && ok;
  return ok ? 1 : 0;
}

std::uint32_t ClockOutputs::clockOutTdaRevB(std::uint32_t clockBlock, std::uint32_t outputBlock, std::uint32_t source) {
  // Packs source into bits 0-2, output block into 3-4 and clock block into bit 5.
  static_cast<void>(saveClockOutputSelection((source & 7) + (outputBlock & 3) * 8 + (clockBlock & 1) * 32));
  // The output register is written only after the clock source selection has succeeded.
  const bool ok = link_.registerWrite(static_cast<std::uint16_t>(clockBlock), board::reg::kClockSourceSelect, 0) &&
                  link_.registerWrite(static_cast<std::uint16_t>(outputBlock), board::reg::kClockOutput,
                                      static_cast<std::uint16_t>(source));
  return ok ? 1 : 0;
}

std::uint32_t ClockOutputs::rateOverEight() {
  // Models with the generator at register 45 need one generator write; the others first write 1 to
  // the clock output register, then value 18 to generator register 60.
  if (profile().clockGeneratorAtRegister45) {
    const bool ok = link_.registerWrite(0, kClockGeneratorRegister, 45) &&
                    link_.registerWrite(0, kClockGeneratorValue, kClockGeneratorStart | 1);
    return ok ? 1 : 0;
  }
  const bool ok = link_.registerWrite(0, board::reg::kClockOutput, 1) &&
                  link_.registerWrite(0, kClockGeneratorRegister, 60) && link_.registerWrite(0, kClockGeneratorValue, 18);
  return ok ? 1 : 0;
}

}  // namespace kxbert
