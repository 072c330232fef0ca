/*
 * Answers the host's divider lookup per block. A rate code written to 0x228 is kept per block, and
 * reads of 0x22B look that code up in the block's own calibration table.
 */
#include "board/divider_calibration.h"

namespace kxsim {

// Each block gets its own copy, so setDivider on one block leaves the others unchanged.
DividerCalibration::DividerCalibration(const Table& everyBlock) { tables_.fill(everyBlock); }

bool DividerCalibration::claims(RegisterAddress address) const {
  return address.reg == kRegisterDividerCalibrationRate || address.reg == kRegisterDividerCalibration;
}

std::uint16_t DividerCalibration::read(RegisterAddress address) const {
  const std::uint16_t rateCode = rateCode_.at(address.block);
  if (address.reg == kRegisterDividerCalibrationRate) return rateCode;
  // The lookup uses the rate code last written to this block, or 0 before any write.
  return dividerFor(address.block, rateCode);
}

void DividerCalibration::write(RegisterAddress address, std::uint16_t value) {
  // Only the rate register stores anything; writes to 0x22B fall through untouched.
  if (address.reg == kRegisterDividerCalibrationRate) rateCode_.at(address.block) = value;
}

void DividerCalibration::setDivider(unsigned block, std::uint16_t rateCode, std::uint16_t divider) {
  tables_.at(block)[rateCode] = divider;
}

std::uint16_t DividerCalibration::dividerFor(unsigned block, std::uint16_t rateCode) const {
  const Table& table = tables_.at(block);
  const auto found = table.find(rateCode);
  // A rate code with no entry answers 0.
  return found == table.end() ? 0 : found->second;
}

}  // namespace kxsim
