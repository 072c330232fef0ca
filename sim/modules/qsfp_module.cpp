/*
 * Emulates one QSFP module behind its cage's board registers. The host reaches module memory
 * indirectly: it writes a byte address to the module-register-number register, then reads or
 * writes the value register, which calls readByte or writeByte. The lower page is stored, except
 * for the status byte, the latched flags and the monitor words, which are computed on each read
 * from contents_ and from the lane, pin and power state. The upper half shows either the identity
 * page, built once in the constructor, or the user page, as byte 127 selects. startUp runs at
 * construction and on each reset release, power-up and insertion.
 */
#include "modules/qsfp_module.h"

#include <span>
#include <string>

#include "modules/module_encoding.h"
#include "modules/cage_registers.h"

namespace kxsim {
namespace {

using encoding::putText;
using encoding::putWord;

// Lower page (SFF-8636).
constexpr std::uint8_t kIdentifier = 0;
constexpr std::uint8_t kRevisionCompliance = 1;
constexpr std::uint8_t kStatus = 2;
constexpr std::uint8_t kLatchedRxLos = 3;
constexpr std::uint8_t kLatchedTxFault = 4;
constexpr std::uint8_t kTemperature = 22;
constexpr std::uint8_t kSupply = 26;
constexpr std::uint8_t kRxPowerLane1 = 34;
constexpr std::uint8_t kTxBiasLane1 = 42;
constexpr std::uint8_t kTxPowerLane1 = 50;
constexpr std::uint8_t kMonitorsEnd = 58;
constexpr std::uint8_t kFirstWritableControl = 86;

constexpr std::uint8_t kSff8636Revision = 0x08;
constexpr std::uint8_t kStatusIntLHigh = 0x02;  // the pin idles high
constexpr std::uint8_t kPowerOverride = 0x01;
constexpr std::uint8_t kPowerSetLow = 0x02;

constexpr std::uint8_t kIdentityPage = 0x00;
constexpr std::uint8_t kUserPage = 0x02;
constexpr std::uint8_t kUpperPageStart = 128;

constexpr double kIdleSupplyAmps = 0.25;
constexpr double kSupplyAmpsPerTransmitter = 0.125;

// Zero-pads the cage number to seven digits, so cage 3 gets KXQ0000003.
std::string defaultSerial(unsigned cage) {
  std::string number = std::to_string(cage);
  return "KXQ" + std::string(7 - number.size(), '0') + number;
}

// Upper page 00h, laid out at its bus addresses 128 to 255.
std::array<std::uint8_t, 128> identityPage(const ModuleContents& c, unsigned cage) {
  // Laid out as a full 256-byte image so that the indexes below are bus addresses; only the top
  // 128 bytes are kept.
  std::array<std::uint8_t, 256> image{};
  const std::span<std::uint8_t> m(image);
  m[128] = c.identifier;
  m[129] = 0x80;  // power class 3, 2.5 W
  m[130] = 0x0C;  // MPO 1x12
  m[131] = 0x80;  // compliance in the extended byte 192
  m[139] = 0x05;  // 64B/66B
  m[140] = 0xFF;  // nominal rate above 25.4 Gb/s: see byte 222
  m[143] = 35;    // 70 m of OM3, in 2 m units
  m[147] = 0x00;  // 850 nm VCSEL
  putText(m, 148, 16, c.vendor);
  for (std::size_t i = 0; i < c.vendorOui.size(); ++i) m[165 + i] = c.vendorOui[i];
  putText(m, 168, 16, c.partNumber);
  putText(m, 184, 2, c.revision);
  putWord(m, 186, 850 * 20);  // wavelength in 1/20 nm
  putWord(m, 188, 10 * 200);  // tolerance in 1/200 nm
  m[190] = 70;                // maximum case temperature
  // Each check code sums the bytes before it, so it must be computed after every field it covers.
  // A field in 128 to 190 written after this line would leave byte 191 stale.
  m[191] = encoding::checkCode(m, 128, 190);
  m[192] = 0x02;  // 100GBASE-SR4
  // An empty serial takes the cage-numbered default, which is how cages sharing one set of
  // contents still report different serials.
  putText(m, 196, 16, c.serial.empty() ? defaultSerial(cage) : c.serial);
  putText(m, 212, 8, c.dateCode);
  m[220] = 0x0C;  // average RX power, TX power monitored
  m[222] = 103;   // 25.75 Gb/s per lane in 250 Mb/s units
  m[223] = encoding::checkCode(m, 192, 222);
  std::array<std::uint8_t, 128> page{};
  std::copy(image.begin() + kUpperPageStart, image.end(), page.begin());
  return page;
}

}  // namespace

QsfpModule::QsfpModule(const ModuleContents& contents, unsigned cage)
    : contents_(contents), identityPage_(identityPage(contents, cage)) {
  startUp();
}

void QsfpModule::startUp() {
  // Clears every host control at once, including TX disable, power control and the page select, so
  // after a restart bytes 128 to 255 show page 00h again. The user page is left as it was.
  lowerPage_.fill(0);
  lowerPage_[kIdentifier] = contents_.identifier;
  lowerPage_[kRevisionCompliance] = kSff8636Revision;
  // The latched flags restart from the current loss and fault masks. A lane that is already dark
  // when the module starts therefore reads as latched and raises the interrupt until byte 3 or 4
  // is read.
  latchedRxLos_ = rxLos_;
  latchedTxFault_ = txFault_;
}

bool QsfpModule::lowPower() const {
  // With the override bit set, the set-low bit decides and the pin is ignored. Byte 93 at 0x03
  // forces low power, and at 0x01 forces full power even with the pin high; at 0x00 the pin
  // decides.
  const std::uint8_t control = lowerPage_[kPowerControl];
  if ((control & kPowerOverride) != 0) return (control & kPowerSetLow) != 0;
  return lowPowerPin_;
}

bool QsfpModule::interrupt() const { return answers() && (latchedRxLos_ != 0 || latchedTxFault_ != 0); }

bool QsfpModule::transmitting(unsigned lane) const {
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << lane);
  // The lane's bit in both masks is 1 << lane, so lane index 2 (lane 3) uses 0x04. The module must
  // answer and be out of low power before either mask is consulted.
  return answers() && !lowPower() && (lowerPage_[kTxDisable] & bit) == 0 && (txFault_ & bit) == 0;
}

bool QsfpModule::receiving(unsigned lane) const { return answers() && !lowPower() && (rxLos_ & (1u << lane)) == 0; }

double QsfpModule::supplyCurrentAmps() const {
  // An absent or unpowered module draws nothing; one held in reset or in low power draws only the
  // idle current. With all four lanes transmitting, 0.25 + 4 × 0.125 = 0.75 A, which the register
  // reports as 192 in 1/256 units.
  if (!present_ || !powered_) return 0.0;
  double amps = kIdleSupplyAmps;
  for (unsigned lane = 0; lane < kLanes; ++lane) amps += transmitting(lane) ? kSupplyAmpsPerTransmitter : 0.0;
  return amps;
}

std::uint16_t QsfpModule::readRegister(unsigned reg) const {
  using encoding::boardMonitorWord;
  switch (reg) {
    case qsfpreg::kModuleRegisterNumber:
      return moduleRegisterNumber_;
    case qsfpreg::kModuleRegisterValue:
      // Register numbers above 0xFF address no byte and read as the undriven bus value.
      return moduleRegisterNumber_ <= 0xFF ? readByte(static_cast<std::uint8_t>(moduleRegisterNumber_))
                                           : kUndrivenBusByte;
    case qsfpreg::kSupplyCurrent:
      return boardMonitorWord(supplyCurrentAmps());
    case qsfpreg::kTxBias:
      // The cage has a single bias register and a single RX power register, and both follow lane
      // index 0 only.
      return transmitting(0) ? boardMonitorWord(contents_.txBiasMilliamps) : 0;
    case qsfpreg::kRxPower:
      return receiving(0) ? boardMonitorWord(contents_.rxPowerMilliwatts) : 0;
    case qsfpreg::kSupplyVoltage:
    case qsfpreg::kTxSupplyVoltage:
    case qsfpreg::kRxSupplyVoltage:
      // Supply readings follow power alone, so a module that is absent or held in reset still
      // shows the supply voltage.
      return powered_ ? boardMonitorWord(contents_.supplyVolts) : 0;
    case qsfpreg::kTemperature:
      return answers() ? encoding::temperatureWord(contents_.temperatureCelsius) : 0;
    case qsfpreg::kPresent:
      return present_ ? 1 : 0;
    case qsfpreg::kReset:
      return resetHeld_ ? 1 : 0;
    case qsfpreg::kSelect:
      return select_ ? 1 : 0;
    case qsfpreg::kInterrupt:
      return interrupt() ? 1 : 0;
    case qsfpreg::kLowPower:
      return lowPowerPin_ ? 1 : 0;
    case qsfpreg::kPower:
      return powered_ ? 1 : 0;
    default:
      return 0;
  }
}

void QsfpModule::writeRegister(unsigned reg, std::uint16_t value) {
  const bool on = value != 0;
  switch (reg) {
    case qsfpreg::kModuleRegisterNumber:
      moduleRegisterNumber_ = value;
      return;
    case qsfpreg::kModuleRegisterValue:
      if (moduleRegisterNumber_ <= 0xFF) {
        writeByte(static_cast<std::uint8_t>(moduleRegisterNumber_), static_cast<std::uint8_t>(value & 0xFF));
      }
      return;
    case qsfpreg::kReset: {
      // Only the release of reset restarts the module. Holding reset, or writing 1 twice, changes
      // nothing further until release.
      const bool released = resetHeld_ && !on;
      resetHeld_ = on;
      if (released) startUp();
      return;
    }
    case qsfpreg::kSelect:
      select_ = on;
      return;
    case qsfpreg::kLowPower:
      lowPowerPin_ = on;
      return;
    case qsfpreg::kPower: {
      // Power follows the same edge rule: only the off-to-on change restarts the module.
      const bool poweredUp = !powered_ && on;
      powered_ = on;
      if (poweredUp) startUp();
      return;
    }
    default:
      return;  // monitors and status lines are the module's to drive
  }
}

void QsfpModule::setRegister(unsigned reg, std::uint16_t value) {
  switch (reg) {
    case qsfpreg::kPresent:
      setPresent(value != 0);
      return;
    case qsfpreg::kTemperature:
      // Values arrive in the board's units: a word of 0x2300 sets 35.0 °C, and a supply word of
      // 845 sets about 3.30 V.
      contents_.temperatureCelsius = encoding::temperatureFromWord(value);
      return;
    case qsfpreg::kSupplyVoltage:
    case qsfpreg::kTxSupplyVoltage:
    case qsfpreg::kRxSupplyVoltage:
      contents_.supplyVolts = encoding::fromBoardMonitorWord(value);
      return;
    case qsfpreg::kTxBias:
      contents_.txBiasMilliamps = encoding::fromBoardMonitorWord(value);
      return;
    case qsfpreg::kRxPower:
      contents_.rxPowerMilliwatts = encoding::fromBoardMonitorWord(value);
      return;
    default:
      // Every other register is treated as a host write, so tests can drive the host-side pins
      // through the same call.
      writeRegister(reg, value);
  }
}

void QsfpModule::setPresent(bool present) {
  const bool inserted = !present_ && present;
  present_ = present;
  if (inserted) startUp();
}

void QsfpModule::setRxLos(std::uint8_t laneMask) {
  // Only lanes that newly go bad are latched. With loss on 0b0001 and a new mask of 0b0011, only
  // 0b0010 is added. A recovering lane does not clear its latched bit; only reading the flag byte
  // does.
  latchedRxLos_ |= static_cast<std::uint8_t>(laneMask & ~rxLos_);
  rxLos_ = laneMask;
}

void QsfpModule::setTxFault(std::uint8_t laneMask) {
  latchedTxFault_ |= static_cast<std::uint8_t>(laneMask & ~txFault_);
  txFault_ = laneMask;
}

std::uint8_t QsfpModule::monitorByte(std::uint8_t address) const {
  // Builds the whole monitor block on every call, so the two bytes of one word come from two
  // separate builds. Callers pass only addresses 22 to 57.
  std::array<std::uint8_t, kMonitorsEnd> monitors{};
  const std::span<std::uint8_t> m(monitors);
  putWord(m, kTemperature, encoding::temperatureWord(contents_.temperatureCelsius));
  putWord(m, kSupply, encoding::voltageWord(contents_.supplyVolts));
  for (unsigned lane = 0; lane < kLanes; ++lane) {
    putWord(m, kRxPowerLane1 + 2 * lane, receiving(lane) ? encoding::powerWord(contents_.rxPowerMilliwatts) : 0);
    putWord(m, kTxBiasLane1 + 2 * lane, transmitting(lane) ? encoding::biasWord(contents_.txBiasMilliamps) : 0);
    putWord(m, kTxPowerLane1 + 2 * lane, transmitting(lane) ? encoding::powerWord(contents_.txPowerMilliwatts) : 0);
  }
  return monitors[address];
}

std::uint8_t QsfpModule::lowerPageByte(std::uint8_t address) const {
  switch (address) {
    case kStatus:
      // Mirrors the active-low interrupt pin: the bit reads set while nothing is latched and clear
      // while a flag waits.
      return interrupt() ? 0 : kStatusIntLHigh;
    case kLatchedRxLos: {
      const std::uint8_t flags = latchedRxLos_;
      // Reading clears the latch even from a const method, which is why the latched fields are
      // mutable. A read through the cage's value register clears it the same way.
      latchedRxLos_ = 0;
      return flags;
    }
    case kLatchedTxFault: {
      const std::uint8_t flags = latchedTxFault_;
      latchedTxFault_ = 0;
      return flags;
    }
    default:
      break;
  }
  if (address >= kTemperature && address < kMonitorsEnd) return monitorByte(address);
  return lowerPage_[address];
}

std::uint8_t QsfpModule::readByte(std::uint8_t address) const {
  if (!answers()) return kUndrivenBusByte;
  if (address < kUpperPageStart) return lowerPageByte(address);
  const std::size_t offset = address - kUpperPageStart;
  switch (lowerPage_[kPageSelect]) {
    case kIdentityPage:
      return identityPage_[offset];
    case kUserPage:
      return userPage_[offset];
    default:
      // Upper pages other than 00h and 02h read as zeros.
      return 0;
  }
}

void QsfpModule::writeByte(std::uint8_t address, std::uint8_t value) {
  if (!answers()) return;
  if (address >= kUpperPageStart) {
    // Writes to bytes 128 to 255 land only when page 02h is selected; writes to the identity page
    // or to any other page are dropped.
    if (lowerPage_[kPageSelect] == kUserPage) userPage_[address - kUpperPageStart] = value;
    return;
  }
  // Identity, flags and monitors are the module's; the controls from TX
  // disable to the page select are the host's.
  if (address >= kFirstWritableControl) lowerPage_[address] = value;
}

}  // namespace kxsim
