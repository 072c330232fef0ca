/*
 * Checks link parameters before a link model accepts them. It returns the first problem as a
 * message, in a fixed order, and ends with the clock-recovery loop's own check.
 */
#include "link/link_parameters.h"

#include <cmath>

namespace kxsim {
namespace {

bool isAmount(double value) { return std::isfinite(value) && value >= 0; }
// An unset optional value passes, since the unit-interval default stands in for it.
bool isAmount(const std::optional<double>& value) { return !value || isAmount(*value); }

}  // namespace

std::optional<std::string> linkParametersProblem(const LinkParameters& parameters) {
  if (!isAmount(parameters.rjPs)) return "link rjPs must be a finite number of ps, 0 or more";
  if (!isAmount(parameters.djPs)) return "link djPs must be a finite number of ps, 0 or more";
  if (!isAmount(parameters.noiseMv)) return "link noiseMv must be a finite number of mV, 0 or more";
  if (!isAmount(parameters.transitionPs)) return "link transitionPs must be a finite number of ps, 0 or more";
  // The amplitude alone must be above 0; the other amounts may be 0.
  if (!isAmount(parameters.amplitudeMv) || parameters.amplitudeMv == 0) {
    return "link amplitudeMv must be a finite number of mV above 0";
  }
  if (auto problem = clockRecoveryLoopProblem(parameters.cdr)) return problem;
  return std::nullopt;
}

}  // namespace kxsim
