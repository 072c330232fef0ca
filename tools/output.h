// Where a subcommand's results go: aligned "label:  value" lines for a
// person, or, with --json, one JSON document on stdout for a script.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kxbert::tools {

// Whether this run prints its results as one JSON document.
bool jsonOutput();
void setJsonOutput(bool json);

// The document a --json run prints once its subcommand succeeds.
nlohmann::json& jsonDocument();

// Prints the document of a --json run that succeeded; nothing otherwise, and
// nothing when it holds no result.
void printJsonDocument();

// One result: a "label:  text" line, or `value` under `key` (with the unit
// in the key, such as "line_rate_gbps") in the JSON document.
void report(std::string_view label, std::string_view text, const std::string& key, nlohmann::json value);

// The lines a setting command opens its report with: the board, and the
// channel it set when it set one.
void reportBoard(std::uint32_t boardId, std::optional<int> channel = std::nullopt);

// The JSON member a plain printField line becomes: the label in snake case
// ("board id" gives "board_id"), the text as a number when it is one.
std::string jsonKeyOf(std::string_view label);
nlohmann::json jsonValueOf(std::string_view text);

}  // namespace kxbert::tools
