/*
 * Reads and writes device registers through the indirect pair 0x200/0x201 in the device's bank;
 * modify is built from read then write, so it sends the register number twice.
 */
#include "core/device_registers.h"

namespace kxbert::device {

std::uint16_t groupBank(std::uint16_t relocatedGroupOffset, std::uint16_t deviceIndex, std::uint16_t group) {
  // Only group 8 moves: with offset 4, device index 2 gives bank 6 for group 8 and bank 2 for any
  // other group.
  if (group != kRelocatedGroup) return deviceIndex;
  return static_cast<std::uint16_t>(deviceIndex + relocatedGroupOffset);
}

bool write(HwLayer& link, std::uint16_t bank, std::uint16_t reg, std::uint16_t value) {
  // The && stops at the first failed exchange, so no value is written after a failed number write.
  return link.registerWrite(bank, kRegisterNumber, reg) && link.registerWrite(bank, kRegisterValue, value);
}

bool read(HwLayer& link, std::uint16_t bank, std::uint16_t reg, std::uint16_t& value) {
  return link.registerWrite(bank, kRegisterNumber, reg) && link.registerRead(bank, kRegisterValue, value);
}

bool modify(HwLayer& link, std::uint16_t bank, std::uint16_t reg, std::uint16_t clearBits, std::uint16_t setBits) {
  std::uint16_t value = 0;
  if (!read(link, bank, reg, value)) return false;
  return write(link, bank, reg, static_cast<std::uint16_t>((value & ~clearBits) | setBits));
}

}  // namespace kxbert::device
