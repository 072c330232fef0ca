// The config's "link" and "cables" keys: what they set, what is refused,
// and a board built from them.
#include <gtest/gtest.h>

#include <fstream>

#include "board_client.h"
#include "temp_directory.h"

namespace simtest {
namespace {

// Each test gets its own temporary folder, so a config file written by one test never leaks into
// another.
class LinkConfigFile : public ::testing::Test {
 protected:
  // Writes the text to board.json in the folder and returns its path for loadBoardConfig. Every
  // call uses the same file name, so each case overwrites the one before. The ofstream is a
  // temporary that is destroyed at the end of the statement, which flushes and closes the file
  // before the path is returned.
  std::string write(const std::string& text) {
    const auto path = folder.path() / "board.json";
    std::ofstream(path) << text;
    return path.string();
  }

  kxtest::TempDirectory folder;
};

TEST_F(LinkConfigFile, SetsTheLinkAndTheCables) {
  std::string error;
  const auto config = kxsim::loadBoardConfig(
      write(R"({"link":{"rjPs":1.5,"djPs":8,"noiseMv":3,"amplitudeMv":300,"transitionPs":25,"seed":77},)"
            R"("cables":{"0":1,"1":0}})"),
      &error);
  ASSERT_TRUE(config.has_value()) << error;
  EXPECT_EQ(config->link.rjPs, 1.5);
  EXPECT_EQ(config->link.djPs, 8);
  EXPECT_EQ(config->link.noiseMv, 3);
  EXPECT_EQ(config->link.amplitudeMv, 300);
  EXPECT_EQ(config->link.transitionPs, 25);
  EXPECT_EQ(config->link.seed, 77u);
  EXPECT_EQ(config->cables, (kxsim::CableMap{{0, 1}, {1, 0}}));

  // With only djPs given, the other link keys must fall back to a default-built LinkParameters,
  // and a config without "cables" must give an empty map.
  const auto partial = kxsim::loadBoardConfig(write(R"({"link":{"djPs":10}})"), &error);
  ASSERT_TRUE(partial.has_value()) << error;
  EXPECT_EQ(partial->link.djPs, 10);
  EXPECT_EQ(partial->link.rjPs, kxsim::LinkParameters{}.rjPs) << "keys left out keep their defaults";
  EXPECT_EQ(partial->link.transitionPs, kxsim::LinkParameters{}.transitionPs);

  // A transitionPs of 0 loads, while -5 is refused below, so zero is the inclusive lower bound.
  const auto instantEdges = kxsim::loadBoardConfig(write(R"({"link":{"transitionPs":0}})"), &error);
  ASSERT_TRUE(instantEdges.has_value()) << error;
  EXPECT_EQ(instantEdges->link.transitionPs, 0) << "edges that cross every threshold at once";
  EXPECT_TRUE(partial->cables.empty());
}

TEST_F(LinkConfigFile, RefusesWhatTheLinkCannotBe) {
  struct Case {
    const char* json;
    // Any substring the error is expected to contain, tying each refusal to the key or rule that
    // caused it.
    const char* named;  // in the error
  };
  // The cases cover an unknown key, a negative or zero magnitude, wrong JSON types, a cable to
  // channel 2 on board 6155, two cables into one receiver, and a channel key that is not a number.
  const Case cases[] = {
      {R"({"link":{"jitter":1}})", "link.jitter"},
      {R"({"link":{"rjPs":-0.1}})", "rjPs"},
      {R"({"link":{"amplitudeMv":0}})", "amplitudeMv"},
      {R"({"link":{"transitionPs":-5}})", "transitionPs"},
      {R"({"link":{"transitionPs":"fast"}})", "link.transitionPs"},
      {R"({"link":{"seed":-1}})", "link.seed"},
      {R"({"link":[0.5]})", "link"},
      {R"({"boardId":6155,"cables":{"0":2}})", "channel"},
      {R"({"cables":{"0":1,"2":1}})", "two cables"},
      {R"({"cables":{"a":1}})", "cables.a"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(kxsim::loadBoardConfig(write(c.json), &error).has_value()) << c.json;
    // The error string is filled even though nothing is returned; npos means the message never
    // mentions the offending key or rule.
    EXPECT_NE(error.find(c.named), std::string::npos) << c.json << " gave: " << error;
  }
}

// The cables cross channels 0 and 1. With both at the same rate code, channel 1 locks; a write of
// 5 to block 0's register 0x20F then breaks channel 1's lock, so channel 1's receiver follows
// channel 0's transmitter.
TEST_F(LinkConfigFile, BuildsABoardWiredAsItSays) {
  auto config = kxsim::loadBoardConfig(write(R"({"cables":{"0":1,"1":0}})"), nullptr);
  ASSERT_TRUE(config.has_value());
  ConnectedBoard board(*config);
  board.host->writeRegister(0, 517, 10312);
  board.host->writeRegister(1, 517, 10312);
  EXPECT_TRUE(board.emulator.patternLocked(1));
  board.host->writeRegister(0, 0x20F, 5);
  EXPECT_FALSE(board.emulator.patternLocked(1));
  EXPECT_EQ(board.emulator.cables(), (kxsim::CableMap{{0, 1}, {1, 0}}));
}

}  // namespace
}  // namespace simtest
