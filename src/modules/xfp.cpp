// The XFP cage in bank 0. The register and interrupt operations start the
// module status afresh; the status lines, pins and supply senses add to what
// the previous operation left.
#include "modules/module_access.h"
#include "modules/module_registers.h"
#include "modules/modules.h"

namespace kxbert {
namespace {

using modules::ModuleAccess;
using modules::StatusStart;
namespace xfp = modules::xfp;

// The line's register value; 0 when the board did not answer.
std::uint32_t readLine(HwLayer& link, std::uint8_t& status, std::uint16_t reg) {
  ModuleAccess access(link, status, StatusStart::accumulated);
  std::uint16_t raw = 0;
  if (!access.read(xfp::kBank, reg, raw)) return 0;
  return raw;
}

std::uint8_t writePin(HwLayer& link, std::uint8_t& status, std::uint16_t reg, std::uint32_t value) {
  const auto registerValue = modules::registerValue(value);
  if (!registerValue) return 0;
  ModuleAccess access(link, status, StatusStart::accumulated);
  return access.write(xfp::kBank, reg, *registerValue) ? 1 : 0;
}

}  // namespace

std::uint8_t Modules::xfpSetRegister(std::uint16_t reg, std::uint16_t value) {
  ModuleAccess access(link_, kept_.moduleStatus, StatusStart::afresh);
  if (!access.write(xfp::kBank, xfp::kModuleRegisterNumber, reg)) return 0;
  return access.write(xfp::kBank, xfp::kModuleRegisterValue, value) ? 1 : 0;
}

std::uint8_t Modules::xfpGetRegister(std::uint16_t reg, std::uint16_t* value) {
  if (value == nullptr) return refuse();
  ModuleAccess access(link_, kept_.moduleStatus, StatusStart::afresh);
  if (!access.write(xfp::kBank, xfp::kModuleRegisterNumber, reg)) return 0;
  return access.read(xfp::kBank, xfp::kModuleRegisterValue, *value) ? 1 : 0;
}

std::uint8_t Modules::xfpInterrupt(std::uint16_t) {
  // Only whether the board answered is reported; the line itself is not.
  ModuleAccess access(link_, kept_.moduleStatus, StatusStart::afresh);
  std::uint16_t raw = 0;
  return access.read(xfp::kBank, xfp::kInterruptPin, raw) ? 1 : 0;
}

std::uint32_t Modules::xfpLossOfSignal() { return readLine(link_, kept_.moduleStatus, xfp::kRxLosPin); }

std::uint32_t Modules::xfpTransmitterFault() { return readLine(link_, kept_.moduleStatus, xfp::kTxFaultPin); }

std::uint32_t Modules::xfpPresent() { return readLine(link_, kept_.moduleStatus, xfp::kPresentPin); }

std::uint8_t Modules::xfpTransmitterDisable(std::uint32_t value) {
  return writePin(link_, kept_.moduleStatus, xfp::kTxDisablePin, value);
}

std::uint32_t Modules::xfpSelect(std::uint32_t value) {
  return writePin(link_, kept_.moduleStatus, xfp::kSelectPin, value);
}

std::uint32_t Modules::xfpPowerDown(std::uint32_t value) {
  return writePin(link_, kept_.moduleStatus, xfp::kPowerDownPin, value);
}

std::uint8_t Modules::xfpVolts(std::uint32_t value, const double* supplyVolts) {
  if (supplyVolts == nullptr) return refuse();
  // Only the 1.8 V and 5 V supplies have a sense register; for any other
  // supply nothing is written, and nothing done is no success.
  std::uint16_t reg = 0;
  if (*supplyVolts == xfp::kSupply1V8Volts) {
    reg = xfp::kSupply1V8;
  } else if (*supplyVolts == xfp::kSupply5VVolts) {
    reg = xfp::kSupply5V;
  } else {
    return 0;
  }
  return writePin(link_, kept_.moduleStatus, reg, value);
}

}  // namespace kxbert
