/*
 * Emulates an SFP module as two bus devices. The identity memory sits at kModuleBusAddress and is
 * built once from the contents. The diagnostics memory sits at kModuleDiagnosticsAddress and holds
 * fixed alarm and warning thresholds, live monitor words and a status/control byte. The host picks
 * the device and byte through the device-address and register-number registers, then moves data
 * through the value register, which calls readByte or writeByte. Pins and the host's soft control
 * bits are stored apart and combined only when byte 110 is read, and presence alone gates the
 * memory.
 */
#include "modules/sfp_module.h"

#include <span>

#include "modules/module_encoding.h"
#include "modules/cage_registers.h"

namespace kxsim {
namespace {

using encoding::putText;
using encoding::putWord;

// A2h (SFF-8472).
constexpr std::uint8_t kDiagnosticsCheckCode = 95;
constexpr std::uint8_t kTemperature = 96;
constexpr std::uint8_t kSupply = 98;
constexpr std::uint8_t kTxBias = 100;
constexpr std::uint8_t kTxPower = 102;
constexpr std::uint8_t kRxPower = 104;
constexpr std::uint8_t kMonitorsEnd = 106;
constexpr std::uint8_t kStatusControl = 110;
constexpr std::uint8_t kExtendedControl = 118;
constexpr std::uint8_t kFirstHostByte = 123;  // password entry, page select, user memory
constexpr std::uint8_t kLastHostByte = 247;

// Byte 110.
constexpr std::uint8_t kTxDisableState = 0x80;
constexpr std::uint8_t kSoftTxDisable = 0x40;
constexpr std::uint8_t kRateSelect1State = 0x20;
constexpr std::uint8_t kRateSelect0State = 0x10;
constexpr std::uint8_t kSoftRateSelect0 = 0x08;
constexpr std::uint8_t kTxFaultState = 0x04;
constexpr std::uint8_t kRxLosState = 0x02;
// These are the only bits of byte 110 the host can set. All other bits of that byte are recomputed
// from the pins and faults on every read.
constexpr std::uint8_t kHostStatusControlBits = kSoftTxDisable | kSoftRateSelect0;
// Byte 118.
constexpr std::uint8_t kSoftRateSelect1 = 0x08;

std::array<std::uint8_t, 256> identity(const ModuleContents& c) {
  std::array<std::uint8_t, 256> memory{};
  const std::span<std::uint8_t> m(memory);
  // The same check-code rule as the QSFP page applies: byte 63 sums bytes 0 to 62 and byte 95 sums
  // bytes 64 to 94, so each is computed after every field it covers.
  m[0] = c.identifier;
  m[1] = 0x04;   // two-wire identity
  m[2] = 0x07;   // LC
  m[3] = 0x10;   // 10GBASE-SR
  m[11] = 0x06;  // 64B/66B
  m[12] = 103;   // 10.3 Gb/s in 100 Mb/s units
  m[16] = 8;     // 80 m of OM2, in 10 m units
  m[19] = 30;    // 300 m of OM3
  putText(m, 20, 16, c.vendor);
  for (std::size_t i = 0; i < c.vendorOui.size(); ++i) m[37 + i] = c.vendorOui[i];
  putText(m, 40, 16, c.partNumber);
  putText(m, 56, 4, c.revision);
  putWord(m, 60, 850);  // wavelength in nm
  m[63] = encoding::checkCode(m, 0, 62);
  m[65] = 0x1A;  // TX disable, TX fault and loss of signal implemented
  // The serial is written as given. An empty serial reads as 16 spaces, because no numbered
  // default applies here.
  putText(m, 68, 16, c.serial);
  putText(m, 84, 8, c.dateCode);
  m[92] = 0x68;  // diagnostics implemented, internally calibrated, average RX power
  m[93] = 0x78;  // soft TX disable, TX fault, loss of signal and rate select
  m[94] = 0x08;  // SFF-8472 revision 12.3
  m[95] = encoding::checkCode(m, 64, 94);
  return memory;
}

// Alarm and warning thresholds: high alarm, low alarm, high warning, low warning.
std::array<std::uint8_t, 256> diagnosticsThresholds() {
  // Each quantity takes eight bytes: temperature at 0, supply at 8, bias at 16, TX power at 24 and
  // RX power at 32. A supply high alarm of 3.6 V is stored as 36000, and a bias high alarm of 15
  // mA as 7500.
  std::array<std::uint8_t, 256> memory{};
  const std::span<std::uint8_t> m(memory);
  const double temperatures[] = {80.0, -10.0, 75.0, -5.0};
  const double supplies[] = {3.6, 3.0, 3.5, 3.1};
  const double biases[] = {15.0, 1.0, 13.0, 2.0};
  const double txPowers[] = {1.2589, 0.0794, 1.0, 0.1};
  const double rxPowers[] = {1.2589, 0.0398, 1.0, 0.0501};
  for (std::size_t i = 0; i < 4; ++i) {
    putWord(m, 0 + 2 * i, encoding::temperatureWord(temperatures[i]));
    putWord(m, 8 + 2 * i, encoding::voltageWord(supplies[i]));
    putWord(m, 16 + 2 * i, encoding::biasWord(biases[i]));
    putWord(m, 24 + 2 * i, encoding::powerWord(txPowers[i]));
    putWord(m, 32 + 2 * i, encoding::powerWord(rxPowers[i]));
  }
  // The monitor words at 96 onward are never stored in this array; diagnosticsByte supplies them.
  m[kDiagnosticsCheckCode] = encoding::checkCode(m, 0, 94);
  return memory;
}

}  // namespace

SfpModule::SfpModule(const ModuleContents& contents)
    : contents_(contents),
      identity_(identity(contents)),
      diagnostics_(diagnosticsThresholds()),
      deviceAddress_(kModuleBusAddress) {}

// Either the pin or the soft bit in byte 110 is enough to disable the transmitter.
bool SfpModule::txDisabled() const { return txDisablePin_ || (diagnostics_[kStatusControl] & kSoftTxDisable) != 0; }

std::uint16_t SfpModule::readRegister(unsigned reg) const {
  using encoding::boardMonitorWord;
  switch (reg) {
    case sfpreg::kDeviceAddress:
      return deviceAddress_;
    case sfpreg::kModuleRegisterNumber:
      return moduleRegisterNumber_;
    case sfpreg::kModuleRegisterValue:
      // A device address or register number above 0xFF addresses nothing and reads as the undriven
      // bus value.
      if (moduleRegisterNumber_ > 0xFF || deviceAddress_ > 0xFF) return kUndrivenBusByte;
      return readByte(static_cast<std::uint8_t>(deviceAddress_), static_cast<std::uint8_t>(moduleRegisterNumber_));
    case sfpreg::kTxFault:
      // A fault set while the module is absent is kept, but it is reported only once the module is
      // present again.
      return present_ && txFault_ ? 1 : 0;
    case sfpreg::kRxLos:
      return receiving() ? 0 : 1;
    case sfpreg::kTxDisable:
      return txDisablePin_ ? 1 : 0;
    case sfpreg::kPresent:
      return present_ ? 1 : 0;
    case sfpreg::kRateSelect0:
      return rateSelect0Pin_ ? 1 : 0;
    case sfpreg::kRateSelect1:
      return rateSelect1Pin_ ? 1 : 0;
    case sfpreg::kTemperature:
      return present_ ? encoding::temperatureWord(contents_.temperatureCelsius) : 0;
    case sfpreg::kSupplyVoltage:
      return present_ ? boardMonitorWord(contents_.supplyVolts) : 0;
    case sfpreg::kTxBias:
      return transmitting() ? boardMonitorWord(contents_.txBiasMilliamps) : 0;
    default:
      return 0;
  }
}

void SfpModule::writeRegister(unsigned reg, std::uint16_t value) {
  const bool on = value != 0;
  switch (reg) {
    case sfpreg::kDeviceAddress:
      deviceAddress_ = value;
      return;
    case sfpreg::kModuleRegisterNumber:
      moduleRegisterNumber_ = value;
      return;
    case sfpreg::kModuleRegisterValue:
      if (moduleRegisterNumber_ > 0xFF || deviceAddress_ > 0xFF) return;
      writeByte(static_cast<std::uint8_t>(deviceAddress_), static_cast<std::uint8_t>(moduleRegisterNumber_),
                static_cast<std::uint8_t>(value & 0xFF));
      return;
    case sfpreg::kTxDisable:
      txDisablePin_ = on;
      return;
    case sfpreg::kRateSelect0:
      rateSelect0Pin_ = on;
      return;
    case sfpreg::kRateSelect1:
      rateSelect1Pin_ = on;
      return;
    default:
      return;  // status lines and monitors are the module's to drive
  }
}

void SfpModule::setRegister(unsigned reg, std::uint16_t value) {
  const bool on = value != 0;
  switch (reg) {
    case sfpreg::kTxFault:
      txFault_ = on;
      return;
    case sfpreg::kRxLos:
      rxLos_ = on;
      return;
    case sfpreg::kPresent:
      // Presence here changes only the flag. Nothing restarts on insertion, and the host's soft
      // bits in bytes 110 and 118 survive removal.
      present_ = on;
      return;
    case sfpreg::kTemperature:
      contents_.temperatureCelsius = encoding::temperatureFromWord(value);
      return;
    case sfpreg::kSupplyVoltage:
      contents_.supplyVolts = encoding::fromBoardMonitorWord(value);
      return;
    case sfpreg::kTxBias:
      contents_.txBiasMilliamps = encoding::fromBoardMonitorWord(value);
      return;
    default:
      writeRegister(reg, value);
  }
}

std::uint8_t SfpModule::statusControlByte() const {
  const std::uint8_t stored = diagnostics_[kStatusControl];
  // For example, with the TX disable pin low and the host having written 0x40, the byte reads 0x40
  // | 0x80 = 0xC0.
  std::uint8_t status = stored & kHostStatusControlBits;
  if (txDisabled()) status |= kTxDisableState;
  // Each rate-select state is the OR of its pin and its soft bit. The soft bit for rate select 1
  // lives in byte 118 rather than 110.
  if (rateSelect1Pin_ || (diagnostics_[kExtendedControl] & kSoftRateSelect1) != 0) status |= kRateSelect1State;
  if (rateSelect0Pin_ || (stored & kSoftRateSelect0) != 0) status |= kRateSelect0State;
  if (txFault_) status |= kTxFaultState;
  if (rxLos_) status |= kRxLosState;
  return status;  // bit 0 clear: data ready
}

std::uint8_t SfpModule::diagnosticsByte(std::uint8_t address) const {
  if (address == kStatusControl) return statusControlByte();
  // Thresholds, check code, control bytes and host bytes come from storage. Only bytes 96 to 105
  // are computed, rebuilt on every read.
  if (address < kTemperature || address >= kMonitorsEnd) return diagnostics_[address];
  std::array<std::uint8_t, kMonitorsEnd> monitors{};
  const std::span<std::uint8_t> m(monitors);
  putWord(m, kTemperature, encoding::temperatureWord(contents_.temperatureCelsius));
  putWord(m, kSupply, encoding::voltageWord(contents_.supplyVolts));
  putWord(m, kTxBias, transmitting() ? encoding::biasWord(contents_.txBiasMilliamps) : 0);
  putWord(m, kTxPower, transmitting() ? encoding::powerWord(contents_.txPowerMilliwatts) : 0);
  putWord(m, kRxPower, receiving() ? encoding::powerWord(contents_.rxPowerMilliwatts) : 0);
  return monitors[address];
}

std::uint8_t SfpModule::readByte(std::uint8_t device, std::uint8_t address) const {
  // An absent module answers neither device.
  if (!present_) return kUndrivenBusByte;
  if (device == kModuleBusAddress) return identity_[address];
  if (device == kModuleDiagnosticsAddress) return diagnosticsByte(address);
  return kUndrivenBusByte;
}

void SfpModule::writeByte(std::uint8_t device, std::uint8_t address, std::uint8_t value) {
  // Identity memory takes no writes, and neither device takes writes while the module is absent.
  if (!present_ || device != kModuleDiagnosticsAddress) return;
  if (address == kStatusControl) {
    // Masking keeps the state bits out of storage, so writing a TX fault or loss bit has no effect
    // on what byte 110 reports.
    diagnostics_[kStatusControl] = value & kHostStatusControlBits;
  } else if (address == kExtendedControl) {
    diagnostics_[kExtendedControl] = value & kSoftRateSelect1;
  } else if (address >= kFirstHostByte && address <= kLastHostByte) {
    diagnostics_[address] = value;
  }
}

}  // namespace kxsim
