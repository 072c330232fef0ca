// kxbert module against emulated boards and their pluggable modules.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "modules/module_cages.h"
#include "emulator.h"
#include "bad_arguments.h"
#include "kxbert_process.h"
#include "loopback.h"
#include "tool_output.h"

namespace {

using kxtest::BadArgumentsCase;

using kxtest::fieldsOf;

// Per-bank register that selects a QSFP module onto the shared two-wire bus. The tests read it in
// banks 1 and 2 and expect 0 after a run.
constexpr unsigned kQsfpSelectRegister = 45;
// Per-bank register. A value of 1 holds that bank's QSFP module in reset.
constexpr unsigned kQsfpResetRegister = 44;
// Register, read in bank 0, that selects the XFP module onto the bus.
constexpr unsigned kXfpSelectRegister = 67;
// Byte of QSFP module memory that selects the upper page being read.
constexpr std::uint8_t kPageSelect = 127;

// Starts from the kind's default contents and overrides vendor, part number, serial, temperature
// and supply. Every identity case therefore expects "KXTEST LABS" and 3.2500 V. The OUI and date
// code the tests expect are not set here.
kxsim::ModuleContents testContents(kxsim::ModuleKind kind, const char* partNumber, const char* serial,
                                   double temperature) {
  kxsim::ModuleContents contents = kxsim::defaultModuleContents(kind);
  contents.vendor = "KXTEST LABS";
  contents.partNumber = partNumber;
  contents.serial = serial;
  contents.temperatureCelsius = temperature;
  contents.supplyVolts = 3.25;
  return contents;
}

// QSFP cages in banks 1 and 2, an SFP and an XFP, each with contents of its own.
kxsim::BoardConfig boardWithEveryCage() {
  // Board 7279 with QSFP cages in banks 1 and 2, so bank 4 has none. It also has an SFP cage and
  // an XFP cage.
  kxsim::BoardConfig config;
  config.boardId = 7279;
  config.modules.qsfpCages = {1, 2};
  config.modules.sfp = true;
  config.modules.xfp = true;
  // No serial: each cage answers one of its own.
  config.modules.qsfpContents = testContents(kxsim::ModuleKind::qsfp, "KXQ-T1", "", -5.5);
  config.modules.sfpContents = testContents(kxsim::ModuleKind::sfp, "KXS-T2", "SSN-77", 41.25);
  config.modules.xfpContents = testContents(kxsim::ModuleKind::xfp, "KXX-T3", "XSN-9", 12.5);
  return config;
}

// One cage to read: the arguments appended after the address, and the field values expected from
// it. A nullopt voltage skips the voltage check.
struct IdentityCase {
  const char* name;
  std::vector<std::string> cageArgs;
  const char* cage;
  const char* identifier;
  const char* partNumber;
  const char* serial;
  const char* temperature;
  std::optional<const char*> voltage;  // an XFP reports no supply of its own
};

void PrintTo(const IdentityCase& identity, std::ostream* out) { *out << identity.name; }

class ModuleIdentity : public ::testing::TestWithParam<IdentityCase> {};

// Reads one module from the full board and checks its identity fields and monitors. Afterwards it
// checks that every select register is back at 0.
TEST_P(ModuleIdentity, PrintsTheModulesOwnIdentityAndMonitors) {
  const IdentityCase& identity = GetParam();
  const std::string address = kxtest::uniqueLoopbackAddress();
  kxsim::Emulator board(boardWithEveryCage());
  ASSERT_TRUE(board.start(address));
  std::vector<std::string> args{"module", address};
  // Appends the cage choice after the address. An empty cageArgs leaves the tool to pick its
  // default cage.
  args.insert(args.end(), identity.cageArgs.begin(), identity.cageArgs.end());

  const kxtest::ToolRun run = kxtest::runKxbert(args);

  ASSERT_EQ(run.exitCode, 0) << run.err;
  // A matching module must produce no warning on stderr.
  EXPECT_EQ(run.err, "");
  auto fields = fieldsOf(run.out);
  EXPECT_EQ(fields["Cage"], identity.cage);
  EXPECT_EQ(fields["Identifier"], identity.identifier);
  EXPECT_EQ(fields["Vendor name"], "KXTEST LABS");
  EXPECT_EQ(fields["Vendor OUI"], "02:4b:58");
  EXPECT_EQ(fields["Vendor PN"], identity.partNumber);
  EXPECT_EQ(fields["Vendor SN"], identity.serial);
  EXPECT_EQ(fields["Date code"], "240115");
  EXPECT_EQ(fields["Module temperature"], identity.temperature);
  if (identity.voltage) {
    EXPECT_EQ(fields["Module voltage"], *identity.voltage);
  }
  // Every select pin is back where it was: the next reader of A0h gets the module it asks for.
  EXPECT_EQ(board.registerValue(1, kQsfpSelectRegister), 0);
  EXPECT_EQ(board.registerValue(2, kQsfpSelectRegister), 0);
  EXPECT_EQ(board.registerValue(0, kXfpSelectRegister), 0);
}

// With no cage arguments the tool reads QSFP cage 1. Fahrenheit comes from F = C × 9/5 + 32, so
// -5.50 °C gives -9.90 + 32 = 22.10 °F, and 41.25 °C gives 106.25 °F.
INSTANTIATE_TEST_SUITE_P(Cages, ModuleIdentity,
                         ::testing::Values(
                             // A temperature below zero shows whether the word is read as signed.
                             IdentityCase{"QsfpDefaultCage",
                                          {},
                                          "QSFP cage 1",
                                          "0x11 (QSFP28 or later)",
                                          "KXQ-T1",
                                          "KXQ0000001",
                                          "-5.50 degrees C / 22.10 degrees F",
                                          "3.2500 V"},
                             IdentityCase{"QsfpSecondCage",
                                          {"--cage", "2"},
                                          "QSFP cage 2",
                                          "0x11 (QSFP28 or later)",
                                          "KXQ-T1",
                                          "KXQ0000002",
                                          "-5.50 degrees C / 22.10 degrees F",
                                          "3.2500 V"},
                             IdentityCase{"Sfp",
                                          {"--sfp"},
                                          "SFP cage",
                                          "0x03 (SFP/SFP+/SFP28)",
                                          "KXS-T2",
                                          "SSN-77",
                                          "41.25 degrees C / 106.25 degrees F",
                                          "3.2500 V"},
                             IdentityCase{"Xfp",
                                          {"--xfp"},
                                          "XFP cage",
                                          "0x06 (XFP)",
                                          "KXX-T3",
                                          "XSN-9",
                                          "12.50 degrees C / 54.50 degrees F",
                                          std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

// Per-lane monitors come from the QSFP's own memory. The "Cage ..." lines are the board's own
// monitors of the same cage.
TEST(Module, QsfpLanesAndTheBoardsOwnMonitorsOfTheCage) {
  kxsim::BoardConfig config = boardWithEveryCage();
  config.modules.qsfpContents.txBiasMilliamps = 6.5;
  config.modules.qsfpContents.txPowerMilliwatts = 1.0;
  config.modules.qsfpContents.rxPowerMilliwatts = 0.5;
  const std::string address = kxtest::uniqueLoopbackAddress();
  kxsim::Emulator board(config);
  ASSERT_TRUE(board.start(address));

  const kxtest::ToolRun run = kxtest::runKxbert({"module", address});

  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto fields = fieldsOf(run.out);
  EXPECT_EQ(fields["Laser tx bias current (Channel 4)"], "6.500 mA");
  // dBm is 10·log10 of the milliwatts. 1.0 mW gives 0.00 dBm and 0.5 mW gives -3.01 dBm.
  EXPECT_EQ(fields["Transmit avg optical power (Channel 4)"], "1.0000 mW / 0.00 dBm");
  EXPECT_EQ(fields["Rcvr signal avg optical power (Channel 4)"], "0.5000 mW / -3.01 dBm");
  EXPECT_EQ(fields["Cage temperature monitor"], "-5.50 degrees C / 22.10 degrees F");
  EXPECT_EQ(fields["Cage tx bias monitor (Channel 1)"], "6.500 mA");
  EXPECT_EQ(fields["Interrupt"], "clear");
}

// Compares the SFP module's own temperature, printed to two decimals, with the board's whole-unit
// cage monitors.
TEST(Module, SfpStatusLinesAndTheBoardsWholeUnitMonitors) {
  kxsim::BoardConfig config = boardWithEveryCage();
  config.modules.sfpContents.temperatureCelsius = -3.0;
  const std::string address = kxtest::uniqueLoopbackAddress();
  kxsim::Emulator board(config);
  ASSERT_TRUE(board.start(address));
  // Loss of signal is raised on the SFP only after the board has started. TX fault is left alone
  // and must read "clear".
  board.withModules([](kxsim::ModuleCages& m) { m.sfp().setRxLos(true); });

  const kxtest::ToolRun run = kxtest::runKxbert({"module", address, "--sfp"});

  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto fields = fieldsOf(run.out);
  EXPECT_EQ(fields["Module temperature"], "-3.00 degrees C / 26.60 degrees F");
  EXPECT_EQ(fields["Cage temperature monitor"], "-3 degrees C");
  // The board's monitor prints whole units, so the 3.25 V supply shows as "3 V".
  EXPECT_EQ(fields["Cage supply voltage monitor"], "3 V");
  EXPECT_EQ(fields["Cage tx bias monitor"], "6 mA");
  EXPECT_EQ(fields["Loss of signal"], "asserted");
  EXPECT_EQ(fields["TX fault"], "clear");
}

// The QSFP in cage 1 is left on page 2 before the run. The tool must switch pages to read the part
// number and then restore page 2.
TEST(Module, LeavesTheModulesPageSelectAsItFoundIt) {
  const std::string address = kxtest::uniqueLoopbackAddress();
  kxsim::Emulator board(boardWithEveryCage());
  ASSERT_TRUE(board.start(address));
  constexpr std::uint8_t kUserPage = 0x02;
  board.withModules([](kxsim::ModuleCages& m) { m.qsfp(1).writeByte(kPageSelect, kUserPage); });

  const kxtest::ToolRun run = kxtest::runKxbert({"module", address});

  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(fieldsOf(run.out)["Vendor PN"], "KXQ-T1") << "the identity page was not selected for the read";
  std::uint8_t pageAfter = 0;
  // Reads the page select straight from the emulated module after the tool has exited.
  board.withModules([&](kxsim::ModuleCages& m) { pageAfter = m.qsfp(1).readByte(kPageSelect); });
  EXPECT_EQ(pageAfter, kUserPage);
}

TEST(Module, WarnsWhenAnotherSelectedModuleAnswersInstead) {
  // A selected QSFP answers A0h in place of the SFP.
  const std::string address = kxtest::uniqueLoopbackAddress();
  kxsim::Emulator board(boardWithEveryCage());
  ASSERT_TRUE(board.start(address));
  // Selects the bank-1 QSFP onto the bus, so it answers the read meant for the SFP.
  board.setRegister(1, kQsfpSelectRegister, 1);

  const kxtest::ToolRun run = kxtest::runKxbert({"module", address, "--sfp"});

  // A wrong module only draws a warning: the run still exits 0.
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("warning: the memory read identifies itself as 0x11 (QSFP28 or later), which the SFP cage "
                         "does not take"),
            std::string::npos)
      << run.err;
}

// One way of finding no answering module. prepare runs on the started emulator before the tool
// does, and message is the text expected on stderr.
struct SilentCase {
  const char* name;
  std::vector<std::string> cageArgs;
  std::function<void(kxsim::Emulator&)> prepare;
  const char* message;
};

void PrintTo(const SilentCase& silent, std::ostream* out) { *out << silent.name; }

class ModuleNotThere : public ::testing::TestWithParam<SilentCase> {};

TEST_P(ModuleNotThere, ExitsOneAndSaysWhy) {
  const SilentCase& silent = GetParam();
  kxsim::BoardConfig config = boardWithEveryCage();
  // Removing the SFP cage gives the BoardWithoutSfp case its meaning. The other cages stay.
  config.modules.sfp = false;
  const std::string address = kxtest::uniqueLoopbackAddress();
  kxsim::Emulator board(config);
  ASSERT_TRUE(board.start(address));
  // Runs after start, so a module is pulled or held in reset on a running board.
  silent.prepare(board);
  std::vector<std::string> args{"module", address};
  args.insert(args.end(), silent.cageArgs.begin(), silent.cageArgs.end());

  const kxtest::ToolRun run = kxtest::runKxbert(args);

  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find(silent.message), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

// A pulled module, a bank without a cage and a board without an SFP all give "no module in ...". A
// QSFP held in reset through register 44 is present but silent, and gives the two-wire bus message
// instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModuleNotThere,
    ::testing::Values(
        SilentCase{
            "QsfpPulled",
            {"--cage", "2"},
            [](kxsim::Emulator& b) { b.withModules([](kxsim::ModuleCages& m) { m.qsfp(2).setPresent(false); }); },
            "no module in the QSFP cage 2 of board 7279"},
        SilentCase{
            "BankWithoutACage", {"--cage", "4"}, [](kxsim::Emulator&) {}, "no module in the QSFP cage 4 of board 7279"},
        SilentCase{"BoardWithoutSfp", {"--sfp"}, [](kxsim::Emulator&) {}, "no module in the SFP cage of board 7279"},
        SilentCase{"XfpPulled",
                   {"--xfp"},
                   [](kxsim::Emulator& b) { b.withModules([](kxsim::ModuleCages& m) { m.xfp().setPresent(false); }); },
                   "no module in the XFP cage of board 7279"},
        SilentCase{"QsfpHeldInReset",
                   {},
                   [](kxsim::Emulator& b) { b.setRegister(1, kQsfpResetRegister, 1); },
                   "the module in the QSFP cage 1 does not answer on its two-wire bus"}),
    [](const auto& info) { return std::string(info.param.name); });

class ModuleBadArguments : public kxtest::BadArguments {};

// No emulator is started here, so a case passes only if the tool rejects its arguments without
// needing a board.
TEST_P(ModuleBadArguments, RefusedBeforeAnyBoardIsReached) { expectRefused({"module", "127.0.0.1"}); }

// Cage 16 is beyond the banks. --cage, --sfp and --xfp exclude each other.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModuleBadArguments,
    ::testing::Values(BadArgumentsCase{"CageBeyondTheBanks", {"--cage", "16"}, CLI::ExitCodes::ValidationError},
                      BadArgumentsCase{"CageAndSfp", {"--cage", "2", "--sfp"}, CLI::ExitCodes::ExcludesError},
                      BadArgumentsCase{"SfpAndXfp", {"--sfp", "--xfp"}, CLI::ExitCodes::ExcludesError}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
