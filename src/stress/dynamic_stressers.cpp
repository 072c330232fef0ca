// The board-wide table of dynamic stressers and its enable. The board gives
// the entries and parameters their meaning; the library passes them through.
#include "memory/board_memory.h"
#include "measurements/measurements.h"
#include "stress/stress_registers.h"
#include "stress/stressors.h"

namespace kxbert {
namespace {

constexpr std::uint32_t kModeOn = 1;
constexpr std::uint32_t kModeOff = 0;
constexpr std::uint16_t kModeOnValue = 3;
constexpr std::uint16_t kModeOffValue = 2;

}  // namespace

std::uint32_t Stressors::loadDynamicStressers(const std::uint16_t* values) {
  if (values == nullptr) return refuse();
  for (std::uint16_t block = 0; block < stress::kDynamicStresserBlocks; ++block) {
    for (std::uint16_t entry = 0; entry < stress::kDynamicStresserEntries; ++entry) {
      const std::uint16_t value = values[stress::kDynamicStresserEntries * block + entry];
      if (!link_.registerWrite(block, stress::kDynamicStresserIndex, entry)) return 0;
      if (!link_.registerWrite(block, stress::kDynamicStresserValue, value)) return 0;
    }
  }
  return 1;
}

std::uint32_t Stressors::enableDynamicStressers(std::uint16_t parameter1, std::uint16_t parameter2,
                                                std::uint16_t parameter3, std::uint32_t mode) {
  if (!link_.registerWrite(0, stress::kDynamicStresserParameter1, parameter1) ||
      !link_.registerWrite(0, stress::kDynamicStresserParameter2, parameter2) ||
      !link_.registerWrite(0, stress::kDynamicStresserParameter3, parameter3)) {
    return 0;
  }
  // Any other mode leaves the stressers as they run; nothing is switched, so
  // nothing succeeded.
  if (mode != kModeOn && mode != kModeOff) return 0;
  const std::uint16_t value = mode == kModeOn ? kModeOnValue : kModeOffValue;
  return link_.registerWrite(0, stress::kDynamicStresserMode, value) ? 1 : 0;
}

}  // namespace kxbert
