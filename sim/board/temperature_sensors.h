// Register 16 of every block: the temperature of that block in degrees
// Celsius. The host can only read it; tests change it through set().
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "registers/register_window.h"

namespace kxsim {

class TemperatureSensors : public RegisterWindow {
 public:
  static constexpr std::uint16_t kDefaultCelsius = 40;

  // Blocks beyond the list read kDefaultCelsius.
  explicit TemperatureSensors(const std::vector<std::uint16_t>& celsiusPerBlock);

  bool claims(RegisterAddress address) const override { return address.reg == kRegisterTemperature; }
  std::uint16_t read(RegisterAddress address) const override { return celsius_.at(address.block); }
  void write(RegisterAddress, std::uint16_t) override {}
  void set(RegisterAddress address, std::uint16_t value) override { celsius_.at(address.block) = value; }

 private:
  std::array<std::uint16_t, kBlockCount> celsius_{};
};

}  // namespace kxsim
