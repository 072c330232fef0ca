// An outside program on the installed offline helpers: the clock file the
// library loads for a rate, and the pattern clock of a generated plan.
#include <kxbert/offline.h>

#include <cstdio>

int main() {
  const std::string name = kxbert::offline::clockFileName("clocks/", 10.3125);
  const auto divider = kxbert::offline::patternClockDivider(10.3125, false);
  if (name.empty() || !divider) return 1;
  std::printf("%s %g\n", name.c_str(), *divider);
  return 0;
}
