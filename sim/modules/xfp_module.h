// The XFP module in bank 0: the cage's registers 60 to 70 and the module's
// INF-8077i memory. The lower half holds the identifier, thresholds, the
// latched flags (byte 84: bit 6 TX fault, bit 3 RX loss of signal, cleared
// when read), the monitors (temperature 96-97, TX bias 100-101, TX power
// 102-103, RX power 104-105, AUX1 = the 1.8 V supply 106-107, AUX2 = the
// 5 V supply 108-109), control and status (110) and the table select (127).
// Bytes 128 to 255 show table 01h, the identity, or table 02h, user memory.
//
// Power down (68, or the soft bit 3 of byte 110) and TX disable (66, or the
// soft bit 6) turn the optics off. Registers 69 and 70 switch the senses of
// the 1.8 V and 5 V supplies: while off, AUX1 and AUX2 read 0. The
// interrupt (62) is raised while a latched flag waits to be read. An absent
// module answers nothing and its loss of signal is asserted.
#pragma once

#include <array>
#include <cstdint>

#include "modules/module_config.h"

namespace kxsim {

class XfpModule {
 public:
  explicit XfpModule(const ModuleContents& contents);

  std::uint16_t readRegister(unsigned reg) const;
  void writeRegister(unsigned reg, std::uint16_t value);
  // A test reaching in: 63, 64 and 65 set the loss of signal, fault and
  // presence.
  void setRegister(unsigned reg, std::uint16_t value);

  bool selected() const { return select_; }
  std::uint8_t readByte(std::uint8_t address) const;
  void writeByte(std::uint8_t address, std::uint8_t value);

  // On the bench.
  void setPresent(bool present) { present_ = present; }
  void setRxLos(bool los);
  void setTxFault(bool fault);
  ModuleContents& contents() { return contents_; }
  bool interrupt() const { return present_ && latchedFlags_ != 0; }

 private:
  static constexpr std::uint8_t kTableSelect = 127;

  bool poweredDown() const;
  bool txDisabled() const;
  bool transmitting() const { return present_ && !poweredDown() && !txDisabled() && !txFault_; }
  bool receiving() const { return present_ && !poweredDown() && !rxLos_; }
  std::uint8_t lowerByte(std::uint8_t address) const;
  std::uint8_t monitorByte(std::uint8_t address) const;
  std::uint8_t controlStatusByte() const;

  ModuleContents contents_;
  std::array<std::uint8_t, 128> lower_{};
  std::array<std::uint8_t, 128> identityTable_{};  // table 01h
  std::array<std::uint8_t, 128> userTable_{};      // table 02h

  std::uint16_t moduleRegisterNumber_ = 0;
  bool present_ = true;
  bool txDisablePin_ = false;
  bool select_ = false;
  bool powerDownPin_ = false;
  bool sense1V8_ = false;
  bool sense5V_ = false;
  bool rxLos_ = false;
  bool txFault_ = false;
  mutable std::uint8_t latchedFlags_ = 0;
};

}  // namespace kxsim
