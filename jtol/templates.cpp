/*
 * Reads jitter tolerance templates from the built-in text or a user's CSV into rising breakpoints,
 * and interpolates between them on log-log axes. Both parsers split the text into lines, strip #
 * comments and blanks, then split on words or on the comma; addPoint enforces positive, strictly
 * rising values for both formats. loadTemplate tries the built-in names first and falls back to a
 * file. Errors go to an optional string, prefixed with a 1-based line number that counts every
 * line, blank and comment ones included.
 */
#include "templates.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <utility>

namespace kxbert::jtol {
namespace {

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The line without its # comment, trimmed.
std::string_view content(std::string_view line) { return trimmed(line.substr(0, line.find('#'))); }

// A trailing newline adds no empty last line and an empty text gives no lines; a carriage return
// before the newline stays and is trimmed later.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> result;
  while (!text.empty()) {
    const auto end = text.find('\n');
    result.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return result;
}

// Splits on runs of spaces and tabs, so leading, trailing or doubled separators give no empty
// words.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> result;
  while (true) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return result;
    text.remove_prefix(first);
    const auto end = text.find_first_of(" \t");
    result.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return result;
    text.remove_prefix(end);
  }
}

std::optional<double> numberOf(std::string_view text) {
  text = trimmed(text);
  double value = 0;
  // The whole trimmed text must be the number, so "10k" or "1e6 Hz" is refused, and the finiteness
  // check refuses infinities and NaN.
  const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (problem != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Hz, or fb/N: the baud rate over N.
std::optional<double> frequencyOf(std::string_view text, double baudGbps) {
  if (text.starts_with("fb/")) {
    const auto divisor = numberOf(text.substr(3));
    if (!divisor || !(*divisor > 0)) return std::nullopt;
    // With baudGbps 25, fb/2500 is 25e9 / 2500 = 10 MHz; a zero, negative or non-numeric divisor
    // is refused.
    return baudGbps * 1e9 / *divisor;
  }
  return numberOf(text);
}

std::string lineError(std::size_t number, std::string_view why) {
  return "line " + std::to_string(number) + ": " + std::string(why);
}

// Frequencies must rise and both figures be above 0.
bool addPoint(JtolTemplate& result, TemplatePoint point, std::size_t lineNumber, std::string* error) {
  if (!(point.frequencyHz > 0) || !(point.amplitudeUi > 0)) {
    if (error) *error = lineError(lineNumber, "frequency and amplitude must be numbers above 0");
    return false;
  }
  // Equal frequencies are refused too; strictly rising points keep the interpolation's log of each
  // ratio non-zero.
  if (!result.points.empty() && !(point.frequencyHz > result.points.back().frequencyHz)) {
    if (error) *error = lineError(lineNumber, "frequencies must rise from one line to the next");
    return false;
  }
  result.points.push_back(point);
  return true;
}

}  // namespace

double JtolTemplate::amplitudeUiAt(double frequencyHz) const {
  if (points.empty()) return 0;
  if (frequencyHz <= points.front().frequencyHz) return points.front().amplitudeUi;
  if (frequencyHz >= points.back().frequencyHz) return points.back().amplitudeUi;
  // Finds the first breakpoint at or above the frequency and interpolates in log space: between
  // (1e5 Hz, 10 UI) and (1e7 Hz, 0.1 UI), 1e6 Hz has share 0.5 and gives 10 * 0.01^0.5 = 1 UI.
  for (std::size_t i = 1; i < points.size(); ++i) {
    const TemplatePoint& low = points[i - 1];
    const TemplatePoint& high = points[i];
    if (frequencyHz > high.frequencyHz) continue;
    const double share = std::log(frequencyHz / low.frequencyHz) / std::log(high.frequencyHz / low.frequencyHz);
    return low.amplitudeUi * std::pow(high.amplitudeUi / low.amplitudeUi, share);
  }
  return points.back().amplitudeUi;
}

std::vector<std::string> templateNames(std::string_view text) {
  std::vector<std::string> names;
  for (const auto line : lines(text)) {
    const auto fields = words(content(line));
    if (fields.empty()) continue;
    const std::string name(fields.front());
    // Only consecutive repeats collapse; a name used again after another name is listed twice.
    if (names.empty() || names.back() != name) names.push_back(name);
  }
  return names;
}

std::optional<JtolTemplate> parseTemplate(std::string_view text, std::string_view name, double baudGbps,
                                          std::string* error) {
  JtolTemplate result{.name = std::string(name), .points = {}};
  std::size_t number = 0;
  for (const auto line : lines(text)) {
    ++number;
    const auto fields = words(content(line));
    // Lines of other templates are skipped, so one text can hold many; a line of this name needs
    // exactly three words.
    if (fields.empty() || fields.front() != name) continue;
    const auto frequency = fields.size() == 3 ? frequencyOf(fields[1], baudGbps) : std::nullopt;
    const auto amplitude = fields.size() == 3 ? numberOf(fields[2]) : std::nullopt;
    if (!frequency || !amplitude) {
      if (error) *error = lineError(number, "expected NAME FREQUENCY AMPLITUDE (Hz or fb/N, UI peak-to-peak)");
      return std::nullopt;
    }
    if (!addPoint(result, {*frequency, *amplitude}, number, error)) return std::nullopt;
  }
  // No line carried this name, so the name is unknown.
  if (result.points.empty()) {
    if (error) *error = "no template named " + std::string(name);
    return std::nullopt;
  }
  return result;
}

std::optional<JtolTemplate> parseTemplateCsv(std::string_view text, std::string name, std::string* error) {
  JtolTemplate result{.name = std::move(name), .points = {}};
  std::size_t number = 0;
  bool headerAllowed = true;
  for (const auto line : lines(text)) {
    ++number;
    const auto row = content(line);
    if (row.empty()) continue;
    const auto comma = row.find(',');
    // Only the first comma splits, so a third column makes the amplitude fail to parse.
    const auto frequency = comma == std::string_view::npos ? std::nullopt : numberOf(row.substr(0, comma));
    const auto amplitude = comma == std::string_view::npos ? std::nullopt : numberOf(row.substr(comma + 1));
    if (!frequency || !amplitude) {
      // The first line may name the columns.
      if (std::exchange(headerAllowed, false) && row.find_first_of("0123456789") == std::string_view::npos) continue;
      if (error) *error = lineError(number, "expected frequency_hz,amplitude_ui (two numbers)");
      return std::nullopt;
    }
    // A good row also ends the chance of a header, so a word-only line after data is an error; the
    // exchange above does the same after the first bad row.
    headerAllowed = false;
    if (!addPoint(result, {*frequency, *amplitude}, number, error)) return std::nullopt;
  }
  if (result.points.empty()) {
    if (error) *error = "no points in the template";
    return std::nullopt;
  }
  return result;
}

std::optional<JtolTemplate> loadTemplate(const std::string& nameOrFile, double baudGbps, std::string* error) {
  const std::string_view builtIn = builtInTemplateText();
  // Built-in names win over a file of the same name.
  for (const auto& name : templateNames(builtIn)) {
    if (name == nameOrFile) return parseTemplate(builtIn, name, baudGbps, error);
  }
  std::ifstream in(nameOrFile, std::ios::binary);
  if (!in) {
    if (error) {
      std::string known;
      for (const auto& name : templateNames(builtIn)) known += (known.empty() ? "" : ", ") + name;
      *error = "no template named " + nameOrFile + " (built in: " + known + ") and no file of that name";
    }
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::string why;
  // The file's path becomes the template's name, and the parser's reason is prefixed with it.
  auto parsed = parseTemplateCsv(text.str(), nameOrFile, &why);
  if (!parsed && error) *error = nameOrFile + ": " + why;
  return parsed;
}

}  // namespace kxbert::jtol
