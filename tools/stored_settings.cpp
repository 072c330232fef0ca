/*
 * Lists the stored settings a restore replays and turns each value read from board memory into
 * JSON or text. Each row pairs a memory number with a label, JSON key, unit and whether the value
 * is a whole code. restoredChannelSettings picks rows by model facts and by the user-pattern flag,
 * so a caller reads the pattern row first, passes isUserPattern of it, and then reads the listed
 * rows with storedSetting.
 */
#include "stored_settings.h"

#include <KXBert_API.h>
#include <fmt/format.h>

#include <cmath>

#include "common.h"
#include "exports.h"

namespace kxbert::tools {
namespace {

// The stored pattern value that marks the user pattern; isUserPattern compares against it exactly.
constexpr double kUserPatternCode = 5.0;

const StoredSettingRow kClockSource{0, "clock source", "clock_source", "", true};
const StoredSettingRow kLineRate{1, "line rate", "line_rate_gbps", " Gb/s", false};
const StoredSettingRow kClockOutput{2, "clock output selection", "clock_output_selection", "", true};

const StoredSettingRow kPattern{5, "pattern", "pattern", "", true};
const StoredSettingRow kInvert{8, "pattern invert", "pattern_invert", "", true};
const StoredSettingRow kOption1{10, "pattern option 1", "pattern_option_1", "", true};
const StoredSettingRow kOption2{11, "pattern option 2", "pattern_option_2", "", true};
// Listed before kUserWord in channel lists, so on two-word models the first word comes first.
const StoredSettingRow kUserWordFirst{28, "user word 1", "user_word_1", "", true};
const StoredSettingRow kUserWord{6, "user word", "user_word", "", true};
const StoredSettingRow kOutputLevel{9, "output level", "output_level_mv", " mV", false};
const StoredSettingRow kDfe{17, "DFE", "dfe_value", "", true};
const StoredSettingRow kPreEmphasis{14, "pre-emphasis", "pre_emphasis_percent", " %", true};
const StoredSettingRow kPostEmphasis{15, "post-emphasis", "post_emphasis_percent", " %", true};
const StoredSettingRow kPhaseSkew{21, "phase skew", "phase_skew", "", false};
const StoredSettingRow kPmFrequency{22, "SJ frequency", "sj_frequency_mhz", " MHz", false};
const StoredSettingRow kSjAmplitude{23, "SJ amplitude", "sj_code", "", true};
const StoredSettingRow kPmRjAmplitude{24, "PM RJ amplitude", "pm_rj_code", "", true};
const StoredSettingRow kAmRjAmplitude{25, "AM RJ amplitude", "am_rj_code", "", true};

}  // namespace

const std::vector<StoredSettingRow>& restoredBoardSettings() {
  // Built once on the first call and returned by reference, so the vector lives until the program
  // ends.
  static const std::vector<StoredSettingRow> rows{kClockSource, kLineRate, kClockOutput};
  return rows;
}

std::vector<StoredSettingRow> restoredChannelSettings(const ModelFacts& model, bool userPattern) {
  // The order is pattern, two options, invert, any user words, output level, DFE, then either the
  // two emphasis rows or the five skew and jitter rows. A user pattern on a two-word model with
  // emphasis gives 10 rows; a non-user pattern without emphasis gives 11.
  std::vector<StoredSettingRow> rows{kPattern, kOption1, kOption2, kInvert};
  if (userPattern) {
    if (model.twoWordUserPattern) rows.push_back(kUserWordFirst);
    rows.push_back(kUserWord);
  }
  rows.push_back(kOutputLevel);
  rows.push_back(kDfe);
  if (model.restoresEmphasis) {
    rows.insert(rows.end(), {kPreEmphasis, kPostEmphasis});
  } else {
    rows.insert(rows.end(), {kPhaseSkew, kPmFrequency, kSjAmplitude, kPmRjAmplitude, kAmRjAmplitude});
  }
  return rows;
}

std::optional<double> storedSetting(int channel, std::uint8_t number) {
  double value = 0;
  // A failed read and a NaN or infinite value both come back as nothing, so callers see a single
  // unread case.
  if (exports::APIMonitor(kInstance, static_cast<std::uint8_t>(channel), number, &value) == 0 ||
      !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

bool isUserPattern(std::optional<double> pattern) { return pattern && *pattern == kUserPatternCode; }

nlohmann::json storedJson(std::optional<double> value, const StoredSettingRow& row) {
  if (!value) return nullptr;
  // An integer only when the row is whole, the value has no fraction and it is small enough for
  // the int64 cast to be exact. For a whole row 3.0 becomes 3 and 2.5 stays 2.5; a row that is not
  // whole keeps 3.0 as a double.
  if (row.whole && std::trunc(*value) == *value && std::abs(*value) < 9.0e15) return static_cast<std::int64_t>(*value);
  return *value;
}

std::string storedText(std::optional<double> value, const StoredSettingRow& row) {
  // {:g} drops trailing zeros, so 300.0 with " mV" prints "300 mV" and 0.5 prints "0.5"; very
  // large values such as 1e6 switch to exponent form, "1e+06".
  return value ? fmt::format("{:g}{}", *value, row.unit) : std::string("-");
}

}  // namespace kxbert::tools
