// The clock chip behind one block, as the board's port sees it: every write
// in order, the resulting register image, and the configuration that image
// holds: a Si5346's once the host has finished programming one, or, on the
// boards with a Si5326, the plan the chip locked to at its last calibration.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "board/clock_chip_write.h"
#include "board/si5326_plan.h"
#include "board/si5346_plan.h"

namespace kxsim {

class ClockChip {
 public:
  // `si5326InputMHz`: the chip is a Si5326 fed with this reference.
  explicit ClockChip(double pllBInputMHz, std::optional<double> si5326InputMHz = std::nullopt)
      : pllBInputMHz_(pllBInputMHz), si5326InputMHz_(si5326InputMHz) {}

  void write(ClockChipWrite write);

  const std::vector<ClockChipWrite>& writes() const { return writes_; }
  const ClockChipImage& image() const { return image_; }
  std::uint16_t registerValue(std::uint16_t reg) const;
  // Set from the closing write of a configuration until the next one opens:
  // while the host reprograms the chip its outputs are not to be trusted.
  const std::optional<Si5346Frequencies>& plan() const { return plan_; }

  bool isSi5326() const { return si5326InputMHz_.has_value(); }
  // Whether the host has written to the chip since power-up: until then the
  // board runs its channels as their rate registers say.
  bool programmed() const { return !writes_.empty(); }
  // The Si5326's plan while it is locked: set by a calibration start whose
  // dividers are within the chip's limits, dropped by a later write to a
  // divider or the loop bandwidth.
  const std::optional<Si5326Frequencies>& si5326Lock() const { return si5326Lock_; }

 private:
  template <std::size_t N>
  bool lastWritesAre(const std::array<ClockChipWrite, N>& expected) const;

  void writeSi5326(ClockChipWrite write);

  const double pllBInputMHz_;
  const std::optional<double> si5326InputMHz_;
  std::optional<Si5326Frequencies> si5326Lock_;
  std::vector<ClockChipWrite> writes_;
  ClockChipImage image_;
  bool configurationOpen_ = false;
  std::optional<Si5346Frequencies> plan_;
};

}  // namespace kxsim
