#include "board/board_models.h"

#include <algorithm>
#include <array>

namespace kxsim {
namespace {

struct BoardModel {
  std::uint16_t boardId;
  int channelCount;
};

constexpr std::array<BoardModel, 18> kBoardModels{{
    {7279, 4}, {8625, 4}, {5897, 4}, {7701, 4}, {7395, 4}, {9091, 4},
    {7883, 4}, {8161, 4}, {9101, 4}, {5497, 4}, {9775, 4}, {7126, 2},
    {9457, 4}, {6155, 2}, {7505, 4}, {8601, 8}, {8475, 8}, {5513, 4},
}};

constexpr int kUnknownModelChannelCount = 4;

// Boards 9457 and 8475 keep their calibration below the settings, so their
// settings table starts higher up.
constexpr std::uint32_t kStoredSettingsBase = 8192;
constexpr std::uint32_t kStoredSettingsBaseHigh = 16384;

const BoardModel* findModel(std::uint16_t boardId) {
  const auto it = std::find_if(kBoardModels.begin(), kBoardModels.end(),
                               [boardId](const BoardModel& m) { return m.boardId == boardId; });
  return it == kBoardModels.end() ? nullptr : &*it;
}

}  // namespace

int channelCountOf(std::uint16_t boardId) {
  const BoardModel* model = findModel(boardId);
  return model ? model->channelCount : kUnknownModelChannelCount;
}

bool isKnownBoardId(std::uint16_t boardId) { return findModel(boardId) != nullptr; }

std::vector<std::uint16_t> knownBoardIds() {
  std::vector<std::uint16_t> ids;
  for (const BoardModel& model : kBoardModels) ids.push_back(model.boardId);
  return ids;
}

bool sharesBlockZeroRate(std::uint16_t boardId) { return boardId == 7126 || boardId == 8161 || boardId == 9457; }

bool hasSi5326(std::uint16_t boardId) {
  constexpr std::array<std::uint16_t, 6> kSi5346Boards{9101, 9775, 7126, 8161, 9457, 8475};
  return std::find(kSi5346Boards.begin(), kSi5346Boards.end(), boardId) == kSi5346Boards.end();
}

Si5326Source si5326SourceOf(std::uint16_t boardId, unsigned block) {
  if (boardId == 7883) return {block / 2, block % 2 + 1};
  return {0, 1};
}

std::uint32_t storedSettingsBase(std::uint16_t boardId) {
  return boardId == 9457 || boardId == 8475 ? kStoredSettingsBaseHigh : kStoredSettingsBase;
}

}  // namespace kxsim
