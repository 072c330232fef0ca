// Decimal against the decQuad arithmetic test vectors, and the conversions
// the frequency planner leans on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "clock/decimal.h"

namespace kxbert {
void PrintTo(const Decimal& value, std::ostream* out) { *out << value.toText(); }
}  // namespace kxbert

namespace {

using kxbert::Decimal;

// ---------------------------------------------------------------------------
// decTest files: "id operation operand... -> result conditions..." lines,
// "keyword: value" directives that set the context for the lines after them,
// and "--" comments.

struct DecTestCase {
  int line = 0;
  std::string id;
  std::string operation;
  std::vector<std::string> operands;
  std::string result;
  std::vector<std::string> conditions;
  std::map<std::string, std::string> context;  // directives in force, lower-case keys
};

// The files have CRLF line ends.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Splits at blanks; a token in single or double quotes may hold blanks, and a
// doubled quote inside it stands for one. "--" outside quotes starts a comment.
std::vector<std::string> tokenize(const std::string& line) {
  std::vector<std::string> tokens;
  std::size_t i = 0;
  while (i < line.size()) {
    if (isBlank(line[i])) {
      ++i;
      continue;
    }
    if (line.compare(i, 2, "--") == 0) break;
    std::string token;
    if (line[i] == '\'' || line[i] == '"') {
      const char quote = line[i++];
      while (i < line.size()) {
        if (line[i] == quote && i + 1 < line.size() && line[i + 1] == quote) {
          token += quote;
          i += 2;
        } else if (line[i] == quote) {
          ++i;
          break;
        } else {
          token += line[i++];
        }
      }
    } else {
      while (i < line.size() && !isBlank(line[i])) token += line[i++];
    }
    tokens.push_back(token);
  }
  return tokens;
}

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::vector<DecTestCase> readDecTest(const std::filesystem::path& path) {
  std::vector<DecTestCase> cases;
  std::map<std::string, std::string> context;
  std::ifstream in(path);
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    const std::vector<std::string> tokens = tokenize(text);
    if (tokens.empty()) continue;
    if (tokens.size() == 2 && tokens[0].back() == ':') {
      context[lowerCase(tokens[0].substr(0, tokens[0].size() - 1))] = lowerCase(tokens[1]);
      continue;
    }
    DecTestCase c;
    c.line = line;
    c.id = tokens[0];
    c.operation = lowerCase(tokens.at(1));
    std::size_t i = 2;
    while (i < tokens.size() && tokens[i] != "->") c.operands.push_back(tokens[i++]);
    if (i + 1 >= tokens.size()) continue;  // not a test line
    c.result = tokens[i + 1];
    c.conditions.assign(tokens.begin() + static_cast<std::ptrdiff_t>(i) + 2, tokens.end());
    c.context = context;
    cases.push_back(c);
  }
  return cases;
}

bool isNaNText(const std::string& text) { return lowerCase(text).find("nan") != std::string::npos; }

bool hasCondition(const DecTestCase& c, const std::string& condition) {
  for (const std::string& found : c.conditions) {
    if (lowerCase(found) == lowerCase(condition)) return true;
  }
  return false;
}

// A NaN whose text carries more than the word (a payload or a signalling NaN),
// or the null operand '#'.
bool isUnofferedSpecial(const std::string& text) {
  if (text == "#") return true;
  std::string body = lowerCase(text);
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.erase(0, 1);
  if (body.rfind("snan", 0) == 0) return true;
  return body.rfind("nan", 0) == 0 && body != "nan";
}

// THE SKIP RULE. A case runs when the class offers everything it exercises,
// and is skipped otherwise:
//  - its context is decimal128 as the class has it: precision 34, rounding
//    half_even, exponent limits 6144/-6143, clamp 1, extended 1;
//  - its operation is one the class offers: add, subtract, multiply, divide,
//    compare, or toSci (text to number and back);
//  - no operand and no result is a signalling NaN, a NaN with a payload, or
//    the null operand '#'.
// The conditions column (Inexact, Overflow, Division_by_zero, ...) is never
// checked, because the class never reads the status flags; the result is.
bool classOffers(const DecTestCase& c) {
  static const std::map<std::string, std::string> kOfferedContext = {
      {"precision", "34"},     {"rounding", "half_even"},
      {"maxexponent", "6144"}, {"minexponent", "-6143"},
      {"clamp", "1"},          {"extended", "1"},
  };
  for (const auto& [key, value] : kOfferedContext) {
    const auto found = c.context.find(key);
    if (found == c.context.end() || found->second != value) return false;
  }
  for (const auto& [key, value] : c.context) {
    if (key != "version" && kOfferedContext.count(key) == 0) return false;
  }
  static const std::vector<std::string> kOfferedOperations = {"add",    "subtract", "multiply",
                                                              "divide", "compare",  "tosci"};
  if (std::find(kOfferedOperations.begin(), kOfferedOperations.end(), c.operation) ==
      kOfferedOperations.end()) {
    return false;
  }
  if (isUnofferedSpecial(c.result)) return false;
  for (const std::string& operand : c.operands) {
    if (isUnofferedSpecial(operand)) return false;
  }
  return true;
}

Decimal parse(const std::string& text) {
  const auto value = Decimal::fromText(text);
  if (!value)
    ADD_FAILURE() << "the class does not read the test vector's number \"" << text << "\"";
  return value.value_or(Decimal());
}

// Runs one case and says what went wrong, or nothing when it passed.
//
// HOW RESULTS ARE COMPARED: the expected text is read with fromText and both
// numbers are printed with toText, which keeps sign, coefficient and exponent
// ("1.20" and "1.2" differ, "-0" and "0" differ). Equal texts mean the same
// value in the same cohort. For toSci the printed text must equal the
// expected text itself; an expected Conversion_syntax means fromText must
// refuse the operand.
std::optional<std::string> runCase(const DecTestCase& c) {
  if (c.operation == "tosci") {
    const auto value = Decimal::fromText(c.operands.at(0));
    if (hasCondition(c, "Conversion_syntax")) {
      if (value) return "read as " + value->toText() + " instead of being refused";
      return std::nullopt;
    }
    if (!value) return std::string("refused");
    if (value->toText() != c.result) return "printed " + value->toText();
    return std::nullopt;
  }

  const Decimal a = parse(c.operands.at(0));
  const Decimal b = parse(c.operands.at(1));
  if (c.operation == "compare") {
    std::string got = "NaN";
    if (a < b) got = "-1";
    if (a == b) got = "0";
    if (a > b) got = "1";
    // The quiet operators must tell one story: exactly one of < == > holds
    // for numbers, none for a NaN.
    const bool consistent =
        (a != b) == !(a == b) && (a <= b) == (a < b || a == b) && (a >= b) == (a > b || a == b);
    if (!consistent) return std::string("inconsistent comparison operators");
    // A NaN operand makes the comparison unordered, whatever the NaN's sign.
    const std::string expected = isNaNText(c.result) ? "NaN" : c.result;
    if (got != expected) return "compared as " + got;
    return std::nullopt;
  }

  Decimal got;
  Decimal inPlace = a;
  if (c.operation == "add") {
    got = a + b;
    inPlace += b;
  } else if (c.operation == "subtract") {
    got = a - b;
    inPlace -= b;
  } else if (c.operation == "multiply") {
    got = a * b;
    inPlace *= b;
  } else {
    got = a / b;
    inPlace /= b;
  }
  const std::string expected = parse(c.result).toText();
  if (got.toText() != expected) return "gave " + got.toText() + ", expected " + expected;
  if (inPlace.toText() != expected) return "in place gave " + inPlace.toText();
  return std::nullopt;
}

class DecTestFile : public ::testing::TestWithParam<const char*> {};

TEST_P(DecTestFile, EveryOfferedCasePasses) {
  const std::filesystem::path folder(KXBERT_DECTEST_DIR);
  const std::filesystem::path file = folder / (std::string(GetParam()) + ".decTest");
  ASSERT_TRUE(std::filesystem::is_regular_file(file))
      << "decimal test vectors not found at " << file
      << ": the tests expect the shared/ folder (shared/testdata/dectest) beside the clone";

  int ran = 0;
  int passed = 0;
  int skipped = 0;
  for (const DecTestCase& c : readDecTest(file)) {
    if (!classOffers(c)) {
      ++skipped;
      continue;
    }
    ++ran;
    const auto failure = runCase(c);
    if (failure) {
      ADD_FAILURE() << GetParam() << ":" << c.line << " " << c.id << " " << c.operation << " "
                    << ::testing::PrintToString(c.operands) << " -> " << c.result << ": "
                    << *failure;
    } else {
      ++passed;
    }
  }
  std::printf("%s: %d cases ran, %d passed, %d skipped\n", GetParam(), ran, passed, skipped);
  EXPECT_GT(ran, 0);
}

INSTANTIATE_TEST_SUITE_P(DecQuad, DecTestFile,
                         ::testing::Values("dqAdd", "dqSubtract", "dqMultiply", "dqDivide",
                                           "dqCompare", "dqBase"),
                         [](const auto& info) { return std::string(info.param); });

// ---------------------------------------------------------------------------
// Conversions from and to binary doubles.

// The C library prints a double's exact binary value rounded half-even to the
// digits asked for: 34 significant digits is the reference for Decimal(double).
Decimal correctlyRounded(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%.33e", x);
  return *Decimal::fromText(text);
}

TEST(DecimalFromDouble, RoundsTheExactBinaryValueToThirtyFourDigits) {
  EXPECT_EQ(Decimal(0.1).toText(), "0.1000000000000000055511151231257827");
  EXPECT_EQ(Decimal(156.25), *Decimal::fromText("156.25"));
  EXPECT_EQ(Decimal(-0.0).toText().front(), '-');
  const double hard[] = {
      1.0 / 3.0,
      std::numeric_limits<double>::max(),
      std::numeric_limits<double>::min(),
      std::numeric_limits<double>::denorm_min(),
      -2.2250738585072009e-308,
      9007199254740993.0,
      0x1.fffffffffffffp-1,
  };
  for (double x : hard) {
    SCOPED_TRACE(x);
    EXPECT_EQ(Decimal(x), correctlyRounded(x));
  }
  // Exact binary values of 35 significant digits ending in 5 are ties at the
  // 34th digit and go to the even neighbour, down in the first case, up in
  // the second.
  EXPECT_EQ(Decimal(std::ldexp(270000000000001.0, -28)).toText(),  // ...1914062|5
            "1005828.380584720522165298461914062");
  EXPECT_EQ(Decimal(std::ldexp(270000000000003.0, -28)).toText(),  // ...742187|5
            "1005828.380584727972745895385742188");
}

TEST(DecimalFromDouble, SpreadOfBitPatternsMatchesTheExactReference) {
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  int checked = 0;
  for (int i = 0; i < 20000; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    double x;
    std::memcpy(&x, &state, sizeof x);
    if (!std::isfinite(x)) continue;
    ++checked;
    ASSERT_EQ(Decimal(x), correctlyRounded(x)) << std::hexfloat << x;
  }
  EXPECT_GT(checked, 19000);
}

TEST(DecimalToDouble, RoundsToTheNearestDoubleTiesToEven) {
  struct Case {
    const char* decimal;
    double expected;
  };
  const Case cases[] = {
      {"0.1", 0.1},
      {"9007199254740993", 9007199254740992.0},  // halfway: the even neighbour
      {"9007199254740995", 9007199254740996.0},
      {"9007199254740993.000000000000000001", 9007199254740994.0},
      {"156.25", 156.25},
      {"2.4703282292062327208828439643411068E-324",
       4.9406564584124654e-324},  // half the smallest subnormal, rounded up
      {"1E+309", std::numeric_limits<double>::infinity()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decimal);
    EXPECT_EQ(Decimal::fromText(c.decimal)->toDouble(), c.expected);
  }
  std::uint64_t state = 12345;
  for (int i = 0; i < 20000; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    char text[64];
    std::snprintf(text, sizeof text, "%llu.%llue%d",
                  static_cast<unsigned long long>(state % 10000000000000000u),
                  static_cast<unsigned long long>((state >> 20) % 1000000000000000000u),
                  static_cast<int>(state >> 54) - 512);
    ASSERT_EQ(Decimal::fromText(text)->toDouble(), std::strtod(text, nullptr)) << text;
  }
}

// ---------------------------------------------------------------------------
// Floor and ceiling conversions to 64-bit integers.

TEST(DecimalToInteger, FloorAndCeilingAreExactAtTheLimits) {
  struct Case {
    const char* decimal;
    std::int64_t floor;
    std::int64_t ceiling;
  };
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const Case cases[] = {
      {"2.5", 2, 3},
      {"-2.5", -3, -2},
      {"-0.0000000001", -1, 0},
      {"0.9999999999999999999999999999999999", 0, 1},
      {"-7", -7, -7},
      {"9223372036854775806.5", kMax - 1, kMax},
      {"9223372036854775807", kMax, kMax},
      {"-9223372036854775807.5", kMin, kMin + 1},
      {"-9223372036854775808", kMin, kMin},
      // Past the type: saturated.
      {"9223372036854775808", kMax, kMax},
      {"-9223372036854775808.5", kMin, kMin},
      {"1E+30", kMax, kMax},
      {"-Infinity", kMin, kMin},
      {"NaN", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decimal);
    const Decimal x = *Decimal::fromText(c.decimal);
    EXPECT_EQ(x.toInt64(true), c.floor);
    EXPECT_EQ(x.toInt64(false), c.ceiling);
  }
}

TEST(DecimalToInteger, UnsignedFloorAndCeilingAreExactAtTheLimits) {
  struct Case {
    const char* decimal;
    std::uint64_t floor;
    std::uint64_t ceiling;
  };
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const Case cases[] = {
      {"2.5", 2, 3},
      {"18446744073709551614.5", kMax - 1, kMax},
      {"18446744073709551615", kMax, kMax},
      {"9223372036854775808.25", 9223372036854775808u, 9223372036854775809u},
      {"18446744073709551616", kMax, kMax},  // 2^64: saturated
      {"-0.5", 0, 0},                        // below the type: 0
      {"NaN", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decimal);
    const Decimal x = *Decimal::fromText(c.decimal);
    EXPECT_EQ(x.toUInt64(true), c.floor);
    EXPECT_EQ(x.toUInt64(false), c.ceiling);
  }
}

TEST(DecimalConstruction, IntegersAreExact) {
  EXPECT_EQ(Decimal(std::numeric_limits<std::int64_t>::min()).toText(), "-9223372036854775808");
  EXPECT_EQ(Decimal(std::numeric_limits<std::uint64_t>::max()).toText(), "18446744073709551615");
  EXPECT_EQ(Decimal(std::numeric_limits<std::int32_t>::min()).toText(), "-2147483648");
  EXPECT_EQ(Decimal(std::numeric_limits<std::uint32_t>::max()).toText(), "4294967295");
}

TEST(DecimalText, RefusesWhatIsNotANumber) {
  for (const char* text : {"", " 1", "1 ", "0x10", "1e", "1e+", ".", "+", "1.2.3", "1_0", "sNaN",
                           "NaN12", "Infinit", "--1"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Decimal::fromText(text).has_value());
  }
}

}  // namespace
