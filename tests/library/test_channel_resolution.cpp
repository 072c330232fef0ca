// The resolver turns a caller's channel into a register block under each
// operation's named rule. A board map that is not the identity tells the
// orders apart.
#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "core/board_context.h"

namespace {

using kxbert::BoardContext;
using kxbert::CallerChannel;
using kxbert::ChannelRule;
using kxbert::Revision;

// Each case names one resolution rule, the register block expected for caller channels 0 to 3 on
// the board its test sets up, and whether channel 8 must be refused (readsMap true) or passed
// through unchanged.
struct RuleCase {
  ChannelRule rule;
  const char* name;
  std::array<std::uint32_t, 4> blocks;  // of caller channels 0..3
  bool readsMap;                        // a channel beyond the map has no block
};

// Resolves channels 0 to 3 under the case's rule, then probes channel 8, which lies beyond the
// four-entry channel map. Rules that read the map must give no block there, while rules that apply
// only an option must return block 8 untouched. SCOPED_TRACE tags each failure with the case name,
// because every case runs in one loop.
void expectBlocks(const BoardContext& board, const RuleCase& c) {
  SCOPED_TRACE(c.name);
  for (std::uint32_t ch = 0; ch < 4; ++ch) {
    const auto block = board.resolve(CallerChannel{ch}, c.rule);
    ASSERT_TRUE(block.has_value()) << "channel " << ch;
    EXPECT_EQ(block->number, c.blocks[ch]) << "channel " << ch;
  }
  const auto beyond = board.resolve(CallerChannel{8}, c.rule);
  if (c.readsMap) {
    EXPECT_FALSE(beyond.has_value());
  } else {
    ASSERT_TRUE(beyond.has_value());
    EXPECT_EQ(beyond->number, 8u);
  }
}

TEST(ChannelRules, The7126OptionServesChannel3FromChannel2InTheRuleOrder) {
  BoardContext board;
  board.settleProfile(7126);
  board.state.revisionRecord[Revision::tdaOption1] = 1;
  // The map swaps channels 2 and 3, so the two orders give different results. Map then option:
  // channel 2 maps to 3 and the option turns that into 2, giving {0,1,2,2}. Option then map:
  // channel 3 becomes 2 and the map sends it to 3, giving {0,1,3,3}.
  board.state.channelMap = {0, 1, 3, 2};
  // On this board the 9101 option leaves every channel as it is, so the rules that differ only by
  // that option match the plain map.
  const RuleCase cases[] = {
      {ChannelRule::mapped, "mapped", {0, 1, 3, 2}, true},
      {ChannelRule::fullResolution, "full resolution", {0, 1, 2, 2}, true},
      {ChannelRule::mappedThen7126Option, "map, then option", {0, 1, 2, 2}, true},
      {ChannelRule::option7126ThenMapped, "option, then map", {0, 1, 3, 3}, true},
      {ChannelRule::mappedThen9101Option, "map, then the 9101 option", {0, 1, 3, 2}, true},
      {ChannelRule::option7126Only, "the 7126 option alone", {0, 1, 2, 2}, false},
      {ChannelRule::option9101Only, "the 9101 option alone", {0, 1, 2, 3}, false},
      {ChannelRule::bothOptions, "both options", {0, 1, 2, 2}, false},
  };
  for (const RuleCase& c : cases) expectBlocks(board, c);
}

TEST(ChannelRules, The9101BitSixServesChannel1FromChannel0) {
  BoardContext board;
  board.settleProfile(9101);
  board.state.revisionRecord[Revision::bert1bBit6] = 1;
  // Map then option: channel 0 maps to 1 and the bit-six option serves it from 0, so channels 0
  // and 1 both land on block 0. The 7126 option does nothing on this model, so that rule gives the
  // plain map {1,0,2,3}.
  board.state.channelMap = {1, 0, 2, 3};
  const RuleCase cases[] = {
      {ChannelRule::mapped, "mapped", {1, 0, 2, 3}, true},
      {ChannelRule::fullResolution, "full resolution", {0, 0, 2, 3}, true},
      {ChannelRule::mappedThen9101Option, "map, then option", {0, 0, 2, 3}, true},
      {ChannelRule::option7126ThenMapped, "the 7126 option, then map", {1, 0, 2, 3}, true},
      {ChannelRule::option9101Only, "the option alone", {0, 0, 2, 3}, false},
      {ChannelRule::bothOptions, "both options", {0, 0, 2, 3}, false},
  };
  for (const RuleCase& c : cases) expectBlocks(board, c);
}

TEST(ChannelRules, OptionsApplyOnlyToTheirModelAndTheirRevision) {
  // Each board gets only the other model's option, or an unrelated jitter revision, together with
  // an identity map. Full resolution must then return every channel as its own block.
  for (const auto& [boardId, revision] :
       {std::pair{7126, Revision::bert1bBit6}, std::pair{9101, Revision::tdaOption1},
        std::pair{7126, Revision::jitRevision}, std::pair{9101, Revision::jitRevision}}) {
    SCOPED_TRACE(boardId);
    BoardContext board;
    board.settleProfile(boardId);
    board.state.revisionRecord[revision] = 1;  // the other model's option, or none
    board.state.channelMap = {0, 1, 2, 3};
    for (std::uint32_t ch = 0; ch < 4; ++ch) {
      EXPECT_EQ(board.resolve(CallerChannel{ch}, ChannelRule::fullResolution)->number, ch);
    }
  }
}

}  // namespace
