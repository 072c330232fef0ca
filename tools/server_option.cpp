/*
 * Adds the --server and --token-file options and switches the library to forwarding through
 * kxbertd. The chosen URL and token file live in one function-local static that CLI11 fills during
 * parsing. forwardToServer runs when --server is parsed and again once parsing completes, so a
 * --token-file given after --server still takes effect. The token comes from KXBERTD_TOKEN, then
 * from --token-file (an error if that file yields nothing), then from the default file, whose
 * absence leaves the token empty.
 */
#include "server_option.h"

#include <fmt/core.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "common.h"
#include "exports.h"
#include "served_board.h"

namespace kxbert::tools {
namespace {

// Where kxbertd keeps its token unless told otherwise.
std::string defaultTokenFile() {
  // XDG_RUNTIME_DIR takes priority over HOME. With neither set the path is empty, and tokenIn then
  // reads nothing.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0')
    return std::string(runtime) + "/kxbertd/token";
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return std::string(home) + "/.local/state/kxbertd/token";
  return {};
}

// The first line of the file; empty when it cannot be read.
std::string tokenIn(const std::string& path) {
  std::ifstream in(path);
  std::string token;
  if (in) std::getline(in, token);
  while (!token.empty() && (token.back() == '\r' || token.back() == ' ')) token.pop_back();
  return token;
}

struct ServerChoice {
  std::string url;
  std::string tokenFile;
};

// A function-local static, so the options can bind to its fields no matter the order in which
// statics are initialised.
ServerChoice& choice() {
  static ServerChoice chosen;
  return chosen;
}

void forwardToServer() {
  std::string why;
  const auto url = exports::parseServerUrl(choice().url, why);
  // A bad URL is raised as a CLI11 validation error naming --server, so the parser reports it like
  // any other option error.
  if (!url) throw CLI::ValidationError("--server", why);
  // The token is never an argument: a command line is visible to every
  // user of the machine.
  std::string token;
  if (const char* given = std::getenv("KXBERTD_TOKEN"); given != nullptr && *given != '\0') token = given;
  if (token.empty() && !choice().tokenFile.empty()) {
    token = tokenIn(choice().tokenFile);
    if (token.empty()) throw CLI::ValidationError("--token-file", "no token can be read from " + choice().tokenFile);
  }
  // A missing or unreadable default file is no error; forwarding proceeds with an empty token.
  if (token.empty()) token = tokenIn(defaultTokenFile());
  exports::forwardTo(*url, token);
}

}  // namespace

void addServerOptions(CLI::App& app) {
  app.add_option("--token-file", choice().tokenFile,
                 "With --server: the file holding kxbertd's token (else KXBERTD_TOKEN, else the file a server "
                 "started by this user keeps it in)")
      ->trigger_on_parse();
  app.add_option("--server", choice().url,
                 "Reach the board through the kxbertd server at URL (http://HOST:PORT), which holds it; ADDRESS "
                 "is then the board's name or address on the server")
      ->trigger_on_parse()
      ->each([](const std::string& url) {
        choice().url = url;
        forwardToServer();
      });
  // The token file may come after --server: read once everything is parsed.
  app.parse_complete_callback([] {
    // Repeats forwardToServer only while exports reports forwarding, so the token file is read
    // with every option already parsed.
    if (throughServer()) forwardToServer();
  });
}

bool throughServer() { return exports::forwarding(); }

void reportNoBoard(std::string_view address) {
  if (!throughServer()) {
    fmt::print(stderr, "kxbert: no board answers at {}:{}\n", address, kBoardCommandPort);
    return;
  }
  // The buffer is zeroed so that an empty answer from KXBert_LastFailure falls back to the generic
  // message.
  char reason[256] = {};
  exports::KXBert_LastFailure(kInstance, reason, sizeof reason);
  fmt::print(stderr, "kxbert: {}\n", reason[0] != '\0' ? reason : "the server has no such board connected");
}

}  // namespace kxbert::tools
