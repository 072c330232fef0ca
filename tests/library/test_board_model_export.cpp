// KXBert_BoardModel: the library's model table through a C export, one
// model of each way of taking a line rate, and an unknown code.
#include <gtest/gtest.h>
#include <kxbert/board_model.h>

namespace {

TEST(BoardModelExport, DescribesEachKindOfModelAndAnUnknownCodeAsTheLibraryTreatsIt) {
  struct Case {
    std::int32_t boardId;
    std::int32_t known;
    std::int32_t channels;
    std::int32_t steps;
    std::int32_t rate;
  };
  const Case cases[] = {
      {7279, 1, 4, 129, KXBERT_RATE_GENERAL},         {7126, 1, 2, 129, KXBERT_RATE_GENERAL},
      {9101, 1, 4, 64, KXBERT_RATE_GENERATED_PLAN},   {9775, 1, 4, 64, KXBERT_RATE_AUXILIARY_CLOCK},
      {8475, 1, 8, 129, KXBERT_RATE_DUAL_RATE_GROUPS}, {7883, 1, 4, 64, KXBERT_RATE_PAIRED_CLOCKS},
      {1234, 0, 4, 129, KXBERT_RATE_GENERAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.boardId);
    std::int32_t channels = -1, steps = -1, rate = -1;
    EXPECT_EQ(KXBert_BoardModel(c.boardId, &channels, &steps, &rate), c.known);
    EXPECT_EQ(channels, c.channels);
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(rate, c.rate);
  }
}

TEST(BoardModelExport, NullPointersAreLeftAlone) {
  std::int32_t steps = -1;
  EXPECT_EQ(KXBert_BoardModel(9101, nullptr, &steps, nullptr), 1);
  EXPECT_EQ(steps, 64);
  EXPECT_EQ(KXBert_BoardModel(9101, nullptr, nullptr, nullptr), 1);
}

TEST(BoardModelExport, FactsOfEachKindOfModelAndAnUnknownCode) {
  struct Case {
    std::int32_t boardId;
    std::int32_t known;
    std::int32_t restoredChannels, emphasis, twoWords, halfRow, outputSelect;
  };
  const Case cases[] = {
      {7279, 1, 4, 1, 0, 0, 0},  // restores four channels with their emphasis
      {7883, 1, 4, 0, 1, 0, 0},  // two-word user pattern, skew and stressors restored
      {9775, 1, 1, 0, 0, 1, 0},  // eye rows of half a vertical step
      {9457, 1, 1, 0, 0, 0, 1},  // an output-select clock file
      {7126, 1, 1, 1, 0, 0, 2},  // the long output-select file
      {1234, 0, 1, 0, 0, 0, 0},  // unknown: as the library treats it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.boardId);
    std::int32_t restored = -1, emphasis = -1, twoWords = -1, halfRow = -1, outputSelect = -1;
    EXPECT_EQ(KXBert_BoardModelFacts(c.boardId, &restored, &emphasis, &twoWords, &halfRow, &outputSelect), c.known);
    EXPECT_EQ(restored, c.restoredChannels);
    EXPECT_EQ(emphasis, c.emphasis);
    EXPECT_EQ(twoWords, c.twoWords);
    EXPECT_EQ(halfRow, c.halfRow);
    EXPECT_EQ(outputSelect, c.outputSelect);
  }
}

TEST(BoardModelExport, FactsRefuseANullPointerAndWriteNothing) {
  std::int32_t a = -1, b = -1, c = -1, d = -1;
  EXPECT_EQ(KXBert_BoardModelFacts(7279, &a, &b, &c, &d, nullptr), -1);
  EXPECT_EQ(KXBert_BoardModelFacts(7279, nullptr, &a, &b, &c, &d), -1);
  EXPECT_EQ(a, -1);
  EXPECT_EQ(b, -1);
  EXPECT_EQ(c, -1);
  EXPECT_EQ(d, -1);
}

}  // namespace
