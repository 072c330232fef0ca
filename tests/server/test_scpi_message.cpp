// Program messages and the command tree: framing, units, parameters and
// header lookup, each as a table of what is sent and what it must become.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scpi/scpi_message.h"
#include "scpi/scpi_tree.h"

using namespace kxbertd::scpi;

namespace {

// A unit written back compactly: "*IDN?", "SOUR2:PATT 3", "VOLT 400[MV]",
// with string parameters in quotes and blocks as <n bytes>.
std::string describe(const ProgramUnit& unit) {
  // A common command is printed with '*' and an absolute header with ':'. A relative header is
  // printed bare, so "sour:patt 7" keeps no leading colon.
  std::string text = unit.common ? "*" : unit.absolute ? ":" : "";
  for (std::size_t i = 0; i < unit.header.size(); ++i) {
    if (i > 0) text += ':';
    text += unit.header[i].name;
    // A suffix is printed only when it was sent. "SOUR" shows no number here, even though the tree
    // later resolves it to 1.
    if (unit.header[i].suffix) text += std::to_string(*unit.header[i].suffix);
  }
  if (unit.query) text += '?';
  for (std::size_t i = 0; i < unit.parameters.size(); ++i) {
    const Parameter& p = unit.parameters[i];
    text += i == 0 ? " " : ",";
    switch (p.kind) {
      // Numbers come back through formatNumber, so "-1.5e-3" reads "-0.0015" and "#H1F" reads 31.
      case Parameter::Kind::numeric: text += formatNumber(p.value); break;
      case Parameter::Kind::character: text += p.text; break;
      case Parameter::Kind::string: text += "'" + p.text + "'"; break;
      // A block is shown only by its length, because its bytes may include line feeds or
      // unprintable characters.
      case Parameter::Kind::block: text += "<" + std::to_string(p.text.size()) + " bytes>"; break;
    }
    // A unit appears in brackets as the parser stores it; the cases expect "10 MHz" to become
    // [MHZ].
    if (!p.unit.empty()) text += "[" + p.unit + "]";
  }
  return text;
}

std::string describe(const ParsedMessage& message) {
  std::string text;
  for (const ProgramUnit& unit : message.units) text += (text.empty() ? "" : " | ") + describe(unit);
  // A fault is appended as '!' and its integer code, after any units parsed before it, as in
  // "*IDN? !-103".
  if (message.error != ErrorCode::none) text += (text.empty() ? "!" : " !") + std::to_string(static_cast<int>(message.error));
  return text;
}

struct ParseCase {
  std::string sent;
  std::string expected;
};

TEST(ScpiParse, UnitsHeadersAndParameters) {
  // Number forms covered here: "2 E 3" allows spaces around the exponent, giving 2000. A bare
  // trailing E is a unit. #H1F, #B101 and #Q17 are 31, 5 and 15. Quote characters doubled inside a
  // string collapse to one.
  const std::vector<ParseCase> cases = {
      {"*IDN?\n", "*IDN?"},
      {"*idn?\r\n", "*idn?"},
      {"", ""},
      {"  \r\n", ""},
      {":SOURce2:PATTern:SELect 3", ":SOURce2:PATTern:SELect 3"},
      {"sour:patt 7;volt 400", "sour:patt 7 | volt 400"},
      {"SYST:ERR?;*CLS;", "SYST:ERR? | *CLS"},
      {"VOLT -1.5e-3", "VOLT -0.0015"},
      {"VOLT +.5", "VOLT 0.5"},
      {"VOLT 2 E 3", "VOLT 2000"},
      {"FREQ 10 MHz", "FREQ 10[MHZ]"},
      {"FREQ 2.5GHZ", "FREQ 2.5[GHZ]"},
      {"RATE 25E", "RATE 25[E]"},
      {"REG #H1F,#B101,#Q17", "REG 31,5,15"},
      {"STAT ON , off", "STAT ON,off"},
      {"NAME \"a \"\"b\"\"\",'it''s'", "NAME 'a \"b\"','it's'"},
      {"DATA #15ab\ncd", "DATA <5 bytes>"},
      {"DATA #0xyz", "DATA <3 bytes>"},
      // Faults: the units before one are kept, the rest is dropped.
      {"*IDN?;FOO BAR BAZ", "*IDN? !-103"},
      {"VOLT 1,", "!-109"},
      {"VOLT 1,,2", "!-109"},
      {"VOLT 1 2", "!-103"},
      {"VOLT 1.2.3", "!-102"},
      {"VOLT -", "!-102"},
      {"VOLT #HZZ", "!-102"},
      {"VOLT #H", "!-102"},
      {"NAME 'open", "!-151"},
      {"DATA #19abc", "!-161"},
      {"DATA #x", "!-161"},
      {"A:?", "!-100"},
      {"::A", "!-100"},
      {"?", "!-100"},
      {"SOUR1X", "!-102"},
      {"ABCDEFGHIJKLM", "!-112"},
      {"SOUR12345678901", "!-114"},
      {"VOLT\x01", "!-101"},
      {"VOLT=3", "!-111"},
      {"VOLT 1e999", "!-222"},
  };
  // Each case parses on its own, and a failure reports the exact text that was sent.
  for (const ParseCase& c : cases) EXPECT_EQ(describe(parseMessage(c.sent)), c.expected) << "sent: " << c.sent;
}

TEST(ScpiParse, MessageEndsAtLineFeedOutsideBlocks) {
  struct FrameCase {
    std::string buffer;
    std::optional<std::size_t> end;
  };
  const std::vector<FrameCase> cases = {
      {"*IDN?\n*RST\n", 5},
      {"*IDN?", std::nullopt},
      {"DATA #15a\nb\ncd\nX", 14},   // the first two LFs are block bytes
      {"DATA #15a\nb", std::nullopt}, // the block's bytes have not all come
      {"DATA #1", std::nullopt},       // nor its header
      {"DATA #0ab\n", 9},              // an indefinite block ends at the LF
      {"DATA #9x\n", 8},               // not a block header: the LF ends it
      {"NAME '#15'\n", 10},
      {"NAME 'a\nb'", 7},              // an LF ends even an open string
  };
  // The expected value is the index of the terminating line feed, for example 5 in
  // "*IDN?\n*RST\n". nullopt means no complete message has arrived yet.
  for (const FrameCase& c : cases) EXPECT_EQ(findMessageEnd(c.buffer), c.end) << "buffer: " << c.buffer;
}

TEST(ScpiParse, ParameterReaders) {
  // Wraps the text as the first parameter of a dummy header X, so that each reader sees a real
  // parsed Parameter.
  auto parameterOf = [](const std::string& text) { return parseMessage("X " + text).units.at(0).parameters.at(0); };
  bool flag = false;
  EXPECT_EQ(readBoolean(parameterOf("ON"), flag), ErrorCode::none);
  EXPECT_TRUE(flag);
  EXPECT_EQ(readBoolean(parameterOf("0"), flag), ErrorCode::none);
  EXPECT_FALSE(flag);
  EXPECT_EQ(readBoolean(parameterOf("MAYBE"), flag), ErrorCode::illegalParameterValue);
  // 'ON' in quotes is string data and so a type error, whereas MAYBE is character data with an
  // illegal value.
  EXPECT_EQ(readBoolean(parameterOf("'ON'"), flag), ErrorCode::dataTypeError);
  double number = 0;
  EXPECT_EQ(readNumber(parameterOf("ASC"), number), ErrorCode::dataTypeError);
  long long integer = 0;
  // readInteger rounds rather than truncates: 2.6 becomes 3. 1e300 is beyond the range of long
  // long.
  EXPECT_EQ(readInteger(parameterOf("2.6"), integer), ErrorCode::none);
  EXPECT_EQ(integer, 3);
  EXPECT_EQ(readInteger(parameterOf("1e300"), integer), ErrorCode::dataOutOfRange);
}

TEST(ScpiParse, MnemonicsTakeTheirShortOrLongFormWhole) {
  struct Case {
    const char* sent;
    const char* pattern;
    bool matches;
  };
  // Only the uppercase short form or the whole long form matches, in any letter case. Partial
  // forms such as SOURC or SOU fail, as do longer ones such as SOURCES, and an empty mnemonic
  // never matches.
  const std::vector<Case> cases = {
      {"SOUR", "SOURce", true},    {"source", "SOURce", true}, {"SoUrCe", "SOURce", true},
      {"SOURC", "SOURce", false},  {"SOU", "SOURce", false},   {"SOURCES", "SOURce", false},
      {"IDN", "IDN", true},        {"ERR", "ERRor", true},     {"", "ERRor", false},
  };
  for (const Case& c : cases) EXPECT_EQ(mnemonicMatches(c.sent, c.pattern), c.matches) << c.sent << " / " << c.pattern;
}

// Rows are numbered in the order they are added. Brackets mark nodes that may be left out, and '#'
// marks a node that takes a numeric suffix.
TEST(ScpiTree, HeadersResolveWithOptionalNodesAndSuffixes) {
  CommandTree tree;
  tree.add("SOURce#:PATTern[:SELect]");             // 0
  tree.add("[SOURce#]:VOLTage[:LEVel][:AMPLitude]"); // 1
  tree.add("SYSTem:ERRor[:NEXT]");                   // 2
  tree.add("SYSTem:ERRor:COUNt");                    // 3
  tree.add("*IDN");                                  // 4
  struct Case {
    const char* sent;
    int row;  // -1: no row
    std::vector<unsigned> suffixes;
  };
  // suffixes holds one entry for each '#' node, and 1 where the suffix was omitted. "PATT" fails
  // because SOURce is required in row 0, while "VOLT" reaches row 1 because its SOURce is
  // optional.
  const std::vector<Case> cases = {
      {"SOUR2:PATT", 0, {2}},
      {"SOURCE:PATTERN:SELECT", 0, {1}},
      {"sour3:patt:sel", 0, {3}},
      {"PATT", -1, {}},
      {"SOUR:PATT:SEL:SEL", -1, {}},
      {"SOUR2:PATT2", -1, {}},  // PATTern takes no suffix
      {"VOLT", 1, {1}},
      {"SOUR4:VOLT:LEV:AMPL", 1, {4}},
      {"VOLT:AMPL", 1, {1}},
      {"SYST:ERR", 2, {}},
      {"SYST:ERR:NEXT", 2, {}},
      {"SYST:ERR:COUN", 3, {}},
      {"IDN", -1, {}},  // a common command only with its star
  };
  for (const Case& c : cases) {
    // The '?' is appended so that each bare header parses as a single query unit.
    const ParsedMessage message = parseMessage(std::string(c.sent) + "?");
    ASSERT_EQ(message.units.size(), 1u) << c.sent;
    const auto match = tree.find(message.units[0], {});
    if (c.row < 0) {
      EXPECT_FALSE(match) << c.sent;
      continue;
    }
    ASSERT_TRUE(match) << c.sent;
    EXPECT_EQ(match->row, static_cast<std::size_t>(c.row)) << c.sent;
    EXPECT_EQ(match->suffixes, c.suffixes) << c.sent;
  }
  // The same row 4 that "IDN?" failed to reach is found once the star is sent.
  ASSERT_TRUE(tree.find(parseMessage("*idn?").units.at(0), {}));
}

TEST(ScpiFormat, NumbersBlocksAndStrings) {
  EXPECT_EQ(formatNumber(0.0005), "0.0005");
  EXPECT_EQ(formatNumber(25000000), "25000000");
  // One third is printed to twelve significant digits.
  EXPECT_EQ(formatNumber(1.0 / 3.0), "0.333333333333");
  // NaN is sent as 9.91E+37, the SCPI convention for not-a-number.
  EXPECT_EQ(formatNumber(std::numeric_limits<double>::quiet_NaN()), "9.91E+37");
  EXPECT_EQ(definiteBlock("abc"), "#13abc");
  // A definite block is '#', the number of length digits, the length, then the data. For 1234
  // bytes that gives "#4" followed by "1234".
  EXPECT_EQ(definiteBlock(std::string(1234, 'x')).substr(0, 6), "#41234");
  EXPECT_EQ(definiteBlock(""), "#10");
  // An embedded double quote is doubled inside the surrounding double quotes.
  EXPECT_EQ(quoted("a\"b"), "\"a\"\"b\"");
}

}  // namespace
