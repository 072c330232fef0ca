// A clock file computed for a rate that has none: the Si5346 planner's plan,
// written under the same name a loader would look for, then programmed.
#include "clock/clock_file.h"
#include "clock/clock_files.h"
#include "platform/filesystem.h"

namespace kxbert {

std::uint32_t ClockFiles::generate(std::string directory, double lineRate, double* finBert, double* foutBert,
                                   double* finDso, double* foutDso) {
  if (finBert == nullptr || foutBert == nullptr || finDso == nullptr || foutDso == nullptr) return refuse();
  if (!platform::isDirectory(directory) && !platform::createDirectory(directory)) return 0;

  const auto divider = clockfile::patternClockDivider(lineRate, state_.revisionRecord[Revision::bert1bRevision] == 1);
  // Where no band applies the caller's pattern clock stands.
  double patternClock = divider ? lineRate * 1000.0 / *divider : *foutBert;
  double referenceIn = *finBert;
  double dsoIn = *finDso;
  double dsoOut = *foutDso;
  // A rate with no plan changes nothing: no file, no register, the caller's values as they were.
  if (!planner_.PlanFrequencies(&referenceIn, &patternClock, &dsoIn, &dsoOut, 0)) return 0;
  *finBert = referenceIn;
  *foutBert = patternClock;
  *finDso = dsoIn;
  *foutDso = dsoOut;

  std::vector<clockfile::ClockPair> pairs;
  const auto& numbers = planner_.registerNumbers();
  const auto& values = planner_.registerValues();
  pairs.reserve(numbers.size());
  for (std::size_t i = 0; i < numbers.size() && i < values.size(); ++i) pairs.push_back({numbers[i], values[i]});
  // The plan is programmed even when the file cannot be written: the file
  // only spares the next configuration the planning.
  clockfile::writeGenerated(clockfile::fileName(directory, lineRate), pairs);
  return programClockPairs(0, pairs);
}

}  // namespace kxbert
