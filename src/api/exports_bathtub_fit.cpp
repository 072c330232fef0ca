#include <kxbert/bathtub_fit.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "analysis/analysis.h"
#include "analysis/bathtub_likelihood.h"
#include "api/instance_table.h"

using kxbert::Failure;
using kxbert::forwardTo;
using kxbert::instanceNumberOf;
using kxbert::KXBert_API;

namespace {

std::array<double, KXBERT_FIT_FIGURES> figuresOf(const kxbert::analysis::BathtubFit& fit) {
  std::array<double, KXBERT_FIT_FIGURES> f{};
  f[KXBERT_FIT_RJ] = fit.rjPs.value;
  f[KXBERT_FIT_RJ_LOW] = fit.rjPs.low;
  f[KXBERT_FIT_RJ_HIGH] = fit.rjPs.high;
  f[KXBERT_FIT_DJ] = fit.djPs.value;
  f[KXBERT_FIT_DJ_LOW] = fit.djPs.low;
  f[KXBERT_FIT_DJ_HIGH] = fit.djPs.high;
  f[KXBERT_FIT_TJ] = fit.tjPs.value;
  f[KXBERT_FIT_TJ_LOW] = fit.tjPs.low;
  f[KXBERT_FIT_TJ_HIGH] = fit.tjPs.high;
  f[KXBERT_FIT_EYE_WIDTH] = fit.eyeWidthPs.value;
  f[KXBERT_FIT_EYE_WIDTH_LOW] = fit.eyeWidthPs.low;
  f[KXBERT_FIT_EYE_WIDTH_HIGH] = fit.eyeWidthPs.high;
  f[KXBERT_FIT_TRANSITION_DENSITY] = fit.transitionDensity;
  f[KXBERT_FIT_DEVIANCE] = fit.deviance;
  f[KXBERT_FIT_DEGREES_OF_FREEDOM] = fit.degreesOfFreedom;
  f[KXBERT_FIT_P_VALUE] = fit.pValue;
  f[KXBERT_FIT_LEFT_INFORMATIVE] = fit.leftInformative;
  f[KXBERT_FIT_RIGHT_INFORMATIVE] = fit.rightInformative;
  f[KXBERT_FIT_LEFT_CROSSING] = fit.leftCrossingPs;
  f[KXBERT_FIT_RIGHT_CROSSING] = fit.rightCrossingPs;
  f[KXBERT_FIT_SCAN_RJ] = fit.rjScanPs;
  f[KXBERT_FIT_SCAN_DJ] = fit.djScanPs;
  return f;
}

}  // namespace

extern "C" {

KXBERT_EXPORT int32_t KXBERT_CALL KXBert_BathtubFit(uint32_t instance, uint32_t channel, double targetBer,
                                                    double* figures, uint32_t count, char* reason,
                                                    uint32_t reasonSize) {
  return forwardTo(instanceNumberOf(instance), int32_t{-1}, [&](KXBert_API& api) -> int32_t {
    if ((figures == nullptr && count > 0) || (reason == nullptr && reasonSize > 0)) {
      api.board().note(Failure::refusedArgument);
      return -1;
    }
    const auto fit = api.analysis().fitBathtub(channel, targetBer);
    if (!fit) return -1;
    const auto all = figuresOf(*fit);
    std::copy_n(all.begin(), std::min<std::size_t>(count, all.size()), figures);
    if (reasonSize > 0) {
      const std::size_t length = std::min<std::size_t>(fit->refusal.size(), reasonSize - 1);
      std::memcpy(reason, fit->refusal.data(), length);
      reason[length] = '\0';
    }
    return fit->accepted ? 1 : 0;
  });
}

KXBERT_EXPORT int32_t KXBERT_CALL KXBert_BathtubDecompositionTest(uint32_t instance, uint32_t channel, double rjPs,
                                                                  double djPs, double* deviance, double* pValue) {
  return forwardTo(instanceNumberOf(instance), int32_t{-1}, [&](KXBert_API& api) -> int32_t {
    if (deviance == nullptr || pValue == nullptr) {
      api.board().note(Failure::refusedArgument);
      return -1;
    }
    const auto test = api.analysis().testBathtubDecomposition(channel, rjPs, djPs);
    if (!test) return -1;
    *deviance = test->deviance;
    *pValue = test->pValue;
    return 1;
  });
}

}  // extern "C"
