/*
 * Builds and checks kxbertd's Config. Boards come from NAME=ADDRESS options and from a JSON file,
 * and both sources append to the same list. The file can also set the listeners, the poll period,
 * paths and allowRemote. checkConfig then judges the whole result, whichever source each part came
 * from, and dashboardBeside looks for the web folder next to the program.
 */
#include "daemon/config.h"

#include <arpa/inet.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

namespace kxbertd {

namespace {

bool isIpv4(const std::string& address) {
  in_addr parsed{};
  return ::inet_pton(AF_INET, address.c_str(), &parsed) == 1;
}

// Reads an optional section holding "address" and "port" into the given fields, leaving absent
// keys as they were. It returns the fault prefixed with the section's name, or an empty string.
std::string readListener(const nlohmann::json& section, const char* name, std::string& address, unsigned short& port) {
  if (section.is_null()) return {};
  if (!section.is_object()) return std::string(name) + " must be an object";
  if (const auto a = section.find("address"); a != section.end()) {
    if (!a->is_string()) return std::string(name) + ".address must be a string";
    address = a->get<std::string>();
  }
  if (const auto p = section.find("port"); p != section.end()) {
    // The port must be an unsigned JSON integer no larger than 65535; negative or fractional
    // numbers fail is_number_unsigned. Port 0 passes.
    if (!p->is_number_unsigned() || p->get<std::uint64_t>() > 65535) return std::string(name) + ".port must be 0 to 65535";
    port = static_cast<unsigned short>(p->get<std::uint64_t>());
  }
  return {};
}

}  // namespace

bool isLoopback(const std::string& address) {
  in_addr parsed{};
  if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1) return address == "::1";
  return (ntohl(parsed.s_addr) >> 24) == 127;
}

std::string addBoard(const std::string& option, Config& config) {
  const auto equals = option.find('=');
  if (equals == std::string::npos || equals == 0 || equals + 1 == option.size())
    return "a board is NAME=ADDRESS, not " + option;
  config.boards.push_back({option.substr(0, equals), option.substr(equals + 1)});
  return {};
}

// The file is parsed without exceptions, so a syntax error comes back as a message. The try block
// catches whatever the typed reads may still throw.
std::string readConfigFile(const std::string& path, Config& config) {
  std::ifstream in(path);
  if (!in) return "cannot read " + path;
  const nlohmann::json document = nlohmann::json::parse(in, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return path + " is not a JSON object";
  try {
    if (const auto boards = document.find("boards"); boards != document.end()) {
      if (!boards->is_array()) return "boards must be a list";
      // Boards from the file follow any already given on the command line; checkConfig later
      // catches a name that appears twice.
      for (const auto& board : *boards) {
        if (!board.is_object() || !board.contains("name") || !board.contains("address") || !board["name"].is_string() ||
            !board["address"].is_string())
          return "each board needs a name and an address (strings)";
        config.boards.push_back({board["name"].get<std::string>(), board["address"].get<std::string>()});
      }
    }
    // value() with a null default lets a missing section pass untouched.
    if (auto error = readListener(document.value("scpi", nlohmann::json()), "scpi", config.scpiAddress, config.scpiPort);
        !error.empty())
      return error;
    if (auto error = readListener(document.value("http", nlohmann::json()), "http", config.httpAddress, config.httpPort);
        !error.empty())
      return error;
    if (const auto poll = document.find("poll_period_ms"); poll != document.end()) {
      // The poll period must be 50 to 600000 ms; 49, or a fractional value, is refused.
      if (!poll->is_number_unsigned() || poll->get<std::uint64_t>() < 50 || poll->get<std::uint64_t>() > 600000)
        return "poll_period_ms must be 50 to 600000";
      config.pollPeriod = std::chrono::milliseconds(poll->get<std::uint64_t>());
    }
    // Each string setting is written through its field pointer; absent keys keep their defaults.
    for (auto [key, field] : {std::pair{"token_file", &config.tokenFile}, std::pair{"static_dir", &config.staticDir},
                              std::pair{"clock_dir", &config.clockDir}}) {
      if (const auto value = document.find(key); value != document.end()) {
        if (!value->is_string()) return std::string(key) + " must be a string";
        *field = value->get<std::string>();
      }
    }
    if (const auto remote = document.find("allow_remote"); remote != document.end()) {
      if (!remote->is_boolean()) return "allow_remote must be true or false";
      config.allowRemote = remote->get<bool>();
    }
  } catch (const nlohmann::json::exception& error) {
    return path + ": " + error.what();
  }
  return {};
}

// The checks run in a fixed order and the first fault is returned: boards present, at most
// maxBoards, each address IPv4, each name of allowed characters and unique, and then both
// listeners.
std::string checkConfig(const Config& config) {
  if (config.boards.empty()) return "no board: give --board NAME=ADDRESS or --config FILE";
  if (config.boards.size() > maxBoards) return "at most 32 boards";
  std::set<std::string> names;
  for (const BoardEntry& board : config.boards) {
    if (!isIpv4(board.address)) return "board " + board.name + ": " + board.address + " is not a dotted-quad IPv4 address";
    for (char c : board.name)
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.'))
        return "board name " + board.name + ": letters, digits, '-', '_' and '.' only";
    // set::insert reports a repeat, so a name given twice is refused at its second entry.
    if (!names.insert(board.name).second) return "board name " + board.name + " given twice";
  }
  for (const std::string& address : {config.scpiAddress, config.httpAddress}) {
    if (!isIpv4(address) && address != "::1") return address + " is not an address to listen on";
    if (!isLoopback(address) && !config.allowRemote)
      return "listening on " + address + " reaches beyond this machine: add --allow-remote";
  }
  return {};
}

// Resolves the program path, then tries the build-tree web folder before the installed
// share/kxbert/web. A folder counts only if it holds index.html, and filesystem errors are
// swallowed into the error_code.
std::string dashboardBeside(const std::string& programPath) {
  std::error_code ignored;
  const std::filesystem::path program = std::filesystem::weakly_canonical(programPath, ignored);
  const std::filesystem::path folder = program.parent_path();
  for (const std::filesystem::path& candidate : {folder / "web", folder / ".." / "share" / "kxbert" / "web"}) {
    if (std::filesystem::is_regular_file(candidate / "index.html", ignored))
      return std::filesystem::weakly_canonical(candidate, ignored).string();
  }
  return "";
}

}  // namespace kxbertd
