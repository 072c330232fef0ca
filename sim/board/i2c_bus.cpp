/*
 * Keeps a zero-initialised 256-byte register space per I2C device address. Block transfers walk
 * the register pointer with 8-bit wrap-around.
 */
#include "board/i2c_bus.h"

namespace kxsim {

void I2cBus::writeBlock(std::uint8_t device, std::uint8_t firstRegister, std::span<const std::uint8_t> bytes) {
  // operator[] creates the device on its first write.
  DeviceRegisters& registers = devices_[device];  // value-initialised: a new device reads zero
  std::uint8_t reg = firstRegister;
  // reg is 8 bits, so a transfer starting at 0xFE writes 0xFE, 0xFF, then 0x00.
  for (const std::uint8_t byte : bytes) registers[reg++] = byte;
}

std::vector<std::uint8_t> I2cBus::readBlock(std::uint8_t device, std::uint8_t firstRegister,
                                            std::size_t length) const {
  std::vector<std::uint8_t> bytes(length, 0);
  const auto it = devices_.find(device);
  // Reading a device never written returns zeros without creating it.
  if (it == devices_.end()) return bytes;
  std::uint8_t reg = firstRegister;
  for (std::uint8_t& byte : bytes) byte = it->second[reg++];
  return bytes;
}

}  // namespace kxsim
