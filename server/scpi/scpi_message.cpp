/*
 * Splits a byte stream into SCPI program messages and parses each into program units.
 * findMessageEnd scans for the terminating LF while skipping quoted strings and definite-length
 * blocks. parseMessage strips the LF and a CR and hands the text to Parser, a single-pass cursor
 * that reads headers, then parameters of four kinds, and stops at the first fault, recording its
 * code. The read helpers then convert a Parameter into the value a handler wants, and the
 * formatting functions build responses in the forms clients parse back.
 */
#include "scpi/scpi_message.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kxbertd::scpi {

namespace {

// One cap serves header mnemonics, character parameters and unit suffixes; a thirteenth letter
// gives -112.
constexpr std::size_t maxMnemonicLetters = 12;

bool isLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// LF is not a space here: it ends messages and is stripped before parsing.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// Reads a definite-length block header at text[at] == '#': the index just
// past the block, or nothing when the header is not (yet) a valid one.
// For #0 (indefinite) the block runs to the end of the text.
std::optional<std::size_t> blockEnd(std::string_view text, std::size_t at, bool& indefinite) {
  indefinite = false;
  // The '#' and one digit must both be present; with less, the header has not arrived.
  if (at + 1 >= text.size()) return std::nullopt;
  const char d = text[at + 1];
  if (d == '0') {
    indefinite = true;
    return text.size();
  }
  if (d < '1' || d > '9') return std::nullopt;
  // The digit counts the length digits: "#3100" has three length digits and a length of 100, so
  // the block ends at at + 2 + 3 + 100.
  const std::size_t digits = static_cast<std::size_t>(d - '0');
  if (at + 2 + digits > text.size()) return std::nullopt;
  std::size_t length = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const char c = text[at + 2 + i];
    if (!isDigit(c)) return std::nullopt;
    length = length * 10 + static_cast<std::size_t>(c - '0');
    // Checked after each digit, so a long run of length digits stops before the size_t can
    // overflow.
    if (length > maxMessageBytes) return std::nullopt;
  }
  const std::size_t end = at + 2 + digits + length;
  // The header is well formed but not all of the bytes are present yet.
  if (end > text.size()) return std::nullopt;
  return end;
}

// Keeps its position in at_, and on a fault the code and detail in error_ and detail_. Each parse
// method advances at_ past what it consumed and returns false after fail(), so callers only pass
// the failure up.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  ParsedMessage run() {
    ParsedMessage result;
    skipSpace();
    // An empty or all-space message yields no units and no error.
    if (atEnd()) return result;
    for (;;) {
      ProgramUnit unit;
      if (!parseUnit(unit)) {
        result.error = error_;
        result.detail = detail_;
        return result;
      }
      result.units.push_back(std::move(unit));
      skipSpace();
      if (atEnd()) return result;
      if (peek() != ';') {
        // A unit parsed cleanly but something other than ';' follows it, such as a second header
        // after spaces.
        result.error = ErrorCode::invalidSeparator;
        return result;
      }
      ++at_;
      skipSpace();
      if (atEnd()) return result;  // a trailing ';' ends the message
    }
  }

 private:
  bool atEnd() const { return at_ >= text_.size(); }
  char peek() const { return text_[at_]; }
  void skipSpace() {
    while (!atEnd() && isSpace(peek())) ++at_;
  }
  bool fail(ErrorCode code, std::string detail = {}) {
    error_ = code;
    detail_ = std::move(detail);
    return false;
  }

  bool parseMnemonic(Mnemonic& mnemonic) {
    // Every header node must start with a letter; a bare ':' or '*' with nothing after it lands
    // here.
    if (atEnd() || !isLetter(peek())) return fail(ErrorCode::commandError, "header expected");
    std::size_t letters = 0;
    while (!atEnd() && (isLetter(peek()) || peek() == '_')) {
      mnemonic.name += peek();
      ++at_;
      ++letters;
    }
    // Underscores count toward the twelve letters.
    if (letters > maxMnemonicLetters) return fail(ErrorCode::programMnemonicTooLong);
    if (!atEnd() && isDigit(peek())) {
      unsigned long suffix = 0;
      std::size_t digits = 0;
      while (!atEnd() && isDigit(peek())) {
        suffix = suffix * 10 + static_cast<unsigned long>(peek() - '0');
        ++at_;
        // At most nine digits, so the suffix fits an unsigned: 999999999 is below 2^32.
        if (++digits > 9) return fail(ErrorCode::headerSuffixOutOfRange);
      }
      mnemonic.suffix = static_cast<unsigned>(suffix);
    }
    // Rejects "CHAN1A": letters may only come before the numeric suffix.
    if (!atEnd() && (isLetter(peek()) || peek() == '_')) return fail(ErrorCode::syntaxError, "letters after a suffix");
    return true;
  }

  bool parseUnit(ProgramUnit& unit) {
    // A common command has exactly one node and no colon path; "*RST:X" then fails below with a
    // header separator error.
    if (peek() == '*') {
      unit.common = true;
      ++at_;
      Mnemonic mnemonic;
      if (!parseMnemonic(mnemonic)) return false;
      unit.header.push_back(std::move(mnemonic));
    } else {
      if (peek() == ':') {
        unit.absolute = true;
        ++at_;
      }
      for (;;) {
        Mnemonic mnemonic;
        if (!parseMnemonic(mnemonic)) return false;
        unit.header.push_back(std::move(mnemonic));
        // Each ':' starts another node, so "SOUR:FREQ" yields two mnemonics; a trailing ':' fails
        // in parseMnemonic.
        if (atEnd() || peek() != ':') break;
        ++at_;
      }
    }
    if (!atEnd() && peek() == '?') {
      unit.query = true;
      ++at_;
    }
    if (atEnd() || peek() == ';') return true;
    // After the header and an optional '?', only the end, ';' or whitespace may follow.
    if (!isSpace(peek())) {
      if (std::isprint(static_cast<unsigned char>(peek())) == 0) return fail(ErrorCode::invalidCharacter);
      return fail(ErrorCode::headerSeparatorError);
    }
    skipSpace();
    if (atEnd() || peek() == ';') return true;
    for (;;) {
      Parameter parameter;
      if (!parseParameter(parameter)) return false;
      unit.parameters.push_back(std::move(parameter));
      skipSpace();
      if (atEnd() || peek() == ';') return true;
      if (peek() != ',') return fail(ErrorCode::invalidSeparator);
      ++at_;
      skipSpace();
      // Catches "A,,B" and "A,": a comma promises another parameter.
      if (atEnd() || peek() == ';' || peek() == ',') return fail(ErrorCode::missingParameter);
    }
  }

  bool parseParameter(Parameter& parameter) {
    const char c = peek();
    // Strings, #-prefixed data, mnemonics and numbers are told apart by their first character
    // alone.
    if (c == '"' || c == '\'') return parseString(parameter);
    if (c == '#') return parseHash(parameter);
    if (isLetter(c)) {
      parameter.kind = Parameter::Kind::character;
      while (!atEnd() && (std::isalnum(static_cast<unsigned char>(peek())) || peek() == '_')) parameter.text += peek(), ++at_;
      if (parameter.text.size() > maxMnemonicLetters) return fail(ErrorCode::programMnemonicTooLong);
      return true;
    }
    if (isDigit(c) || c == '+' || c == '-' || c == '.') return parseNumber(parameter);
    if (std::isprint(static_cast<unsigned char>(c)) == 0) return fail(ErrorCode::invalidCharacter);
    return fail(ErrorCode::syntaxError);
  }

  bool parseString(Parameter& parameter) {
    const char quote = peek();
    parameter.kind = Parameter::Kind::string;
    ++at_;
    for (;;) {
      if (atEnd()) return fail(ErrorCode::invalidStringData, "unterminated string");
      const char c = peek();
      ++at_;
      if (c == quote) {
        // A doubled quote stands for one quote character, so 'it''s' reads as it's; the other
        // quote character is plain data inside.
        if (!atEnd() && peek() == quote) {
          parameter.text += quote;
          ++at_;
          continue;
        }
        return true;
      }
      parameter.text += c;
    }
  }

  bool parseHash(Parameter& parameter) {
    // The letter after '#' selects non-decimal numeric data; otherwise the '#' must start a block,
    // whose digits 1 to 9 never collide with H, B or Q.
    if (at_ + 1 < text_.size()) {
      const char base = upper(text_[at_ + 1]);
      if (base == 'H' || base == 'B' || base == 'Q') return parseNondecimal(parameter, base);
    }
    bool indefinite = false;
    const auto end = blockEnd(text_, at_, indefinite);
    if (!end) return fail(ErrorCode::invalidBlockData);
    parameter.kind = Parameter::Kind::block;
    // Skips the header: for #0 just "#0", for "#3100" the five header characters.
    const std::size_t start = indefinite ? at_ + 2 : at_ + 2 + static_cast<std::size_t>(text_[at_ + 1] - '0');
    parameter.text = std::string(text_.substr(start, *end - start));
    at_ = *end;
    return true;
  }

  bool parseNondecimal(Parameter& parameter, char base) {
    // Q is octal.
    const unsigned radix = base == 'H' ? 16 : base == 'B' ? 2 : 8;
    at_ += 2;
    unsigned long long value = 0;
    std::size_t digits = 0;
    while (!atEnd() && std::isalnum(static_cast<unsigned char>(peek()))) {
      const char c = upper(peek());
      const unsigned digit = isDigit(c) ? static_cast<unsigned>(c - '0') : static_cast<unsigned>(c - 'A' + 10);
      if (digit >= radix) return fail(ErrorCode::syntaxError, "digit out of its base");
      // Checked before multiplying: any value up to 2^60 - 1, times 16 plus 15, stays within 64
      // bits whatever the radix.
      if (value > (~0ULL >> 4)) return fail(ErrorCode::dataOutOfRange);
      value = value * radix + digit;
      ++digits;
      ++at_;
    }
    if (digits == 0) return fail(ErrorCode::syntaxError, "no digits");
    parameter.kind = Parameter::Kind::numeric;
    // The exact integer is kept as decimal text because the double may round values above 2^53;
    // readBitPattern reads the text.
    parameter.text = std::to_string(value);
    parameter.value = static_cast<double>(value);
    parameter.radix = radix;
    return true;
  }

  bool parseNumber(Parameter& parameter) {
    const std::size_t start = at_;
    if (peek() == '+' || peek() == '-') ++at_;
    std::size_t mantissaDigits = 0;
    while (!atEnd() && isDigit(peek())) ++at_, ++mantissaDigits;
    if (!atEnd() && peek() == '.') {
      ++at_;
      while (!atEnd() && isDigit(peek())) ++at_, ++mantissaDigits;
    }
    if (mantissaDigits == 0) return fail(ErrorCode::syntaxError, "number expected");
    std::size_t afterMantissa = at_;
    // An exponent: E, an optional sign and digits. "E" alone would be a
    // suffix's first letter only if no digits follow it.
    std::size_t probe = at_;
    while (probe < text_.size() && isSpace(text_[probe])) ++probe;
    // Spaces are allowed around the E: "1 E 3" and "1e-3" both read as exponents, the first stored
    // as "1E3" once spaces are dropped.
    if (probe < text_.size() && upper(text_[probe]) == 'E') {
      std::size_t digitsAt = probe + 1;
      while (digitsAt < text_.size() && isSpace(text_[digitsAt])) ++digitsAt;
      if (digitsAt < text_.size() && (text_[digitsAt] == '+' || text_[digitsAt] == '-')) ++digitsAt;
      // Without digits after it, the E is left in place and becomes the start of a unit: "5 EXT"
      // gives 5 with unit EXT.
      if (digitsAt < text_.size() && isDigit(text_[digitsAt])) {
        at_ = digitsAt;
        while (!atEnd() && isDigit(peek())) ++at_;
        afterMantissa = at_;
      }
    }
    std::string number;
    for (std::size_t i = start; i < afterMantissa; ++i)
      if (!isSpace(text_[i])) number += text_[i];
    parameter.kind = Parameter::Kind::numeric;
    parameter.text = number;
    char* end = nullptr;
    parameter.value = std::strtod(parameter.text.c_str(), &end);
    // strtod must consume the whole collected text and give a finite value; "1e999" overflows to
    // infinity and gives -222.
    if (end == nullptr || *end != '\0' || !std::isfinite(parameter.value)) return fail(ErrorCode::dataOutOfRange);
    // A suffix unit, possibly after spaces: "10 MHZ", "2.5GHz".
    std::size_t suffixAt = at_;
    while (suffixAt < text_.size() && isSpace(text_[suffixAt])) ++suffixAt;
    if (suffixAt < text_.size() && isLetter(text_[suffixAt])) {
      at_ = suffixAt;
      while (!atEnd() && (isLetter(peek()) || peek() == '/')) parameter.unit += upper(peek()), ++at_;
      if (parameter.unit.size() > maxMnemonicLetters) return fail(ErrorCode::programMnemonicTooLong);
    }
    // A number must be followed by a space, ',', ';' or the end; letters were already taken as a
    // unit, so "12)" fails here.
    if (!atEnd() && !isSpace(peek()) && peek() != ',' && peek() != ';')
      return fail(ErrorCode::syntaxError, "unexpected character in number");
    return true;
  }

  // A view into the caller's message, so that text must outlive the Parser.
  std::string_view text_;
  std::size_t at_ = 0;
  ErrorCode error_ = ErrorCode::none;
  std::string detail_;
};

}  // namespace

std::optional<std::size_t> findMessageEnd(std::string_view buffer) {
  std::size_t at = 0;
  bool inString = false;
  char quote = 0;
  while (at < buffer.size()) {
    const char c = buffer[at];
    if (inString) {
      if (c == quote) inString = false;
      else if (c == '\n') return at;  // an LF ends the message; the parser reports the open string
      ++at;
      continue;
    }
    if (c == '\n') return at;
    if (c == '"' || c == '\'') {
      inString = true;
      quote = c;
      ++at;
      continue;
    }
    // Only #1 to #9 start a block here; "#0" falls through, so its indefinite block ends at the
    // next LF like any other text.
    if (c == '#' && at + 1 < buffer.size() && buffer[at + 1] >= '1' && buffer[at + 1] <= '9') {
      // A block whose header is complete is skipped whole; one whose header
      // or bytes have not all arrived leaves the message incomplete, unless
      // its header is no block header at all.
      const std::size_t digits = static_cast<std::size_t>(buffer[at + 1] - '0');
      bool indefinite = false;
      bool headerDigits = true;
      for (std::size_t i = 0; i < digits && at + 2 + i < buffer.size(); ++i)
        headerDigits = headerDigits && isDigit(buffer[at + 2 + i]);
      // A non-digit among the length digits, as in "#2AB", means this is no block header, so
      // scanning continues past the '#'.
      if (!headerDigits) {
        ++at;
        continue;
      }
      // Length digits are still arriving.
      if (at + 2 + digits > buffer.size()) return std::nullopt;
      const auto end = blockEnd(buffer, at, indefinite);
      if (!end) {
        // Either the bytes are still coming, or the length is beyond what
        // we take: the caller discards a message past maxMessageBytes.
        return std::nullopt;
      }
      // Jumps past the block's bytes so that an LF inside them is not taken as the end.
      at = *end;
      continue;
    }
    ++at;
  }
  // No LF yet, so the caller waits for more bytes.
  return std::nullopt;
}

ParsedMessage parseMessage(std::string_view message) {
  // Removes the LF, then a CR, in that order, so "...\r\n" and "...\n" parse the same.
  if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  if (!message.empty() && message.back() == '\r') message.remove_suffix(1);
  return Parser(message).run();
}

ErrorCode readNumber(const Parameter& parameter, double& value) {
  if (parameter.kind != Parameter::Kind::numeric) return ErrorCode::dataTypeError;
  value = parameter.value;
  return ErrorCode::none;
}

ErrorCode readInteger(const Parameter& parameter, long long& value) {
  if (parameter.kind != Parameter::Kind::numeric) return ErrorCode::dataTypeError;
  // Limited to ±9e15, below 2^53, where every integer is exact in a double, so llround cannot
  // overflow; NaN fails this test too.
  if (!(parameter.value >= -9.0e15 && parameter.value <= 9.0e15)) return ErrorCode::dataOutOfRange;
  value = std::llround(parameter.value);
  return ErrorCode::none;
}

ErrorCode readBoolean(const Parameter& parameter, bool& value) {
  if (parameter.kind == Parameter::Kind::numeric) {
    // Any number that rounds to nonzero is true: 0.4 is false, 0.6 is true.
    value = std::llround(parameter.value) != 0;
    return ErrorCode::none;
  }
  if (parameter.kind != Parameter::Kind::character) return ErrorCode::dataTypeError;
  if (matchesKeyword(parameter, "ON")) {
    value = true;
    return ErrorCode::none;
  }
  if (matchesKeyword(parameter, "OFF")) {
    value = false;
    return ErrorCode::none;
  }
  return ErrorCode::illegalParameterValue;
}

ErrorCode readBitPattern(const Parameter& parameter, unsigned bits, std::uint64_t& value) {
  // An all-ones mask of the given width: bits 8 gives 255, and 64 or more avoids a shift by 64.
  const std::uint64_t largest = bits >= 64 ? ~0ULL : (1ULL << bits) - 1;
  if (parameter.kind == Parameter::Kind::block) return ErrorCode::dataTypeError;
  if (parameter.kind == Parameter::Kind::numeric) {
    if (parameter.radix == 10) return ErrorCode::illegalParameterValue;
    // The parser kept the value's exact digits; the double may have rounded.
    const std::uint64_t exact = std::strtoull(parameter.text.c_str(), nullptr, 10);
    if (exact > largest) return ErrorCode::dataOutOfRange;
    value = exact;
    return ErrorCode::none;
  }
  if (parameter.kind != Parameter::Kind::string) return ErrorCode::illegalParameterValue;
  std::string_view digits = parameter.text;
  // The prefix is dropped only when digits follow it: "0x" alone stays and is rejected for its x.
  if (digits.size() > 2 && digits[0] == '0' && upper(digits[1]) == 'X') digits.remove_prefix(2);
  if (digits.empty() || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
    return ErrorCode::illegalParameterValue;
  std::uint64_t result = 0;
  for (const char c : digits) {
    const char u = upper(c);
    const unsigned digit = isDigit(u) ? static_cast<unsigned>(u - '0') : static_cast<unsigned>(u - 'A' + 10);
    // Leading zeros widen nothing; a digit that carries past the width does.
    if (result > (largest >> 4)) return ErrorCode::dataOutOfRange;
    // With bits 8, "1FF" stops at its third digit, since 31 exceeds 255 >> 4 = 15; "00FF" passes.
    result = result << 4 | digit;
    // This catches a width that is not a multiple of four: bits 2 and "F" gives 15, above 3.
    if (result > largest) return ErrorCode::dataOutOfRange;
  }
  value = result;
  return ErrorCode::none;
}

bool mnemonicMatches(std::string_view sent, std::string_view pattern) {
  std::size_t shortLength = 0;
  while (shortLength < pattern.size() && !std::islower(static_cast<unsigned char>(pattern[shortLength]))) ++shortLength;
  auto equalIgnoringCase = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (upper(a[i]) != upper(b[i])) return false;
    return true;
  };
  // A pattern with no lowercase letters has the same short and long form.
  return equalIgnoringCase(sent, pattern) || equalIgnoringCase(sent, pattern.substr(0, shortLength));
}

bool matchesKeyword(const Parameter& parameter, std::string_view pattern) {
  // Strings and numbers never match a keyword, not even "ON" in quotes.
  return parameter.kind == Parameter::Kind::character && mnemonicMatches(parameter.text, pattern);
}

std::string formatNumber(double value) {
  if (std::isnan(value)) return "9.91E+37";  // SCPI's not-a-number
  // Positive and negative infinity map to SCPI's signed infinity values.
  if (std::isinf(value)) return value > 0 ? "9.9E+37" : "-9.9E+37";
  char text[40];
  // Twelve significant digits, switching to exponent form for large or small magnitudes: 1e-5
  // prints as 1e-05.
  std::snprintf(text, sizeof text, "%.12g", value);
  return text;
}

std::string definiteBlock(std::string_view bytes) {
  const std::string length = std::to_string(bytes.size());
  // The first digit counts the length digits: 300 bytes give "#3300".
  std::string block = "#" + std::to_string(length.size()) + length;
  block.append(bytes);
  return block;
}

std::string quoted(std::string_view text) {
  std::string result = "\"";
  for (char c : text) {
    // Only the double quote is doubled: a"b becomes "a""b".
    if (c == '"') result += '"';
    result += c;
  }
  return result + '"';
}

}  // namespace kxbertd::scpi
