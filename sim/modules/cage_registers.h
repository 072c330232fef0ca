// The board registers of the module cages.
//
// A QSFP cage occupies registers 34 to 48 of its own bank. The SFP cage
// occupies 31 to 42 of bank 0 and the XFP cage 60 to 70 of bank 0. Monitors
// are in 1/256 units: volts, degrees Celsius, mA of TX bias, A of supply
// current, mW of received power. Status lines read 1 when asserted.
#pragma once

namespace kxsim {

namespace qsfpreg {
inline constexpr unsigned kModuleRegisterNumber = 34;
inline constexpr unsigned kModuleRegisterValue = 35;
inline constexpr unsigned kSupplyCurrent = 36;
inline constexpr unsigned kTxBias = 37;  // lane 1
inline constexpr unsigned kSupplyVoltage = 38;
inline constexpr unsigned kRxPower = 39;  // lane 1
inline constexpr unsigned kTxSupplyVoltage = 40;
inline constexpr unsigned kRxSupplyVoltage = 41;
inline constexpr unsigned kTemperature = 42;
inline constexpr unsigned kPresent = 43;
inline constexpr unsigned kReset = 44;
inline constexpr unsigned kSelect = 45;
inline constexpr unsigned kInterrupt = 46;
inline constexpr unsigned kLowPower = 47;
inline constexpr unsigned kPower = 48;
inline constexpr unsigned kFirst = kModuleRegisterNumber;
inline constexpr unsigned kLast = kPower;
}  // namespace qsfpreg

namespace sfpreg {
inline constexpr unsigned kDeviceAddress = 31;
inline constexpr unsigned kModuleRegisterNumber = 32;
inline constexpr unsigned kModuleRegisterValue = 33;
inline constexpr unsigned kTxFault = 34;
inline constexpr unsigned kRxLos = 35;
inline constexpr unsigned kTxDisable = 36;
inline constexpr unsigned kPresent = 37;
inline constexpr unsigned kRateSelect0 = 38;
inline constexpr unsigned kRateSelect1 = 39;
inline constexpr unsigned kTemperature = 40;
inline constexpr unsigned kSupplyVoltage = 41;
inline constexpr unsigned kTxBias = 42;
inline constexpr unsigned kFirst = kDeviceAddress;
inline constexpr unsigned kLast = kTxBias;
}  // namespace sfpreg

namespace xfpreg {
inline constexpr unsigned kModuleRegisterNumber = 60;
inline constexpr unsigned kModuleRegisterValue = 61;
inline constexpr unsigned kInterrupt = 62;
inline constexpr unsigned kRxLos = 63;
inline constexpr unsigned kTxFault = 64;
inline constexpr unsigned kPresent = 65;
inline constexpr unsigned kTxDisable = 66;
inline constexpr unsigned kSelect = 67;
inline constexpr unsigned kPowerDown = 68;
inline constexpr unsigned kSense1V8 = 69;
inline constexpr unsigned kSense5V = 70;
inline constexpr unsigned kFirst = kModuleRegisterNumber;
inline constexpr unsigned kLast = kSense5V;
}  // namespace xfpreg

// Two-wire bus addresses of the module memories.
inline constexpr unsigned kModuleBusAddress = 0xA0;          // QSFP, XFP, SFP identity (A0h)
inline constexpr unsigned kModuleDiagnosticsAddress = 0xA2;  // SFP diagnostics (A2h)
// What a read gives where no module drives the bus.
inline constexpr unsigned kUndrivenBusByte = 0xFF;

}  // namespace kxsim
