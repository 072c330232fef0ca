// Byte blocks to and from a module's two-wire bus, passed through the board.
// They count as QSFP operations: the module status starts afresh.
#include <span>

#include "instance/kxbert_api.h"
#include "modules/module_access.h"

namespace kxbert {

std::uint8_t KXBert_API::APIQSFP_Block_Write(std::uint32_t device, std::uint8_t length, std::uint8_t reg,
                                             const std::uint8_t* data) {
  // A block the request cannot carry whole would reach the module cut short.
  if (data == nullptr || length > link::kI2CMaxWriteLength) return 0;
  modules::ModuleAccess access(link_, state_.moduleStatus, modules::StatusStart::afresh);
  const auto address = static_cast<std::uint8_t>(device & 0xFF);
  return access.joined(link_.i2cBlockWrite(address, reg, std::span(data, length))) ? 1 : 0;
}

std::uint8_t KXBert_API::APIQSFP_Block_Read(std::uint32_t device, std::uint8_t length, std::uint8_t reg,
                                            std::uint8_t* data) {
  if (data == nullptr) return 0;
  modules::ModuleAccess access(link_, state_.moduleStatus, modules::StatusStart::afresh);
  const auto address = static_cast<std::uint8_t>(device & 0xFF);
  return access.joined(link_.i2cBlockRead(address, length, reg, data)) ? 1 : 0;
}

}  // namespace kxbert
