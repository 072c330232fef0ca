/*
 * Keeps the run's output mode and JSON document in function-local statics shared by every caller.
 * report either prints a line or stores the value under its key. printJsonDocument prints the
 * stored document once, so setJsonOutput must run before the first report.
 */
#include "output.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <cstdio>

#include "common.h"

namespace kxbert::tools {
namespace {

bool& jsonFlag() {
  static bool json = false;
  return json;
}

}  // namespace

bool jsonOutput() { return jsonFlag(); }

void setJsonOutput(bool json) { jsonFlag() = json; }

nlohmann::json& jsonDocument() {
  static nlohmann::json document = nlohmann::json::object();
  return document;
}

void printJsonDocument() {
  if (!jsonOutput() || jsonDocument().empty()) return;
  fmt::print("{}\n", jsonDocument().dump(2));
  std::fflush(stdout);
}

void report(std::string_view label, std::string_view text, const std::string& key, nlohmann::json value) {
  if (jsonOutput()) {
    // A repeated key overwrites the earlier value.
    jsonDocument()[key] = std::move(value);
  } else {
    printField(label, text);
  }
}

void reportBoard(std::uint32_t boardId, std::optional<int> channel) {
  report("board id", fmt::format("{}", boardId), "board_id", boardId);
  if (channel) report("channel", fmt::format("{}", *channel), "channel", *channel);
}

// Runs of other characters collapse to one underscore, and leading and trailing ones are dropped:
// "Laser bias current (Channel 1)" gives "laser_bias_current_channel_1".
std::string jsonKeyOf(std::string_view label) {
  std::string key;
  for (const char c : label) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) {
      key += static_cast<char>(std::tolower(u));
    } else if (!key.empty() && key.back() != '_') {
      key += '_';
    }
  }
  while (!key.empty() && key.back() == '_') key.pop_back();
  return key;
}

// Tries an integer, then a double, each only if it consumes the whole text: "42" is an integer,
// "3.5" a double, and "7.500 mA" or an empty text stays a string.
nlohmann::json jsonValueOf(std::string_view text) {
  long long whole = 0;
  const auto [wholeEnd, wholeError] = std::from_chars(text.data(), text.data() + text.size(), whole);
  if (wholeError == std::errc() && wholeEnd == text.data() + text.size() && !text.empty()) return whole;
  double number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error == std::errc() && end == text.data() + text.size() && !text.empty()) return number;
  return std::string(text);
}

}  // namespace kxbert::tools
