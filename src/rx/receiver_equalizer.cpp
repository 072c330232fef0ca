// The receivers' equalizers: DFE, CTLE, raw equalizer registers, adaptive
// tuning, and the receive connection status.
#include <array>

#include "memory/board_memory.h"
#include "core/device_registers.h"
#include "core/stored_setting.h"
#include "rx/receiver.h"
#include "rx/rx_registers.h"

namespace kxbert {

std::uint32_t Receiver::enableDfe(std::uint32_t channel, std::uint32_t enable) {
  // An unresolvable channel returns 0 with nothing stored or written.
  const auto hardware = resolve(channel, ChannelRule::fullResolution);
  if (!hardware) return 0;
  // The stored setting belongs to the channel's own number, before any
  // option shares its receiver with a neighbour.
  if (enable == 0)
    boardMemory_.keepSetting(blockOf(channel, ChannelRule::mapped).number, StoredSetting::dfeValue,
                             rx::kDisabledDfeValue);
  // The register block comes from the full-resolution rule, so it can differ from the mapped
  // number used for the stored setting.
  const auto block = static_cast<std::uint16_t>(hardware->number);
  // Writes 1 first and then the requested value, so enabling writes 1 twice. If the first write
  // fails, the second is skipped.
  const bool ok = link_.registerWrite(block, rx::kDfeEnable, 1) &&
                  link_.registerWrite(block, rx::kDfeEnable, static_cast<std::uint16_t>(enable));
  return ok ? 1 : 0;
}

std::uint32_t Receiver::setDfeValue(std::uint32_t channel, std::int32_t value) {
  if (channel >= kMaxChannels) return refuse(Failure::noSuchChannel);
  const std::uint32_t mapped = blockOf(channel, ChannelRule::mapped).number;
  // Stored before the register write, so the value is kept even if the write fails.
  boardMemory_.keepSetting(mapped, StoredSetting::dfeValue, static_cast<double>(value));
  const auto block = static_cast<std::uint16_t>(blockOf(mapped, ChannelRule::option9101Only).number);
  // The value is truncated to 16 bits, so -1 becomes 0xFFFF.
  const bool ok = link_.registerWrite(block, rx::kDfeValue, static_cast<std::uint16_t>(value));
  return ok ? 1 : 0;
}

std::uint32_t Receiver::writeEqualizerRegister(std::uint16_t block, std::uint16_t reg, std::uint16_t value) {
  const bool ok = link_.registerWrite(block, rx::kEqualizerRegisterNumber, reg) &&
                  link_.registerWrite(block, rx::kEqualizerRegisterValue, value);
  return ok ? 1 : 0;
}

std::uint32_t Receiver::readEqualizerRegister(std::uint16_t block, std::uint16_t reg, std::uint16_t* value) {
  if (value == nullptr) return refuse();
  std::uint16_t read = 0;
  // The value is read only if the number write succeeded; *value is untouched on failure.
  const bool ok = link_.registerWrite(block, rx::kEqualizerRegisterNumber, reg) &&
                  link_.registerRead(block, rx::kEqualizerRegisterValue, read);
  if (ok) *value = read;
  return ok ? 1 : 0;
}

void Receiver::setConnectionStatus(std::int32_t channel, std::uint8_t status) {
  // Out-of-range channels are ignored silently.
  if (channel < 0 || channel >= static_cast<std::int32_t>(kMaxChannels)) return;
  state_.rxConnectionStatus[static_cast<std::size_t>(channel)] = status;
}

std::uint32_t Receiver::writeDeviceRegisterByHost(std::uint16_t bank, std::uint16_t reg, std::uint16_t value) {
  std::uint16_t number = reg;
  if (link_.registerAccess(1, bank, device::kRegisterNumber, &number) == 0) return 0;
  return link_.registerAccess(1, bank, device::kRegisterValue, &value);
}

std::uint32_t Receiver::setCtle(std::uint16_t bank, double ctle) {
  static constexpr std::array<std::uint16_t, 3> kAlways{0x2060, 0x218A, 0x2440};
  std::uint32_t status = 1;
  // After the first failure, status stays 0 and no later write is attempted.
  for (std::uint16_t value : kAlways) status = status != 0 ? writeDeviceRegisterByHost(bank, rx::kCtleControl, value) : 0;
  // The CTLE settings come in bands; a value between bands sets nothing more.
  std::array<std::uint16_t, 2> band{};
  // Values between bands, such as 15.5 or 26.5, get only the three base writes. For example, 20
  // falls in the 16 to 26 band.
  if (ctle >= 1.0 && ctle <= 15.0) {
    band = {0x220D, 0x2310};
  } else if (ctle >= 16.0 && ctle <= 26.0) {
    band = {0x2212, 0x2310};
  } else if (ctle >= 27.0 && ctle <= 29.0) {
    band = {0x2223, 0x233B};
  } else if (ctle == 30.0) {
    band = {0x221F, 0x233C};
  } else {
    return status;
  }
  for (std::uint16_t value : band) status = status != 0 ? writeDeviceRegisterByHost(bank, rx::kCtleControl, value) : 0;
  return status;
}

std::uint32_t Receiver::coarseTuning(std::uint16_t bank) {
  // Each tuning call writes its mode to the bank's tuning register: coarse 1, halt 0, fine 2,
  // continuous 6.
  return writeDeviceRegisterByHost(bank, rx::kTuningControl, rx::kTuningCoarse);
}

std::uint32_t Receiver::haltTuning(std::uint16_t bank) {
  return writeDeviceRegisterByHost(bank, rx::kTuningControl, rx::kTuningHalt);
}

std::uint32_t Receiver::fineTuning(std::uint16_t bank) {
  return writeDeviceRegisterByHost(bank, rx::kTuningControl, rx::kTuningFine);
}

std::uint32_t Receiver::continuousTuning(std::uint16_t bank) {
  return writeDeviceRegisterByHost(bank, rx::kTuningControl, rx::kTuningContinuous);
}

}  // namespace kxbert
