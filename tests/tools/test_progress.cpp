// The progress line: its text, and silence where it does not belong.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "progress.h"

namespace {

using namespace std::chrono_literals;
using kxbert::tools::ProgressIndicator;

// Activity, two spaces, then seconds to one decimal. 59960 ms rounds to 60.0 rather than being cut
// to 59.9.
TEST(ProgressLine, ActivityThenSecondsToOneDecimal) {
  EXPECT_EQ(kxbert::tools::progressLine("eye scan", 3200ms), "eye scan  3.2 s");
  EXPECT_EQ(kxbert::tools::progressLine("bathtub scan", 0ms), "bathtub scan  0.0 s");
  EXPECT_EQ(kxbert::tools::progressLine("eye scan", 59960ms), "eye scan  60.0 s");
}

struct Recorded {
  std::vector<std::string> writes;
  // Every text the indicator writes is appended to writes in order. terminal and showAfter are the
  // two settings the tests below vary.
  ProgressIndicator indicator(bool terminal, std::chrono::milliseconds showAfter) {
    return ProgressIndicator({[this](std::string_view text) { writes.emplace_back(text); }, terminal, showAfter, 5ms});
  }
};

TEST(ProgressIndicator, ReturnsTheScansResultFromItsOwnThread) {
  Recorded recorded;
  const auto caller = std::this_thread::get_id();
  // run hands back the scan's return value; returning the thread id shows the scan ran on a thread
  // other than the caller's.
  const auto worker = recorded.indicator(false, 0ms).run("scan", [] { return std::this_thread::get_id(); });
  EXPECT_NE(worker, caller);
}

TEST(ProgressIndicator, NothingWhenNotATerminal) {
  Recorded recorded;
  const int result = recorded.indicator(false, 0ms).run("eye scan", [] {
    std::this_thread::sleep_for(40ms);
    return 7;
  });
  // The result is still returned even though nothing is drawn.
  EXPECT_EQ(result, 7);
  EXPECT_TRUE(recorded.writes.empty());
}

TEST(ProgressIndicator, NothingForAScanDoneBeforeTheLineIsDue) {
  Recorded recorded;
  // The 10 s delay is far longer than this instant scan, so the line never falls due.
  recorded.indicator(true, 10s).run("eye scan", [] { return 0; });
  EXPECT_TRUE(recorded.writes.empty());
}

TEST(ProgressIndicator, OnATerminalTheLineIsRedrawnThenCleared) {
  Recorded recorded;
  recorded.indicator(true, 0ms).run("eye scan", [] {
    std::this_thread::sleep_for(40ms);
    return 0;
  });
  ASSERT_GE(recorded.writes.size(), 2u);
  // Each redraw starts with a carriage return and the ANSI erase-to-end-of-line code, then shows
  // under a second on its first draw. The last write is the bare erase, which leaves the line
  // blank.
  EXPECT_EQ(recorded.writes.front().rfind("\r\033[Keye scan  0.", 0), 0u) << recorded.writes.front();
  EXPECT_EQ(recorded.writes.back(), "\r\033[K");
}

}  // namespace
