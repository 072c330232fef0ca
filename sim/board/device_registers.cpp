/*
 * Models the indirect device-register door of every bank. Register 0x200 latches a device register
 * number per bank, and 0x201 reads or writes the device register that number selects. Device
 * register 0 reports the receiver lock through the LockSensor while its detector runs. The host
 * path and the direct deviceRegister/setDeviceRegister calls share the same per-bank store.
 */
#include "board/device_registers.h"

namespace kxsim {

bool DeviceRegisters::claims(RegisterAddress address) const {
  return address.reg == kRegisterDeviceRegisterNumber || address.reg == kRegisterDeviceRegisterValue;
}

std::uint16_t DeviceRegisters::read(RegisterAddress address) const {
  // banks_.at throws std::out_of_range for a block number at or past kBlockCount.
  const Bank& bank = banks_.at(address.block);
  if (address.reg == kRegisterDeviceRegisterNumber) return bank.selected;
  return deviceRegister(address.block, bank.selected);
}

void DeviceRegisters::write(RegisterAddress address, std::uint16_t value) {
  Bank& bank = banks_.at(address.block);
  if (address.reg == kRegisterDeviceRegisterNumber) {
    bank.selected = value;
    return;
  }
  setDeviceRegister(address.block, bank.selected, value);
}

std::uint16_t DeviceRegisters::deviceRegister(unsigned bankNumber, std::uint16_t reg) const {
  const Bank& bank = banks_.at(bankNumber);
  // The detector runs only after a write of 0. Before the first write to register 0, a read
  // returns the stored value, or 0 when nothing was stored.
  if (reg == kLockDetectorDeviceRegister && bank.lockDetectorRunning) {
    return receiverLocked_(bankNumber) ? kReceiverLockedStatus : 0;
  }
  const auto found = bank.values.find(reg);
  return found == bank.values.end() ? 0 : found->second;
}

void DeviceRegisters::setDeviceRegister(unsigned bankNumber, std::uint16_t reg, std::uint16_t value) {
  Bank& bank = banks_.at(bankNumber);
  bank.values[reg] = value;
  // A nonzero write stops the detector, so later reads return the written value instead of the
  // lock status.
  if (reg == kLockDetectorDeviceRegister) bank.lockDetectorRunning = value == 0;
}

}  // namespace kxsim
