// The I2C devices behind the board (clock chips, module sockets). For now
// every device address is a plain 256-byte register space whose register
// pointer wraps around, which is what the block transfers need.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace kxsim {

class I2cBus {
 public:
  void writeBlock(std::uint8_t device, std::uint8_t firstRegister, std::span<const std::uint8_t> bytes);
  std::vector<std::uint8_t> readBlock(std::uint8_t device, std::uint8_t firstRegister, std::size_t length) const;

 private:
  using DeviceRegisters = std::array<std::uint8_t, 256>;
  std::map<std::uint8_t, DeviceRegisters> devices_;
};

}  // namespace kxsim
