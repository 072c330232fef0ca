// The clock chip behind one block, as the board's port sees it: every write
// in order, the resulting register image, and the Si5346 configuration that
// image holds once the host has finished programming one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "board/clock_chip_write.h"
#include "board/si5346_plan.h"

namespace kxsim {

class ClockChip {
 public:
  explicit ClockChip(double pllBInputMHz) : pllBInputMHz_(pllBInputMHz) {}

  void write(ClockChipWrite write);

  const std::vector<ClockChipWrite>& writes() const { return writes_; }
  const ClockChipImage& image() const { return image_; }
  std::uint16_t registerValue(std::uint16_t reg) const;
  // Set from the closing write of a configuration until the next one opens:
  // while the host reprograms the chip its outputs are not to be trusted.
  const std::optional<Si5346Frequencies>& plan() const { return plan_; }

 private:
  template <std::size_t N>
  bool lastWritesAre(const std::array<ClockChipWrite, N>& expected) const;

  const double pllBInputMHz_;
  std::vector<ClockChipWrite> writes_;
  ClockChipImage image_;
  bool configurationOpen_ = false;
  std::optional<Si5346Frequencies> plan_;
};

}  // namespace kxsim
