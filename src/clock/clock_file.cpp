#include "clock/clock_file.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <locale>
#include <sstream>

namespace kxbert::clockfile {
namespace {

// A decimal number at the start of `text`, truncated toward zero. `end`
// receives how many characters it took.
std::optional<std::int64_t> leadingNumber(const std::string& text, std::size_t& end) {
  const char* begin = text.c_str();
  // strtod would skip leading white space and accept "inf", "nan" and hex;
  // a field is a plain decimal number.
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-' || text[0] == '+' ||
                        text[0] == '.')) {
    return std::nullopt;
  }
  if (text.size() > 1 && (text[1] == 'x' || text[1] == 'X')) return std::nullopt;
  char* stop = nullptr;
  errno = 0;
  const double value = std::strtod(begin, &stop);
  if (stop == begin || errno == ERANGE || !std::isfinite(value) || std::fabs(value) >= 9.2e18) return std::nullopt;
  end = static_cast<std::size_t>(stop - begin);
  return static_cast<std::int64_t>(std::trunc(value));
}

bool onlyLineEnd(const std::string& rest) {
  for (char c : rest) {
    if (c != '\r' && c != ' ' && c != '\t') return false;
  }
  return true;
}

// Reads one line without its "\n" (and a "\r" before it). False at the end
// of the file or for a line too long to be a clock-file line.
enum class LineRead { line, end, tooLong };
LineRead readLine(std::istream& in, std::string& line) {
  if (!std::getline(in, line)) return LineRead::end;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line.size() > kMaxLineLength ? LineRead::tooLong : LineRead::line;
}

std::optional<std::int64_t> headerNumber(const std::string& line) {
  std::size_t end = 0;
  const auto number = leadingNumber(line, end);
  if (!number || !onlyLineEnd(line.substr(end))) return std::nullopt;
  return number;
}

}  // namespace

std::string rateText(double lineRateGbps) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text.precision(10);
  text << lineRateGbps;
  return text.str();
}

std::string fileName(const std::string& directory, double lineRateGbps) {
  return directory + rateText(lineRateGbps) + ".clk";
}

std::string fileName(const std::string& directory, double rateA, double rateB) {
  return directory + rateText(rateA) + "_" + rateText(rateB) + ".clk";
}

std::optional<double> patternClockDivider(double lineRateGbps, bool revisionOne) {
  if (lineRateGbps < 3.0) return 16.0;
  if (lineRateGbps > 3.0 && lineRateGbps <= 5.0) return 32.0;
  if (lineRateGbps > 5.0 && lineRateGbps <= 15.0) return 64.0;
  if (lineRateGbps > 15.0 && lineRateGbps <= 16.0) return revisionOne ? 64.0 : 100.0;
  if (lineRateGbps > 16.0 && lineRateGbps < 32.0) return 100.0;
  return std::nullopt;
}

std::optional<ClockPair> parsePairLine(const std::string& line, bool commaRequired) {
  std::size_t firstEnd = 0;
  const auto reg = leadingNumber(line, firstEnd);
  if (!reg || firstEnd >= line.size()) return std::nullopt;
  if (commaRequired && line[firstEnd] != ',') return std::nullopt;
  const std::string second = line.substr(firstEnd + 1);
  std::size_t secondEnd = 0;
  const auto value = leadingNumber(second, secondEnd);
  if (!value || !onlyLineEnd(second.substr(secondEnd))) return std::nullopt;
  // The chip's register numbers and values are 16-bit.
  return ClockPair{static_cast<std::uint16_t>(*reg & 0xFFFF), static_cast<std::uint16_t>(*value & 0xFFFF)};
}

std::optional<ClockFile> readFixedCount(const std::string& path, Header header, std::size_t pairCount) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  ClockFile file;
  std::string line;
  if (header == Header::present) {
    if (readLine(in, line) != LineRead::line) return std::nullopt;
    file.header = headerNumber(line);
  }
  file.pairs.reserve(pairCount);
  while (file.pairs.size() < pairCount) {
    if (readLine(in, line) != LineRead::line) return std::nullopt;
    const auto pair = parsePairLine(line, false);
    if (!pair) return std::nullopt;
    file.pairs.push_back(*pair);
  }
  return file;
}

std::optional<ClockFile> readToEnd(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  ClockFile file;
  std::string line;
  switch (readLine(in, line)) {
    case LineRead::tooLong:
      return std::nullopt;
    case LineRead::end:
      return file;
    case LineRead::line:
      file.header = headerNumber(line);
      break;
  }
  for (;;) {
    const LineRead read = readLine(in, line);
    if (read == LineRead::tooLong) return std::nullopt;
    if (read == LineRead::end) return file;
    // A line with no second field ends the pairs: a blank line, a line
    // without a comma, or one with nothing after it.
    const std::size_t comma = line.find(',');
    if (comma == std::string::npos || onlyLineEnd(line.substr(comma + 1))) return file;
    const auto pair = parsePairLine(line, true);
    if (!pair) return std::nullopt;
    file.pairs.push_back(*pair);
  }
}

bool writeGenerated(const std::string& path, std::span<const ClockPair> pairs) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out << kGeneratedHeader << '\n';
  for (const ClockPair& pair : pairs) out << pair.reg << ',' << pair.value << '\n';
  return static_cast<bool>(out.flush());
}

}  // namespace kxbert::clockfile
