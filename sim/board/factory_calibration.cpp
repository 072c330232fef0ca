#include "board/factory_calibration.h"

#include <array>

#include "board/board_models.h"
#include "board/stored_settings.h"

namespace kxsim {
namespace {

using Row = std::array<double, 5>;

constexpr Row kQuarticIdentity{0, 0, 0, 1, 0};
constexpr Row kQuadraticIdentity{0, 1, 0, 0, 0};

constexpr std::uint32_t kAmplitudeChannelStride = 1792;
constexpr std::uint32_t kLowRateRow = 808;
constexpr std::uint32_t kHighRateRow = 848;
constexpr std::uint32_t kDriverSetChannelStride = 1280;
constexpr std::uint32_t kFirstDriverSet = 40;
constexpr std::uint32_t kDriverSetStride = 40;
constexpr unsigned kDriverSets = 8;

// A 9775 whose register 30 is set and whose register 32 holds the presence
// marker is of the revision whose rows are quartic.
constexpr std::uint16_t kPresenceMarker = 0xAA;

std::uint16_t registerOf(const std::map<std::uint16_t, std::uint16_t>& registers, std::uint16_t reg) {
  const auto it = registers.find(reg);
  return it == registers.end() ? 0 : it->second;
}

MemoryWrite rowAt(std::uint32_t address, const Row& row) {
  MemoryWrite write{.address = address, .bytes = {}};
  for (const double value : row) {
    const auto bytes = encodeStoredSetting(value);
    write.bytes.insert(write.bytes.end(), bytes.begin(), bytes.end());
  }
  return write;
}

std::uint32_t driverSetBase(std::uint16_t boardId) {
  if (boardId == 6155) return 4096;
  if (boardId == 7505 || boardId == 8601) return 20480;
  return 0;
}

}  // namespace

std::vector<MemoryWrite> factoryCalibration(std::uint16_t boardId,
                                            const std::map<std::uint16_t, std::uint16_t>& revisionRegisters) {
  std::vector<MemoryWrite> writes;
  if (const std::uint32_t base = driverSetBase(boardId); base != 0) {
    for (unsigned h = 0; h < static_cast<unsigned>(channelCountOf(boardId)); ++h) {
      for (unsigned s = 0; s < kDriverSets; ++s) {
        writes.push_back(
            rowAt(base + h * kDriverSetChannelStride + kFirstDriverSet + s * kDriverSetStride, kQuadraticIdentity));
      }
    }
    return writes;
  }
  const bool quartic9775 =
      registerOf(revisionRegisters, 30) != 0 && registerOf(revisionRegisters, 32) == kPresenceMarker;
  const bool quadratic = boardId == 9101 || (boardId == 9775 && !quartic9775);
  const Row& identity = quadratic ? kQuadraticIdentity : kQuarticIdentity;
  const unsigned channels = boardId == 8475 || boardId == 9457 ? 8 : 4;
  for (unsigned h = 0; h < channels; ++h) {
    writes.push_back(rowAt(h * kAmplitudeChannelStride + kLowRateRow, identity));
    writes.push_back(rowAt(h * kAmplitudeChannelStride + kHighRateRow, identity));
  }
  return writes;
}

}  // namespace kxsim
