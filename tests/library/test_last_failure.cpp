// KXBert_LastFailure: the instance's last failure reason for hosts that have
// only the C exports.
#include <gtest/gtest.h>
#include <kxbert/last_failure.h>

#include <cstring>
#include <string>

#include "api/instance_view.h"

namespace {

constexpr std::uint32_t kInstance = 23;  // left unconnected by every test here

std::string reasonOf(std::uint32_t instance, int32_t* code) {
  char text[64];
  std::memset(text, 'x', sizeof text);
  *code = KXBert_LastFailure(instance, text, sizeof text);
  return text;
}

TEST(LastFailure, GivesTheReasonOfTheLastFailedCallUntilTheNextCall) {
  ASSERT_EQ(APIReadBoardID(kInstance), 0u);
  int32_t code = -2;
  EXPECT_EQ(reasonOf(kInstance, &code), "not connected");
  EXPECT_EQ(code, static_cast<int32_t>(kxbert::Failure::notConnected));
  // Reading it leaves it in place, and the text is the view's.
  EXPECT_EQ(reasonOf(kInstance + 256, &code), kxbert::describe(kxbert::Failure::notConnected));

  // A call that succeeds starts the record afresh.
  ASSERT_TRUE(APIConfigureApplication(kInstance, "", "", "", 0, 0));
  EXPECT_EQ(reasonOf(kInstance, &code), "");
  EXPECT_EQ(code, 0);
}

TEST(LastFailure, CutsTheTextToTheBufferAndAlwaysEndsIt) {
  ASSERT_EQ(APIReadBoardID(kInstance), 0u);
  char text[8];
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(KXBert_LastFailure(kInstance, text, 4), static_cast<int32_t>(kxbert::Failure::notConnected));
  EXPECT_STREQ(text, "not");
  EXPECT_EQ(text[4], 'x');  // nothing written past the size given

  text[0] = 'y';
  EXPECT_EQ(KXBert_LastFailure(kInstance, text, 1), static_cast<int32_t>(kxbert::Failure::notConnected));
  EXPECT_EQ(text[0], '\0');
  // No room at all: the code alone, even without a buffer.
  EXPECT_EQ(KXBert_LastFailure(kInstance, nullptr, 0), static_cast<int32_t>(kxbert::Failure::notConnected));
}

TEST(LastFailure, RefusesWhatNamesNoInstanceOrNoBuffer) {
  char text[16] = "untouched";
  for (std::uint32_t n : {32u, 200u, 511u}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(KXBert_LastFailure(n, text, sizeof text), -1);
  }
  EXPECT_STREQ(text, "untouched");
  EXPECT_EQ(KXBert_LastFailure(kInstance, nullptr, 16), -1);
}

// A refusal is the reason of the call that made it, even when the
// argument it refuses is checked before any exchange with the board.
TEST(LastFailure, ANullPointerIsTheReasonOfTheCallThatPassedIt) {
  char pattern[] = "0123";
  uint32_t counters[8];
  uint32_t errors[8];
  const struct {
    const char* name;
    bool (*call)(uint32_t instance, char* pattern, uint32_t* counters, uint32_t* errors);
  } cases[] = {
      {"APISetPAM4UserDefinedPattern",
       [](uint32_t n, char*, uint32_t*, uint32_t*) { return APISetPAM4UserDefinedPattern(n, 0, nullptr, 0) == 0; }},
      {"APIReadRealTimeBER counters",
       [](uint32_t n, char*, uint32_t*, uint32_t* e) { return APIReadRealTimeBER(n, nullptr, e) == 0; }},
      {"APIReadRealTimeBER errors",
       [](uint32_t n, char*, uint32_t* c, uint32_t*) { return APIReadRealTimeBER(n, c, nullptr) == 0; }},
      {"APIReadRealTimeBER_FEC",
       [](uint32_t n, char*, uint32_t* c, uint32_t* e) { return APIReadRealTimeBER_FEC(n, c, e, nullptr) == 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(APIReadBoardID(kInstance), 0u);  // leaves "not connected" behind
    EXPECT_TRUE(c.call(kInstance, pattern, counters, errors));
    int32_t code = -2;
    EXPECT_EQ(reasonOf(kInstance, &code), "refused argument");
    EXPECT_EQ(code, KXBERT_FAILURE_REFUSED_ARGUMENT);
  }
}

}  // namespace
