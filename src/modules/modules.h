// Pluggable modules: QSFP cages, the SFP and the XFP, their registers and monitors.
// Each operation returns 1 only when every register access it made went through;
// a failed read leaves its output as it was.
#pragma once

#include <cstdint>

#include "core/board_part.h"

namespace kxbert {

// What the Modules part keeps between calls.
struct ModulesRecord {
  // OR of the access results of module operations (see modules/module_access.h).
  std::uint8_t moduleStatus = 0;
};

class Modules : public BoardPart {
 public:
  explicit Modules(BoardContext& board) : BoardPart(board) {}

  // Each returns 1 only when every register access it made went through; a
  // failed read leaves its output as it was. QSFP operations take the cage
  // number as the register bank (0 to 15; any other cage fails untouched).
  [[nodiscard]] std::uint8_t qsfpSetRegister(std::uint32_t cage, std::uint16_t reg, std::uint16_t value);
  [[nodiscard]] std::uint8_t qsfpGetRegister(std::uint32_t cage, std::uint16_t reg, std::uint16_t* value);
  [[nodiscard]] std::uint32_t qsfpSupplyCurrent(std::int32_t cage, double* amperes);
  [[nodiscard]] std::uint32_t readModuleSupplyCurrent(std::uint32_t cage, double* amperes);
  [[nodiscard]] std::uint8_t qsfpPresent(std::uint32_t cage, std::uint8_t* present);
  [[nodiscard]] std::uint8_t qsfpLowPowerMode(std::uint32_t cage, std::uint8_t on);
  [[nodiscard]] std::uint8_t qsfpReset(std::uint32_t cage, std::uint8_t on);
  [[nodiscard]] std::uint8_t qsfpSelect(std::uint32_t cage, std::uint8_t on);
  [[nodiscard]] std::uint8_t qsfpInterrupt(std::uint32_t cage, std::uint8_t* interrupt);
  [[nodiscard]] std::uint8_t qsfpSupplyVolts(std::uint32_t cage, double* volts);
  [[nodiscard]] std::uint8_t qsfpTransmitterSupplyVolts(std::uint32_t cage, double* volts);
  [[nodiscard]] std::uint8_t qsfpReceiverSupplyVolts(std::uint32_t cage, double* volts);
  [[nodiscard]] std::uint8_t qsfpTemperature(std::uint32_t cage, double* celsius);
  [[nodiscard]] std::uint8_t qsfpTransmitterCurrent(std::uint32_t cage, double* milliamperes);
  [[nodiscard]] std::uint8_t qsfpReceiverCurrent(std::uint32_t cage, double* value);
  [[nodiscard]] std::uint8_t qsfpSetPower(std::uint32_t cage, std::uint32_t setting);
  [[nodiscard]] std::uint8_t qsfpBlockWrite(std::uint32_t device, std::uint8_t length, std::uint8_t reg,
                                            const std::uint8_t* data);
  [[nodiscard]] std::uint8_t qsfpBlockRead(std::uint32_t device, std::uint8_t length, std::uint8_t reg,
                                           std::uint8_t* data);
  [[nodiscard]] std::uint8_t sfpReadDeviceAddress(std::uint32_t* address);
  [[nodiscard]] std::uint8_t sfpSetDeviceAddress(std::uint32_t address);
  [[nodiscard]] std::uint8_t sfpSetRegister(std::uint16_t reg, std::uint16_t value);
  [[nodiscard]] std::uint8_t sfpGetRegister(std::uint16_t reg, std::uint16_t* value);
  [[nodiscard]] bool sfpTransmitterFault();
  [[nodiscard]] bool sfpLossOfSignal();
  [[nodiscard]] std::uint8_t sfpTransmitterDisable(std::uint32_t value);
  [[nodiscard]] bool sfpPresent();
  [[nodiscard]] std::uint8_t sfpRateSelect0(std::uint32_t value);
  [[nodiscard]] std::uint8_t sfpRateSelect1(std::uint32_t value);
  [[nodiscard]] std::uint8_t sfpTemperature(double* celsius);
  [[nodiscard]] std::uint8_t sfpVolts(double* volts);
  [[nodiscard]] std::uint8_t sfpCurrent(double* milliamperes);
  [[nodiscard]] std::uint8_t xfpSetRegister(std::uint16_t reg, std::uint16_t value);
  [[nodiscard]] std::uint8_t xfpGetRegister(std::uint16_t reg, std::uint16_t* value);
  [[nodiscard]] std::uint8_t xfpInterrupt(std::uint16_t value);
  [[nodiscard]] std::uint32_t xfpLossOfSignal();
  [[nodiscard]] std::uint32_t xfpTransmitterFault();
  [[nodiscard]] std::uint32_t xfpPresent();
  [[nodiscard]] std::uint8_t xfpTransmitterDisable(std::uint32_t value);
  [[nodiscard]] std::uint32_t xfpSelect(std::uint32_t value);
  [[nodiscard]] std::uint32_t xfpPowerDown(std::uint32_t value);
  [[nodiscard]] std::uint8_t xfpVolts(std::uint32_t value, const double* supplyVolts);
  const ModulesRecord& kept() const { return kept_; }

 private:
  ModulesRecord kept_;
};

}  // namespace kxbert
