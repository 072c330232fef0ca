// Which pluggable modules a board carries and what they hold.
//
// JSON form, the "modules" key of a board description (every key optional):
//   {"qsfpCages":[1,2,3], "sfp":true, "xfp":false,
//    "qsfp":{"vendor":"KXBERT OPTICS","partNumber":"KXQ-100G-SR4","serial":"KXQ0001",
//            "revision":"A1","dateCode":"240115","temperature":25.5,"supply":3.3,
//            "txBias":7.5,"txPower":0.8,"rxPower":0.6,"identifier":17}}
// "sfp" and "xfp" take true, false or an object of the same contents keys
// (an object fits the module with those contents). The "qsfp" contents fill
// every cage; a cage whose serial is not given gets its own.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace kxsim {

enum class ModuleKind { qsfp, sfp, xfp };

// What a module reports about itself and measures.
struct ModuleContents {
  std::uint8_t identifier = 0;  // QSFP: 0x0D (QSFP+) or 0x11 (QSFP28); fixed for SFP and XFP
  std::string vendor;           // at most 16 characters
  std::array<std::uint8_t, 3> vendorOui{};
  std::string partNumber;         // at most 16 characters
  std::string revision;           // at most 2 characters (4 on an SFP)
  std::string serial;             // at most 16 characters; empty: one of the cage's own
  std::string dateCode;           // YYMMDD
  double temperatureCelsius = 0;  // -128 to 127.99
  double supplyVolts = 0;         // 0 to 6.5535
  double txBiasMilliamps = 0;     // per lane, 0 to 131
  double txPowerMilliwatts = 0;   // per lane, 0 to 6.5535
  double rxPowerMilliwatts = 0;   // per lane, 0 to 6.5535
};

ModuleContents defaultModuleContents(ModuleKind kind);

struct ModulesConfig {
  std::vector<unsigned> qsfpCages{1, 2, 3};  // register banks of the QSFP cages
  bool sfp = false;
  bool xfp = false;
  ModuleContents qsfpContents = defaultModuleContents(ModuleKind::qsfp);
  ModuleContents sfpContents = defaultModuleContents(ModuleKind::sfp);
  ModuleContents xfpContents = defaultModuleContents(ModuleKind::xfp);
};

// Reads the "modules" value of a board description; throws
// std::invalid_argument saying what is wrong and where.
ModulesConfig modulesConfigFromJson(const nlohmann::json& value);

// What the board cannot represent: a cage outside the 16 banks, contents
// too long for their fields, module registers that would hide registers the
// description also sets. Nothing when the modules can be fitted.
std::optional<std::string> modulesConfigProblem(const ModulesConfig& modules,
                                                const std::map<std::uint16_t, std::uint16_t>& revisionRegisters);

}  // namespace kxsim
