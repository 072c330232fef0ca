// The server's end of kxbert --server, without a socket: what a call must
// carry to be prepared, and what a viewer without the token may call.
#include <gtest/gtest.h>

#include <vector>

#include "board/served_exports.h"
#include "export_codec.h"

namespace {

using kxbert::exports::CallReader;
using kxbert::exports::CallWriter;
using kxbertd::PreparedCall;
using kxbertd::prepareServedExport;

// Builds an APIAccessBoardRegister body: a one-byte flag, two 16-bit numbers and a one-element
// 16-bit array. With a flag of 0 the call is prepared without the token; with 1 it needs the
// token.
std::string registerAccess(std::uint8_t write) {
  CallWriter call;
  call.number(write);
  call.number(std::uint16_t{0});
  call.number(std::uint16_t{20});
  const std::uint16_t value = 7;
  call.array(&value, 1);
  return call.take();
}

TEST(ServedExports, ACallIsPreparedOnlyWithExactlyTheArgumentsTheExportTakes) {
  const std::string good = registerAccess(0);
  // The third argument says whether the caller holds the token. The exact body passes without it,
  // so a flag of 0 counts as a reading call.
  EXPECT_EQ(prepareServedExport("APIAccessBoardRegister", good, false).refusal, PreparedCall::Refusal::none);

  struct Case {
    const char* what;
    std::string body;
  };
  // Has the same fields as the good body, except that its array carries two elements where the
  // export takes one.
  CallWriter wrongCount;
  wrongCount.number(std::uint8_t{0});
  wrongCount.number(std::uint16_t{0});
  wrongCount.number(std::uint16_t{20});
  const std::uint16_t two[2] = {1, 2};
  wrongCount.array(two, 2);
  // Holds only two 32-bit numbers. The second, 0x7FFFFFFF (2,147,483,647), stands where
  // APIGetBathTub expects an array's count, and no elements follow it.
  CallWriter hugeCount;
  hugeCount.number(std::uint32_t{0});
  hugeCount.number(std::uint32_t{0x7FFFFFFF});
  // Each body differs from an exact one only in shape: truncated, one stray trailing byte, a wrong
  // array length, or empty.
  const std::vector<Case> malformed = {
      {"a byte short", good.substr(0, good.size() - 1)},
      {"a byte over", good + "x"},
      {"an array of two where the export takes one", wrongCount.take()},
      {"nothing", ""},
  };
  // These calls hold the token, so the only refusal left for a bad shape is malformed, not
  // needsToken.
  for (const Case& c : malformed)
    EXPECT_EQ(prepareServedExport("APIAccessBoardRegister", c.body, true).refusal, PreparedCall::Refusal::malformed)
        << c.what;
  // A count far beyond any export's array is refused before anything is allocated.
  EXPECT_EQ(prepareServedExport("APIGetBathTub", hugeCount.take(), true).refusal, PreparedCall::Refusal::malformed);
}

TEST(ServedExports, AnArrayWhoseLengthAnotherArgumentGivesMustMatchIt) {
  // Builds a KXBert_BathtubFit body whose double array has `sent` elements while a later number
  // states `count`. For example, fit(4, 5) sends four doubles but declares five, and is refused.
  const auto fit = [](std::uint32_t sent, std::uint32_t count) {
    CallWriter call;
    call.number(std::uint32_t{0});
    call.number(1e-12);
    const std::vector<double> figures(sent);
    call.array(figures.data(), figures.size());
    call.number(count);
    // The 8-byte reason buffer is followed by its length, 8, so the same length-must-match rule
    // holds for it too.
    char reason[8] = {};
    call.array(reason, sizeof reason);
    call.number(std::uint32_t{sizeof reason});
    return prepareServedExport("KXBert_BathtubFit", call.take(), true).refusal;
  };
  EXPECT_EQ(fit(4, 4), PreparedCall::Refusal::none);
  EXPECT_EQ(fit(4, 5), PreparedCall::Refusal::malformed);
  // An empty array is an array: it has no storage, and none is read or written.
  EXPECT_EQ(fit(0, 0), PreparedCall::Refusal::none);
}

TEST(ServedExports, WithoutTheTokenOnlyCallsThatReadArePrepared) {
  EXPECT_EQ(prepareServedExport("APIAccessBoardRegister", registerAccess(1), false).refusal,
            PreparedCall::Refusal::needsToken);
  EXPECT_EQ(prepareServedExport("APIAccessBoardRegister", registerAccess(1), true).refusal,
            PreparedCall::Refusal::none);
  // An APIOutputLevel body of a 32-bit 0 and the double 400.0. Both the body and the export are
  // well formed, so only the token decides the outcome.
  CallWriter level;
  level.number(std::uint32_t{0});
  level.number(400.0);
  EXPECT_EQ(prepareServedExport("APIOutputLevel", level.bytes(), false).refusal, PreparedCall::Refusal::needsToken);
  EXPECT_EQ(prepareServedExport("APIOutputLevel", level.bytes(), true).refusal, PreparedCall::Refusal::none);
  // APIReadBoardID takes no arguments, so an empty body is exactly right and no token is needed.
  EXPECT_EQ(prepareServedExport("APIReadBoardID", "", false).refusal, PreparedCall::Refusal::none);
}

TEST(ServedExports, NothingThatConnectsOrNamesFilesIsServed) {
  CallWriter address;
  address.text("10.0.0.1");
  // Every name here is refused as unknownExport even with the token, including the empty name and
  // a name no export has.
  for (const char* name : {"APIConnect", "APIDisconnect", "APIConfigureApplication", "KXBert_LastFailure",
                           "APIGetAPIRev", "KXBert_BoardModel", "NoSuchExport", ""})
    EXPECT_EQ(prepareServedExport(name, address.bytes(), true).refusal, PreparedCall::Refusal::unknownExport) << name;
}

TEST(ExportCodec, TextAndNullPointersRoundTrip) {
  CallWriter call;
  call.text("ab");
  // A null text and a null array pointer with a count of 3 each read back as nullopt. complete()
  // then confirms the reader used every byte.
  call.text(nullptr);
  call.array(static_cast<const double*>(nullptr), 3);
  CallReader reader(call.bytes());
  EXPECT_EQ(reader.text(16), std::optional<std::string>("ab"));
  EXPECT_EQ(reader.text(16), std::nullopt);
  EXPECT_EQ(reader.array<double>(3), std::nullopt);
  EXPECT_TRUE(reader.complete());
  // Text with a zero inside is not what a C string can carry.
  CallWriter zero;
  // The body is a 32-bit length of 3 followed by the bytes 'a', 0, 'b'.
  zero.number(std::uint32_t{3});
  zero.number(std::uint8_t{'a'});
  zero.number(std::uint8_t{0});
  zero.number(std::uint8_t{'b'});
  CallReader zeroReader(zero.bytes());
  zeroReader.text(16);
  EXPECT_FALSE(zeroReader.ok());
}

}  // namespace
