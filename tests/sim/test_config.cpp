// Board descriptions: the JSON loader and what a board cannot represent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "emulator.h"

namespace {

namespace fs = std::filesystem;

// Checks loadBoardConfig against small JSON files and checks the Emulator constructor against
// configurations it refuses. The ConfigFile fixture makes a fresh temporary folder for each test.
// Each write call rewrites the same board.json there, so later text replaces earlier text, and the
// folder goes when the fixture is destroyed. Accepted files are compared field by field. For
// refused files, the test checks that the message starts with the file's path and contains a known
// complaint. The last test needs no file and fills a BoardConfig directly.
class ConfigFile : public ::testing::Test {
 protected:
  // mkdtemp replaces the six X characters in place and creates the folder, so pattern itself
  // becomes the folder's path; a failure throws before any test body runs.
  ConfigFile() {
    std::string pattern = (fs::temp_directory_path() / "kxbert-sim-config-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    folder = pattern;
  }
  // Runs after every test, passed or failed, and removes board.json and anything else written
  // there together with the folder.
  ~ConfigFile() override { fs::remove_all(folder); }

  // Every call writes the same board.json and replaces earlier text, so the refusal loop only ever
  // sees the current case. The temporary ofstream closes at the end of its statement, before the
  // path is returned.
  std::string write(const std::string& text) {
    const fs::path path = folder / "board.json";
    std::ofstream(path) << text;
    return path.string();
  }

  fs::path folder;
};

TEST_F(ConfigFile, EveryKeyReachesTheBoardConfig) {
  const std::string path = write(R"({"boardId":9101,"serial":1234,"longSerial":true,"firmware":2.7,
      "revisionRegisters":{"57":68,"31":51966},"temperatures":[41,42],
      "storedLineRates":[10.3125,25.78125],"memoryFile":"mem/board.mem",
      "pllBInputMHz":38.88,"dividerCalibration":{"10312":66,"25781":100},
      "clockReferenceMhz":114.285,"clockOutputRatio":66})");
  std::string error;
  const auto config = kxsim::loadBoardConfig(path, &error);
  ASSERT_TRUE(config.has_value()) << error;

  EXPECT_EQ(config->boardId, 9101);
  EXPECT_EQ(config->serial, 1234u);
  EXPECT_TRUE(config->longSerial);
  EXPECT_DOUBLE_EQ(config->firmware, 2.7);
  // JSON object keys are strings; the loader turns them into register numbers, so "31" sorts
  // before "57" in the map even though it comes second in the file.
  EXPECT_EQ(config->revisionRegisters, (std::map<std::uint16_t, std::uint16_t>{{31, 51966}, {57, 68}}));
  EXPECT_EQ(config->temperatures, (std::vector<std::uint16_t>{41, 42}));
  EXPECT_EQ(config->storedLineRates, (std::vector<double>{10.3125, 25.78125}));
  // A relative memoryFile is joined to the config file's own folder, so "mem/board.mem" becomes
  // folder/mem/board.mem rather than a path under the working directory.
  EXPECT_EQ(fs::path(config->memoryFile), folder / "mem" / "board.mem") << "relative to the config's folder";
  EXPECT_EQ(config->pllBInputMHz, 38.88);
  EXPECT_EQ(config->clockReferenceMhz, 114.285);
  EXPECT_EQ(config->clockOutputRatio, 66);
  EXPECT_EQ(config->dividerCalibration, (std::map<std::uint16_t, std::uint16_t>{{10312, 66}, {25781, 100}}));
}

TEST_F(ConfigFile, MissingKeysKeepTheirDefaultsAndAbsoluteMemoryFilesStay) {
  const auto config = kxsim::loadBoardConfig(write(R"({"memoryFile":"/var/tmp/board.mem"})"), nullptr);
  ASSERT_TRUE(config.has_value());
  const kxsim::BoardConfig defaults;
  EXPECT_EQ(config->boardId, defaults.boardId);
  EXPECT_EQ(config->serial, defaults.serial);
  EXPECT_EQ(config->firmware, defaults.firmware);
  EXPECT_TRUE(config->storedLineRates.empty());
  EXPECT_EQ(config->pllBInputMHz, 50.0);
  EXPECT_TRUE(config->dividerCalibration.empty());
  EXPECT_EQ(config->memoryFile, "/var/tmp/board.mem");
}

struct BadConfig {
  const char* json;
  const char* complaint;
};

// Each complaint only has to appear somewhere in the message, so one fragment can cover several
// inputs: "10.3125", "65536" and "+10312" as divider keys all give the rate-code complaint.
// 4294967296 is 2^32, one past what a 32-bit short serial holds.
const BadConfig kBadConfigs[] = {
    {R"({"boardid":9101})", R"(unknown key "boardid")"},
    {R"({"boardId":70000})", R"("boardId" must be at most 65535)"},
    {R"({"serial":"12"})", R"("serial" must be an unsigned integer)"},
    {R"({"serial":-1})", R"("serial" must be an unsigned integer)"},
    {R"({"serial":4294967296})", "does not fit the short format"},
    {R"({"serial":3689573994723278848,"longSerial":true})", "does not fit the long format"},  // top word 13108
    {R"({"longSerial":1})", R"("longSerial" must be true or false)"},
    {R"({"firmware":"2.3"})", R"("firmware" must be a number)"},
    {R"({"firmware":-0.5})", "does not fit register 9"},
    {R"({"revisionRegisters":[1]})", R"("revisionRegisters" must be an object)"},
    {R"({"revisionRegisters":{"3x":1}})", "the key must be a register number"},
    {R"({"revisionRegisters":{"75":1}})", "register 75 is not a revision register"},
    {R"({"revisionRegisters":{"30":65536}})", R"("revisionRegisters.30" must be at most 65535)"},
    {R"({"temperatures":[40,-1]})", R"("temperatures[]" must be an unsigned integer)"},
    {R"({"temperatures":[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]})", "17 temperatures given for a board of 16 blocks"},
    {R"({"storedLineRates":[10.3125,"fast"]})", R"("storedLineRates[]" must be a number)"},
    {R"({"boardId":7126,"storedLineRates":[1,2,3]})", "3 stored line rates given for board 7126, which has 2 channels"},
    {R"({"memoryFile":""})", R"("memoryFile" must be a non-empty path)"},
    {R"({"pllBInputMHz":"50"})", R"("pllBInputMHz" must be a number)"},
    {R"({"pllBInputMHz":0})", "PLL B input 0 MHz is not a frequency"},
    {R"({"pllBInputMHz":-50})", "PLL B input -50 MHz is not a frequency"},
    {R"({"dividerCalibration":[66]})", R"("dividerCalibration" must be an object of rate code in Mb/s to value)"},
    {R"({"dividerCalibration":{"10.3125":66}})", "the key must be a rate code in Mb/s"},
    {R"({"dividerCalibration":{"65536":66}})", "the key must be a rate code in Mb/s"},
    {R"({"dividerCalibration":{"+10312":66}})", "the key must be a rate code in Mb/s"},
    {R"({"dividerCalibration":{"10312":-1}})", R"("dividerCalibration.10312" must be an unsigned integer)"},
    {R"([1,2])", "must be a JSON object"},
    {R"({"boardId":9101,)", "not valid JSON"},
    {R"({"serial":202e40112})", "not valid JSON"},
};

TEST_F(ConfigFile, ProblemsAreRefusedWithTheFileAndTheReason) {
  for (const BadConfig& bad : kBadConfigs) {
    // Names the JSON text in any failure, since every case writes to the same path.
    SCOPED_TRACE(bad.json);
    const std::string path = write(bad.json);
    std::string error;
    EXPECT_FALSE(kxsim::loadBoardConfig(path, &error).has_value());
    // rfind starting at position 0 can only match at the very start, so this checks that the
    // message begins with the path and a colon.
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(bad.complaint), std::string::npos) << error;
  }
}

TEST_F(ConfigFile, AMissingFileIsRefused) {
  std::string error;
  EXPECT_FALSE(kxsim::loadBoardConfig((folder / "absent.json").string(), &error).has_value());
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
  EXPECT_FALSE(kxsim::loadBoardConfig((folder / "absent.json").string(), nullptr).has_value());
}

// One config is changed step by step, and each field is put back to an accepted value before the
// next one is tried, so every throw comes from the field just changed.
TEST(BoardConfigChecks, TheEmulatorRefusesWhatTheBoardCannotRepresent) {
  kxsim::BoardConfig config;
  config.boardId = 6155;
  config.storedLineRates = {10.3125, 10.3125, 10.3125};
  EXPECT_THROW(kxsim::Emulator{config}, std::invalid_argument);

  config.storedLineRates.clear();
  // 0x1'0000'0000 is 2^32 and needs 33 bits: it is refused in the short serial format and accepted
  // once longSerial is set.
  config.serial = 0x1'0000'0000;
  EXPECT_THROW(kxsim::Emulator{config}, std::invalid_argument);
  config.longSerial = true;
  EXPECT_NO_THROW(kxsim::Emulator{config});

  config.pllBInputMHz = 0;
  EXPECT_THROW(kxsim::Emulator{config}, std::invalid_argument);
  config.pllBInputMHz = 50;

  // The Si5326 takes 2 kHz to 710 MHz; a board's ratio is above 0.
  for (const double reference : {0.0, 0.001, 711.0}) {
    config.clockReferenceMhz = reference;
    EXPECT_THROW(kxsim::Emulator{config}, std::invalid_argument) << reference;
  }
  config.clockReferenceMhz = 710;
  EXPECT_NO_THROW(kxsim::Emulator{config});
  config.clockOutputRatio = 0;
  EXPECT_THROW(kxsim::Emulator{config}, std::invalid_argument);
}

}  // namespace
