// What the command line knows about each board model.
//
// The library works out a board's channel count when it connects but exports
// no way to ask for it, so the tools keep their own table keyed by board id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kxbert::tools {

struct BoardModel {
  std::uint32_t boardId;
  int channelCount;
  // Phase steps the error detector divides one unit interval into.
  int phaseStepsPerUnitInterval;
};

// The library treats a board it does not know as a 4-channel board.
inline constexpr int kUnknownModelChannelCount = 4;

std::optional<BoardModel> findBoardModel(std::uint32_t boardId);

// A neutral name for the group of models that share channel count and
// sampling, e.g. "4-channel, 64-step sampling".
std::string modelFamilyName(const BoardModel& model);

}  // namespace kxbert::tools
