// The SFP module in bank 0: the cage's registers 31 to 42 and the module's
// SFF-8472 memories, A0h (identity, read-only) and A2h (thresholds,
// monitors 96 to 105, status and control 110, user memory 128 to 247).
//
// Register 31 names the bus address (0xA0 or 0xA2) that 32/33 reach. An
// absent module answers nothing: its memories read 0xFF, its monitors 0 and
// its loss of signal is asserted. TX disable (36, or the soft bit 6 of
// byte 110) and a TX fault turn the transmitter off; the rate selects (38,
// 39, or the soft bits of bytes 110 and 118) show in byte 110.
#pragma once

#include <array>
#include <cstdint>

#include "modules/module_config.h"

namespace kxsim {

class SfpModule {
 public:
  explicit SfpModule(const ModuleContents& contents);

  std::uint16_t readRegister(unsigned reg) const;
  void writeRegister(unsigned reg, std::uint16_t value);
  // A test reaching in: 34, 35 and 37 set the fault, loss of signal and
  // presence; 40, 41 and 42 the temperature, supply and TX bias.
  void setRegister(unsigned reg, std::uint16_t value);

  // The memories on the two-wire bus, by bus address.
  std::uint8_t readByte(std::uint8_t device, std::uint8_t address) const;
  void writeByte(std::uint8_t device, std::uint8_t address, std::uint8_t value);

  // On the bench.
  void setPresent(bool present) { present_ = present; }
  void setRxLos(bool los) { rxLos_ = los; }
  void setTxFault(bool fault) { txFault_ = fault; }
  ModuleContents& contents() { return contents_; }

 private:
  bool txDisabled() const;
  bool transmitting() const { return present_ && !txDisabled() && !txFault_; }
  bool receiving() const { return present_ && !rxLos_; }
  std::uint8_t diagnosticsByte(std::uint8_t address) const;
  std::uint8_t statusControlByte() const;

  ModuleContents contents_;
  std::array<std::uint8_t, 256> identity_{};     // A0h
  std::array<std::uint8_t, 256> diagnostics_{};  // A2h, the parts that are stored

  std::uint16_t deviceAddress_;
  std::uint16_t moduleRegisterNumber_ = 0;
  bool present_ = true;
  bool txDisablePin_ = false;
  bool rateSelect0Pin_ = false;
  bool rateSelect1Pin_ = false;
  bool rxLos_ = false;
  bool txFault_ = false;
};

}  // namespace kxsim
