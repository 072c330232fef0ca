// Byte blocks to and from a module's two-wire bus, passed through the board.
// They count as QSFP operations: the module status starts afresh.
#include <span>

#include "modules/module_access.h"
#include "modules/modules.h"

namespace kxbert {

std::uint8_t Modules::qsfpBlockWrite(std::uint32_t device, std::uint8_t length, std::uint8_t reg,
                                     const std::uint8_t* data) {
  // A block the request cannot carry whole would reach the module cut short.
  if (data == nullptr || length > link::kI2CMaxWriteLength) return refuse();
  modules::ModuleAccess access(link_, kept_.moduleStatus, modules::StatusStart::afresh);
  const auto address = static_cast<std::uint8_t>(device & 0xFF);
  return access.joined(link_.i2cBlockWrite(address, reg, std::span(data, length))) ? 1 : 0;
}

std::uint8_t Modules::qsfpBlockRead(std::uint32_t device, std::uint8_t length, std::uint8_t reg, std::uint8_t* data) {
  if (data == nullptr) return refuse();
  modules::ModuleAccess access(link_, kept_.moduleStatus, modules::StatusStart::afresh);
  const auto address = static_cast<std::uint8_t>(device & 0xFF);
  return access.joined(link_.i2cBlockRead(address, length, reg, data)) ? 1 : 0;
}

}  // namespace kxbert
