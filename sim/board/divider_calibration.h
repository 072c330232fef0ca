// Registers 0x228 and 0x22B of every block: the divider calibration. The
// host writes a rate code (the line rate in Mb/s, integer part) to 0x228 and
// reads from 0x22B the divider this board was calibrated with for that
// rate. A rate never calibrated answers 0, which tells the host to fall
// back on its own rate bands. Writes to 0x22B are ignored: the host's rate-
// update sequence on the 8475 writes back what it read there.
#pragma once

#include <array>
#include <cstdint>
#include <map>

#include "registers/register_window.h"
#include "registers/registers.h"

namespace kxsim {

class DividerCalibration : public RegisterWindow {
 public:
  using Table = std::map<std::uint16_t, std::uint16_t>;  // rate code -> divider

  // Every block starts with the same table.
  explicit DividerCalibration(const Table& everyBlock);

  bool claims(RegisterAddress address) const override;
  std::uint16_t read(RegisterAddress address) const override;
  void write(RegisterAddress address, std::uint16_t value) override;

  void setDivider(unsigned block, std::uint16_t rateCode, std::uint16_t divider);

 private:
  std::uint16_t dividerFor(unsigned block, std::uint16_t rateCode) const;

  std::array<Table, kBlockCount> tables_;
  std::array<std::uint16_t, kBlockCount> rateCode_{};
};

}  // namespace kxsim
