/*
 * Flattens the analysis fits into caller arrays. Each `figuresOf` copies the fields of a
 * BathtubFit or VerticalBathtubFit into an array indexed by the public KXBERT_FIT_ or KXBERT_VFIT_
 * constants. `handOut` copies as many figures as the caller asked for, and the refusal text cut to
 * fit their buffer. Each export records refusedArgument on the board for a null buffer with a
 * nonzero size. It returns -1 for that or when there is no fit, 1 for an accepted fit, and 0 for a
 * refused one whose figures are still handed out.
 */
#include <kxbert/bathtub_fit.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "evaluation/analysis.h"
#include "analysis/bathtub_likelihood.h"
#include "api/instance_table.h"

using kxbert::Failure;
using kxbert::forwardTo;
using kxbert::instanceNumberOf;
using kxbert::Instance;

namespace {

// Slots without an assignment below stay 0 from the value-initialised array.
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
  // Integer counts are widened to double to share the one array.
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

std::array<double, KXBERT_VFIT_FIGURES> figuresOf(const kxbert::analysis::VerticalBathtubFit& fit) {
  std::array<double, KXBERT_VFIT_FIGURES> f{};
  // Writes value, low and high to three consecutive slots, so each of the five constants it is
  // given starts three slots.
  const auto put = [&f](std::size_t at, const kxbert::analysis::FittedFigure& figure) {
    f[at] = figure.value;
    f[at + 1] = figure.low;
    f[at + 2] = figure.high;
  };
  put(KXBERT_VFIT_NOISE, fit.noiseMv);
  put(KXBERT_VFIT_LOWER_NOISE, fit.lowerNoiseMv);
  put(KXBERT_VFIT_UPPER_NOISE, fit.upperNoiseMv);
  put(KXBERT_VFIT_LOWER_LEVEL, fit.lowerLevelMv);
  put(KXBERT_VFIT_UPPER_LEVEL, fit.upperLevelMv);
  f[KXBERT_VFIT_LEVEL_DENSITY] = fit.levelDensity;
  // The flag goes out as 1 or 0.
  f[KXBERT_VFIT_SEPARATE_WALLS] = fit.separateWalls ? 1 : 0;
  f[KXBERT_VFIT_WALLS_P_VALUE] = fit.wallsPValue;
  f[KXBERT_VFIT_DEVIANCE] = fit.deviance;
  f[KXBERT_VFIT_DEGREES_OF_FREEDOM] = fit.degreesOfFreedom;
  f[KXBERT_VFIT_P_VALUE] = fit.pValue;
  f[KXBERT_VFIT_LOWER_INFORMATIVE] = fit.lowerInformative;
  f[KXBERT_VFIT_UPPER_INFORMATIVE] = fit.upperInformative;
  return f;
}

template <std::size_t N>
void handOut(const std::array<double, N>& all, const std::string& refusal, double* figures, uint32_t count,
             char* reason, uint32_t reasonSize) {
  // Copies min(count, N) figures. Asking for more than N leaves the caller's further slots
  // untouched, and a count of 0 copies nothing.
  std::copy_n(all.begin(), std::min<std::size_t>(count, all.size()), figures);
  if (reasonSize > 0) {
    // Leaves room for the terminator. A reasonSize of 8 with a 20-character refusal copies 7
    // characters and then '\0'. A reasonSize of 0 writes nothing.
    const std::size_t length = std::min<std::size_t>(refusal.size(), reasonSize - 1);
    std::memcpy(reason, refusal.data(), length);
    reason[length] = '\0';
  }
}

}  // namespace

extern "C" {

KXBERT_EXPORT int32_t KXBERT_CALL KXBert_BathtubFit(uint32_t instance, uint32_t channel, double targetBer,
                                                    double* figures, uint32_t count, char* reason,
                                                    uint32_t reasonSize) {
  return forwardTo(instanceNumberOf(instance), int32_t{-1}, [&](Instance& api) -> int32_t {
    // A null buffer is allowed only with a size of 0.
    if ((figures == nullptr && count > 0) || (reason == nullptr && reasonSize > 0)) {
      api.board().note(Failure::refusedArgument);
      return -1;
    }
    const auto fit = api.analysis().fitBathtub(channel, targetBer);
    // No failure is noted here when the analysis gives no fit.
    if (!fit) return -1;
    handOut(figuresOf(*fit), fit->refusal, figures, count, reason, reasonSize);
    return fit->accepted ? 1 : 0;
  });
}

KXBERT_EXPORT int32_t KXBERT_CALL KXBert_BathtubDecompositionTest(uint32_t instance, uint32_t channel, double rjPs,
                                                                  double djPs, double* deviance, double* pValue) {
  return forwardTo(instanceNumberOf(instance), int32_t{-1}, [&](Instance& api) -> int32_t {
    // Both outputs are required; unlike the fit exports, this one has no size to let a null
    // pointer pass.
    if (deviance == nullptr || pValue == nullptr) {
      api.board().note(Failure::refusedArgument);
      return -1;
    }
    const auto test = api.analysis().testBathtubDecomposition(channel, rjPs, djPs);
    if (!test) return -1;
    *deviance = test->deviance;
    *pValue = test->pValue;
    // Both outputs are written only when the test gives a result.
    return 1;
  });
}

KXBERT_EXPORT int32_t KXBERT_CALL KXBert_VerticalBathtubFit(uint32_t instance, uint32_t channel, double* figures,
                                                            uint32_t count, char* reason, uint32_t reasonSize) {
  return forwardTo(instanceNumberOf(instance), int32_t{-1}, [&](Instance& api) -> int32_t {
    if ((figures == nullptr && count > 0) || (reason == nullptr && reasonSize > 0)) {
      api.board().note(Failure::refusedArgument);
      return -1;
    }
    const auto fit = api.analysis().fitVerticalBathtub(channel);
    if (!fit) return -1;
    handOut(figuresOf(*fit), fit->refusal, figures, count, reason, reasonSize);
    return fit->accepted ? 1 : 0;
  });
}

}  // extern "C"
