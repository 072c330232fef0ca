// Divider search of the auxiliary clock source on the 79Brv2 boards.
//
// Their line-rate clock comes from a synthesizer whose VCO runs between 2430
// and 2580 MHz, followed by a fixed prescaler (divide by 8 or by 4) and an
// integer output divider. For a line rate this lists every prescaler/divider
// pair from the board's divider table that puts both the VCO and the
// prescaled frequency in range; line-rate configuration picks one by index.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kxbert {

struct ClockSourceSetting {
  double lineRate = 0;          // Gb/s
  std::uint32_t prescaler = 0;  // 8 or 4
  std::uint32_t divider = 0;
  double dividedFrequency = 0;  // MHz, lineRate x 1000 / divider
  double vcoFrequency = 0;      // MHz, dividedFrequency x prescaler
};

class AuxiliaryClockSource {
 public:
  AuxiliaryClockSource();
  virtual ~AuxiliaryClockSource() = default;

  // Rebuilds the candidate list for the line rate (Gb/s) and returns the
  // candidate at index; nothing when the list is shorter than that.
  virtual std::optional<ClockSourceSetting> FindDividerSettings(double lineRate,
                                                                std::uint32_t index);

  // The list built by the last call, in divider-table order.
  const std::vector<ClockSourceSetting>& candidates() const { return candidates_; }

 private:
  double vcoMinMHz_ = 2430.0;
  double vcoMaxMHz_ = 2580.0;
  double prescaler8MinMHz_;
  double prescaler8MaxMHz_;
  double prescaler4MinMHz_;
  double prescaler4MaxMHz_;
  double outputLimitMHz_ = 700.0;  // the divided frequency stays below it
  std::vector<ClockSourceSetting> candidates_;
};

}  // namespace kxbert
