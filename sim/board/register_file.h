// The plain registers: whatever the host writes, it reads back.
#pragma once

#include <array>
#include <cstdint>

#include "registers/registers.h"

namespace kxsim {

class RegisterFile {
 public:
  std::uint16_t read(RegisterAddress address) const;
  void write(RegisterAddress address, std::uint16_t value);

 private:
  std::array<std::array<std::uint16_t, kRegistersPerBlock>, kBlockCount> blocks_{};
};

}  // namespace kxsim
