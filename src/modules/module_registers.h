// The board registers behind which the pluggable modules sit.
//
// A QSFP cage has its own register bank (the cage number is the bank); the
// SFP and the XFP cage are board-wide and live in bank 0. Module registers
// are reached indirectly: the register number goes to an address register,
// the value comes from or goes to the data register beside it.
#pragma once

#include <cstdint>

namespace kxbert::modules {

// Monitors carry 8 fractional bits.
inline constexpr double kMonitorScale = 256.0;
inline constexpr unsigned kMonitorFractionBits = 8;

namespace qsfp {
inline constexpr std::uint16_t kModuleRegisterNumber = 34;
inline constexpr std::uint16_t kModuleRegisterValue = 35;
inline constexpr std::uint16_t kSupplyCurrent = 36;  // 3.3 V supply current of the cage
inline constexpr std::uint16_t kTxCurrent = 37;
// The cage's supply voltage. The RX current read answers with it too: the
// board has no other register for it.
inline constexpr std::uint16_t kSupplyVoltage = 38;
inline constexpr std::uint16_t kTxSupplyVoltage = 40;
inline constexpr std::uint16_t kRxSupplyVoltage = 41;
inline constexpr std::uint16_t kTemperature = 42;
inline constexpr std::uint16_t kPresentPin = 43;
inline constexpr std::uint16_t kResetPin = 44;
inline constexpr std::uint16_t kSelectPin = 45;
inline constexpr std::uint16_t kInterruptPin = 46;
inline constexpr std::uint16_t kLowPowerPin = 47;
inline constexpr std::uint16_t kPower = 48;
}  // namespace qsfp

namespace sfp {
inline constexpr std::uint16_t kBank = 0;
inline constexpr std::uint16_t kDeviceAddress = 31;  // two-wire address the module registers are read at
inline constexpr std::uint16_t kModuleRegisterNumber = 32;
inline constexpr std::uint16_t kModuleRegisterValue = 33;
inline constexpr std::uint16_t kTxFaultPin = 34;
inline constexpr std::uint16_t kRxLosPin = 35;
inline constexpr std::uint16_t kTxDisablePin = 36;
inline constexpr std::uint16_t kPresentPin = 37;
inline constexpr std::uint16_t kRateSelect0Pin = 38;
inline constexpr std::uint16_t kRateSelect1Pin = 39;
inline constexpr std::uint16_t kTemperature = 40;
inline constexpr std::uint16_t kSupplyVoltage = 41;
inline constexpr std::uint16_t kTxCurrent = 42;
}  // namespace sfp

namespace xfp {
inline constexpr std::uint16_t kBank = 0;
inline constexpr std::uint16_t kModuleRegisterNumber = 60;
inline constexpr std::uint16_t kModuleRegisterValue = 61;
inline constexpr std::uint16_t kInterruptPin = 62;
inline constexpr std::uint16_t kRxLosPin = 63;
inline constexpr std::uint16_t kTxFaultPin = 64;
inline constexpr std::uint16_t kPresentPin = 65;
inline constexpr std::uint16_t kTxDisablePin = 66;
inline constexpr std::uint16_t kSelectPin = 67;
inline constexpr std::uint16_t kPowerDownPin = 68;
inline constexpr std::uint16_t kSupply1V8 = 69;
inline constexpr std::uint16_t kSupply5V = 70;
// The only supplies the board senses.
inline constexpr double kSupply1V8Volts = 1.8;
inline constexpr double kSupply5VVolts = 5.0;
}  // namespace xfp

}  // namespace kxbert::modules
