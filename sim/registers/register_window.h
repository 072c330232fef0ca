// A range of registers that does more than store a value: a port into board
// memory, a sensor, later a clock chip or link counters. The board asks its
// windows first and falls back to the register file for everything else.
#pragma once

#include <cstdint>

#include "registers/registers.h"

namespace kxsim {

class RegisterWindow {
 public:
  virtual ~RegisterWindow() = default;

  virtual bool claims(RegisterAddress address) const = 0;
  virtual std::uint16_t read(RegisterAddress address) const = 0;
  // A write that came from the host over the wire.
  virtual void write(RegisterAddress address, std::uint16_t value) = 0;
  // A test reaching into the board; read-only registers accept it.
  virtual void set(RegisterAddress address, std::uint16_t value) { write(address, value); }
};

}  // namespace kxsim
