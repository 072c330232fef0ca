// The SJ frequencies a jitter tolerance run visits: the template's
// breakpoints, plus a number of points a decade (at 10^(i/K) Hz), over the
// range the board's phase modulator accepts.
#pragma once

#include <vector>

#include "templates.h"

namespace kxbert::jtol {

struct FrequencyRange {
  double lowestHz = 0;
  double highestHz = 0;
};

// Whole Hz (what the board's PM frequency register holds), rising, from
// max(range low, the template's first breakpoint) to the range's top (both
// ends included), points within 1 % of a breakpoint merged into it. Empty
// when the range holds nothing or pointsPerDecade is 0.
std::vector<double> frequencyPlan(const JtolTemplate& jtolTemplate, unsigned pointsPerDecade,
                                  FrequencyRange range);

}  // namespace kxbert::jtol
