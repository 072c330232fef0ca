/*
 * Turns the "modules" JSON of a board description into a ModulesConfig, then checks whether the
 * board can hold it. modulesConfigFromJson starts from the defaults that ModulesConfig carries and
 * lets each JSON key override them. Contents objects go through a table of per-key readers, which
 * type-check each value and name its dotted path on failure. Reading checks only JSON types.
 * Widths, ranges, cage banks, duplicates and register overlaps are left to modulesConfigProblem,
 * which reports the first problem it finds as text, so callers read first and check second.
 */
#include "modules/module_config.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

#include "registers/registers.h"

namespace kxsim {
namespace {

using nlohmann::json;

// A locally administered OUI (bit 1 of the first octet set): it can never be
// a real company's.
constexpr std::array<std::uint8_t, 3> kEmulatorOui{0x02, 0x4B, 0x58};

constexpr std::uint8_t kQsfpPlusIdentifier = 0x0D;
constexpr std::uint8_t kQsfp28Identifier = 0x11;
constexpr std::uint8_t kSfpIdentifier = 0x03;
constexpr std::uint8_t kXfpIdentifier = 0x06;

// Builds the error every reader throws, with the dotted path (for example modules.sfp.vendor) in
// quotes before the complaint.
std::invalid_argument problemAt(const std::string& where, const std::string& what) {
  return std::invalid_argument("\"" + where + "\" " + what);
}

std::string textValue(const json& value, const std::string& where) {
  if (!value.is_string()) throw problemAt(where, "must be a string");
  return value.get<std::string>();
}

double numberValue(const json& value, const std::string& where) {
  if (!value.is_number()) throw problemAt(where, "must be a number");
  return value.get<double>();
}

using ContentsReader = std::function<void(const json&, ModuleContents&, const std::string& where)>;

// Built once, on the first call. Its keys are the only keys a contents object may hold, and
// because std::map is ordered, the known-key list in the unknown-key error comes out alphabetical.
const std::map<std::string, ContentsReader>& contentsReaders() {
  static const std::map<std::string, ContentsReader> readers{
      {"vendor", [](const json& v, ModuleContents& c, const std::string& w) { c.vendor = textValue(v, w); }},
      {"partNumber", [](const json& v, ModuleContents& c, const std::string& w) { c.partNumber = textValue(v, w); }},
      {"revision", [](const json& v, ModuleContents& c, const std::string& w) { c.revision = textValue(v, w); }},
      {"serial", [](const json& v, ModuleContents& c, const std::string& w) { c.serial = textValue(v, w); }},
      {"dateCode", [](const json& v, ModuleContents& c, const std::string& w) { c.dateCode = textValue(v, w); }},
      {"temperature",
       [](const json& v, ModuleContents& c, const std::string& w) { c.temperatureCelsius = numberValue(v, w); }},
      {"supply", [](const json& v, ModuleContents& c, const std::string& w) { c.supplyVolts = numberValue(v, w); }},
      {"txBias", [](const json& v, ModuleContents& c, const std::string& w) { c.txBiasMilliamps = numberValue(v, w); }},
      {"txPower",
       [](const json& v, ModuleContents& c, const std::string& w) { c.txPowerMilliwatts = numberValue(v, w); }},
      {"rxPower",
       [](const json& v, ModuleContents& c, const std::string& w) { c.rxPowerMilliwatts = numberValue(v, w); }},
      {"identifier",
       [](const json& v, ModuleContents& c, const std::string& w) {
         // Negative, fractional and non-numeric values fail is_number_unsigned. A value such as
         // 300 passes that test and is rejected by the upper bound rather than cast.
         if (!v.is_number_unsigned() || v.get<unsigned>() > 255) throw problemAt(w, "must be a byte");
         c.identifier = static_cast<std::uint8_t>(v.get<unsigned>());
       }},
  };
  return readers;
}

// Takes the contents by value as the starting point. Keys absent from the object keep their
// earlier values (the module defaults on first use), and only the named fields change.
ModuleContents contentsFromJson(const json& value, ModuleContents contents, const std::string& where) {
  if (!value.is_object()) throw problemAt(where, "must be an object of module contents");
  for (const auto& [key, entry] : value.items()) {
    const auto reader = contentsReaders().find(key);
    if (reader == contentsReaders().end()) {
      std::string known;
      for (const auto& [name, r] : contentsReaders()) known += (known.empty() ? "" : ", ") + name;
      throw problemAt(where + "." + key, "is not a module contents key (known keys: " + known + ")");
    }
    reader->second(entry, contents, where + "." + key);
  }
  return contents;
}

// true, false, or the contents of a fitted module.
bool fittedFromJson(const json& value, ModuleContents& contents, const std::string& where) {
  // false leaves the stored contents as they were, so a module switched off and on again keeps
  // them. An object both replaces the named fields and fits the module.
  if (value.is_boolean()) return value.get<bool>();
  contents = contentsFromJson(value, contents, where);
  return true;
}

std::optional<std::string> textProblem(const std::string& what, const std::string& text, std::size_t width) {
  if (text.size() > width)
    return what + " \"" + text + "\" is longer than its " + std::to_string(width) + " characters";
  // Only bytes from space to tilde pass. Control characters and every byte of a multibyte UTF-8
  // sequence fail, since a signed char above 0x7E compares below 0x20.
  const bool printable = std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
  if (!printable) return what + " \"" + text + "\" must be printable ASCII";
  return std::nullopt;
}

std::optional<std::string> rangeProblem(const std::string& what, double value, double low, double high) {
  // Written so that NaN fails, because every comparison with NaN is false; isfinite also rejects
  // infinities. For temperature, 127.99 passes and 128.0 yields a message.
  if (std::isfinite(value) && value >= low && value <= high) return std::nullopt;
  return what + " " + std::to_string(value) + " is outside " + std::to_string(low) + " to " + std::to_string(high);
}

std::optional<std::string> contentsProblem(const std::string& module, const ModuleContents& c,
                                           std::size_t revisionWidth) {
  // Every check runs, and the first entry with a problem, in this order, is the one reported. Text
  // widths therefore come before numeric ranges.
  const std::optional<std::string> problems[] = {
      textProblem(module + " vendor", c.vendor, 16),
      textProblem(module + " part number", c.partNumber, 16),
      textProblem(module + " revision", c.revision, revisionWidth),
      textProblem(module + " serial", c.serial, 16),
      textProblem(module + " date code", c.dateCode, 6),
      rangeProblem(module + " temperature", c.temperatureCelsius, -128.0, 127.99),
      rangeProblem(module + " supply", c.supplyVolts, 0.0, 6.5535),
      rangeProblem(module + " TX bias", c.txBiasMilliamps, 0.0, 131.0),
      rangeProblem(module + " TX power", c.txPowerMilliwatts, 0.0, 6.5535),
      rangeProblem(module + " RX power", c.rxPowerMilliwatts, 0.0, 6.5535),
  };
  for (const auto& problem : problems) {
    if (problem) return problem;
  }
  // An empty or short date code already passed the width check, so this test is what demands
  // exactly six characters, all digits.
  const bool sixDigits = c.dateCode.size() == 6 && std::all_of(c.dateCode.begin(), c.dateCode.end(),
                                                               [](char ch) { return ch >= '0' && ch <= '9'; });
  if (!sixDigits) return module + " date code \"" + c.dateCode + "\" must be six digits, YYMMDD";
  return std::nullopt;
}

}  // namespace

// The fields set before the switch are common to every kind. The QSFP case leaves serial empty so
// that each cage can get its own numbered serial, while SFP and XFP get a fixed one.
ModuleContents defaultModuleContents(ModuleKind kind) {
  ModuleContents contents;
  contents.vendor = "KXBERT OPTICS";
  contents.vendorOui = kEmulatorOui;
  contents.dateCode = "240115";
  contents.supplyVolts = 3.3;
  switch (kind) {
    case ModuleKind::qsfp:
      contents.identifier = kQsfp28Identifier;
      contents.partNumber = "KXQ28-100G-SR4";
      contents.revision = "A1";
      contents.temperatureCelsius = 35.0;
      contents.txBiasMilliamps = 7.5;
      contents.txPowerMilliwatts = 0.8;
      contents.rxPowerMilliwatts = 0.6;
      break;
    case ModuleKind::sfp:
      contents.identifier = kSfpIdentifier;
      contents.partNumber = "KXS-10G-SR";
      contents.revision = "B2";
      contents.serial = "KXS0000001";
      contents.temperatureCelsius = 33.0;
      contents.txBiasMilliamps = 6.0;
      contents.txPowerMilliwatts = 0.5;
      contents.rxPowerMilliwatts = 0.4;
      break;
    case ModuleKind::xfp:
      contents.identifier = kXfpIdentifier;
      contents.partNumber = "KXX-10G-LR";
      contents.revision = "C3";
      contents.serial = "KXX0000001";
      contents.temperatureCelsius = 38.0;
      contents.txBiasMilliamps = 40.0;
      contents.txPowerMilliwatts = 1.0;
      contents.rxPowerMilliwatts = 0.3;
      break;
  }
  return contents;
}

ModulesConfig modulesConfigFromJson(const json& value) {
  if (!value.is_object()) throw problemAt("modules", "must be an object");
  ModulesConfig modules;
  for (const auto& [key, entry] : value.items()) {
    const std::string where = "modules." + key;
    if (key == "qsfpCages") {
      if (!entry.is_array()) throw problemAt(where, "must be an array of register banks");
      // A given array replaces the default cages rather than adding to them. An empty array leaves
      // the board with no QSFP cages.
      modules.qsfpCages.clear();
      for (const json& cage : entry) {
        // Only non-negative integers are accepted here. Whether the bank exists is left to
        // modulesConfigProblem.
        if (!cage.is_number_unsigned()) throw problemAt(where, "must hold register banks (0 to 15)");
        modules.qsfpCages.push_back(cage.get<unsigned>());
      }
    } else if (key == "sfp") {
      modules.sfp = fittedFromJson(entry, modules.sfpContents, where);
    } else if (key == "xfp") {
      modules.xfp = fittedFromJson(entry, modules.xfpContents, where);
    } else if (key == "qsfp") {
      // The QSFP has no fitted flag: this key only changes the contents shared by every cage.
      modules.qsfpContents = contentsFromJson(entry, modules.qsfpContents, where);
    } else {
      throw problemAt(where, "is not a modules key (known keys: qsfp, qsfpCages, sfp, xfp)");
    }
  }
  return modules;
}

std::optional<std::string> modulesConfigProblem(const ModulesConfig& modules,
                                                const std::map<std::uint16_t, std::uint16_t>& revisionRegisters) {
  // The set both detects repeats and answers whether bank 0 holds a cage. For cages [1, 1], the
  // second insert returns false and the duplicate is reported.
  std::set<unsigned> cages;
  for (const unsigned cage : modules.qsfpCages) {
    if (cage >= kBlockCount) return "QSFP cage " + std::to_string(cage) + " has no register bank (0 to 15)";
    if (!cages.insert(cage).second) return "QSFP cage " + std::to_string(cage) + " is listed twice";
  }
  const bool cageInBankZero = cages.contains(0);
  // Checked before the revision registers, so this message takes precedence when both conflicts
  // apply.
  if (cageInBankZero && modules.sfp) return "a QSFP cage in bank 0 and the SFP cannot share registers 34 to 42";
  for (const auto& [reg, value] : revisionRegisters) {
    // The SFP covers registers 31 to 42 of bank 0, and a cage there covers 34 to 48. A revision
    // register at 35 with the SFP fitted is reported as hidden by the SFP, because the message
    // tests underSfp first.
    const bool underSfp = modules.sfp && reg >= 31 && reg <= 42;
    const bool underCage = cageInBankZero && reg >= 34 && reg <= 48;
    if (underSfp || underCage) {
      return "revision register " + std::to_string(reg) + " is hidden by the " + (underSfp ? "SFP" : "QSFP cage") +
             " registers of bank 0";
    }
  }
  // The identifier checks run before the contents checks, so a wrong identifier is reported even
  // if other fields are also out of range.
  if (modules.qsfpContents.identifier != kQsfpPlusIdentifier && modules.qsfpContents.identifier != kQsfp28Identifier) {
    return "QSFP identifier " + std::to_string(modules.qsfpContents.identifier) +
           " is neither 13 (QSFP+) nor 17 (QSFP28)";
  }
  if (modules.sfpContents.identifier != kSfpIdentifier) return std::string("an SFP identifies itself as 3");
  if (modules.xfpContents.identifier != kXfpIdentifier) return std::string("an XFP identifies itself as 6");
  // The revision width passed here is the width of the revision field each module writes into
  // memory: 4 for the SFP, 2 for the QSFP and XFP. The contents of an SFP or XFP that is not
  // fitted are still checked.
  if (auto problem = contentsProblem("QSFP", modules.qsfpContents, 2)) return problem;
  if (auto problem = contentsProblem("SFP", modules.sfpContents, 4)) return problem;
  return contentsProblem("XFP", modules.xfpContents, 2);
}

}  // namespace kxsim
