/*
 * Produces the memory writes that give a fresh memory the model's factory amplitude calibration.
 * It either fills the driver-set tables of each channel with the quadratic identity, or writes a
 * low-rate and a high-rate identity row per calibrated channel. For those rows, the model's form,
 * and for one form the revision registers, decide between the quadratic and the quartic identity.
 */
#include "board/factory_calibration.h"

#include <array>

#include "board/stored_settings.h"

namespace kxsim {
namespace {

using Row = std::array<double, 5>;

// With five coefficients c0..c4, the quartic identity sets c3, the x term, to 1. The quadratic
// identity sets c1 and leaves the last two coefficients 0.
constexpr Row kQuarticIdentity{0, 0, 0, 1, 0};
constexpr Row kQuadraticIdentity{0, 1, 0, 0, 0};

constexpr std::uint32_t kAmplitudeChannelStride = 1792;
constexpr std::uint32_t kLowRateRow = 808;
constexpr std::uint32_t kHighRateRow = 848;
constexpr std::uint32_t kDriverSetChannelStride = 1280;
constexpr std::uint32_t kFirstDriverSet = 40;
constexpr std::uint32_t kDriverSetStride = 40;
constexpr unsigned kDriverSets = 8;

// A board of QuadraticUnlessQuarticRevision whose register 30 is set and
// whose register 32 holds the presence marker is of the revision whose rows
// are quartic.
constexpr std::uint16_t kPresenceMarker = 0xAA;

std::uint16_t registerOf(const std::map<std::uint16_t, std::uint16_t>& registers, std::uint16_t reg) {
  // A revision register that was not supplied reads 0.
  const auto it = registers.find(reg);
  return it == registers.end() ? 0 : it->second;
}

MemoryWrite rowAt(std::uint32_t address, const Row& row) {
  // The row's doubles are encoded in order c0..c4 and concatenated into one contiguous write.
  MemoryWrite write{.address = address, .bytes = {}};
  for (const double value : row) {
    const auto bytes = encodeStoredSetting(value);
    write.bytes.insert(write.bytes.end(), bytes.begin(), bytes.end());
  }
  return write;
}

bool quadraticRows(const BoardModel& model, const std::map<std::uint16_t, std::uint16_t>& revisionRegisters) {
  switch (model.amplitudeCalibration) {
    case AmplitudeCalibrationForm::Quadratic:
    case AmplitudeCalibrationForm::DriverSets:
      return true;
    case AmplitudeCalibrationForm::QuadraticUnlessQuarticRevision:
      // Quartic only when register 30 is nonzero and register 32 equals the marker. Absent
      // registers read 0, so such a board defaults to quadratic.
      return !(registerOf(revisionRegisters, 30) != 0 && registerOf(revisionRegisters, 32) == kPresenceMarker);
    case AmplitudeCalibrationForm::Quartic:
      break;
  }
  return false;
}

}  // namespace

std::vector<MemoryWrite> factoryCalibration(const BoardModel& model,
                                            const std::map<std::uint16_t, std::uint16_t>& revisionRegisters) {
  std::vector<MemoryWrite> writes;
  if (model.amplitudeCalibration == AmplitudeCalibrationForm::DriverSets) {
    const std::uint32_t base = model.driverSetBase;
    // On the 7505, channel 1's driver set 2 lands at 20480 + 1280 + 40 + 80 = 21880.
    for (unsigned h = 0; h < static_cast<unsigned>(model.channelCount); ++h) {
      for (unsigned s = 0; s < kDriverSets; ++s) {
        writes.push_back(
            rowAt(base + h * kDriverSetChannelStride + kFirstDriverSet + s * kDriverSetStride, kQuadraticIdentity));
      }
    }
    // Driver-set boards get no amplitude rows.
    return writes;
  }
  const Row& identity = quadraticRows(model, revisionRegisters) ? kQuadraticIdentity : kQuarticIdentity;
  for (unsigned h = 0; h < model.amplitudeCalibrationChannels; ++h) {
    // Channel 2's low-rate row lands at 2 x 1792 + 808 = 4392, and its high-rate row at 4432.
    writes.push_back(rowAt(h * kAmplitudeChannelStride + kLowRateRow, identity));
    writes.push_back(rowAt(h * kAmplitudeChannelStride + kHighRateRow, identity));
  }
  return writes;
}

}  // namespace kxsim
