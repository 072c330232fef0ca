/*
 * Indirect access to device registers through two board registers in a bank. The register number
 * goes to kRegisterNumber, then the value is written to or read from kRegisterValue. groupBank
 * picks the bank and moves only kRelocatedGroup on three models.
 */
#include "board/device_registers.h"

#include "board/board_models.h"

namespace kxbert::device {

std::uint16_t groupBank(std::int32_t boardId, std::uint16_t deviceIndex, std::uint16_t group) {
  // Other groups stay in the device's own bank. The relocated group moves by 2 on the 7505, 1 on
  // the 6155 and 4 on the 8601, so device 3 on the 7505 uses bank 5.
  if (group != kRelocatedGroup) return deviceIndex;
  if (boardId == board::model::k7505) return static_cast<std::uint16_t>(deviceIndex + 2);
  if (boardId == board::model::k6155) return static_cast<std::uint16_t>(deviceIndex + 1);
  if (boardId == board::model::k8601) return static_cast<std::uint16_t>(deviceIndex + 4);
  return deviceIndex;
}

bool write(HwLayer& link, std::uint16_t bank, std::uint16_t reg, std::uint16_t value) {
  return link.registerWrite(bank, kRegisterNumber, reg) && link.registerWrite(bank, kRegisterValue, value);
}

bool read(HwLayer& link, std::uint16_t bank, std::uint16_t reg, std::uint16_t& value) {
  return link.registerWrite(bank, kRegisterNumber, reg) && link.registerRead(bank, kRegisterValue, value);
}

bool modify(HwLayer& link, std::uint16_t bank, std::uint16_t reg, std::uint16_t clearBits, std::uint16_t setBits) {
  std::uint16_t value = 0;
  if (!read(link, bank, reg, value)) return false;
  // Clear bits are removed before set bits are added, so a bit named in both ends up set. A failed
  // read writes nothing.
  return write(link, bank, reg, static_cast<std::uint16_t>((value & ~clearBits) | setBits));
}

}  // namespace kxbert::device
