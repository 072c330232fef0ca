// The line rate a channel runs at, from the board's clock and the channel's
// rate register (517). Boards with a Si5346 take a divider of PLL A's output:
// rate (Gb/s) = PLL A output (MHz) x divider / 1000, so 156.25 MHz and a
// divider of 66 run at 10.3125 Gb/s. A value of 1000 or more is the rate in
// Mb/s, which is what the 7883 and 8475 write there; a Si5326 board whose
// clock chip the host has programmed runs from the chip instead
// (board/si5326_plan.h). Any other value leaves the channel without a rate,
// and its receiver cannot lock.
#pragma once

#include <cstdint>
#include <optional>

#include "board/si5346_plan.h"

namespace kxsim {

inline constexpr std::uint16_t kLineRateDividerMin = 1;
inline constexpr std::uint16_t kLineRateDividerMax = 165;
inline constexpr std::uint16_t kLineRateMbpsMin = 1000;

// The auxiliary synthesizer of the 9775 (BoardModel::auxiliaryClock): with
// no plan in block 0's clock chip its channels take their divider of this
// clock instead, its VCO at 2578.125 MHz after the prescaler of 4 (the VCO the host plans for 10.3125 Gb/s with
// divider 16 and 25.78125 Gb/s with divider 40). The host tells the board
// only the divider, so other rates run at this clock's nearest multiple.
inline constexpr double kAuxiliaryClockMHz = 2578.125 / 4;

// `boardClock` is the configuration decoded from block 0's clock chip;
// `auxiliaryClockMHz` the clock a divider takes without one (nothing on the
// boards without an auxiliary synthesizer).
std::optional<double> channelLineRateGbps(const std::optional<Si5346Frequencies>& boardClock,
                                          std::uint16_t rateRegister,
                                          std::optional<double> auxiliaryClockMHz = std::nullopt);

}  // namespace kxsim
