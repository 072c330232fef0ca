// Registers 10 and 11 of blocks 0 and 1: the host's byte-wide door into board
// memory. Block 0 reaches bank 0 (addresses 0..65535), block 1 bank 1
// (65536..131071). Register 10 holds the address within the bank; register 11
// stores or returns the byte there. The address does not advance by itself:
// the host rewrites it before every byte.
#pragma once

#include <array>
#include <cstdint>

#include "board/board_memory.h"
#include "registers/register_window.h"

namespace kxsim {

class MemoryPort : public RegisterWindow {
 public:
  static constexpr unsigned kBankCount = 2;
  static constexpr std::uint32_t kBankBytes = 65536;

  explicit MemoryPort(BoardMemory& memory) : memory_(memory) {}

  bool claims(RegisterAddress address) const override;
  std::uint16_t read(RegisterAddress address) const override;
  void write(RegisterAddress address, std::uint16_t value) override;

 private:
  std::uint32_t memoryAddress(unsigned bank) const { return bank * kBankBytes + bankAddress_[bank]; }

  BoardMemory& memory_;
  std::array<std::uint16_t, kBankCount> bankAddress_{};
};

}  // namespace kxsim
