#include "board/clock_chip.h"

#include <algorithm>

namespace kxsim {

template <std::size_t N>
bool ClockChip::lastWritesAre(const std::array<ClockChipWrite, N>& expected) const {
  return writes_.size() >= N && std::equal(expected.begin(), expected.end(), writes_.end() - N);
}

void ClockChip::write(ClockChipWrite write) {
  writes_.push_back(write);
  image_[write.reg] = write.value;
  if (isSi5326()) {
    writeSi5326(write);
    return;
  }

  if (lastWritesAre(kSi5346PlanPreamble)) {
    configurationOpen_ = true;
    plan_.reset();
    return;
  }
  // Prepared clock files differ in length (378 to 381 pairs), so the pairs
  // are not counted: a configuration is whatever lies between its opening
  // and closing writes, and the dividers are read from the image.
  if (configurationOpen_ && lastWritesAre(kSi5346PlanPostamble)) {
    configurationOpen_ = false;
    plan_ = decodeSi5346Plan(image_, pllBInputMHz_);
  }
}

void ClockChip::writeSi5326(ClockChipWrite write) {
  if (write.reg == kSi5326CalibrationRegister && (write.value & kSi5326CalibrationStart) != 0) {
    si5326Lock_ = si5326Frequencies(decodeSi5326Dividers(image_), *si5326InputMHz_);
    // The calibration bit clears itself when the calibration is done.
    image_[write.reg] = write.value & ~kSi5326CalibrationStart;
    return;
  }
  if (changesSi5326Plan(write.reg)) si5326Lock_.reset();
}

std::uint16_t ClockChip::registerValue(std::uint16_t reg) const {
  const auto found = image_.find(reg);
  return found == image_.end() ? 0 : found->second;
}

}  // namespace kxsim
