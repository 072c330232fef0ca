// Saving calibration to board memory and loading it back into the block.
#include <algorithm>
#include <cmath>
#include <optional>

#include "memory/board_memory.h"
#include "core/board_models.h"
#include "memory/memory_access.h"

namespace kxbert {
namespace {

// Board-memory layout of the calibration the host saves.
constexpr std::uint32_t kAmplitudeChannelStride = 1792;
// Addresses step eight per double. The high-rate polynomial at 848 follows the five doubles of the
// low-rate one at 808, so a single page read at 808 yields both.
constexpr std::uint32_t kLowRateAmplitudeOffset = 808;
constexpr std::uint32_t kHighRateAmplitudeOffset = 848;
// Driver set k of block h is saved at table base + 1280h + 40 + 40k, so the load pages at 40, 160
// and 280 begin at sets 0, 3 and 6.
constexpr std::uint32_t kDriverSetChannelStride = 1280;
constexpr std::uint32_t kDriverSetOffset = 40;
constexpr std::uint32_t kDriverSetStride = 40;
// For channel c the scalar lies at base + 8c and the table at base + 768c.
constexpr std::uint32_t kSjScalarBase = 20430;
constexpr std::uint32_t kSjTableBase = 20480;
constexpr std::uint32_t kPmRjScalarBase = 28622;
constexpr std::uint32_t kPmRjTableBase = 28672;
constexpr std::uint32_t kCorrectionTableChannelStride = 768;
constexpr std::size_t kCorrectionTableLength = CalibrationBlock::kCorrectionBands * CalibrationBlock::kCorrectionRowLength;

// The amplitude polynomial kinds a save names.
constexpr std::int32_t kLowRateAmplitudeKind = 1;
constexpr std::int32_t kHighRateAmplitudeKind = 2;

// These are the indices of the x coefficient and of the x^3 coefficient in a five-term polynomial.
constexpr std::size_t kLinearCoefficient = 3;  // of x^4, x^3, x^2, x, 1
constexpr std::size_t kCubicCoefficient = 1;

// Leaves only the named coefficient at 1: index 3 gives y = x, and index 1 gives y = x^3.
void resetToIdentity(CalibrationBlock::Polynomial polynomial, std::size_t unitCoefficient) {
  std::fill(polynomial.begin(), polynomial.end(), 0.0);
  polynomial[unitCoefficient] = 1.0;
}

// Divider calibration words are kept for two line rates only.
std::optional<std::uint32_t> dividerCalibrationAddress(std::uint16_t kind, double lineRate) {
  // A kind of 4 or more takes the base of kind 0. Each base holds the 10.3125 value, with the
  // 25.78125 value eight further on; both rates are exact binary fractions, so these literals
  // compare equal.
  static constexpr std::uint32_t kBases[] = {256, 336, 512, 592};
  const std::uint32_t base = kind < 4 ? kBases[kind] : kBases[0];
  if (lineRate == 10.3125) return base;
  if (lineRate == 25.78125) return base + 8;
  return std::nullopt;
}

// Copies the doubles of a page from `first` on into `target`, unless one of
// them is not a number: an erased or foreign page is no calibration. A
// polynomial of zeros alone is none either (it would turn every amplitude
// into step 0, a silent transmitter): the one held stays.
void copyCalibration(const memory::Page& page, std::size_t first, std::span<double> target) {
  // A single non-finite double rejects the whole page before anything is written.
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (!std::isfinite(memory::doubleAt(page, first + i))) return;
  }
  // Groups are checked five at a time. On a 15-double driver page, an all-zero second group keeps
  // the held set 1 while sets 0 and 2 are copied; std::min caps a shorter last group.
  for (std::size_t p = 0; p < target.size(); p += CalibrationBlock::kPolynomialLength) {
    const std::size_t end = std::min(target.size(), p + CalibrationBlock::kPolynomialLength);
    bool allZero = true;
    for (std::size_t i = p; i < end; ++i) allZero = allZero && memory::doubleAt(page, first + i) == 0.0;
    if (allZero) continue;
    for (std::size_t i = p; i < end; ++i) target[i] = memory::doubleAt(page, first + i);
  }
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> BoardMemory::amplitudeCalibrationChannels() const {
  // Gives a half-open range of hardware channels: [0, 8); [4, 8) when the profile ties the group
  // to the revision and that record is 1; otherwise [0, 4).
  if (profile().amplitudeCalibrationOnAllEightChannels) return {0, 8};
  if (profile().amplitudeCalibrationUpperGroupByRevision && state_.revisionRecord[Revision::cleanJitRevision] == 1) {
    return {4, 8};
  }
  return {0, 4};
}

std::uint32_t BoardMemory::APILoadDefaultCalibration() {
  std::size_t channels = CalibrationBlock::kChannels;
  std::size_t amplitudeUnit = kLinearCoefficient;
  // The amplitude identity is either y = x or y = x^3, and the revision record decides on profiles
  // that tie it to the revision. The cubic case also limits the reset to channels 0 to 3.
  switch (profile().defaultAmplitudeRows) {
    case board::DefaultAmplitudeRows::byCleanJitRevision:
      amplitudeUnit =
          state_.revisionRecord[Revision::cleanJitRv2Revision] != 0 ? kLinearCoefficient : kCubicCoefficient;
      break;
    case board::DefaultAmplitudeRows::cubicOnFourChannels:
      channels = 4;
      amplitudeUnit = kCubicCoefficient;
      break;
    case board::DefaultAmplitudeRows::linear:
      break;
  }
  // A and B become y = x on the same channels; every other value in the block stays.
  for (std::size_t c = 0; c < channels; ++c) {
    resetToIdentity(calibration_.polynomialA(c), kLinearCoefficient);
    resetToIdentity(calibration_.polynomialB(c), kLinearCoefficient);
    resetToIdentity(calibration_.lowRateAmplitude(c), amplitudeUnit);
    resetToIdentity(calibration_.highRateAmplitude(c), amplitudeUnit);
  }
  if (profile().driverSetTableBase != 0) {
    // Clamping to 0..8 means a negative count resets nothing and a larger one resets at most eight
    // channels.
    const auto count = static_cast<std::size_t>(std::clamp(state_.channelCount, 0, 8));
    for (std::size_t c = 0; c < count; ++c) {
      // A driver set's unit coefficient is its second entry.
      for (std::size_t set = 0; set < CalibrationBlock::kDriverSets; ++set) {
        resetToIdentity(calibration_.driverSet(c, set), 1);
      }
    }
  }
  // Always returns 1, since nothing here touches the board.
  return 1;
}

std::uint32_t BoardMemory::loadCalibration() {
  memory::Page page{};
  // Stays true only if every page read succeeds. A page that reads but fails copyCalibration's
  // checks still counts as read.
  bool all = true;
  if (profile().driverSetTableBase != 0) {
    const std::uint32_t base = board::driverSetTableBase(state_.boardId);
    const auto count = static_cast<std::uint32_t>(std::clamp(state_.channelCount, 0, 8));
    // Three pages per channel: driver sets 0-2, 3-5 and 6-7.
    static constexpr std::uint32_t kPageOffsets[] = {40, 160, 280};
    static constexpr std::size_t kPageDoubles[] = {15, 15, 10};
    for (std::uint32_t k = 0; k < count; ++k) {
      auto sets = calibration_.driverSets(k);
      // next walks the channel's run, taking 15 doubles from the first page, 15 from the second
      // and 10 from the third. It advances even when a page fails, so later sets still land in
      // place.
      std::size_t next = 0;
      for (int p = 0; p < 3; ++p) {
        if (memory::readPage(link_, base + kDriverSetChannelStride * k + kPageOffsets[p], page)) {
          copyCalibration(page, 0, sets.subspan(next, kPageDoubles[p]));
        } else {
          all = false;
        }
        next += kPageDoubles[p];
      }
    }
    return all ? 1 : 0;
  }
  const auto [first, end] = amplitudeCalibrationChannels();
  for (std::uint32_t h = first; h < end; ++h) {
    if (!memory::readPage(link_, h * kAmplitudeChannelStride + kLowRateAmplitudeOffset, page)) {
      all = false;
      continue;
    }
    // Low rate is taken from double 0 of the page and high rate from double 5.
    copyCalibration(page, 0, calibration_.lowRateAmplitude(h));
    copyCalibration(page, CalibrationBlock::kPolynomialLength, calibration_.highRateAmplitude(h));
  }
  return all ? 1 : 0;
}

std::uint32_t BoardMemory::readCalibration(double* values) {
  if (values == nullptr) return refuse();
  // The block is copied out even when loading partly failed; then the return value is the only
  // sign, and the output holds whatever the block already had.
  const std::uint32_t loaded = loadCalibration();
  if (profile().driverSetTableBase != 0) {
    const auto count = static_cast<std::size_t>(std::clamp(state_.channelCount, 0, 8));
    for (std::size_t k = 0; k < count; ++k) {
      const auto sets = calibration_.driverSets(k);
      std::copy(sets.begin(), sets.end(), values + k * sets.size());
    }
    return loaded;
  }
  const auto [first, end] = amplitudeCalibrationChannels();
  double* out = values;
  // Each channel in the range adds ten doubles, low rate then high, so [4, 8) fills 40.
  for (std::uint32_t h = first; h < end; ++h) {
    out = std::copy_n(calibration_.lowRateAmplitude(h).begin(), CalibrationBlock::kPolynomialLength, out);
    out = std::copy_n(calibration_.highRateAmplitude(h).begin(), CalibrationBlock::kPolynomialLength, out);
  }
  return loaded;
}

std::uint8_t BoardMemory::saveCalibration(std::uint32_t channel, std::int32_t kind, const double* values) {
  if (values == nullptr || channel >= kMaxChannels) return refuse();
  // The caller's channel is mapped to its register block, and that block number picks the address.
  const std::uint32_t h = blockOf(channel, ChannelRule::mapped).number;
  const std::span<const double> polynomial(values, CalibrationBlock::kPolynomialLength);
  std::optional<std::uint32_t> address;
  if (profile().driverSetTableBase != 0) {
    // On driver-set boards kind is the set index; any other kind leaves no address.
    if (kind >= 0 && kind < static_cast<std::int32_t>(CalibrationBlock::kDriverSets)) {
      address = board::driverSetTableBase(state_.boardId) + kDriverSetChannelStride * h + kDriverSetOffset +
                kDriverSetStride * static_cast<std::uint32_t>(kind);
    }
  } else if (kind == kLowRateAmplitudeKind) {
    // Block 1's low-rate polynomial goes to 1792 + 808 = 2600.
    address = h * kAmplitudeChannelStride + kLowRateAmplitudeOffset;
  } else if (kind == kHighRateAmplitudeKind) {
    address = h * kAmplitudeChannelStride + kHighRateAmplitudeOffset;
  }
  // A kind this board has no place for saves nothing, which is no success.
  const bool ok = address && memory::writeDoubles(link_, *address, polynomial);
  return ok ? 1 : 0;
}

std::uint8_t BoardMemory::saveSjCalibration(std::uint32_t channel, double scalar, const double* table) {
  if (table == nullptr || channel >= kMaxChannels) return refuse();
  // The table is written only after the scalar write succeeds.
  const bool ok = memory::writeDouble(link_, 0, kSjScalarBase + 8 * channel, scalar) &&
                  memory::writeDoubles(link_, kSjTableBase + kCorrectionTableChannelStride * channel,
                                       std::span<const double>(table, kCorrectionTableLength));
  return ok ? 1 : 0;
}

std::uint8_t BoardMemory::savePmRjCalibration(std::uint32_t channel, double scalar, const double* table) {
  if (table == nullptr || channel >= kMaxChannels) return refuse();
  const bool ok = memory::writeDouble(link_, 0, kPmRjScalarBase + 8 * channel, scalar) &&
                  memory::writeDoubles(link_, kPmRjTableBase + kCorrectionTableChannelStride * channel,
                                       std::span<const double>(table, kCorrectionTableLength));
  return ok ? 1 : 0;
}

std::uint32_t BoardMemory::writeMemoryWord(std::uint32_t address, double value) {
  // Addresses at or above kBankSize select bank 1; the address itself is passed unchanged.
  const std::uint16_t bank = address < memory::kBankSize ? 0 : 1;
  return memory::writeDouble(link_, bank, address, value) ? 1 : 0;
}

std::uint32_t BoardMemory::readMemoryWord(std::int32_t address, std::uint16_t* value) {
  if (value == nullptr) return refuse();
  memory::Page page{};
  const bool ok = memory::readPage(link_, static_cast<std::uint32_t>(address), page);
  // Only the page's first word is returned; a failed read leaves *value as it was.
  if (ok) *value = memory::wordAt(page, 0);
  return ok ? 1 : 0;
}

std::uint32_t BoardMemory::saveDividerCalibrationForRate(std::uint16_t kind, double lineRate, std::uint32_t value) {
  const auto address = dividerCalibrationAddress(kind, lineRate);
  // A rate other than the two kept ones saves nothing and reports 0.
  if (!address) return 0;
  return memory::writeDouble(link_, 0, *address, static_cast<double>(value)) ? 1 : 0;
}

std::uint32_t BoardMemory::readDividerCalibrationWord(std::uint16_t index, double lineRate, std::uint32_t* word) {
  if (word == nullptr) return refuse();
  const auto address = dividerCalibrationAddress(index, lineRate);
  if (!address) return 0;
  double value = 0.0;
  // A failed read returns 0 and leaves *word untouched. The negated range test below also rejects
  // NaN, which fails both comparisons.
  if (!memory::readDouble(link_, *address, value)) return 0;
  // Only a value an unsigned 32-bit word can hold is a calibration word.
  if (!(value >= 0.0 && value < 4294967296.0)) return 0;
  *word = static_cast<std::uint32_t>(value);
  return 1;
}

}  // namespace kxbert
