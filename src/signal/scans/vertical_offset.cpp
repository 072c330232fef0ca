#include "instance/kxbert_api.h"

namespace kxbert {

// Placeholder until the bathtub scans land.
std::uint32_t KXBert_API::APIBathTubVerticalOffset(std::uint32_t, std::uint8_t) { return 0; }

}  // namespace kxbert
