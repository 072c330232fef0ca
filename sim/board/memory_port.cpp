#include "board/memory_port.h"

namespace kxsim {

bool MemoryPort::claims(RegisterAddress address) const {
  return address.block < kBankCount &&
         (address.reg == kRegisterMemoryAddress || address.reg == kRegisterMemoryData);
}

std::uint16_t MemoryPort::read(RegisterAddress address) const {
  const unsigned bank = address.block;
  if (address.reg == kRegisterMemoryAddress) return bankAddress_[bank];
  return memory_.read(memoryAddress(bank));
}

void MemoryPort::write(RegisterAddress address, std::uint16_t value) {
  const unsigned bank = address.block;
  if (address.reg == kRegisterMemoryAddress) {
    bankAddress_[bank] = value;
    return;
  }
  // The memory is byte-wide: the high byte of the register value is lost.
  memory_.write(memoryAddress(bank), static_cast<std::uint8_t>(value & 0xFF));
}

}  // namespace kxsim
