// Values the rate registers take for a line rate.
#pragma once

#include <cstdint>

namespace kxbert {

// The rate in Mb/s as the 16-bit rate registers take it (truncated).
std::uint16_t rateMbps(double lineRateGbps);

// Divider bands of the boards that divide a shared clock per channel.
enum class DividerBands {
  standard,     // 16 to 3 Gb/s, 32 to 5, 64 to 15, 100 above
  revisionOne,  // the 1B boards of revision 1: 16, 32, then 64 throughout
  paired,       // the 79Brv2 and the 9775's data channels: 16, 32, 66, 100
};
std::uint16_t dividerBand(double lineRateGbps, DividerBands bands);

}  // namespace kxbert
