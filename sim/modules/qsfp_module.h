// A QSFP module in its cage: the cage's registers 34 to 48 and the module's
// SFF-8636 memory.
//
// Memory: the lower page (bytes 0 to 127) holds the identifier, status,
// latched flags (byte 3: RX loss of signal, byte 4: TX fault, lanes 1 to 4
// in bits 0 to 3, cleared when read), the monitors (temperature 22-23,
// supply 26-27, RX power 34-41, TX bias 42-49, TX power 50-57 for lanes 1
// to 4), TX disable (86), power control (93) and the page select (127).
// Bytes 128 to 255 show the page that byte 127 selects: page 00h is the
// identity (read-only), page 02h user memory (writable); other pages read 0.
//
// Pins: a module held in reset (44), unpowered (48 = 0) or absent (43 = 0)
// does not answer: its memory reads 0xFF and its temperature and TX bias
// read 0. Leaving reset, getting power or being inserted starts it afresh:
// TX disable, power control, masks and page select return to 0 and the
// flags clear. Low power (47, or byte 93 when its override bit is set) turns
// the transmitters and receivers off. The interrupt (46) is raised while a
// latched flag waits to be read.
#pragma once

#include <array>
#include <cstdint>

#include "modules/module_config.h"

namespace kxsim {

class QsfpModule {
 public:
  static constexpr unsigned kLanes = 4;

  QsfpModule(const ModuleContents& contents, unsigned cage);

  // The cage registers, as the host reads and writes them.
  std::uint16_t readRegister(unsigned reg) const;
  void writeRegister(unsigned reg, std::uint16_t value);
  // A test reaching in: the status lines and monitors take the value as if
  // the module reported it (43 inserts or pulls the module, 42 sets the
  // temperature, 38/40/41 the supply, 37 the TX bias, 39 the RX power).
  void setRegister(unsigned reg, std::uint16_t value);

  // The module on the two-wire bus.
  bool selected() const { return select_; }
  std::uint8_t readByte(std::uint8_t address) const;
  void writeByte(std::uint8_t address, std::uint8_t value);

  // On the bench.
  void setPresent(bool present);
  void setRxLos(std::uint8_t laneMask);  // lanes whose received light is gone
  void setTxFault(std::uint8_t laneMask);
  ModuleContents& contents() { return contents_; }
  bool answers() const { return present_ && powered_ && !resetHeld_; }
  bool lowPower() const;
  bool interrupt() const;

 private:
  static constexpr std::uint8_t kPageSelect = 127;
  static constexpr std::uint8_t kTxDisable = 86;
  static constexpr std::uint8_t kPowerControl = 93;

  void startUp();
  bool transmitting(unsigned lane) const;
  bool receiving(unsigned lane) const;
  double supplyCurrentAmps() const;
  std::uint8_t lowerPageByte(std::uint8_t address) const;
  std::uint8_t monitorByte(std::uint8_t address) const;

  ModuleContents contents_;
  std::array<std::uint8_t, 128> lowerPage_{};
  std::array<std::uint8_t, 128> identityPage_{};  // page 00h
  std::array<std::uint8_t, 128> userPage_{};      // page 02h

  std::uint16_t moduleRegisterNumber_ = 0;
  bool present_ = true;
  bool resetHeld_ = false;
  bool select_ = false;
  bool lowPowerPin_ = false;
  bool powered_ = true;
  std::uint8_t rxLos_ = 0;
  std::uint8_t txFault_ = 0;
  // Reading the flag bytes clears them, as on the module.
  mutable std::uint8_t latchedRxLos_ = 0;
  mutable std::uint8_t latchedTxFault_ = 0;
};

}  // namespace kxsim
