// A library instance connected to an emulated board with every kind of
// module fitted: QSFP cages in banks 1 to 3, an SFP and an XFP.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/module_cages.h"
#include "board_test.h"

namespace modtest {

inline constexpr std::uint16_t kBoardWithModules = 9101;  // its revision check reads only register 57
inline constexpr std::uint32_t kCage = 1;
inline constexpr unsigned kBankWithoutCage = 5;  // plain registers: any raw value can be planted there

inline kxsim::ModulesConfig allModules() {
  kxsim::ModulesConfig modules;
  modules.qsfpCages = {1, 2, 3};
  modules.sfp = true;
  modules.xfp = true;
  modules.qsfpContents.vendor = "QSFP VENDOR";
  modules.qsfpContents.partNumber = "QSFP-PART-7";
  modules.qsfpContents.serial = "QSN12345";
  modules.qsfpContents.dateCode = "231031";
  modules.qsfpContents.temperatureCelsius = 25.5;  // 0x1980 in the board's 1/256 units
  modules.qsfpContents.supplyVolts = 3.3;
  modules.sfpContents.vendor = "SFP VENDOR";
  modules.sfpContents.partNumber = "SFP-PART-9";
  modules.sfpContents.serial = "SSN777";
  modules.sfpContents.temperatureCelsius = 25.5;
  return modules;
}

inline std::string textAt(const std::vector<std::uint8_t>& bytes, std::size_t first, std::size_t width) {
  std::string text(bytes.begin() + static_cast<std::ptrdiff_t>(first),
                   bytes.begin() + static_cast<std::ptrdiff_t>(first + width));
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

class ModuleBoardTest : public kxtest::BoardTest {
 protected:
  explicit ModuleBoardTest(std::uint32_t instanceNumber) : BoardTest(instanceNumber) {}

  void connectWithModules(kxsim::ModulesConfig modules = allModules()) {
    kxsim::BoardConfig config;
    config.boardId = kBoardWithModules;
    config.modules = std::move(modules);
    connect(std::move(config));
  }

  void withModules(const std::function<void(kxsim::ModuleCages&)>& use) { emulator().withModules(use); }

  std::uint8_t moduleStatus() { return api().modules().kept().moduleStatus; }
};

}  // namespace modtest
