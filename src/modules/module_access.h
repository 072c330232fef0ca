// The register accesses of one module operation and the module status they
// leave in the instance.
//
// The module status is the OR of the access results (1 = the access went
// through). QSFP operations and the XFP register and interrupt operations
// start it afresh; SFP operations and the XFP status lines and pins add to
// what the previous operation left. An operation itself succeeds only when
// every access it made went through: a status left at 1 by an earlier call
// never turns a failed access into a success.
#pragma once

#include <cstdint>
#include <optional>

#include "link/hw_layer.h"

namespace kxbert::modules {

enum class StatusStart { afresh, accumulated };

class ModuleAccess {
 public:
  ModuleAccess(HwLayer& link, std::uint8_t& moduleStatus, StatusStart start) : link_(link), status_(moduleStatus) {
    if (start == StatusStart::afresh) status_ = 0;
  }

  bool write(std::uint16_t bank, std::uint16_t reg, std::uint16_t value) {
    return joined(link_.registerWrite(bank, reg, value));
  }
  // `value` is set only when the read went through.
  bool read(std::uint16_t bank, std::uint16_t reg, std::uint16_t& value) {
    std::uint16_t read = 0;
    if (!joined(link_.registerRead(bank, reg, read))) return false;
    value = read;
    return true;
  }
  // Any other exchange that counts as an access of the operation.
  bool joined(bool ok) {
    if (ok) status_ |= 1;
    return ok;
  }

 private:
  HwLayer& link_;
  std::uint8_t& status_;
};

// The register bank of a QSFP cage. A bank is 4 bits wide: a larger cage
// number would spill into the read/write bit of the address word and reach
// some other bank, so it has no bank at all.
inline std::optional<std::uint16_t> cageBank(std::uint32_t cage) {
  constexpr std::uint32_t kBanks = 16;
  if (cage >= kBanks) return std::nullopt;
  return static_cast<std::uint16_t>(cage);
}

// A value for a 16-bit board register. A wider one would arrive cut to its
// low 16 bits and could mean the opposite (65536 arriving as 0: power off,
// transmitter on), so it is not sent at all.
inline std::optional<std::uint16_t> registerValue(std::uint32_t value) {
  if (value > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// Pins take 1 only when asked for exactly 1; anything else releases them.
inline std::uint16_t pinLevel(std::uint32_t requested) { return requested == 1 ? 1 : 0; }

}  // namespace kxbert::modules
