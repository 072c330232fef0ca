// A channel-settings body of the HTTP API, read field by field: pure JSON
// handling, fuzzed on its own.
#include <cmath>
#include <string>
#include <type_traits>

#include "board/operations.h"

namespace kxbertd::ops {

namespace {

// Reads one optional field; an absent or null field is left untouched and succeeds. bool needs a
// JSON boolean, integral types need an integer within ±1,000,000, and other types take any finite
// number, so 2 and 2.5 both pass as doubles.
template <typename T>
Result readField(const nlohmann::json& body, const char* key, std::optional<T>& field) {
  const auto it = body.find(key);
  if (it == body.end() || it->is_null()) return Result::done({});
  if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean()) return Result::refused(Refusal::illegalValue, std::string(key) + " must be true or false");
    field = it->get<bool>();
  } else if constexpr (std::is_integral_v<T>) {
    if (!it->is_number_integer()) return Result::refused(Refusal::illegalValue, std::string(key) + " must be an integer");
    const auto value = it->get<long long>();
    // The bound comes before the cast, so 3000000000 is refused here rather than wrapping to a
    // negative int.
    if (value < -1000000 || value > 1000000) return Result::refused(Refusal::outOfRange, std::string(key) + " is out of range");
    field = static_cast<T>(value);
  } else {
    if (!it->is_number()) return Result::refused(Refusal::illegalValue, std::string(key) + " must be a number");
    const double value = it->get<double>();
    if (!std::isfinite(value)) return Result::refused(Refusal::illegalValue, std::string(key) + " must be finite");
    field = value;
  }
  return Result::done({});
}

}  // namespace

// The body as a whole is judged first: a non-object, or any key outside the known list, is refused
// before any field is read.
Result parseChannelSettings(const nlohmann::json& body, ChannelSettings& settings) {
  if (!body.is_object()) return Result::refused(Refusal::illegalValue, "the settings must be a JSON object");
  static const char* const known[] = {"pattern_code",       "pattern_inverted", "output_level_mv", "pre_emphasis_percent",
                                      "post_emphasis_percent", "sj_frequency_mhz", "sj_code",       "pm_rj_code",
                                      "am_rj_code",          "buj_code",         "stressors_off",   "phase_ps",
                                      "offset_mv",          "user_word"};
  for (const auto& item : body.items()) {
    bool isKnown = false;
    for (const char* key : known) isKnown = isKnown || item.key() == key;
    if (!isKnown) return Result::refused(Refusal::illegalValue, "unknown setting " + item.key());
  }
  std::optional<bool> off;
  // Every readField call in the list runs before the loop checks any of them, so fields may
  // already be set when one is refused; the first refusal in this order is the one returned.
  for (const Result& r : {readField(body, "pattern_code", settings.patternCode),
                          readField(body, "pattern_inverted", settings.patternInverted),
                          readField(body, "output_level_mv", settings.outputLevelMv),
                          readField(body, "pre_emphasis_percent", settings.preEmphasisPercent),
                          readField(body, "post_emphasis_percent", settings.postEmphasisPercent),
                          readField(body, "sj_frequency_mhz", settings.sjFrequencyMhz),
                          readField(body, "sj_code", settings.sjCode), readField(body, "pm_rj_code", settings.pmRjCode),
                          readField(body, "am_rj_code", settings.amRjCode), readField(body, "buj_code", settings.bujCode),
                          readField(body, "stressors_off", off), readField(body, "phase_ps", settings.phasePs),
                          readField(body, "offset_mv", settings.offsetMv)}) {
    if (!r.ok()) return r;
  }
  // stressors_off given as absent or null means false.
  settings.stressorsOff = off.value_or(false);
  // The user word as hexadecimal text (as kxbert pattern --user takes it), at most 40 bits.
  if (const auto word = body.find("user_word"); word != body.end()) {
    // Unlike the other fields, a null user_word is refused here, not skipped.
    if (!word->is_string()) return Result::refused(Refusal::illegalValue, "user_word must be hexadecimal text");
    std::string digits = word->get<std::string>();
    // An optional 0x or 0X prefix is dropped: "0xFF" leaves "FF", which stoull later reads in base
    // 16 as 255, while "0x" alone leaves nothing and is refused.
    if (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0) digits = digits.substr(2);
    // Ten hex digits are 40 bits, so the largest word is 0xFFFFFFFFFF. The digit check also keeps
    // signs and spaces away from stoull.
    if (digits.empty() || digits.size() > 10 ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      return Result::refused(Refusal::illegalValue, "user_word must be at most 10 hexadecimal digits (40 bits)");
    // user_word itself selects the pattern, so a pattern_code given alongside it is refused.
    if (settings.patternCode) return Result::refused(Refusal::illegalValue, "user_word selects the user pattern: no pattern_code with it");
    settings.userWord = std::stoull(digits, nullptr, 16);
  }
  return Result::done({});
}

}  // namespace kxbertd::ops
