/*
 * Per-model facts keyed by board identity code. They cover channel configurations from a fixed
 * table, which models use 64 phase steps or measure their own vertical step, and the picosecond
 * size of a phase step. They also give where stored settings and driver-set tables start in board
 * memory. Each function is a pure lookup on the code, and a code that matches no model gets the
 * general answer.
 */
#include "board/board_models.h"

#include <array>
#include <cmath>

namespace kxbert::board {
namespace {

struct ModelEntry {
  std::int32_t boardId;
  ModelConfiguration configuration;
};

constexpr std::array kModels{
    ModelEntry{7279, {4, 4}}, ModelEntry{8625, {4, 4}}, ModelEntry{5897, {4, 4}}, ModelEntry{7701, {4, 4}},
    ModelEntry{7395, {4, 4}}, ModelEntry{9091, {4, 4}}, ModelEntry{7883, {4, 4}}, ModelEntry{8161, {4, 4}},
    ModelEntry{9101, {4, 4}}, ModelEntry{5497, {4, 4}}, ModelEntry{9775, {4, 4}}, ModelEntry{7126, {2, 4}},
    ModelEntry{9457, {4, 8}}, ModelEntry{6155, {2, 8}}, ModelEntry{7505, {4, 8}}, ModelEntry{8601, {8, 8}},
    ModelEntry{8475, {8, 8}},
};

}  // namespace

std::optional<ModelConfiguration> modelConfiguration(std::int32_t boardId) {
  // A linear scan of the 17 entries; the first matching code wins, and an absent code yields
  // nullopt.
  for (const ModelEntry& entry : kModels) {
    if (entry.boardId == boardId) return entry.configuration;
  }
  return std::nullopt;
}

bool usesSixtyFourPhaseSteps(std::int32_t boardId) {
  return boardId == model::k7883 || boardId == model::k9775 || boardId == model::k9101;
}

bool measuresItsOwnVerticalStep(std::int32_t boardId) {
  return boardId == model::k9775 || boardId == model::k9101;
}

double unitIntervalStepPs(double lineRateGbps, int steps) {
  if (!std::isfinite(lineRateGbps) || lineRateGbps <= 0.0 || steps <= 0) return 0.0;
  // A unit interval lasts 1000/rate picoseconds for a rate in Gb/s, split into steps: at 10 Gb/s
  // with 64 steps, each step is 1000/640 = 1.5625 ps.
  const double step = 1000.0 / (steps * lineRateGbps);
  return std::isfinite(step) ? step : 0.0;
}

double phaseStepPs(std::int32_t boardId, double lineRateGbps) {
  if (!usesSixtyFourPhaseSteps(boardId)) return unitIntervalStepPs(lineRateGbps, kPhaseStepsPerUnitInterval);
  // A board already running at a rate samples its unit interval at that rate,
  // whoever configured it: the step is the line-rate configuration's.
  const double step = unitIntervalStepPs(lineRateGbps, kSixtyFourPhaseSteps);
  // Only the 64-step models fall back to the constant when the rate gives no step; every other
  // model returns 0 then.
  return step > 0.0 ? step : kSixtyFourStepPhaseStepPs;
}

std::uint32_t storedSettingBase(std::int32_t boardId) {
  return boardId == model::k9457 || boardId == model::k8475 ? 16384 : 8192;
}

std::uint16_t storedSettingAddress(std::int32_t boardId, std::uint32_t channel, std::uint32_t setting) {
  // Settings sit 8 addresses apart and channels kStoredChannelStride apart from the base. For
  // example, setting 2 of channel 0 on an 8192-base model is at 8192 + 16 = 8208. The sum is
  // truncated to 16 bits.
  return static_cast<std::uint16_t>(storedSettingBase(boardId) + setting * 8 + channel * kStoredChannelStride);
}

bool hasDriverSetAmplitudeTables(std::int32_t boardId) {
  return boardId == model::k6155 || boardId == model::k7505 || boardId == model::k8601;
}

std::uint32_t driverSetTableBase(std::int32_t boardId) {
  // Models without driver-set tables get 0.
  if (boardId == model::k6155) return 4096;
  if (boardId == model::k7505 || boardId == model::k8601) return 20480;
  return 0;
}

}  // namespace kxbert::board
