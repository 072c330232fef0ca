// QSFP cages: module registers, monitors and control pins, each in the bank
// of its cage. Every operation starts the module status afresh.
#include "modules/module_access.h"
#include "modules/module_registers.h"
#include "modules/modules.h"

namespace kxbert {
namespace {

using modules::ModuleAccess;
using modules::StatusStart;

// A temperature is signed, as the module reports it; the other monitors are not.
enum class Monitor { unsignedValue, signedValue };

// Reads one cage monitor in a single access and divides it by 256 for its 8 fractional bits, so a
// raw 0x0180 gives 1.5. Each failure returns 0 and leaves *value as it was.
std::uint8_t readMonitor(HwLayer& link, std::uint8_t& status, std::uint32_t cage, std::uint16_t reg, double* value,
                         Monitor kind = Monitor::unsignedValue) {
  if (value == nullptr) return 0;
  const auto bank = modules::cageBank(cage);
  // A cage above 15 fails here, before the ModuleAccess is built, so the module status kept from
  // the last operation is not reset either.
  if (!bank) return 0;
  ModuleAccess access(link, status, StatusStart::afresh);
  std::uint16_t raw = 0;
  if (!access.read(*bank, reg, raw)) return 0;
  // A signed monitor reads the 16 bits as two's complement first: raw 0xFF80 is -128 counts,
  // giving -0.5.
  const double counts = kind == Monitor::signedValue ? static_cast<std::int16_t>(raw) : raw;
  *value = counts / modules::kMonitorScale;
  return 1;
}

// Any nonzero raw value counts as set, so *state is only ever 0 or 1.
std::uint8_t readFlag(HwLayer& link, std::uint8_t& status, std::uint32_t cage, std::uint16_t reg, std::uint8_t* state) {
  if (state == nullptr) return 0;
  const auto bank = modules::cageBank(cage);
  if (!bank) return 0;
  ModuleAccess access(link, status, StatusStart::afresh);
  std::uint16_t raw = 0;
  if (!access.read(*bank, reg, raw)) return 0;
  *state = raw != 0 ? 1 : 0;
  return 1;
}

// One write in the cage's bank; the pin setters pass it pinLevel values, so only a request of
// exactly 1 drives a pin.
std::uint8_t writeCageRegister(HwLayer& link, std::uint8_t& status, std::uint32_t cage, std::uint16_t reg,
                               std::uint16_t value) {
  const auto bank = modules::cageBank(cage);
  if (!bank) return 0;
  ModuleAccess access(link, status, StatusStart::afresh);
  return access.write(*bank, reg, value) ? 1 : 0;
}

}  // namespace

// The register number must go to the number register before the value is written to the value
// register; if that first write fails, the value is never sent.
std::uint8_t Modules::qsfpSetRegister(std::uint32_t cage, std::uint16_t reg, std::uint16_t value) {
  const auto bank = modules::cageBank(cage);
  if (!bank) return 0;
  ModuleAccess access(link_, kept_.moduleStatus, StatusStart::afresh);
  if (!access.write(*bank, modules::qsfp::kModuleRegisterNumber, reg)) return 0;
  return access.write(*bank, modules::qsfp::kModuleRegisterValue, value) ? 1 : 0;
}

// Same order as qsfpSetRegister, but the value register is read back; *value changes only when
// that read goes through.
std::uint8_t Modules::qsfpGetRegister(std::uint32_t cage, std::uint16_t reg, std::uint16_t* value) {
  // A null output is refused before any cage check or register access.
  if (value == nullptr) return refuse();
  const auto bank = modules::cageBank(cage);
  if (!bank) return 0;
  ModuleAccess access(link_, kept_.moduleStatus, StatusStart::afresh);
  if (!access.write(*bank, modules::qsfp::kModuleRegisterNumber, reg)) return 0;
  return access.read(*bank, modules::qsfp::kModuleRegisterValue, *value) ? 1 : 0;
}

// qsfpSupplyCurrent forwards here once it has rejected negative cages.
std::uint32_t Modules::readModuleSupplyCurrent(std::uint32_t cage, double* amperes) {
  return readMonitor(link_, kept_.moduleStatus, cage, modules::qsfp::kSupplyCurrent, amperes);
}

std::uint32_t Modules::qsfpSupplyCurrent(std::int32_t cage, double* amperes) {
  if (cage < 0) return 0;
  return readModuleSupplyCurrent(static_cast<std::uint32_t>(cage), amperes);
}

std::uint8_t Modules::qsfpPresent(std::uint32_t cage, std::uint8_t* present) {
  return readFlag(link_, kept_.moduleStatus, cage, modules::qsfp::kPresentPin, present);
}

std::uint8_t Modules::qsfpInterrupt(std::uint32_t cage, std::uint8_t* interrupt) {
  return readFlag(link_, kept_.moduleStatus, cage, modules::qsfp::kInterruptPin, interrupt);
}

std::uint8_t Modules::qsfpLowPowerMode(std::uint32_t cage, std::uint8_t on) {
  return writeCageRegister(link_, kept_.moduleStatus, cage, modules::qsfp::kLowPowerPin, modules::pinLevel(on));
}

std::uint8_t Modules::qsfpReset(std::uint32_t cage, std::uint8_t on) {
  return writeCageRegister(link_, kept_.moduleStatus, cage, modules::qsfp::kResetPin, modules::pinLevel(on));
}

std::uint8_t Modules::qsfpSelect(std::uint32_t cage, std::uint8_t on) {
  return writeCageRegister(link_, kept_.moduleStatus, cage, modules::qsfp::kSelectPin, modules::pinLevel(on));
}

std::uint8_t Modules::qsfpSetPower(std::uint32_t cage, std::uint32_t setting) {
  // A setting above 0xFFFF fails with no access, so the module status is left untouched.
  const auto value = modules::registerValue(setting);
  if (!value) return 0;
  return writeCageRegister(link_, kept_.moduleStatus, cage, modules::qsfp::kPower, *value);
}

std::uint8_t Modules::qsfpSupplyVolts(std::uint32_t cage, double* volts) {
  return readMonitor(link_, kept_.moduleStatus, cage, modules::qsfp::kSupplyVoltage, volts);
}

std::uint8_t Modules::qsfpTransmitterSupplyVolts(std::uint32_t cage, double* volts) {
  return readMonitor(link_, kept_.moduleStatus, cage, modules::qsfp::kTxSupplyVoltage, volts);
}

std::uint8_t Modules::qsfpReceiverSupplyVolts(std::uint32_t cage, double* volts) {
  return readMonitor(link_, kept_.moduleStatus, cage, modules::qsfp::kRxSupplyVoltage, volts);
}

// The only monitor read as signed, since a temperature can be negative.
std::uint8_t Modules::qsfpTemperature(std::uint32_t cage, double* celsius) {
  return readMonitor(link_, kept_.moduleStatus, cage, modules::qsfp::kTemperature, celsius, Monitor::signedValue);
}

std::uint8_t Modules::qsfpTransmitterCurrent(std::uint32_t cage, double* milliamperes) {
  return readMonitor(link_, kept_.moduleStatus, cage, modules::qsfp::kTxCurrent, milliamperes);
}

std::uint8_t Modules::qsfpReceiverCurrent(std::uint32_t cage, double* value) {
  // Reads the supply-voltage register, so the result matches qsfpSupplyVolts for the same cage.
  return readMonitor(link_, kept_.moduleStatus, cage, modules::qsfp::kSupplyVoltage, value);
}

}  // namespace kxbert
