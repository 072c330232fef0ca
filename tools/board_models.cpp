/*
 * Keeps a fixed table of board ids, each with its channel count and the phase steps per unit
 * interval, and searches it linearly. findBoardModel returns a copy of the matching entry, or
 * nothing for an id not in the table. modelFamilyName turns a model's two numbers into a name.
 */
#include "board_models.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace kxbert::tools {
namespace {

constexpr int kFineSampling = 64;     // one unit interval split into 64 steps
constexpr int kUiSampling = 129;      // one unit interval split into 129 steps

// The table has 14 four-channel, 2 two-channel and 2 eight-channel ids; three of them sample with
// 64 steps. find_if returns the first match, so each id appears once.
constexpr std::array kBoardModels{
    BoardModel{7279, 4, kUiSampling}, BoardModel{8625, 4, kUiSampling}, BoardModel{5897, 4, kUiSampling},
    BoardModel{7701, 4, kUiSampling}, BoardModel{7395, 4, kUiSampling}, BoardModel{9091, 4, kUiSampling},
    BoardModel{7883, 4, kFineSampling}, BoardModel{8161, 4, kUiSampling}, BoardModel{9101, 4, kFineSampling},
    BoardModel{5497, 4, kUiSampling}, BoardModel{9775, 4, kFineSampling}, BoardModel{9457, 4, kUiSampling},
    BoardModel{7505, 4, kUiSampling}, BoardModel{5513, 4, kUiSampling},
    BoardModel{7126, 2, kUiSampling}, BoardModel{6155, 2, kUiSampling},
    BoardModel{8601, 8, kUiSampling}, BoardModel{8475, 8, kUiSampling},
};

}  // namespace

std::optional<BoardModel> findBoardModel(std::uint32_t boardId) {
  const auto* found = std::find_if(kBoardModels.begin(), kBoardModels.end(),
                                   [boardId](const BoardModel& model) { return model.boardId == boardId; });
  if (found == kBoardModels.end()) return std::nullopt;
  return *found;
}

std::string modelFamilyName(const BoardModel& model) {
  // For example, channelCount 8 with 129 steps gives "8-channel, 129-step sampling".
  return fmt::format("{}-channel, {}-step sampling", model.channelCount, model.phaseStepsPerUnitInterval);
}

}  // namespace kxbert::tools
