/*
 * Loads a board description from a JSON file into a BoardConfig and validates it. parseBoardConfig
 * parses the file, requires a top-level object and hands each top-level key to its reader in
 * fieldReaders. The readers check type and range through the small helpers and throw ConfigError
 * naming the key path. Keys missing from the file keep BoardConfig's defaults. Once every key is
 * read, boardConfigProblem checks the relations between fields. loadBoardConfig is the public
 * entry: it catches ConfigError and returns nothing.
 */
#include "config.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <nlohmann/json.hpp>

#include "board/board_models.h"
#include "board/identity.h"
#include "registers/registers.h"

namespace kxsim {
namespace {

using nlohmann::json;

// Thrown inside the loader only; loadBoardConfig turns it into the error text.
struct ConfigError {
  std::string message;
};

std::uint64_t unsignedValue(const json& value, const std::string& key, std::uint64_t max) {
  // Accepts unsigned integers and non-negative signed ones. Floating values such as 3.0 and any
  // negative number are rejected.
  if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<std::int64_t>() >= 0)) {
    throw ConfigError{"\"" + key + "\" must be an unsigned integer"};
  }
  const auto number = value.get<std::uint64_t>();
  // A boardId of 70000, for example, exceeds 65535 and is rejected with this message.
  if (number > max) throw ConfigError{"\"" + key + "\" must be at most " + std::to_string(max)};
  return number;
}

std::uint16_t wordValue(const json& value, const std::string& key) {
  // The cast cannot truncate, because unsignedValue has already bounded the value to 65535.
  return static_cast<std::uint16_t>(unsignedValue(value, key, std::numeric_limits<std::uint16_t>::max()));
}

double numberValue(const json& value, const std::string& key) {
  // Integers and floating values are both accepted and read as double.
  if (!value.is_number()) throw ConfigError{"\"" + key + "\" must be a number"};
  return value.get<double>();
}

const json& arrayValue(const json& value, const std::string& key) {
  if (!value.is_array()) throw ConfigError{"\"" + key + "\" must be an array"};
  return value;
}

std::optional<std::uint16_t> wordKey(const std::string& name) {
  // Only decimal digits pass, so "", "-1", "+1", " 1" and "0x10" are rejected, while a leading
  // zero is allowed: "007" is 7.
  if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  try {
    const unsigned long number = std::stoul(name);
    // "65536" fits an unsigned long but not 16 bits, so it is rejected here.
    if (number > std::numeric_limits<std::uint16_t>::max()) return std::nullopt;
    return static_cast<std::uint16_t>(number);
  } catch (const std::out_of_range&) {
    return std::nullopt;
  }
}

// An object whose keys are decimal numbers of at most 16 bits.
std::map<std::uint16_t, std::uint16_t> wordTableValue(const json& value, const std::string& key,
                                                      const std::string& keyName) {
  if (!value.is_object()) throw ConfigError{"\"" + key + "\" must be an object of " + keyName + " to value"};
  std::map<std::uint16_t, std::uint16_t> table;
  for (const auto& [name, entry] : value.items()) {
    const std::string where = key + "." + name;
    const auto number = wordKey(name);
    if (!number) throw ConfigError{"\"" + where + "\": the key must be a " + keyName};
    // Keys such as "7" and "007" name the same number; the later one in iteration order overwrites
    // the earlier.
    table[*number] = wordValue(entry, where);
  }
  return table;
}

// "cdr":{"order":2,"bandwidthDivider":1667,"damping":0.707}, every key optional.
ClockRecoveryLoop clockRecoveryValue(const json& value) {
  if (!value.is_object()) {
    throw ConfigError{"\"link.cdr\" must be an object (keys order, bandwidthDivider, damping)"};
  }
  ClockRecoveryLoop loop;
  for (const auto& [name, entry] : value.items()) {
    const std::string where = "link.cdr." + name;
    if (name == "order") {
      // Accepts only 0, 1 or 2 here.
      loop.order = static_cast<int>(unsignedValue(entry, where, 2));
    } else if (name == "bandwidthDivider") {
      loop.bandwidthDivider = numberValue(entry, where);
    } else if (name == "damping") {
      loop.damping = numberValue(entry, where);
    } else {
      // Any other key is rejected rather than ignored, so a misspelt key cannot silently leave its
      // default in place.
      throw ConfigError{"unknown key \"" + where + "\" (known keys: bandwidthDivider, damping, order)"};
    }
  }
  return loop;
}

LinkParameters linkParametersValue(const json& value) {
  if (!value.is_object()) {
    throw ConfigError{
        "\"link\" must be an object (keys rjPs, djPs, noiseMv, amplitudeMv, transitionPs, seed, cdr)"};
  }
  LinkParameters link;
  // The setters capture link by reference, which holds because the map lives only for this call.
  const std::map<std::string, std::function<void(double)>> amounts{
      {"rjPs", [&](double v) { link.rjPs = v; }},
      {"djPs", [&](double v) { link.djPs = v; }},
      {"noiseMv", [&](double v) { link.noiseMv = v; }},
      {"amplitudeMv", [&](double v) { link.amplitudeMv = v; }},
      {"transitionPs", [&](double v) { link.transitionPs = v; }}};
  for (const auto& [name, entry] : value.items()) {
    const std::string where = "link." + name;
    if (name == "seed") {
      link.seed = unsignedValue(entry, where, std::numeric_limits<std::uint64_t>::max());
      continue;
    }
    if (name == "cdr") {
      // The whole loop is replaced, so keys absent from "cdr" take ClockRecoveryLoop's defaults.
      link.cdr = clockRecoveryValue(entry);
      continue;
    }
    const auto amount = amounts.find(name);
    if (amount == amounts.end()) {
      throw ConfigError{"unknown key \"" + where +
                        "\" (known keys: amplitudeMv, cdr, djPs, noiseMv, rjPs, seed, transitionPs)"};
    }
    // The five keys handled through the map take any JSON number here.
    amount->second(numberValue(entry, where));
  }
  return link;
}

using FieldReader = std::function<void(const json&, BoardConfig&, const std::filesystem::path& configFolder)>;

// Built once, on the first call. Its keys are exactly the accepted top-level keys, and because it
// is a std::map, knownKeys lists them alphabetically.
const std::map<std::string, FieldReader>& fieldReaders() {
  static const std::map<std::string, FieldReader> readers{
      {"boardId", [](const json& v, BoardConfig& c, const auto&) { c.boardId = wordValue(v, "boardId"); }},
      {"serial",
       [](const json& v, BoardConfig& c, const auto&) {
         // Only the 64-bit range is checked here; whether the serial fits its format is left to
         // boardConfigProblem, since longSerial may be read after serial.
         c.serial = unsignedValue(v, "serial", std::numeric_limits<std::uint64_t>::max());
       }},
      {"longSerial",
       [](const json& v, BoardConfig& c, const auto&) {
         if (!v.is_boolean()) throw ConfigError{"\"longSerial\" must be true or false"};
         c.longSerial = v.get<bool>();
       }},
      {"firmware", [](const json& v, BoardConfig& c, const auto&) { c.firmware = numberValue(v, "firmware"); }},
      {"repeatableScans",
       [](const json& v, BoardConfig& c, const auto&) {
         if (!v.is_boolean()) throw ConfigError{"\"repeatableScans\" must be true or false"};
         c.repeatableScans = v.get<bool>();
       }},
      {"revisionRegisters",
       [](const json& v, BoardConfig& c, const auto&) {
         // Keys are only checked to be 16-bit numbers here; whether each one is a revision
         // register is checked in boardConfigProblem.
         c.revisionRegisters = wordTableValue(v, "revisionRegisters", "register number");
       }},
      {"pllBInputMHz",
       [](const json& v, BoardConfig& c, const auto&) { c.pllBInputMHz = numberValue(v, "pllBInputMHz"); }},
      {"clockReferenceMhz",
       [](const json& v, BoardConfig& c, const auto&) {
         c.clockReferenceMhz = numberValue(v, "clockReferenceMhz");
       }},
      {"clockOutputRatio",
       [](const json& v, BoardConfig& c, const auto&) { c.clockOutputRatio = numberValue(v, "clockOutputRatio"); }},
      {"dividerCalibration",
       [](const json& v, BoardConfig& c, const auto&) {
         c.dividerCalibration = wordTableValue(v, "dividerCalibration", "rate code in Mb/s");
       }},
      {"link", [](const json& v, BoardConfig& c, const auto&) { c.link = linkParametersValue(v); }},
      {"cables",
       [](const json& v, BoardConfig& c, const auto&) {
         // Cleared so that the file's table replaces the default map instead of merging with it.
         c.cables.clear();
         for (const auto& [from, to] : wordTableValue(v, "cables", "transmitter channel")) c.cables[from] = to;
       }},
      {"pam4Channels",
       [](const json& v, BoardConfig& c, const auto&) {
         c.pam4Channels.clear();
         for (const json& channel : arrayValue(v, "pam4Channels")) {
           // Only the 16-bit range is checked here; the channel count depends on boardId, so the
           // real limit is checked in boardConfigProblem.
           c.pam4Channels.push_back(static_cast<unsigned>(wordValue(channel, "pam4Channels[]")));
         }
       }},
      {"modules",
       [](const json& v, BoardConfig& c, const auto&) {
         try {
           // modulesConfigFromJson reports problems as invalid_argument; rethrowing it as
           // ConfigError lets loadBoardConfig report it like any other error.
           c.modules = modulesConfigFromJson(v);
         } catch (const std::invalid_argument& e) {
           throw ConfigError{e.what()};
         }
       }},
      {"temperatures",
       [](const json& v, BoardConfig& c, const auto&) {
         c.temperatures.clear();
         // The count of temperatures against the block count is checked later, in
         // boardConfigProblem.
         for (const json& t : arrayValue(v, "temperatures")) c.temperatures.push_back(wordValue(t, "temperatures[]"));
       }},
      {"storedLineRates",
       [](const json& v, BoardConfig& c, const auto&) {
         c.storedLineRates.clear();
         for (const json& r : arrayValue(v, "storedLineRates")) {
           c.storedLineRates.push_back(numberValue(r, "storedLineRates[]"));
         }
       }},
      {"memoryFile",
       [](const json& v, BoardConfig& c, const std::filesystem::path& configFolder) {
         if (!v.is_string() || v.get<std::string>().empty()) {
           throw ConfigError{"\"memoryFile\" must be a non-empty path"};
         }
         // A relative path is taken from the config file's folder, not the working directory: for
         // boards/a.json, "../m.bin" gives boards/../m.bin, normalised to m.bin. An absolute path
         // replaces the folder.
         c.memoryFile = (configFolder / v.get<std::string>()).lexically_normal().string();
       }},
  };
  return readers;
}

std::string knownKeys() {
  std::string keys;
  // Gives a comma-separated list in alphabetical order.
  for (const auto& [name, reader] : fieldReaders()) keys += (keys.empty() ? "" : ", ") + name;
  return keys;
}

BoardConfig parseBoardConfig(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw ConfigError{"cannot open the file"};

  json document;
  try {
    document = json::parse(file);
  } catch (const json::exception& e) {
    // A syntax error, and also a number too large for any type (1e400).
    throw ConfigError{std::string("not valid JSON: ") + e.what()};
  }
  // A top-level array or number is rejected, since no reader could take it.
  if (!document.is_object()) throw ConfigError{"the board description must be a JSON object"};

  // For a bare file name the parent path is empty, so memoryFile then resolves against the working
  // directory.
  const std::filesystem::path configFolder = std::filesystem::path(path).parent_path();
  BoardConfig config;
  // The first unknown or malformed key stops the load.
  for (const auto& [key, value] : document.items()) {
    const auto reader = fieldReaders().find(key);
    if (reader == fieldReaders().end()) {
      throw ConfigError{"unknown key \"" + key + "\" (known keys: " + knownKeys() + ")"};
    }
    reader->second(value, config, configFolder);
  }
  // Cross-field checks run only after every key is read, so their result does not depend on the
  // order of keys in the file.
  if (auto problem = boardConfigProblem(config)) throw ConfigError{*problem};
  return config;
}

}  // namespace

std::optional<BoardConfig> loadBoardConfig(const std::string& path, std::string* error) {
  try {
    return parseBoardConfig(path);
  } catch (const ConfigError& e) {
    // With a null error pointer the caller learns only that loading failed.
    if (error) *error = path + ": " + e.message;
    return std::nullopt;
  }
}

std::optional<std::string> boardConfigProblem(const BoardConfig& config) {
  if (!serialFitsFormat(config.serial, config.longSerial)) {
    return config.longSerial
               ? std::string("serial ") + std::to_string(config.serial) +
                     " does not fit the long format (its most significant word must be at most 13107)"
               : std::string("serial ") + std::to_string(config.serial) +
                     " does not fit the short format (32 bits); set longSerial for a 64-bit serial";
  }
  if (!firmwareFitsRegister(config.firmware)) {
    return "firmware " + std::to_string(config.firmware) + " does not fit register 9 (0.0 to 6553.5)";
  }
  for (const auto& [reg, value] : config.revisionRegisters) {
    if (std::find(kRevisionRegisters.begin(), kRevisionRegisters.end(), reg) == kRevisionRegisters.end()) {
      return "register " + std::to_string(reg) + " is not a revision register (30, 31, 32, 33, 38 or 57)";
    }
  }
  if (config.temperatures.size() > kBlockCount) {
    return std::to_string(config.temperatures.size()) + " temperatures given for a board of " +
           std::to_string(kBlockCount) + " blocks";
  }
  // Written as a negated comparison so that NaN fails too, since every comparison with NaN is
  // false.
  if (!(config.pllBInputMHz > 0) || !std::isfinite(config.pllBInputMHz)) {
    std::ostringstream problem;
    problem << "PLL B input " << config.pllBInputMHz << " MHz is not a frequency (it must be above 0)";
    return problem.str();
  }
  // The Si5326 takes 2 kHz to 710 MHz at its clock input.
  if (!(config.clockReferenceMhz >= 0.002 && config.clockReferenceMhz <= 710)) {
    std::ostringstream problem;
    problem << "clock reference " << config.clockReferenceMhz << " MHz is outside the Si5326's input range (0.002 to 710 MHz)";
    return problem.str();
  }
  if (!(config.clockOutputRatio > 0 && config.clockOutputRatio <= 1000)) {
    std::ostringstream problem;
    problem << "clock output ratio " << config.clockOutputRatio << " is not a ratio of line rate to clock (above 0, at most 1000)";
    return problem.str();
  }
  const auto channels = static_cast<std::size_t>(channelCountOf(config.boardId));
  // Fewer stored rates than channels are allowed; only a surplus is rejected.
  if (config.storedLineRates.size() > channels) {
    return std::to_string(config.storedLineRates.size()) + " stored line rates given for board " +
           std::to_string(config.boardId) + ", which has " + std::to_string(channels) + " channels";
  }
  for (const unsigned channel : config.pam4Channels) {
    if (channel >= channels) {
      return "PAM4 channel " + std::to_string(channel) + " given for board " + std::to_string(config.boardId) +
             ", which has " + std::to_string(channels) + " channels";
    }
  }
  // Checks run in a fixed order and stop at the first problem, so only one message is reported
  // even when several apply.
  if (auto problem = linkParametersProblem(config.link)) return problem;
  if (auto problem = cableMapProblem(config.cables, static_cast<unsigned>(channels))) return problem;
  if (auto problem = modulesConfigProblem(config.modules, config.revisionRegisters)) return problem;
  return std::nullopt;
}

}  // namespace kxsim
