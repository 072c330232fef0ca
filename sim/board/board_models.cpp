/*
 * Holds the eighteen known models in a constexpr table, each built by chaining small helpers onto
 * a default row. boardModel looks a code up by linear search and gives any other code a default
 * row with known false. The other lookups and knownBoardIds all read the same table.
 */
#include "board/board_models.h"

#include <algorithm>
#include <array>

namespace kxsim {
namespace {

using Rule = ThresholdStepRule;
using Form = AmplitudeCalibrationForm;

// Board-memory offsets: the high base replaces BoardModel's default stored-settings start of 8192,
// and the two driver-set bases are where countingWords models keep their quadratic rows.
constexpr std::uint32_t kHighStoredSettingsBase = 16384;
constexpr std::uint32_t kSmallDriverSetBase = 4096;
constexpr std::uint32_t kLargeDriverSetBase = 20480;

// An ordinary board: four channels, 129 phase steps, a Si5326, errors in
// counter A, quartic amplitude rows. Each model states how it differs.
constexpr BoardModel ordinary(std::uint16_t boardId) {
  // Only the code and known change; every other field keeps BoardModel's default.
  BoardModel model;
  model.boardId = boardId;
  model.known = true;
  return model;
}

// Each helper takes a row by value and returns the changed copy, so they nest, e.g.
// sixtyFourSteps(withSi5346(ordinary(9101)), ...).
constexpr BoardModel withSi5346(BoardModel model) {
  model.si5326 = false;
  return model;
}

constexpr BoardModel sixtyFourSteps(BoardModel model, Rule thresholdStep) {
  model.phaseStepsPerUi = 64;
  model.thresholdStep = thresholdStep;
  return model;
}

// Counter A counts words, calibration uses driver sets, and the channel count is the caller's (2,
// 4 or 8 in the table).
constexpr BoardModel countingWords(BoardModel model, int channels, std::uint32_t driverSetBase) {
  model.channelCount = channels;
  model.countsWordsInCounterA = true;
  model.amplitudeCalibration = Form::DriverSets;
  model.driverSetBase = driverSetBase;
  return model;
}

// The only row with a chip per channel pair.
constexpr BoardModel board7883() {
  BoardModel model = sixtyFourSteps(ordinary(7883), Rule::RatePolynomial);
  model.si5326ChipPerChannelPair = true;
  return model;
}

constexpr BoardModel board9101() {
  BoardModel model = sixtyFourSteps(withSi5346(ordinary(9101)), Rule::OneMillivolt);
  model.amplitudeCalibration = Form::Quadratic;
  return model;
}

constexpr BoardModel board9775() {
  BoardModel model = sixtyFourSteps(withSi5346(ordinary(9775)), Rule::OneMillivolt);
  model.auxiliaryClock = true;
  model.amplitudeCalibration = Form::QuadraticUnlessQuarticRevision;
  return model;
}

constexpr BoardModel board7126() {
  BoardModel model = withSi5346(ordinary(7126));
  model.channelCount = 2;
  model.sharesBlockZeroRate = true;
  return model;
}

constexpr BoardModel board8161() {
  BoardModel model = withSi5346(ordinary(8161));
  model.sharesBlockZeroRate = true;
  return model;
}

constexpr BoardModel board9457() {
  BoardModel model = withSi5346(ordinary(9457));
  model.sharesBlockZeroRate = true;
  model.storedSettingsBase = kHighStoredSettingsBase;
  model.amplitudeCalibrationChannels = 8;
  return model;
}

// The 8475's host sets the rate group by group and assumes a 1.5 mV step at
// every rate.
constexpr BoardModel board8475() {
  BoardModel model = withSi5346(ordinary(8475));
  model.channelCount = 8;
  model.storedSettingsBase = kHighStoredSettingsBase;
  model.thresholdStep = Rule::LowRateAlways;
  model.amplitudeCalibrationChannels = 8;
  return model;
}

// find_if returns the first match, so a repeated code would hide its later row. The eighteen codes
// here are distinct, and knownBoardIds lists them in this order.
constexpr std::array<BoardModel, 18> kBoardModels{{
    ordinary(7279),
    ordinary(8625),
    ordinary(5897),
    ordinary(7701),
    ordinary(7395),
    ordinary(9091),
    board7883(),
    board8161(),
    board9101(),
    ordinary(5497),
    board9775(),
    board7126(),
    board9457(),
    countingWords(ordinary(6155), 2, kSmallDriverSetBase),
    countingWords(ordinary(7505), 4, kLargeDriverSetBase),
    countingWords(ordinary(8601), 8, kLargeDriverSetBase),
    board8475(),
    ordinary(5513),
}};

}  // namespace

// An unknown code keeps the defaults: four channels, 129 steps, a Si5326, and known false.
BoardModel boardModel(std::uint16_t boardId) {
  const auto it = std::find_if(kBoardModels.begin(), kBoardModels.end(),
                               [boardId](const BoardModel& m) { return m.boardId == boardId; });
  if (it != kBoardModels.end()) return *it;
  BoardModel unknown;
  unknown.boardId = boardId;
  return unknown;
}

// Per pair: block 5 gives chip block 2, output 2, and block 4 gives chip block 2, output 1. Every
// other model gets {0, 1} for every block, Si5346 models included.
Si5326Source si5326SourceOf(const BoardModel& model, unsigned block) {
  if (model.si5326ChipPerChannelPair) return {block / 2, block % 2 + 1};
  return {0, 1};
}

// Each call repeats the table search.
int channelCountOf(std::uint16_t boardId) { return boardModel(boardId).channelCount; }

bool isKnownBoardId(std::uint16_t boardId) { return boardModel(boardId).known; }

std::vector<std::uint16_t> knownBoardIds() {
  std::vector<std::uint16_t> ids;
  for (const BoardModel& model : kBoardModels) ids.push_back(model.boardId);
  return ids;
}

}  // namespace kxsim
