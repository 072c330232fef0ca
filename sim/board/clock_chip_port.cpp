/*
 * Gives each block a ClockChip built alike and latches the block's last 262 value in
 * chipRegister_. Reads and writes of 263 go to that block's chip under the latched name.
 */
#include "board/clock_chip_port.h"

namespace kxsim {

ClockChipPort::ClockChipPort(double pllBInputMHz, std::optional<double> si5326InputMHz)
    : chips_(kBlockCount, ClockChip(pllBInputMHz, si5326InputMHz)) {}

bool ClockChipPort::claims(RegisterAddress address) const {
  return address.reg == kRegisterClockChipAddress || address.reg == kRegisterClockChipData;
}

std::uint16_t ClockChipPort::read(RegisterAddress address) const {
  const std::uint16_t chipRegister = chipRegister_.at(address.block);
  if (address.reg == kRegisterClockChipAddress) return chipRegister;
  return chips_.at(address.block).registerValue(chipRegister);
}

void ClockChipPort::write(RegisterAddress address, std::uint16_t value) {
  if (address.reg == kRegisterClockChipAddress) {
    chipRegister_.at(address.block) = value;
    return;
  }
  // Before any 262 write the latched name is 0. Blocks past the array size throw
  // std::out_of_range.
  chips_.at(address.block).write({chipRegister_.at(address.block), value});
}

}  // namespace kxsim
