#include "instance/kxbert_api.h"

namespace kxbert {

// Placeholder until the eye analysis lands.
double KXBert_API::EyeCenterSearch(std::uint32_t, const double*, const double*, const double*) { return 0.0; }

}  // namespace kxbert
