// The stored channel settings the board keeps in its memory and a restore
// replays, by the numbers the board memory gives them, with the text and
// JSON key kxbert shows each under.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "board_facts.h"

namespace kxbert::tools {

struct StoredSettingRow {
  std::uint8_t number;
  const char* label;  // "output level"
  const char* key;    // "output_level_mv"
  const char* unit;   // " mV", or "" for a code
  bool whole;         // a code or a count: an integer in JSON where the memory holds one
};

// The board-wide settings a restore replays (kept under channel 0).
const std::vector<StoredSettingRow>& restoredBoardSettings();

// The settings a restore replays on each of its channels on this model; the
// user words only when the stored pattern is the user pattern.
std::vector<StoredSettingRow> restoredChannelSettings(const ModelFacts& model, bool userPattern);

// The stored value of a channel's setting; nothing when it cannot be read or
// is no number.
std::optional<double> storedSetting(int channel, std::uint8_t number);

// Whether a stored pattern value is the user pattern.
bool isUserPattern(std::optional<double> pattern);

// The JSON value of a stored setting: null when unread, an integer for a
// whole code or count, else the number.
nlohmann::json storedJson(std::optional<double> value, const StoredSettingRow& row);

// "300 mV", or "-" when nothing could be read.
std::string storedText(std::optional<double> value, const StoredSettingRow& row);

}  // namespace kxbert::tools
