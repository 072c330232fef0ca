// The module memories as the block transfers see them: SFF-8636, SFF-8472
// and INF-8077i layouts, who answers on the shared bus, and the modules'
// part of the board description.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>

#include "modules/module_cages.h"
#include "board_client.h"
#include "temp_directory.h"

namespace simtest {
namespace {

// Sends one bus read of length bytes from register reg of device and keeps the first length bytes
// of the reply. When nothing on the bus answers, those bytes read 0xFF, as the shared-bus test
// checks.
std::vector<std::uint8_t> busRead(BoardClient& host, std::uint8_t device, std::uint8_t reg, std::uint8_t length) {
  const Reply reply = host.exchange(i2cReadRequest(device, reg, length));
  return {reply.begin(), reply.begin() + length};
}

// Takes width bytes from index first as characters, so space-padded fields keep their trailing
// spaces. first is an index into bytes, not a bus address, so callers subtract the address at
// which their read started.
std::string text(const std::vector<std::uint8_t>& bytes, std::size_t first, std::size_t width) {
  return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(first),
                     bytes.begin() + static_cast<std::ptrdiff_t>(first + width));
}

// Sums the bytes at indices first through last inclusive and keeps the low eight bits. For
// example, 0x80, 0x90 and 0x01 sum to 0x111 and give 0x11. The tests compare the result with the
// check-code byte that follows the covered range.
unsigned checkCode(const std::vector<std::uint8_t>& bytes, std::size_t first, std::size_t last) {
  return std::accumulate(bytes.begin() + static_cast<std::ptrdiff_t>(first),
                         bytes.begin() + static_cast<std::ptrdiff_t>(last + 1), 0u) &
         0xFF;
}

// Board 8475 with the SFP and XFP added. Its QSFP cages answer only once register 45 of their bank
// selects them.
kxsim::BoardConfig boardWithModules() {
  kxsim::BoardConfig config = boardConfig(8475);
  config.modules.sfp = true;
  config.modules.xfp = true;
  return config;
}

TEST(ModuleMemories, QsfpIdentityPageIsLaidOutAsSff8636) {
  ConnectedBoard board(boardWithModules());
  BoardClient& host = *board.host;
  host.writeRegister(3, 45, 1);  // select cage 3 on the bus
  // One read across the page boundary: the end of the lower page, then page 00h.
  const auto bytes = busRead(host, 0xA0, 96, 160);
  // The read starts at bus address 96, so at(127) is buffer index 31 and at(128) is index 32.
  const auto at = [&](std::size_t address) { return bytes[address - 96]; };
  std::vector<std::uint8_t> page(bytes.begin() + 32, bytes.end());  // bytes 128..255
  // field takes a bus address in page 00h, so 148 becomes page index 20.
  const auto field = [&](std::size_t address, std::size_t width) { return text(page, address - 128, width); };
  EXPECT_EQ(at(127), 0) << "page select";
  EXPECT_EQ(at(128), 0x11);
  EXPECT_EQ(field(148, 16), "KXBERT OPTICS   ");
  // Page indices 37 to 39 are bus addresses 165 to 167.
  EXPECT_EQ(std::vector<std::uint8_t>(page.begin() + 37, page.begin() + 40),
            (std::vector<std::uint8_t>{0x02, 0x4B, 0x58}))
      << "a locally administered vendor OUI";
  EXPECT_EQ(field(168, 16), "KXQ28-100G-SR4  ");
  EXPECT_EQ(field(184, 2), "A1");
  EXPECT_EQ(field(196, 16), "KXQ0000003      ") << "each cage's module has its own serial";
  EXPECT_EQ(field(212, 8), "240115  ");
  // The first check code sits at 191 and covers page indices 0 to 62, which are addresses 128 to
  // 190. The second, at 223, covers addresses 192 to 222.
  EXPECT_EQ(at(191), checkCode(page, 0, 62));
  EXPECT_EQ(at(223), checkCode(page, 64, 94));
}

TEST(ModuleMemories, SfpMemoriesAreLaidOutAsSff8472) {
  ConnectedBoard board(boardWithModules());
  BoardClient& host = *board.host;
  // With nothing selected, A0h is the SFP's identity memory. The read starts at 0, so indices
  // equal addresses.
  const auto a0 = busRead(host, 0xA0, 0, 128);
  EXPECT_EQ(a0[0], 0x03);
  EXPECT_EQ(text(a0, 20, 16), "KXBERT OPTICS   ");
  EXPECT_EQ(text(a0, 40, 16), "KXS-10G-SR      ");
  EXPECT_EQ(text(a0, 56, 4), "B2  ");
  EXPECT_EQ(text(a0, 68, 16), "KXS0000001      ");
  EXPECT_EQ(text(a0, 84, 8), "240115  ");
  EXPECT_EQ(a0[92], 0x68);
  EXPECT_EQ(a0[63], checkCode(a0, 0, 62));
  EXPECT_EQ(a0[95], checkCode(a0, 64, 94));

  const auto a2 = busRead(host, 0xA2, 0, 128);
  EXPECT_EQ(a2[95], checkCode(a2, 0, 94)) << "thresholds are covered by their check code";
  // Words are big-endian, high byte first: 80 * 256 = 20480, which is 80 degrees in 1/256 degree
  // steps.
  EXPECT_EQ((a2[0] << 8) | a2[1], 80 * 256) << "temperature high alarm";
  // In the same steps 33 * 256 is 33 degrees. 33000 is 3.3 V in 100 uV, 3000 is 6 mA in 2 uA, and
  // 5000 and 4000 are 0.5 mW and 0.4 mW in 0.1 uW.
  const std::uint16_t monitors[] = {33 * 256, 33000, 3000, 5000, 4000};  // temperature, Vcc, bias, TX, RX power
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ((a2[96 + 2 * i] << 8) | a2[97 + 2 * i], monitors[i]) << i;
  EXPECT_EQ(a2[110], 0);

  // Bytes from 128 up in A2h take host writes and read them back. The identity fields of A0h keep
  // their contents, so the X written over the vendor's first character is dropped.
  host.exchange(i2cWriteRequest(0xA2, 128, {1, 2, 3}));
  EXPECT_EQ(busRead(host, 0xA2, 128, 3), (std::vector<std::uint8_t>{1, 2, 3})) << "user memory";
  host.exchange(i2cWriteRequest(0xA0, 20, {'X'}));
  EXPECT_EQ(busRead(host, 0xA0, 20, 1)[0], 'K') << "the identity is read-only";
}

TEST(ModuleMemories, XfpIdentityTableIsLaidOutAsInf8077) {
  ConnectedBoard board(boardWithModules());
  BoardClient& host = *board.host;
  host.writeRegister(0, 67, 1);  // select the XFP on the bus
  // The length is a uint8_t, so 255 is the longest single read and covers addresses 0 to 254. The
  // table copy is therefore 127 bytes long, indices 0 to 126 for addresses 128 to 254, and table
  // index n is address n + 128.
  const auto bytes = busRead(host, 0xA0, 0, 255);
  std::vector<std::uint8_t> table(bytes.begin() + 128, bytes.end());
  EXPECT_EQ(bytes[0], 0x06);
  EXPECT_EQ(bytes[127], 0x01);
  EXPECT_EQ(table[0], 0x06);
  EXPECT_EQ(text(table, 148 - 128, 16), "KXBERT OPTICS   ");
  EXPECT_EQ(text(table, 168 - 128, 16), "KXX-10G-LR      ");
  EXPECT_EQ(text(table, 196 - 128, 16), "KXX0000001      ");
  EXPECT_EQ(table[222 - 128], 0x86) << "AUX1 is the 1.8 V supply, AUX2 the 5 V supply";
  // Table index 63 is address 191, and its check code covers addresses 128 to 190.
  EXPECT_EQ(table[191 - 128], checkCode(table, 0, 62));
  // The lower memory's word at 96 and 97 is read high byte first and must equal 38 * 256 = 9728.
  EXPECT_EQ((bytes[96] << 8) | bytes[97], 38 * 256);
}

TEST(ModuleMemories, TheSelectedModuleAnswersOnTheSharedBus) {
  // boardConfig(8475) alone adds neither an SFP nor an XFP, and no cage is selected, so nothing
  // takes A0h or A2h.
  kxsim::BoardConfig config = boardConfig(8475);
  ConnectedBoard bare(config);
  EXPECT_EQ(busRead(*bare.host, 0xA0, 0, 4), std::vector<std::uint8_t>(4, 0xFF)) << "nobody selected, no SFP";
  bare.host->exchange(i2cWriteRequest(0xA0, 0, {1}));
  EXPECT_EQ(busRead(*bare.host, 0xA0, 0, 1)[0], 0xFF) << "a write nobody takes is lost";
  EXPECT_EQ(busRead(*bare.host, 0xA2, 0, 1)[0], 0xFF);

  ConnectedBoard board(boardWithModules());
  BoardClient& host = *board.host;
  // Each lambda issues a fresh bus read, so it reports whichever module answers after the latest
  // change of selection.
  const auto identifier = [&] { return busRead(host, 0xA0, 0, 1)[0]; };
  // Byte 205 is the tenth and last significant character of the 16-byte serial that starts at 196.
  // It is the cage digit in serials such as KXQ0000003.
  const auto serialEnd = [&] { return busRead(host, 0xA0, 205, 1)[0]; };
  EXPECT_EQ(identifier(), 0x03) << "the SFP answers while nothing is selected";
  host.writeRegister(0, 67, 1);
  EXPECT_EQ(identifier(), 0x06) << "the selected XFP";
  // Cage 3 is selected first and cage 2 second. The expected answers show that any selected QSFP
  // outranks the still-selected XFP, and that the lowest-numbered cage answers rather than the
  // latest one selected.
  host.writeRegister(3, 45, 1);
  host.writeRegister(2, 45, 1);
  EXPECT_EQ(identifier(), 0x11) << "a selected QSFP before the XFP";
  EXPECT_EQ(serialEnd(), '2') << "the lowest selected cage";
  host.writeRegister(2, 45, 0);
  EXPECT_EQ(serialEnd(), '3');
  EXPECT_EQ(busRead(host, 0xA2, 0, 1)[0], 80) << "A2h is always the SFP's: its 80 degree alarm";
  // Device 0x50 is not a module address. It reads back 0 rather than the 0xFF of an unanswered
  // module read.
  EXPECT_EQ(busRead(host, 0x50, 0, 1)[0], 0) << "other devices stay plain";

  // The block and the register door see one memory.
  host.exchange(i2cWriteRequest(0xA0, 127, {0x02, 0xC3}));
  // The block write put 02h into the page select at 127 and 0xC3 at 128 of that page. Cage 3 is
  // still the only cage selected, so its bank's number register 34 and data register 35 reach the
  // same byte.
  host.writeRegister(3, 34, 128);
  EXPECT_EQ(host.readRegister(3, 35), 0xC3);
}

TEST(ModuleMemories, ModulesComeFromTheBoardDescription) {
  kxtest::TempDirectory folder;
  const auto path = folder.path() / "board.json";
  // The description moves the cages to banks 4 and 7, so bank 1 loses the cage it has by default.
  // Each contents object overrides only the keys it names.
  std::ofstream(path) << R"({"boardId":9101,"modules":{"qsfpCages":[4,7],"sfp":{"vendor":"ACME","temperature":-5.5},
      "xfp":false,"qsfp":{"partNumber":"Q-1","serial":"S-9","dateCode":"991231","supply":3.25,
      "temperature":41.25,"identifier":13,"txBias":5,"rxPower":0.25}}})";
  std::string error;
  const auto config = kxsim::loadBoardConfig(path.string(), &error);
  ASSERT_TRUE(config) << error;
  EXPECT_EQ(config->modules.qsfpCages, (std::vector<unsigned>{4, 7}));
  EXPECT_TRUE(config->modules.sfp);
  EXPECT_FALSE(config->modules.xfp);
  EXPECT_EQ(config->modules.sfpContents.vendor, "ACME");
  EXPECT_EQ(config->modules.sfpContents.partNumber, "KXS-10G-SR") << "unnamed contents keep their defaults";

  ConnectedBoard board(*config);
  BoardClient& host = *board.host;
  // Cage monitor registers count in 1/256 steps: 41.25 degrees is 41 * 256 + 64 = 10560, 3.25 V is
  // 832, and 5 mA of TX bias is 1280.
  EXPECT_EQ(host.readRegister(7, 42), 41 * 256 + 64);
  EXPECT_EQ(host.readRegister(7, 38), 832) << "3.25 V";
  EXPECT_EQ(host.readRegister(7, 37), 5 * 256);
  EXPECT_EQ(host.readRegister(1, 43), 0) << "no cage in bank 1 any more";
  // -5.5 * 256 = -1408. As a 16-bit word that is 65536 - 1408 = 64128, or 0xFA80.
  EXPECT_EQ(host.readRegister(0, 40), 0xFA80) << "-5.5 degrees in two's complement";
  host.writeRegister(4, 45, 1);
  // The identifier 13 from the description is 0x0D.
  EXPECT_EQ(busRead(host, 0xA0, 0, 1)[0], 0x0D);
  EXPECT_EQ(text(busRead(host, 0xA0, 168, 16), 0, 16), "Q-1             ");
  // One 24-byte read spans the 16-byte serial at 196 and the date code at 212. Both are
  // space-padded to their widths.
  EXPECT_EQ(text(busRead(host, 0xA0, 196, 24), 0, 24), "S-9             991231  ") << "the serial as given";
}

TEST(ModuleMemories, WhatTheBoardCannotFitIsRefused) {
  // Each case pairs a modules object with a phrase that the loader's error message must contain.
  struct Case {
    const char* modules;
    const char* problem;
  };
  const Case cases[] = {
      {R"({"qsfpCages":[16]})", "no register bank"},
      {R"({"qsfpCages":[2,2]})", "listed twice"},
      {R"({"qsfpCages":[0],"sfp":true})", "cannot share"},
      {R"({"qsfp":{"vendor":"A VENDOR NAME LONGER"}})", "longer than"},
      {R"({"qsfp":{"dateCode":"2024-1"}})", "six digits"},
      {R"({"sfp":{"temperature":200}})", "outside"},
      {R"({"qsfp":{"identifier":3}})", "neither 13"},
      {R"({"qsfp":{"colour":"red"}})", "not a module contents key"},
      {R"({"cages":[1]})", "not a modules key"},
      {R"({"sfp":"yes"})", "must be an object"},
  };
  kxtest::TempDirectory folder;
  const auto path = folder.path() / "board.json";
  // Every case rewrites the same file, so a load never sees an earlier case's text. SCOPED_TRACE
  // names the JSON of the case that failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modules);
    // The case's text becomes the value of the modules key inside an otherwise valid description.
    std::ofstream(path) << R"({"boardId":9101,"modules":)" << c.modules << "}";
    std::string error;
    EXPECT_FALSE(kxsim::loadBoardConfig(path.string(), &error));
    EXPECT_NE(error.find(c.problem), std::string::npos) << error;
  }

  // Module registers may not hide a revision register the description sets.
  kxsim::BoardConfig config = boardConfig(9101);
  config.modules.sfp = true;
  // With an SFP, register 31 of bank 0 is its slave address register, so a revision value there
  // collides and the emulator constructor throws. Register 57 is free.
  config.revisionRegisters = {{31, 0xCAFE}};
  EXPECT_THROW(kxsim::Emulator{config}, std::invalid_argument);
  config.revisionRegisters = {{57, 0x40}};
  EXPECT_NO_THROW(kxsim::Emulator{config});
  config.modules.sfp = false;
  // With the SFP gone, a QSFP cage in bank 0 claims register 38, its supply monitor, so a revision
  // value there collides too.
  config.modules.qsfpCages = {0};
  config.revisionRegisters = {{38, 47834}};
  EXPECT_THROW(kxsim::Emulator{config}, std::invalid_argument);
}

}  // namespace
}  // namespace simtest
