/*
 * Simulates an XFP module's two-wire memory and the cage lines around it. The cage registers reach
 * the memory indirectly through a register number and value pair, which readByte and writeByte
 * serve by address. The lower half mixes bytes stored in lower_ with bytes rebuilt on each read
 * from pin and bench state: the latched flags, control and status, and the monitors. The upper
 * half is whichever 128-byte table byte 127 selects. Bench setters latch flags on rising edges,
 * and a read of byte 84 returns and clears them, which drops the interrupt. An absent module
 * ignores writes and reads as an undriven bus.
 */
#include "modules/xfp_module.h"

#include <span>

#include "modules/module_encoding.h"
#include "modules/cage_registers.h"

namespace kxsim {
namespace {

using encoding::putText;
using encoding::putWord;

// Lower memory (INF-8077i).
constexpr std::uint8_t kIdentifier = 0;
constexpr std::uint8_t kLatchedFlags = 84;
constexpr std::uint8_t kTemperature = 96;
constexpr std::uint8_t kTxBias = 100;
constexpr std::uint8_t kTxPower = 102;
constexpr std::uint8_t kRxPower = 104;
constexpr std::uint8_t kAux1 = 106;
constexpr std::uint8_t kAux2 = 108;
// The monitors end where the control and status byte begins, so both constants are 110.
constexpr std::uint8_t kMonitorsEnd = 110;
constexpr std::uint8_t kControlStatus = 110;
constexpr std::uint8_t kFirstMask = 88;
constexpr std::uint8_t kLastMask = 95;
constexpr std::uint8_t kFirstPasswordByte = 119;

constexpr std::uint8_t kLatchedTxFault = 0x40;
constexpr std::uint8_t kLatchedRxLos = 0x08;

// Byte 110.
constexpr std::uint8_t kTxDisableState = 0x80;
constexpr std::uint8_t kSoftTxDisable = 0x40;
constexpr std::uint8_t kPowerDownState = 0x10;
constexpr std::uint8_t kSoftPowerDown = 0x08;
constexpr std::uint8_t kInterruptState = 0x04;
constexpr std::uint8_t kRxLosState = 0x02;
// These are the only bits of byte 110 the host can store; the other bits are derived on each read.
constexpr std::uint8_t kHostControlBits = kSoftTxDisable | kSoftPowerDown;

constexpr std::uint8_t kIdentityTable = 0x01;
constexpr std::uint8_t kUserTable = 0x02;
// The first address of the upper half, whose contents depend on byte 127.
constexpr std::uint8_t kUpperStart = 128;

constexpr double kSupply1V8Volts = 1.8;
constexpr double kSupply5VVolts = 5.0;

// Table 01h, laid out at its bus addresses 128 to 255.
std::array<std::uint8_t, 128> identityTable(const ModuleContents& c) {
  // A full 256-byte image lets each field be written at its bus address; only the upper 128 bytes
  // are kept at the end.
  std::array<std::uint8_t, 256> image{};
  const std::span<std::uint8_t> m(image);
  m[128] = c.identifier;
  m[129] = 0x10;  // power level 1, CDR
  m[130] = 0x07;  // LC
  m[131] = 0x20;  // 10GBASE-LR
  m[139] = 0x10;  // 64B/66B
  m[140] = 99;    // 9.9 to 10.7 Gb/s, in 100 Mb/s units
  m[141] = 107;
  m[142] = 10;    // 10 km of single-mode fibre
  m[147] = 0x50;  // 1310 nm DFB
  putText(m, 148, 16, c.vendor);
  for (std::size_t i = 0; i < c.vendorOui.size(); ++i) m[165 + i] = c.vendorOui[i];
  putText(m, 168, 16, c.partNumber);
  putText(m, 184, 2, c.revision);
  putWord(m, 186, 1310 * 20);  // wavelength in 1/20 nm
  putWord(m, 188, 20 * 200);   // tolerance in 1/200 nm
  m[190] = 70;
  // The check code is taken over what m holds at this moment, so every byte it covers must already
  // be written.
  m[191] = encoding::checkCode(m, 128, 190);
  m[192] = 175;  // 3.5 W in 20 mW units
  m[193] = 75;   // 1.5 W when powered down
  putText(m, 196, 16, c.serial);
  putText(m, 212, 8, c.dateCode);
  m[220] = 0x08;  // average RX power
  m[222] = 0x86;  // AUX1: +1.8 V supply, AUX2: +5 V supply
  // The second check code is likewise computed from the bytes already in place, so fields it
  // covers must be written before this line.
  m[223] = encoding::checkCode(m, 192, 222);
  std::array<std::uint8_t, 128> table{};
  std::copy(image.begin() + kUpperStart, image.end(), table.begin());
  return table;
}

}  // namespace

XfpModule::XfpModule(const ModuleContents& contents) : contents_(contents), identityTable_(identityTable(contents)) {
  lower_[kIdentifier] = contents.identifier;
  const std::span<std::uint8_t> m(lower_);
  // Thresholds: temperature and TX bias alarms and warnings.
  const double temperatures[] = {80.0, -10.0, 75.0, -5.0};
  const double biases[] = {80.0, 10.0, 70.0, 15.0};
  // Each threshold is a two-byte word: temperatures fill bytes 2 to 9 and biases bytes 18 to 25,
  // so i = 2 writes 75.0 into bytes 6-7 and 70.0 into bytes 22-23.
  for (std::size_t i = 0; i < 4; ++i) {
    putWord(m, 2 + 2 * i, encoding::temperatureWord(temperatures[i]));
    putWord(m, 18 + 2 * i, encoding::biasWord(biases[i]));
  }
  // The upper half shows the identity table until the host writes 02h to byte 127.
  lower_[kTableSelect] = kIdentityTable;
}

// Either the cage's power-down pin or the soft bit stored in byte 110 powers the module down, and
// both stop transmitting and receiving.
bool XfpModule::poweredDown() const { return powerDownPin_ || (lower_[kControlStatus] & kSoftPowerDown) != 0; }

bool XfpModule::txDisabled() const { return txDisablePin_ || (lower_[kControlStatus] & kSoftTxDisable) != 0; }

void XfpModule::setRxLos(bool los) {
  // Only a rising edge latches. A loss of signal that stays asserted after byte 84 was read does
  // not raise the flag again until it clears and returns.
  if (los && !rxLos_) latchedFlags_ |= kLatchedRxLos;
  rxLos_ = los;
}

void XfpModule::setTxFault(bool fault) {
  if (fault && !txFault_) latchedFlags_ |= kLatchedTxFault;
  txFault_ = fault;
}

std::uint16_t XfpModule::readRegister(unsigned reg) const {
  switch (reg) {
    case xfpreg::kModuleRegisterNumber:
      return moduleRegisterNumber_;
    case xfpreg::kModuleRegisterValue:
      // Register numbers above 0xFF read as an undriven bus. A read through readByte of byte 84
      // also clears the latched flags, even though this method is const.
      return moduleRegisterNumber_ <= 0xFF ? readByte(static_cast<std::uint8_t>(moduleRegisterNumber_))
                                           : kUndrivenBusByte;
    case xfpreg::kInterrupt:
      return interrupt() ? 1 : 0;
    case xfpreg::kRxLos:
      // An absent module reports loss of signal, while a TX fault is reported only when the module
      // is present.
      return !present_ || rxLos_ ? 1 : 0;
    case xfpreg::kTxFault:
      return present_ && txFault_ ? 1 : 0;
    case xfpreg::kPresent:
      return present_ ? 1 : 0;
    case xfpreg::kTxDisable:
      // This register reports the pin only; the soft TX disable bit shows in byte 110 instead.
      return txDisablePin_ ? 1 : 0;
    case xfpreg::kSelect:
      return select_ ? 1 : 0;
    case xfpreg::kPowerDown:
      return powerDownPin_ ? 1 : 0;
    case xfpreg::kSense1V8:
      return sense1V8_ ? 1 : 0;
    case xfpreg::kSense5V:
      return sense5V_ ? 1 : 0;
    default:
      return 0;
  }
}

void XfpModule::writeRegister(unsigned reg, std::uint16_t value) {
  // Any nonzero value turns a line on; for the memory value register only the low byte is written.
  const bool on = value != 0;
  switch (reg) {
    case xfpreg::kModuleRegisterNumber:
      moduleRegisterNumber_ = value;
      return;
    case xfpreg::kModuleRegisterValue:
      if (moduleRegisterNumber_ <= 0xFF) {
        writeByte(static_cast<std::uint8_t>(moduleRegisterNumber_), static_cast<std::uint8_t>(value & 0xFF));
      }
      return;
    case xfpreg::kTxDisable:
      txDisablePin_ = on;
      return;
    case xfpreg::kSelect:
      select_ = on;
      return;
    case xfpreg::kPowerDown:
      powerDownPin_ = on;
      return;
    case xfpreg::kSense1V8:
      sense1V8_ = on;
      return;
    case xfpreg::kSense5V:
      sense5V_ = on;
      return;
    default:
      return;  // status lines are the module's to drive
  }
}

void XfpModule::setRegister(unsigned reg, std::uint16_t value) {
  const bool on = value != 0;
  switch (reg) {
    // Status lines go through the bench setters so that their rising edges latch flags; every
    // other register is handled as a host write.
    case xfpreg::kRxLos:
      setRxLos(on);
      return;
    case xfpreg::kTxFault:
      setTxFault(on);
      return;
    case xfpreg::kPresent:
      setPresent(on);
      return;
    default:
      writeRegister(reg, value);
  }
}

std::uint8_t XfpModule::controlStatusByte() const {
  // Only the soft bits are stored; the state bits are recomputed on every read. Soft TX disable
  // alone gives 0x40 | 0x80 = 0xC0, and 0xC2 with loss of signal.
  std::uint8_t status = lower_[kControlStatus] & kHostControlBits;
  if (txDisabled()) status |= kTxDisableState;
  if (poweredDown()) status |= kPowerDownState;
  if (interrupt()) status |= kInterruptState;
  if (rxLos_) status |= kRxLosState;
  return status;  // bit 0 clear: data ready
}

std::uint8_t XfpModule::monitorByte(std::uint8_t address) const {
  // The whole monitor area is rebuilt on each call and one byte of it is returned, so bytes with
  // no monitor, such as 98 and 99, read 0. Optical values read 0 while not transmitting or
  // receiving, and AUX1 and AUX2 read 0 while their sense is off.
  std::array<std::uint8_t, kMonitorsEnd> monitors{};
  const std::span<std::uint8_t> m(monitors);
  putWord(m, kTemperature, encoding::temperatureWord(contents_.temperatureCelsius));
  putWord(m, kTxBias, transmitting() ? encoding::biasWord(contents_.txBiasMilliamps) : 0);
  putWord(m, kTxPower, transmitting() ? encoding::powerWord(contents_.txPowerMilliwatts) : 0);
  putWord(m, kRxPower, receiving() ? encoding::powerWord(contents_.rxPowerMilliwatts) : 0);
  putWord(m, kAux1, sense1V8_ ? encoding::voltageWord(kSupply1V8Volts) : 0);
  putWord(m, kAux2, sense5V_ ? encoding::voltageWord(kSupply5VVolts) : 0);
  return monitors[address];
}

std::uint8_t XfpModule::lowerByte(std::uint8_t address) const {
  // Reading byte 84 returns the flags and clears them in the same call, which also drops the
  // interrupt.
  if (address == kLatchedFlags) {
    const std::uint8_t flags = latchedFlags_;
    latchedFlags_ = 0;
    return flags;
  }
  if (address == kControlStatus) return controlStatusByte();
  // Bytes 96 to 109 come from live state; every other lower byte is read from lower_.
  if (address >= kTemperature && address < kMonitorsEnd) return monitorByte(address);
  return lower_[address];
}

std::uint8_t XfpModule::readByte(std::uint8_t address) const {
  if (!present_) return kUndrivenBusByte;
  if (address < kUpperStart) return lowerByte(address);
  // This is the offset into the selected table: address 200 reads entry 72.
  const std::size_t offset = address - kUpperStart;
  switch (lower_[kTableSelect]) {
    case kIdentityTable:
      return identityTable_[offset];
    case kUserTable:
      return userTable_[offset];
    // A table select other than 01h or 02h makes the whole upper half read 0.
    default:
      return 0;
  }
}

void XfpModule::writeByte(std::uint8_t address, std::uint8_t value) {
  // Writes to an absent module are lost.
  if (!present_) return;
  if (address >= kUpperStart) {
    // Only the user table takes writes; while the identity table is selected, upper writes are
    // ignored.
    if (lower_[kTableSelect] == kUserTable) userTable_[address - kUpperStart] = value;
    return;
  }
  if (address == kControlStatus) {
    // Only the soft bits are kept, so written state bits have no effect: writing 0xFF stores 0x48.
    lower_[kControlStatus] = value & kHostControlBits;
  } else if ((address >= kFirstMask && address <= kLastMask) || address >= kFirstPasswordByte) {
    // Masks 88 to 95 and bytes 119 to 127 are writable, with 127 being the table select. Every
    // other lower byte ignores writes.
    lower_[address] = value;
  }
}

}  // namespace kxsim
