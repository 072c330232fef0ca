#include "api/instance_table.h"

namespace kxbert {
namespace {
// Static storage: built when the library is loaded, before any export runs.
Instance instances[kInstanceCount];
std::mutex callLocks[kInstanceCount];
}  // namespace

Instance* instanceAt(std::uint32_t number) {
  return number < kInstanceCount ? &instances[number] : nullptr;
}

std::mutex& callLockOf(std::uint32_t number) { return callLocks[number]; }

}  // namespace kxbert
