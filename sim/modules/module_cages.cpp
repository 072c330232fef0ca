/*
 * Routes register accesses and two-wire bus transfers to the QSFP modules, keyed by bank, and to
 * the optional SFP and XFP. Every register operation first resolves the address to one cage with
 * cageAt and then forwards to that module. Bus bytes go to whichever module currently answers the
 * device address. Block transfers are byte-by-byte loops over the same single-byte routing.
 */
#include "modules/module_cages.h"

#include <stdexcept>
#include <string>

#include "modules/cage_registers.h"

namespace kxsim {

ModuleCages::ModuleCages(const ModulesConfig& config) {
  // try_emplace keeps the first module when a bank is listed twice.
  for (const unsigned cage : config.qsfpCages) qsfp_.try_emplace(cage, config.qsfpContents, cage);
  if (config.sfp) sfp_.emplace(config.sfpContents);
  if (config.xfp) xfp_.emplace(config.xfpContents);
}

ModuleCages::Cage ModuleCages::cageAt(RegisterAddress address) const {
  const unsigned reg = address.reg;
  // QSFP windows are tested before the bank-0 cages, so a QSFP in bank 0 takes registers 34 to 42
  // away from an SFP.
  if (qsfp_.contains(address.block) && reg >= qsfpreg::kFirst && reg <= qsfpreg::kLast) return Cage::qsfp;
  // SFP and XFP registers exist only in bank 0.
  if (address.block != 0) return Cage::none;
  if (sfp_ && reg >= sfpreg::kFirst && reg <= sfpreg::kLast) return Cage::sfp;
  if (xfp_ && reg >= xfpreg::kFirst && reg <= xfpreg::kLast) return Cage::xfp;
  return Cage::none;
}

bool ModuleCages::claims(RegisterAddress address) const { return cageAt(address) != Cage::none; }

std::uint16_t ModuleCages::read(RegisterAddress address) const {
  switch (cageAt(address)) {
    case Cage::qsfp:
      return qsfp_.at(address.block).readRegister(address.reg);
    case Cage::sfp:
      return sfp_->readRegister(address.reg);
    case Cage::xfp:
      return xfp_->readRegister(address.reg);
    case Cage::none:
      break;
  }
  // Registers no cage claims read as 0.
  return 0;
}

void ModuleCages::write(RegisterAddress address, std::uint16_t value) {
  switch (cageAt(address)) {
    case Cage::qsfp:
      qsfp_.at(address.block).writeRegister(address.reg, value);
      return;
    case Cage::sfp:
      sfp_->writeRegister(address.reg, value);
      return;
    case Cage::xfp:
      xfp_->writeRegister(address.reg, value);
      return;
    case Cage::none:
      return;
  }
}

void ModuleCages::set(RegisterAddress address, std::uint16_t value) {
  switch (cageAt(address)) {
    case Cage::qsfp:
      qsfp_.at(address.block).setRegister(address.reg, value);
      return;
    case Cage::sfp:
      sfp_->setRegister(address.reg, value);
      return;
    case Cage::xfp:
      xfp_->setRegister(address.reg, value);
      return;
    case Cage::none:
      return;
  }
}

bool ModuleCages::isModuleBusAddress(std::uint8_t device) {
  return device == kModuleBusAddress || device == kModuleDiagnosticsAddress;
}

const QsfpModule* ModuleCages::selectedQsfp() const {
  // The map iterates in bank order, so the lowest selected cage answers.
  for (const auto& [bank, module] : qsfp_) {
    if (module.selected()) return &module;
  }
  return nullptr;
}

std::uint8_t ModuleCages::busRead(std::uint8_t device, std::uint8_t address) const {
  // A2h is answered only by the SFP and never reaches a QSFP or the XFP.
  if (device == kModuleDiagnosticsAddress) return sfp_ ? sfp_->readByte(device, address) : kUndrivenBusByte;
  // Every device other than A2h goes down this A0h chain: a selected QSFP, then a selected XFP,
  // then the SFP.
  if (const QsfpModule* module = selectedQsfp()) return module->readByte(address);
  if (xfp_ && xfp_->selected()) return xfp_->readByte(address);
  if (sfp_) return sfp_->readByte(device, address);
  return kUndrivenBusByte;
}

void ModuleCages::busWrite(std::uint8_t device, std::uint8_t address, std::uint8_t value) {
  if (device == kModuleDiagnosticsAddress) {
    if (sfp_) sfp_->writeByte(device, address, value);
    return;
  }
  // This follows the same priority as selectedQsfp, but needs a mutable module to write to.
  for (auto& [bank, module] : qsfp_) {
    if (!module.selected()) continue;
    module.writeByte(address, value);
    return;
  }
  if (xfp_ && xfp_->selected()) {
    xfp_->writeByte(address, value);
    return;
  }
  if (sfp_) sfp_->writeByte(device, address, value);
}

std::vector<std::uint8_t> ModuleCages::readBlock(std::uint8_t device, std::uint8_t firstRegister,
                                                 std::size_t length) const {
  std::vector<std::uint8_t> bytes(length);
  std::uint8_t address = firstRegister;
  // The 8-bit pointer wraps, so first register 254 with length 4 reads 254, 255, 0 and 1.
  for (std::uint8_t& byte : bytes) byte = busRead(device, address++);
  return bytes;
}

void ModuleCages::writeBlock(std::uint8_t device, std::uint8_t firstRegister, std::span<const std::uint8_t> bytes) {
  std::uint8_t address = firstRegister;
  // Each byte is routed again, so a write that changes a select line redirects the bytes after it.
  for (const std::uint8_t byte : bytes) busWrite(device, address++, byte);
}

QsfpModule& ModuleCages::qsfp(unsigned cage) {
  const auto found = qsfp_.find(cage);
  // This reports the missing bank instead of creating an empty entry, which operator[] would do.
  if (found == qsfp_.end()) throw std::out_of_range("the board has no QSFP cage in bank " + std::to_string(cage));
  return found->second;
}

SfpModule& ModuleCages::sfp() {
  if (!sfp_) throw std::out_of_range("the board has no SFP");
  return *sfp_;
}

XfpModule& ModuleCages::xfp() {
  if (!xfp_) throw std::out_of_range("the board has no XFP");
  return *xfp_;
}

}  // namespace kxsim
