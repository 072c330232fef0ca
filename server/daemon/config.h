// kxbertd's configuration: the boards and where it listens, from the
// command line or a JSON file (scripts/kxbertd.json is an example).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "daemon/hub.h"

namespace kxbertd {

inline constexpr std::size_t maxBoards = 32;

struct Config {
  std::vector<BoardEntry> boards;
  std::string scpiAddress = "127.0.0.1";
  unsigned short scpiPort = 5025;
  std::string httpAddress = "127.0.0.1";
  unsigned short httpPort = 8080;
  std::chrono::milliseconds pollPeriod{1000};
  std::string tokenFile;  // empty: the default place
  std::string staticDir;
  std::string openApiPath;
  std::string clockDir = "./clk/";
  bool allowRemote = false;  // listening beyond loopback, asked for explicitly
};

// Reads a configuration file into config; returns why it failed, or "".
std::string readConfigFile(const std::string& path, Config& config);
// NAME=ADDRESS from the command line; returns why it failed, or "".
std::string addBoard(const std::string& option, Config& config);
// The whole configuration's faults: no board, too many, a name twice, a
// listening address beyond loopback without allowRemote. "" when sound.
std::string checkConfig(const Config& config);
bool isLoopback(const std::string& address);
// The dashboard laid out beside the program: PROGRAM_DIR/web (a build tree),
// then PROGRAM_DIR/../share/kxbert/web (an installation); "" when neither
// holds an index.html.
std::string dashboardBeside(const std::string& programPath);

}  // namespace kxbertd
