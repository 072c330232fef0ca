#include "instance/kxbert_api.h"

namespace kxbert {

// Placeholder until the bathtub scans land: no stored curve is usable yet.
bool KXBert_API::IsBathtubShapeValid(DualDirac::Orientation, std::uint32_t, std::int32_t) { return false; }

}  // namespace kxbert
