// Registers 262 and 263 of every block: the door to the block's clock chip.
// The host names a chip register in 262 and writes its value to 263; the
// board forwards the pair to the chip. A value programs the register named
// by the block's last 262 write, so one name can take several values.
// Reading 262 gives the name, reading 263 the chip's value of that register.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "board/clock_chip.h"
#include "registers/register_window.h"
#include "registers/registers.h"

namespace kxsim {

class ClockChipPort : public RegisterWindow {
 public:
  // `si5326InputMHz`: every block's chip is a Si5326 fed with this reference.
  ClockChipPort(double pllBInputMHz, std::optional<double> si5326InputMHz);

  bool claims(RegisterAddress address) const override;
  std::uint16_t read(RegisterAddress address) const override;
  void write(RegisterAddress address, std::uint16_t value) override;

  const ClockChip& chip(unsigned block) const { return chips_.at(block); }

 private:
  std::vector<ClockChip> chips_;
  std::array<std::uint16_t, kBlockCount> chipRegister_{};
};

}  // namespace kxsim
