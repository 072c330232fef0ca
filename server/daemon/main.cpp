// kxbertd: holds up to 32 boards and serves them to many clients at once,
// over SCPI (port 5025) and an HTTP JSON API with a WebSocket stream (port
// 8080), both on loopback unless asked otherwise.
#include <KXBert_API.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <cstdio>
#include <iostream>

#include <CLI/CLI.hpp>

#include "daemon/config.h"
#include "daemon/http_server.h"
#include "daemon/hub.h"
#include "daemon/scpi_server.h"
#include "daemon/token.h"
#include "openapi_document.h"

// Works through a fixed order: parse the command line, merge a config file under it, add the
// --board entries, check the result, make and store a token, set up the library for each board,
// then run the servers until SIGINT or SIGTERM. Exit codes are 2 for a bad configuration, 1 for a
// token or start-up failure, and 0 after a signal.
int main(int argc, char** argv) {
  using namespace kxbertd;
  Config config;
  std::vector<std::string> boardOptions;
  std::string configFile;
  // Zero means --poll-ms was not given. The range check on the option keeps any value that is
  // given at 50 or more, so the test further down can treat 0 as "absent".
  unsigned pollMs = 0;
  CLI::App app{"kxbertd: a board server. Holds the boards and serves them over SCPI and HTTP."};
  app.add_option("--board", boardOptions, "A board to hold, NAME=ADDRESS (repeatable, up to 32)");
  app.add_option("--config", configFile, "A JSON configuration (see scripts/kxbertd.json)");
  app.add_option("--scpi-address", config.scpiAddress, "Where SCPI listens (default 127.0.0.1)");
  app.add_option("--scpi-port", config.scpiPort, "SCPI's port (default 5025; 0 picks a free one)");
  app.add_option("--http-address", config.httpAddress, "Where HTTP listens (default 127.0.0.1)");
  app.add_option("--http-port", config.httpPort, "HTTP's port (default 8080; 0 picks a free one)");
  app.add_option("--poll-ms", pollMs, "How often each board's live figures are read (default 1000)")->check(CLI::Range(50u, 600000u));
  app.add_option("--token-file", config.tokenFile, "Where the control token is kept (default $XDG_RUNTIME_DIR/kxbertd/token)");
  app.add_option("--static-dir", config.staticDir, "Files served under / (default: the dashboard beside the program)");
  app.add_option("--clock-dir", config.clockDir, "Where the boards' clock files are (default ./clk/)");
  app.add_flag("--allow-remote", config.allowRemote,
               "Allow listening beyond loopback; every HTTP request then needs the token");
  app.footer("Example: kxbertd --board bench=192.168.1.20 --board loop=192.168.1.21");
  // On a parse error or --help, CLI11_PARSE returns from main with CLI11's exit code, before
  // anything else runs.
  CLI11_PARSE(app, argc, argv);
  if (!configFile.empty()) {
    // The file gives what the command line did not.
    Config fromFile;
    if (const std::string error = readConfigFile(configFile, fromFile); !error.empty()) {
      std::fprintf(stderr, "kxbertd: %s\n", error.c_str());
      return 2;
    }
    // The file's boards come first. The --board options are appended after them in the loop below,
    // so boards from both sources are kept.
    config.boards = fromFile.boards;
    // A file value is used only where app.count shows that the option was absent from the command
    // line.
    if (app.count("--scpi-address") == 0) config.scpiAddress = fromFile.scpiAddress;
    if (app.count("--scpi-port") == 0) config.scpiPort = fromFile.scpiPort;
    if (app.count("--http-address") == 0) config.httpAddress = fromFile.httpAddress;
    if (app.count("--http-port") == 0) config.httpPort = fromFile.httpPort;
    if (app.count("--token-file") == 0) config.tokenFile = fromFile.tokenFile;
    if (app.count("--static-dir") == 0) config.staticDir = fromFile.staticDir;
    if (app.count("--clock-dir") == 0) config.clockDir = fromFile.clockDir;
    // Remote listening is on if either the command line or the file turns it on.
    config.allowRemote = config.allowRemote || fromFile.allowRemote;
    // The file's period is taken here unconditionally, and a --poll-ms given on the command line
    // replaces it further down.
    config.pollPeriod = fromFile.pollPeriod;
  }
  for (const std::string& option : boardOptions) {
    if (const std::string error = addBoard(option, config); !error.empty()) {
      std::fprintf(stderr, "kxbertd: %s\n", error.c_str());
      return 2;
    }
  }
  // Without a static directory, the dashboard installed beside the program.
  if (config.staticDir.empty()) config.staticDir = dashboardBeside("/proc/self/exe");
  if (pollMs != 0) config.pollPeriod = std::chrono::milliseconds(pollMs);
  // Runs only after all sources are merged, so a bad combination is rejected whichever source it
  // came from.
  if (const std::string error = checkConfig(config); !error.empty()) {
    std::fprintf(stderr, "kxbertd: %s\n", error.c_str());
    return 2;
  }

  const auto token = newToken();
  if (!token) {
    std::fprintf(stderr, "kxbertd: no random bytes for the token\n");
    return 1;
  }
  const std::string tokenPath = config.tokenFile.empty() ? defaultTokenPath() : config.tokenFile;
  if (const std::string error = storeToken(tokenPath, *token); !error.empty()) {
    std::fprintf(stderr, "kxbertd: %s\n", error.c_str());
    return 1;
  }

  // The library takes a directory as the plain prefix of its file names:
  // a directory given without the trailing separator gets one.
  std::string clockDir = config.clockDir.empty() ? "./" : config.clockDir;
  // Safe to call back() because clockDir is never empty here: "./" stands in for an empty setting.
  // For example, "clk" becomes "clk/".
  if (clockDir.back() != '/') clockDir += '/';
  // Library instance numbers are the board indices 0 to n-1, in the same order the Hub receives
  // config.boards.
  for (std::uint32_t instance = 0; instance < config.boards.size(); ++instance) {
    // Clock files from the configured directory; the scans write no files.
    APIConfigureApplication(instance, clockDir.c_str(), "./", "./", 0, 0);
  }

  boost::asio::io_context io;
  HolderOptions holderOptions;
  holderOptions.pollPeriod = config.pollPeriod;
  // Built outside the try so that hub.stop() can run on both the error path and the normal path.
  Hub hub(io, config.boards, holderOptions);
  // make_address throws on a malformed address, and the server constructors may throw when they
  // cannot listen. All of these exits go through the catch below.
  try {
    using boost::asio::ip::make_address;
    using boost::asio::ip::tcp;
    ScpiServer scpi(hub, tcp::endpoint(make_address(config.scpiAddress), config.scpiPort));
    HttpOptions httpOptions;
    httpOptions.token = *token;
    httpOptions.staticDir = config.staticDir;
    httpOptions.openApi = openApiDocument;
    // Serving a non-loopback HTTP address turns on tokenToView for the HTTP server.
    httpOptions.tokenToView = !isLoopback(config.httpAddress);
    HttpServer httpServer(hub, tcp::endpoint(make_address(config.httpAddress), config.httpPort), httpOptions);
    // Started only after both servers exist, so a failed bind returns before the hub starts.
    hub.start();
    std::printf("kxbertd: %zu board(s); SCPI on %s:%u, HTTP on %s:%u\n", config.boards.size(), config.scpiAddress.c_str(),
                scpi.port(), config.httpAddress.c_str(), httpServer.port());
    std::printf("kxbertd: token %s (kept in %s)\n", token->c_str(), tokenPath.c_str());
    std::fflush(stdout);

    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    // Closing both listeners and stopping io makes io.run() return, and the code after the try
    // then stops the hub.
    signals.async_wait([&](const boost::system::error_code&, int) {
      scpi.close();
      httpServer.close();
      io.stop();
    });
    // With SIGPIPE ignored, a write to a socket the peer closed fails with an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    io.run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kxbertd: %s\n", error.what());
    hub.stop();
    return 1;
  }
  hub.stop();
  return 0;
}
