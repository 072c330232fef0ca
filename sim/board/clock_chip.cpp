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

std::uint16_t ClockChip::registerValue(std::uint16_t reg) const {
  const auto found = image_.find(reg);
  return found == image_.end() ? 0 : found->second;
}

}  // namespace kxsim
