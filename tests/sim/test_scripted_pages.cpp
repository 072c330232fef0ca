// Scripted pages: the board answers a page of the test's own bytes instead
// of scanning, for exactly the request kind, bank (and capture page) it was
// set for, and scans again once the pages are cleared.
#include <gtest/gtest.h>

#include <cstdint>

#include "board_client.h"

namespace simtest {
namespace {

using kxsim::ScriptedPage;

// The value written to this register on each channel in ScriptedBoard's constructor; the
// Si5346-board test writes 10312 to register 517 and reads back a channel rate of 10.312 Gb/s.
constexpr unsigned kLineRate = 517;
constexpr std::uint16_t kRateMbps = 10312;


// A page no scan produces: every byte carries its own index and a tag.
Reply patternedPage(std::uint8_t tag) {
  // Value-initialised, so the bytes start at zero before the loop overwrites each of them.
  Reply page{};
  // Byte i is (7i + tag) mod 256. For tag 5 that gives 5, 12, 19, and at i = 40 it gives 285 mod
  // 256 = 29. Two tags that differ by less than 256 differ in every byte, so pages with different
  // tags never compare equal.
  for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<std::uint8_t>(i * 7 + tag);
  return page;
}

struct ScriptedBoard : ConnectedBoard {
  // Every channel the emulator reports gets the same rate write before any page is requested.
  explicit ScriptedBoard(std::uint16_t boardId) : ConnectedBoard(boardConfig(boardId)) {
    for (int channel = 0; channel < emulator.channelCount(); ++channel)
      host->writeRegister(channel, kLineRate, kRateMbps);
  }
};

// One row of the parameterised test. kind, bank and page form the key that the scripted page is
// set for, and request asks for exactly that key. Of the two control requests, one changes only
// the bank and the other only the kind.
struct ScriptedCase {
  const char* name;
  ScriptedPage kind;
  std::uint8_t bank;
  // Only the CapturePage row puts a non-zero number here; the other kinds pass 0.
  std::uint8_t page;
  Request request;
  Request sameKindOtherKey;  // must still be scanned
  Request otherKindSameBank;  // must still be scanned
};

class ScriptedPageAnswer : public ::testing::TestWithParam<ScriptedCase> {};

// The order matters. The page is set, then read twice to show that a read does not consume it.
// Both control keys are then checked, and after clearing, the same request must fall back to a
// scan.
TEST_P(ScriptedPageAnswer, IsAnsweredForItsKeyOnlyUntilCleared) {
  const auto& c = GetParam();
  ScriptedBoard board(7279);
  // The bank doubles as the pattern tag, so each row scripts different bytes. The capture row's
  // bank 0 gives tag 0.
  const Reply page = patternedPage(c.bank);

  board.emulator.setScriptedPage(c.kind, c.bank, c.page, page);
  EXPECT_EQ(board.host->exchange(c.request), page);
  EXPECT_EQ(board.host->exchange(c.request), page) << "a scripted page stays until cleared";
  // An inequality can prove the board scanned only because a scan never reproduces the patterned
  // bytes.
  EXPECT_NE(board.host->exchange(c.sameKindOtherKey), page);
  EXPECT_NE(board.host->exchange(c.otherKindSameBank), page);

  board.emulator.clearScriptedPages();
  EXPECT_NE(board.host->exchange(c.request), page);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ScriptedPageAnswer,
    ::testing::Values(
        ScriptedCase{"ScanResult", ScriptedPage::ScanResult, 1, 0, scanResultRequest(1), scanResultRequest(0),
                     verticalRequest(1)},
        ScriptedCase{"SweepBlock", ScriptedPage::SweepBlock, 2, 0, sweepRequest(2), sweepRequest(0),
                     scanResultRequest(2)},
        ScriptedCase{"VerticalScan", ScriptedPage::VerticalScan, 3, 0, verticalRequest(3), verticalRequest(0),
                     sweepRequest(3)},
        ScriptedCase{"CapturePage", ScriptedPage::CapturePage, 0, 5, capturePageRequest(0, 5),
                     capturePageRequest(1, 5), verticalRequest(0)}),
    [](const auto& info) { return std::string(info.param.name); });

// Pages 5 and 6 of bank 0 are held side by side, and page 7 has nothing scripted. The vertical
// page is set with page 42, yet verticalRequest(1) carries no page number and still receives it.
TEST(ScriptedPages, CapturePagesAreToldApartByPageAndOtherKindsIgnoreIt) {
  ScriptedBoard board(7279);
  const Reply five = patternedPage(5);
  const Reply six = patternedPage(6);
  board.emulator.setScriptedPage(ScriptedPage::CapturePage, 0, 5, five);
  board.emulator.setScriptedPage(ScriptedPage::CapturePage, 0, 6, six);
  EXPECT_EQ(board.host->exchange(capturePageRequest(0, 5)), five);
  EXPECT_EQ(board.host->exchange(capturePageRequest(0, 6)), six);
  EXPECT_NE(board.host->exchange(capturePageRequest(0, 7)), five);
  EXPECT_NE(board.host->exchange(capturePageRequest(0, 7)), six);

  const Reply vertical = patternedPage(9);
  board.emulator.setScriptedPage(ScriptedPage::VerticalScan, 1, 42, vertical);
  EXPECT_EQ(board.host->exchange(verticalRequest(1)), vertical);
}

TEST(ScriptedPages, ReplaceThePageOfTheSameKeyAndReachBanksWithoutAChannel) {
  ScriptedBoard board(9101);  // four channels: bank 4 is the page of all four
  const Reply first = patternedPage(1);
  const Reply second = patternedPage(2);
  // The second set for the same key replaces the first, so the exchange must return `second`.
  board.emulator.setScriptedPage(ScriptedPage::ScanResult, 4, 0, first);
  board.emulator.setScriptedPage(ScriptedPage::ScanResult, 4, 0, second);
  EXPECT_EQ(board.host->exchange(scanResultRequest(4)), second);
  // Bank 9 is past the board's four channels and past bank 4, yet a page scripted there is still
  // answered.
  board.emulator.setScriptedPage(ScriptedPage::ScanResult, 9, 0, first);
  EXPECT_EQ(board.host->exchange(scanResultRequest(9)), first);
}

}  // namespace
}  // namespace simtest
