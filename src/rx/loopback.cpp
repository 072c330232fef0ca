// Internal and deep-system loopback of the receivers.
#include <span>

#include "memory/board_memory.h"
#include "core/board_models.h"
#include "core/device_registers.h"
#include "core/stored_setting.h"
#include "rx/receiver.h"
#include "rx/rx_registers.h"

namespace kxbert {
namespace {

constexpr std::uint16_t kLoopbackSwitch = 0;        // device register of bank 1, bit 1
constexpr std::uint16_t kLoopbackSwitchBit = 1 << 1;
constexpr std::uint16_t kLaneDriverBit = 1 << 4;    // set: the lane's driver runs, loopback off

}  // namespace

std::uint32_t Receiver::enableInternalLoopback(std::int32_t enable) {
  const bool on = enable == 1;
  bool ok = device::modify(link_, 1, kLoopbackSwitch, on ? 0 : kLoopbackSwitchBit, on ? kLoopbackSwitchBit : 0);

  // The models differ in which lane drivers must be parked while looping back.
  static constexpr std::uint16_t kFourLanes[] = {16, 17, 18, 19};
  static constexpr std::uint16_t kOneLane[] = {18};
  std::span<const std::uint16_t> lanes;
  switch (profile().loopbackLanes) {
    case board::LoopbackLanes::fourLanes:
      lanes = kFourLanes;
      break;
    case board::LoopbackLanes::oneLane:
      lanes = kOneLane;
      break;
    case board::LoopbackLanes::none:
      break;
  }
  for (std::uint16_t lane : lanes) {
    ok = ok && device::modify(link_, 0, lane, on ? kLaneDriverBit : 0, on ? 0 : kLaneDriverBit);
  }
  for (std::uint32_t c = 0; c < 4; ++c) {
    ok = ok && boardMemory_.writeStoredSetting(c, StoredSetting::internalLoopback, enable) != 0;
  }
  return ok ? 1 : 0;
}

std::uint32_t Receiver::setDeepSystemLoopback(bool enable) {
  // The board takes the device register number in bank 0 and the value in bank 1.
  std::uint16_t value = 0;
  const bool ok = link_.registerWrite(0, device::kRegisterNumber, 0) &&
                  link_.registerRead(1, device::kRegisterValue, value) &&
                  link_.registerWrite(1, device::kRegisterValue,
                                      static_cast<std::uint16_t>(enable ? (value | 1) : (value & ~1)));
  return ok ? 1 : 0;
}

std::uint32_t Receiver::enableDeepSystemLoopback() { return setDeepSystemLoopback(true); }

std::uint32_t Receiver::disableDeepSystemLoopback() { return setDeepSystemLoopback(false); }

}  // namespace kxbert
