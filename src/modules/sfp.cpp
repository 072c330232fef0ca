// The SFP cage in bank 0: module registers, status lines, pins and monitors.
// Every operation adds its accesses to the module status the previous
// operation left.
#include <cmath>

#include "modules/module_access.h"
#include "modules/module_registers.h"
#include "modules/modules.h"

namespace kxbert {
namespace {

using modules::ModuleAccess;
using modules::StatusStart;
namespace sfp = modules::sfp;

bool readLine(HwLayer& link, std::uint8_t& status, std::uint16_t reg) {
  ModuleAccess access(link, status, StatusStart::accumulated);
  std::uint16_t raw = 0;
  // A line the board did not report on reads as not asserted.
  if (!access.read(sfp::kBank, reg, raw)) return false;
  return raw != 0;
}

std::uint8_t writePin(HwLayer& link, std::uint8_t& status, std::uint16_t reg, std::uint32_t value) {
  const auto registerValue = modules::registerValue(value);
  if (!registerValue) return 0;
  ModuleAccess access(link, status, StatusStart::accumulated);
  return access.write(sfp::kBank, reg, *registerValue) ? 1 : 0;
}

// The SFP monitors report whole units only: the fraction is dropped.
// A temperature is signed, as the module reports it; the other monitors are not.
enum class Monitor { unsignedValue, signedValue };

std::uint8_t readMonitor(HwLayer& link, std::uint8_t& status, std::uint16_t reg, double* value,
                         Monitor kind = Monitor::unsignedValue) {
  if (value == nullptr) return 0;
  ModuleAccess access(link, status, StatusStart::accumulated);
  std::uint16_t raw = 0;
  if (!access.read(sfp::kBank, reg, raw)) return 0;
  // The whole units only: the integer part, toward zero for a temperature below 0.
  *value = kind == Monitor::signedValue ? std::trunc(static_cast<std::int16_t>(raw) / modules::kMonitorScale)
                                        : static_cast<double>(raw >> modules::kMonitorFractionBits);
  return 1;
}

}  // namespace

std::uint8_t Modules::sfpReadDeviceAddress(std::uint32_t* address) {
  if (address == nullptr) return refuse();
  ModuleAccess access(link_, kept_.moduleStatus, StatusStart::accumulated);
  std::uint16_t raw = 0;
  if (!access.read(sfp::kBank, sfp::kDeviceAddress, raw)) return 0;
  *address = raw;
  return 1;
}

std::uint8_t Modules::sfpSetDeviceAddress(std::uint32_t address) {
  return writePin(link_, kept_.moduleStatus, sfp::kDeviceAddress, address);
}

std::uint8_t Modules::sfpSetRegister(std::uint16_t reg, std::uint16_t value) {
  ModuleAccess access(link_, kept_.moduleStatus, StatusStart::accumulated);
  if (!access.write(sfp::kBank, sfp::kModuleRegisterNumber, reg)) return 0;
  return access.write(sfp::kBank, sfp::kModuleRegisterValue, value) ? 1 : 0;
}

std::uint8_t Modules::sfpGetRegister(std::uint16_t reg, std::uint16_t* value) {
  if (value == nullptr) return refuse();
  ModuleAccess access(link_, kept_.moduleStatus, StatusStart::accumulated);
  if (!access.write(sfp::kBank, sfp::kModuleRegisterNumber, reg)) return 0;
  return access.read(sfp::kBank, sfp::kModuleRegisterValue, *value) ? 1 : 0;
}

bool Modules::sfpTransmitterFault() { return readLine(link_, kept_.moduleStatus, sfp::kTxFaultPin); }

bool Modules::sfpLossOfSignal() { return readLine(link_, kept_.moduleStatus, sfp::kRxLosPin); }

bool Modules::sfpPresent() { return readLine(link_, kept_.moduleStatus, sfp::kPresentPin); }

std::uint8_t Modules::sfpTransmitterDisable(std::uint32_t value) {
  return writePin(link_, kept_.moduleStatus, sfp::kTxDisablePin, value);
}

std::uint8_t Modules::sfpRateSelect0(std::uint32_t value) {
  return writePin(link_, kept_.moduleStatus, sfp::kRateSelect0Pin, value);
}

std::uint8_t Modules::sfpRateSelect1(std::uint32_t value) {
  return writePin(link_, kept_.moduleStatus, sfp::kRateSelect1Pin, value);
}

std::uint8_t Modules::sfpTemperature(double* celsius) {
  return readMonitor(link_, kept_.moduleStatus, sfp::kTemperature, celsius, Monitor::signedValue);
}

std::uint8_t Modules::sfpVolts(double* volts) {
  return readMonitor(link_, kept_.moduleStatus, sfp::kSupplyVoltage, volts);
}

std::uint8_t Modules::sfpCurrent(double* milliamperes) {
  return readMonitor(link_, kept_.moduleStatus, sfp::kTxCurrent, milliamperes);
}

}  // namespace kxbert
