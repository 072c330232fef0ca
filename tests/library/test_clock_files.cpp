// Clock files: their names, their lines, and what reaches the clock chip.
// A file that is not whole programs nothing.
#include <gtest/gtest.h>

#include <fstream>

#include "clock/clock_file.h"
#include "board_test.h"
#include "temp_directory.h"

namespace {

using kxbert::clockfile::ClockPair;
using kxtest::TempDirectory;

// The API instance through which every fixture in this file connects.
constexpr std::uint32_t kInstance = 16;

TEST(ClockFileNames, RateTextAndNames) {
  using kxbert::clockfile::fileName;
  using kxbert::clockfile::rateText;
  // Trailing zeros are dropped, so 25.0 prints as "25" with no point. At most ten decimals are
  // kept, so 1/3 prints as "0.3333333333".
  const std::pair<double, const char*> cases[] = {
      {10.3125, "10.3125"}, {25.0, "25"},        {25.78125, "25.78125"}, {12.16512, "12.16512"},
      {1.0, "1"},           {0.1, "0.1"},        {28.05, "28.05"},       {1.0 / 3.0, "0.3333333333"},
      {123456.789, "123456.789"},
  };
  for (const auto& [rate, text] : cases) EXPECT_EQ(rateText(rate), text) << rate;
  // The directory prefix is taken verbatim. The second rate, when given, follows an underscore,
  // and ".clk" ends the name.
  EXPECT_EQ(fileName("./clk/", 25.78125), "./clk/25.78125.clk");
  EXPECT_EQ(fileName("./clk/", 25.78125, 10.3125), "./clk/25.78125_10.3125.clk");
}

TEST(ClockFileLines, PairFields) {
  using kxbert::clockfile::parsePairLine;
  struct Case {
    const char* line;
    bool commaRequired;
    std::optional<ClockPair> pair;
  };
  // With commaRequired false, any single separator such as ';' is accepted. Fractions are
  // truncated, and only the low 16 bits are kept: 70000 - 65536 = 4464. A trailing space passes,
  // but a leading space, an empty field, trailing letters, nan, an out-of-range 1e30 or hex text
  // all reject the line.
  const Case cases[] = {
      {"2853,216.9", true, ClockPair{2853, 216}},  // values are truncated
      {"2853,216.9", false, ClockPair{2853, 216}},
      {"2853;216", false, ClockPair{2853, 216}},  // any one separator for the fixed-count files
      {"2853;216", true, std::nullopt},
      {"70000,1", true, ClockPair{4464, 1}},  // the low 16 bits
      {"12,34 ", true, ClockPair{12, 34}},
      {"12,", true, std::nullopt},
      {"12", false, std::nullopt},
      {"12,abc", true, std::nullopt},
      {"12,34abc", true, std::nullopt},
      {"abc,12", true, std::nullopt},
      {"12,nan", true, std::nullopt},
      {"12,1e30", true, std::nullopt},
      {"12,0x10", true, std::nullopt},
      {" 12,3", true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(parsePairLine(c.line, c.commaRequired), c.pair);
  }
}

// Writes a clock file: an optional header, then `pairs` lines "r,v" where the
// pair i is (1000 + i, i % 256), then any extra lines.
std::vector<ClockPair> writeClockFile(const std::string& path, const char* header, std::size_t pairs,
                                      const std::vector<std::string>& extraLines = {}, const char* lineEnd = "\n") {
  // Binary mode writes lineEnd byte for byte, so a "\r\n" case really puts CR LF in the file.
  std::ofstream out(path, std::ios::binary);
  // A null header leaves out the header line, as the Si5326 file does.
  if (header != nullptr) out << header << lineEnd;
  std::vector<ClockPair> written;
  for (std::size_t i = 0; i < pairs; ++i) {
    // The register is 1000 + i and the value is i % 256, so every pair is distinct and order
    // mismatches show up. The returned list is exactly what a correct load must program.
    written.push_back({static_cast<std::uint16_t>(1000 + i), static_cast<std::uint16_t>(i % 256)});
    out << written.back().reg << ',' << written.back().value << lineEnd;
  }
  for (const auto& line : extraLines) out << line << lineEnd;
  return written;
}

// The pairs that reached a block's clock-chip port, in order.
std::vector<ClockPair> programmedPairs(const std::vector<kxsim::Request>& requests, unsigned block) {
  std::vector<ClockPair> pairs;
  std::optional<std::uint16_t> address;
  for (const auto& access : kxtest::registerAccesses(requests)) {
    if (!access.write || access.block != block) continue;
    if (access.address == 262) address = access.value;
    if (access.address == 263 && address) pairs.push_back({*address, access.value});
  }
  return pairs;
}

class ClockFileLoading : public kxtest::BoardTest {
 protected:
  ClockFileLoading() : BoardTest(kInstance) {}
  // Each test gets a fresh directory, and dir.prefix() serves as the clock-file directory prefix
  // passed to the loaders.
  TempDirectory dir;
};

TEST_F(ClockFileLoading, WholeFilesProgramEveryPairInOrder) {
  connect(8475);
  // The 378 pairs follow a header and use CRLF endings. The "9,9" line after them must not be
  // programmed.
  const auto pairs = writeClockFile(dir.prefix() + "25.78125_10.3125.clk", "header", 378, {"9,9"}, "\r\n");
  EXPECT_EQ(api().clockFiles().loadDualRate(dir.prefix(), 25.78125, 10.3125), 1u);
  EXPECT_EQ(programmedPairs(board->requests(), 0), pairs);  // the line after the 378th is not read

  board->clearRequests();
  // The Si5326 load reads 45 pairs with no header line, and programs block 1, chosen by its first
  // argument, leaving block 0 untouched.
  const auto si5326 = writeClockFile(dir.prefix() + "10.3125_12.5.clk", nullptr, 45);
  EXPECT_EQ(api().clockFiles().loadSi5326DualRate(1, dir.prefix(), 10.3125, 12.5), 1u);
  EXPECT_EQ(programmedPairs(board->requests(), 1), si5326);
  EXPECT_TRUE(programmedPairs(board->requests(), 0).empty());
}

TEST_F(ClockFileLoading, AFileThatIsNotWholeProgramsNothing) {
  connect(8475);
  struct Case {
    const char* name;
    std::function<void(const std::string&)> write;
  };
  // Every case is one fault short of a good 378-pair file: no file, 377 pairs, a line over 99
  // characters, a pair without a comma, or a non-numeric field. The load must return 0 and send no
  // request at all, so the whole file is checked before the chip is touched.
  const Case cases[] = {
      {"missing", [](const std::string&) {}},
      {"ends before its count", [](const std::string& p) { writeClockFile(p, "h", 377); }},
      {"a line over 99 characters",
       [](const std::string& p) { writeClockFile(p, "h", 300, {"1," + std::string(100, '1')}); }},
      {"a missing field", [](const std::string& p) { writeClockFile(p, "h", 200, {"17"}); }},
      {"a field that is no number", [](const std::string& p) { writeClockFile(p, "h", 377, {"17,x"}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.prefix() + "26_26.clk";
    // Removing the file first means each case sees only what its own writer makes; the "missing"
    // case depends on this.
    std::filesystem::remove(path);
    c.write(path);
    // Requests are cleared after connect, so only the load's own requests are judged.
    board->clearRequests();
    EXPECT_EQ(api().clockFiles().loadDualRate(dir.prefix(), 26, 26), 0u);
    EXPECT_TRUE(board->requests().empty());
  }
}

TEST_F(ClockFileLoading, ToTheEndStopsAtTheFirstLineWithoutASecondField) {
  connect(9101);
  const auto all = writeClockFile(dir.prefix() + "10.clk", "BertOnly", 10);
  EXPECT_EQ(api().clockFiles().loadToEnd(dir.prefix(), 10), 1u);
  EXPECT_EQ(programmedPairs(board->requests(), 0), all);

  // An empty line, a line with no comma, and a comma with an empty second field each end the pairs
  // after the first five. The load still succeeds, and the 2000-series pairs after the stop are
  // never programmed.
  for (const char* stop : {"", "12345", "77,"}) {
    SCOPED_TRACE(stop);
    std::ofstream out(dir.prefix() + "10.clk", std::ios::binary | std::ios::trunc);
    out << "BertOnly\n";
    for (int i = 0; i < 5; ++i) out << 1000 + i << "," << i << "\n";
    out << stop << "\n";
    for (int i = 0; i < 5; ++i) out << 2000 + i << "," << i << "\n";
    out.close();
    board->clearRequests();
    EXPECT_EQ(api().clockFiles().loadToEnd(dir.prefix(), 10), 1u);
    EXPECT_EQ(programmedPairs(board->requests(), 0).size(), 5u);
  }
  // A line without a comma ends the pairs; a line with one must be a pair,
  // or the whole file is refused.
  writeClockFile(dir.prefix() + "10.clk", "BertOnly", 10, {"1;2", "3,4"});
  board->clearRequests();
  EXPECT_EQ(api().clockFiles().loadToEnd(dir.prefix(), 10), 1u);
  EXPECT_EQ(programmedPairs(board->requests(), 0).size(), 10u);
  writeClockFile(dir.prefix() + "10.clk", "BertOnly", 10, {"1,2x"});
  board->clearRequests();
  EXPECT_EQ(api().clockFiles().loadToEnd(dir.prefix(), 10), 0u);
  EXPECT_TRUE(board->requests().empty());
}

// The header line picks the output selector. The first register access must be that selector's
// write to register 259, in a block and with a value that depend on the model. Non-numeric
// "BertOnly" acts like "0", and "1.7" writes 1. Board 7126 reads 381 pairs where the others read
// 379.
TEST_F(ClockFileLoading, OutputSelectorHeader) {
  struct Case {
    std::uint16_t boardId;
    const char* header;
    kxtest::RegisterAccess selectorWrite;
    std::size_t pairs;
  };
  const Case cases[] = {
      {9457, "2", kxtest::writeOf(3, 259, 2), 379},       {9457, "0", kxtest::writeOf(1, 259, 0), 379},
      {9457, "BertOnly", kxtest::writeOf(1, 259, 0), 379}, {8161, "1.7", kxtest::writeOf(1, 259, 1), 379},
      {7279, "0", kxtest::writeOf(1, 259, 1), 379},       {7279, "5", kxtest::writeOf(3, 259, 0), 379},
      {7126, "1", kxtest::writeOf(1, 259, 1), 381},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.boardId) + " header " + c.header);
    connect(c.boardId);
    // Register 2 of block 0 is preset to 0x00F0, so the 7126 restart can be seen as a read, then
    // 0x00F0 with bit 1 clear, then 0x00F2 with it set.
    emulator().setRegister(0, 2, 0x00F0);
    const auto pairs = writeClockFile(dir.prefix() + "25.78125.clk", c.header, c.pairs);
    EXPECT_EQ(api().clockFiles().loadWithOutputSelect(dir.prefix(), 25.78125), 1u);
    const auto accesses = kxtest::registerAccesses(board->requests());
    ASSERT_FALSE(accesses.empty());
    EXPECT_EQ(accesses[0], c.selectorWrite);
    if (c.boardId == 7126) {
      // The clock chip is restarted: bit 1 of register 2 cleared, then set.
      const std::vector<kxtest::RegisterAccess> restart{kxtest::readOf(0, 2), kxtest::writeOf(0, 2, 0x00F0),
                                                        kxtest::writeOf(0, 2, 0x00F2)};
      EXPECT_TRUE(std::equal(restart.begin(), restart.end(), accesses.begin() + 1));
    }
    EXPECT_EQ(programmedPairs(board->requests(), 0), pairs);
    // Each case disconnects so the next connect starts with its own board model.
    APIDisconnect(kInstance);
  }
}

}  // namespace
