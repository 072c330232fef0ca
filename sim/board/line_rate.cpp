/*
 * Derives a channel's line rate from its rate register. Divider values take the board's Si5346 PLL
 * A output first, then the auxiliary clock; values of 1000 or more are read as Mb/s.
 */
#include "board/line_rate.h"

namespace kxsim {

std::optional<double> channelLineRateGbps(const std::optional<Si5346Frequencies>& boardClock,
                                          std::uint16_t rateRegister, std::optional<double> auxiliaryClockMHz) {
  const bool isDivider = rateRegister >= kLineRateDividerMin && rateRegister <= kLineRateDividerMax;
  // Divider 66 at 156.25 MHz gives 10.3125 Gb/s.
  if (boardClock && isDivider) return boardClock->pllA.outputMHz * rateRegister / 1000.0;
  if (auxiliaryClockMHz && isDivider) return *auxiliaryClockMHz * rateRegister / 1000.0;
  // 10312 reads as 10.312 Gb/s. Values 166 to 999, 0, and a divider with no clock give no rate.
  if (rateRegister >= kLineRateMbpsMin) return rateRegister / 1000.0;
  return std::nullopt;
}

}  // namespace kxsim
